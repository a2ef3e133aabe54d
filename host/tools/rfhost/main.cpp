// rfhost: the stand-in host program. It loads the plug-in module as the host does and works with it.
//
//   rfhost info [--module PATH]                  lists what the module offers
//   rfhost run SCENE.json [--out DIR] [--time TICKS | --frame N] [--module PATH]
//                                                builds the scene the file describes, evaluates it and
//                                                writes what it asks for (scene_runner.h)
//
// Exit codes: 0 done, 1 an error (module, scene file, evaluation, writing), 2 a usage error.
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "runtime/modules/module_loader.h"
#include "scene_runner.h"

namespace {

const char* kUsage =
    "usage: rfhost info [--module PATH]\n"
    "       rfhost run SCENE.json [--out DIR] [--time TICKS | --frame N] [--module PATH]\n"
    "  info   load the plug-in module and list its description, version and classes\n"
    "  run    build the scene a scene file describes, evaluate it and write its outputs\n"
    "         --out DIR     folder the outputs go to (default: the folder \"out\" beside the scene file)\n"
    "         --time TICKS  evaluate at this time (4800 ticks per second), instead of the file's\n"
    "         --frame N     evaluate at this frame (160 ticks each), instead of the file's\n";

// A text the module leaves out (null) is printed as "(none)".
std::string Narrow(const MCHAR* s) {
    return s != nullptr ? standin::ToUtf8(s) : "(none)";
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "rfhost: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

std::optional<long long> ParseInteger(std::string_view s) {
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::unique_ptr<standin::PluginModule> LoadModule(const std::string& modulePath) {
    auto module = standin::PluginModule::Load(modulePath);
    module->Attach();
    module->DiscoverClasses();
    return module;
}

int Info(const std::string& modulePath) {
    auto module = standin::PluginModule::Load(modulePath);
    module->Attach();
    std::printf("module: %s\n", modulePath.c_str());
    std::printf("description: %s\n", Narrow(module->LibDescription()).c_str());
    std::printf("version: 0x%08X\n", static_cast<unsigned>(module->LibVersion()));
    auto classes = module->DiscoverClasses();
    std::printf("classes: %zu\n", classes.size());
    std::printf("%-5s  %-24s  %-20s  %-12s  %-10s  %s\n", "index", "name", "internal name", "category",
                "superclass", "class id");
    for (size_t i = 0; i < classes.size(); ++i) {
        ClassDesc* cd = classes[i];
        Class_ID id = cd->ClassID();
        std::printf("%-5zu  %-24s  %-20s  %-12s  0x%08X  (0x%08X, 0x%08X)\n", i,
                    Narrow(cd->ClassName()).c_str(), Narrow(cd->InternalName()).c_str(),
                    Narrow(cd->Category()).c_str(), static_cast<unsigned>(cd->SuperClassID()),
                    static_cast<unsigned>(id.PartA()), static_cast<unsigned>(id.PartB()));
    }
    return 0;
}

int Run(const std::string& modulePath, const rfhost::RunOptions& base) {
    auto module = LoadModule(modulePath);
    rfhost::RunOptions options = base;
    options.prompt = [](const std::string& text) { std::fprintf(stderr, "  | %s\n", text.c_str()); };
    options.log = [](const std::string& text) { std::fprintf(stderr, "rfhost: %s\n", text.c_str()); };
    const rfhost::RunResult result = rfhost::RunScene(options);
    if (result.outputs.empty()) std::printf("the scene asks for no outputs: nothing written\n");
    for (const rfhost::WrittenOutput& o : result.outputs) {
        if (o.kind == rfhost::OutputKind::kScene) {
            std::printf("wrote %s (scene)\n", o.path.c_str());
        } else if (o.kind == rfhost::OutputKind::kPicture) {
            std::printf("wrote %s (picture, %d x %d pixels)\n", o.path.c_str(), o.width, o.height);
        } else {
            std::printf("wrote %s (%d vertices, %d faces)\n", o.path.c_str(), o.vertices, o.faces);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = std::string(FROSTMANTLE_PLUGIN_DIR) + "/Frostmantle.dlo";
    std::string command;
    rfhost::RunOptions run;
    bool timeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--module" || arg == "--out" || arg == "--time" || arg == "--frame") {
            if (!hasValue) return Usage(std::string(arg) + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--module") {
                modulePath = value;
            } else if (arg == "--out") {
                if (value.empty()) return Usage("--out needs a folder");
                run.outDir = value;
            } else {
                if (timeGiven) return Usage("give --time or --frame once");
                timeGiven = true;
                const std::optional<long long> n = ParseInteger(value);
                if (!n) return Usage(std::string(arg) + " needs an integer, got '" + value + "'");
                if (arg == "--frame") {
                    run.time = rfhost::FrameToTicks(*n);
                    if (!run.time) return Usage("frame " + value + " is outside the host's time range");
                } else {
                    if (*n < INT_MIN || *n > INT_MAX)
                        return Usage("time " + value + " is outside the tick range");
                    run.time = static_cast<TimeValue>(*n);
                }
            }
        } else if (command.empty() && !arg.empty() && arg[0] != '-') {
            command = arg;
        } else if (command == "run" && run.scene.empty() && !arg.empty() && arg[0] != '-') {
            run.scene = std::string(arg);
        } else {
            return Usage("unexpected argument '" + std::string(arg) + "'");
        }
    }
    if (command != "run" && (!run.outDir.empty() || timeGiven)) {
        return Usage("--out, --time and --frame belong to the run command");
    }
    try {
        if (command == "info") return Info(modulePath);
        if (command == "run") {
            if (run.scene.empty()) return Usage("run needs a scene file");
            return Run(modulePath, run);
        }
        return Usage(command.empty() ? "no command given" : "unknown command '" + command + "'");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rfhost: %s\n", e.what());
        return 1;
    } catch (const MaxSDK::Util::Exception& e) {
        std::fprintf(stderr, "rfhost: %s\n", Narrow(e.GetMessage().c_str()).c_str());
        return 1;
    }
}

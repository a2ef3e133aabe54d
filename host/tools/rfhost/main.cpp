// rfhost: the stand-in host program. It loads the plug-in module as the host does and works with it.
//
//   rfhost info [--module PATH]                  lists what the module offers: classes and published
//                                                interfaces
//   rfhost run SCENE.json [--out DIR] [--time TICKS | --frame N] [--threads N] [--module PATH]
//                                                builds the scene the file describes, evaluates it and
//                                                writes what it asks for (scene_runner.h)
//   rfhost run SAVED.rfscene [--obj NODE=PATH]... [--picture VIEW=PATH[:WxH]]... [--scene PATH]...
//              [--out DIR] [--time TICKS | --frame N] [--threads N] [--module PATH]
//                                                opens a saved scene and writes what the options ask for
//
// Exit codes: 0 done, 1 an error (module, scene file, evaluation, writing), 2 a usage error.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/heap.h"
#include "base/text.h"
#include "base/threads.h"
#include "published_calls.h"
#include "runtime/modules/module_loader.h"
#include "scene_runner.h"

namespace {

// The help text goes to stdout for -h or --help. It goes to stderr after every usage error.
const char* kUsage =
    "usage: rfhost info [--module PATH]\n"
    "       rfhost run SCENE.json [--out DIR] [--time TICKS | --frame N] [--threads N] [--module PATH]\n"
    "       rfhost run SAVED.rfscene [--obj NODE=PATH]... [--picture VIEW=PATH[:WxH]]... [--scene PATH]...\n"
    "                  [--out DIR] [--time TICKS | --frame N] [--threads N] [--module PATH]\n"
    "  info   load the plug-in module and list its description, version, classes and published\n"
    "         interfaces with their functions\n"
    "  run    build the scene a scene file describes, or open a saved scene, evaluate it and write its\n"
    "         outputs; all of them, or nothing when anything fails\n"
    "         --out DIR       a scene file's output folder (default: the folder \"out\" beside it); for a\n"
    "                         saved scene, where relative output paths start (default: the current folder)\n"
    "         --time TICKS    evaluate at this time (4800 ticks per second), instead of the file's\n"
    "         --frame N       evaluate at this frame (160 ticks each), instead of the file's\n"
    "         --threads N     use at most N threads (1 to 1024; default: every core)\n"
    "  outputs of a saved scene (it holds none of its own), each option as often as needed:\n"
    "         --obj NODE=PATH           the evaluated mesh of the node of that name, as OBJ (world space)\n"
    "         --picture VIEW=PATH[:WxH] a PNG picture through the default view Top, Front, Left or\n"
    "                                   Perspective, framed on the scene (default size 960x720)\n"
    "         --scene PATH              the scene, saved again\n";

// A text the module leaves out (null) is printed as "(none)".
std::string Narrow(const MCHAR* s) {
    // Converts the module's wide text to UTF-8, or gives "(none)" for a null pointer, so printf is
    // never handed a null.
    return s != nullptr ? standin::ToUtf8(s) : "(none)";
}

// Every usage error returns 2, which keeps it apart from exit code 1 for failures found while
// loading or running.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "rfhost: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// The whole string must be a base-10 integer that fits a long long. std::from_chars takes a
// leading '-' but no '+' or spaces. For example, "12x" stops at 'x' and "99999999999999999999"
// overflows, and both give nothing. The empty check comes first in the condition, so "" is
// rejected before its result is looked at.
std::optional<long long> ParseInteger(std::string_view s) {
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Loads, attaches and discovers the classes before the scene runner uses the module. The returned
// pointer keeps the module loaded for as long as Run holds it.
std::unique_ptr<standin::PluginModule> LoadModule(const std::string& modulePath) {
    auto module = standin::PluginModule::Load(modulePath);
    module->Attach();
    module->DiscoverClasses();
    return module;
}

// Performs the same load and attach as LoadModule but keeps the discovered class list, so it can
// print one row per class. Each row shows the class's names, category, superclass id and both
// halves of its class id in hex, followed by the published interfaces.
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
    std::fputs(rfhost::ListPublishedInterfaces().c_str(), stdout);
    return 0;
}

// What the plug-in shows, one "  | " line per line of it.
void Show(const std::string& text) {
    // Splits at each '\n' and prints one prefixed line per piece. The loop runs while start is at
    // most the size, so empty text prints one empty line. Text ending in "\n" prints a final empty
    // line: for "a\n", start becomes 2, which equals the size, and an empty piece follows "a".
    std::size_t start = 0;
    do {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::fprintf(stderr, "  | %.*s\n", static_cast<int>(end - start), text.data() + start);
        start = end + 1;
    } while (start <= text.size());
}

// "NAME=PATH", split at the first '='.
bool SplitNamed(std::string_view value, std::string& name, std::string& path) {
    // Splits at the first '=' only. "Box=out/a=b.obj" gives the name "Box" and the path
    // "out/a=b.obj". An empty name ("=p"), an empty path ("Box=") or no '=' at all is refused.
    const std::size_t eq = value.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) return false;
    name = value.substr(0, eq);
    path = value.substr(eq + 1);
    return true;
}

// A trailing ":WxH" of a picture's path, when there is one.
std::optional<std::string> SplitSize(std::string& path, int& width, int& height) {
    // There are three outcomes. Nothing means the path has no size suffix and is left as it is. An
    // empty string means the size was read and cut off. Any other string is the error to report.
    // For example, "top.png:320x240" sets 320 by 240 and leaves "top.png". For "C:\\a.png", the
    // text after the colon has an 'x' but "\\a.png" up to it is not a number, so the whole path is
    // kept. Only a lowercase 'x' separates the two sides.
    const std::size_t colon = path.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string_view size = std::string_view(path).substr(colon + 1);
    const std::size_t x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<long long> w = ParseInteger(size.substr(0, x)), h = ParseInteger(size.substr(x + 1));
    if (!w || !h) return std::nullopt;
    if (*w < 1 || *w > rfhost::kMaxPictureSide || *h < 1 || *h > rfhost::kMaxPictureSide) {
        return "a picture is 1 to " + std::to_string(rfhost::kMaxPictureSide) + " pixels on each side, not " +
               std::string(size);
    }
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    path.erase(colon);
    return std::string();
}

int Run(const std::string& modulePath, const rfhost::RunOptions& base) {
    auto module = LoadModule(modulePath);
    // The caller's options are copied so that the output hooks can be added here. Text the plug-in
    // shows through prompt and dialog goes to stderr as "  | " lines. Runner log lines get the
    // "rfhost: " prefix.
    rfhost::RunOptions options = base;
    options.prompt = Show;
    options.dialog = Show;
    options.log = [](const std::string& text) { std::fprintf(stderr, "rfhost: %s\n", text.c_str()); };
    const rfhost::RunResult result = rfhost::RunScene(options);
    // Whether the path is a saved scene picks the message: a saved scene gets its outputs only
    // from the command line, while a scene file names its own.
    if (result.outputs.empty()) {
        std::printf(rfhost::IsSavedScene(options.scene) ? "no outputs named: nothing written\n"
                                                        : "the scene asks for no outputs: nothing written\n");
    }
    for (const rfhost::WrittenOutput& o : result.outputs) {
        if (o.kind == rfhost::OutputKind::kScene) {
            std::printf("wrote %s (scene)\n", o.path.c_str());
        } else if (o.kind == rfhost::OutputKind::kPicture) {
            std::printf("wrote %s (picture, %d x %d pixels)\n", o.path.c_str(), o.width, o.height);
        } else {
            std::printf("wrote %s (%d vertices, %d faces)\n", o.path.c_str(), o.vertices, o.faces);
        }
    }
    // A failure during the run reaches main as an exception and becomes exit code 1 there, so this
    // function returns only success.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    standin::KeepFreedHeapMemory();
    // The default module path is built from a directory fixed at build time; --module replaces it.
    std::string modulePath = std::string(FROSTMANTLE_PLUGIN_DIR) + "/Frostmantle.dlo";
    std::string command;
    rfhost::RunOptions run;
    bool timeGiven = false;
    bool threadsGiven = false;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Any option that takes a value consumes the next argument, even one that starts with '-'.
        // For example, "--out --time" sets the output folder to "--time".
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--module" || arg == "--out" || arg == "--time" || arg == "--frame" ||
                   arg == "--obj" || arg == "--picture" || arg == "--scene" || arg == "--threads") {
            if (!hasValue) return Usage(std::string(arg) + " needs a value");
            const std::string value = argv[++i];
            // The option and its value as typed, for example "--obj Box=box.obj", kept as the
            // request's entry.
            const std::string given = std::string(arg) + " " + value;
            if (arg == "--module") {
                modulePath = value;
            } else if (arg == "--threads") {
                // Only a repeated --threads is refused. --module and --out keep the last value
                // given, and --obj, --picture and --scene add one request each time.
                if (threadsGiven) return Usage("give --threads once");
                threadsGiven = true;
                const std::optional<long long> n = ParseInteger(value);
                if (!n || *n < 1 || *n > 1024)
                    return Usage("--threads needs a count from 1 to 1024, got '" + value + "'");
                threads = static_cast<int>(*n);
            } else if (arg == "--obj" || arg == "--picture") {
                rfhost::OutputRequest r;
                r.kind = arg == "--obj" ? rfhost::OutputKind::kObj : rfhost::OutputKind::kPicture;
                r.entry = given;
                std::string path;
                if (!SplitNamed(value, r.name, path)) {
                    return Usage(std::string(arg) +
                                 (arg == "--obj" ? " needs NODE=PATH" : " needs VIEW=PATH[:WxH]") +
                                 ", got '" + value + "'");
                }
                if (arg == "--picture") {
                    const std::optional<std::string> bad = SplitSize(path, r.width, r.height);
                    // Only a non-empty string is an error. Nothing, or an empty string, means no
                    // size was given or it was read, and the default size or the one read stays in
                    // the request.
                    if (bad && !bad->empty()) return Usage(*bad);
                    const auto& views = rfhost::kViewNames;
                    if (std::find(std::begin(views), std::end(views), r.name) == std::end(views)) {
                        return Usage("unknown view '" + r.name +
                                     "': a saved scene holds no cameras; the views are "
                                     "Top, Front, Left and Perspective");
                    }
                }
                r.path = path;
                run.outputs.push_back(std::move(r));
            } else if (arg == "--scene") {
                if (value.empty()) return Usage("--scene needs a path");
                rfhost::OutputRequest r;
                r.kind = rfhost::OutputKind::kScene;
                r.entry = given;
                r.path = value;
                run.outputs.push_back(std::move(r));
            } else if (arg == "--out") {
                if (value.empty()) return Usage("--out needs a folder");
                run.outDir = value;
            } else {
                // --time and --frame share one flag, so giving both, or either one twice, is
                // refused.
                if (timeGiven) return Usage("give --time or --frame once");
                timeGiven = true;
                const std::optional<long long> n = ParseInteger(value);
                if (!n) return Usage(std::string(arg) + " needs an integer, got '" + value + "'");
                if (arg == "--frame") {
                    // FrameToTicks gives nothing for a frame whose tick count the host's time
                    // cannot hold, so a frame is never cast here.
                    run.time = rfhost::FrameToTicks(*n);
                    if (!run.time) return Usage("frame " + value + " is outside the host's time range");
                } else {
                    // TimeValue is filled by a cast to int, so the value is checked against the
                    // int range first. For example, 3000000000 is refused and is not wrapped.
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
    // Checked after the loop because options may appear before the command. At that point command
    // can still be empty or unknown, and both are refused here when run options were given.
    if (command != "run" && (!run.outDir.empty() || timeGiven || threadsGiven || !run.outputs.empty())) {
        return Usage("--out, --time, --frame, --threads and outputs belong to the run command");
    }
    // Output options go only with a saved scene, since a scene file names its own outputs. The
    // check is skipped while the scene is still missing, and that case is reported as its own
    // error below.
    if (command == "run" && !run.scene.empty() && !rfhost::IsSavedScene(run.scene) && !run.outputs.empty()) {
        return Usage(
            "--obj, --picture and --scene belong to a saved scene (.rfscene); a scene file names its "
            "own outputs");
    }
    try {
        if (command == "info") return Info(modulePath);
        if (command == "run") {
            if (run.scene.empty()) return Usage("run needs a scene file");
            // The thread limit is set only when --threads was given, so the default from the usage
            // text applies otherwise.
            if (threadsGiven) standin::SetMaxThreads(threads);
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

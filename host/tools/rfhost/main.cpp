// rfhost: the stand-in host program. It loads the plug-in module as the host does and works with it.
//
//   rfhost info [--module PATH]   lists what the module offers
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "module_loader.h"
#include "text.h"

namespace {

const char* kUsage =
    "usage: rfhost info [--module PATH]\n"
    "  info   load the plug-in module and list its description, version and classes\n";

// A text the module leaves out (null) is printed as "(none)".
std::string Narrow(const MCHAR* s) {
    return s != nullptr ? standin::ToUtf8(s) : "(none)";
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
        std::printf("%-5zu  %-24s  %-20s  %-12s  0x%08X  (0x%08X, 0x%08X)\n", i, Narrow(cd->ClassName()).c_str(),
                    Narrow(cd->InternalName()).c_str(), Narrow(cd->Category()).c_str(),
                    static_cast<unsigned>(cd->SuperClassID()), static_cast<unsigned>(id.PartA()),
                    static_cast<unsigned>(id.PartB()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = std::string(FROSTMANTLE_PLUGIN_DIR) + "/Frostmantle.dlo";
    std::string command;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            modulePath = argv[++i];
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (command.empty() && argv[i][0] != '-') {
            command = argv[i];
        } else {
            std::fprintf(stderr, "rfhost: unexpected argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    try {
        if (command == "info") return Info(modulePath);
        std::fprintf(stderr, "rfhost: %s\n%s", command.empty() ? "no command given" : "unknown command", kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rfhost: %s\n", e.what());
        return 1;
    } catch (const MaxSDK::Util::Exception& e) {
        std::fprintf(stderr, "rfhost: %s\n", Narrow(e.GetMessage().c_str()).c_str());
        return 1;
    }
}

// rfrc: the stand-in's resource compiler.
//   rfrc [-I dir]... -o out.res input.rc
// Compiles a resource script into the binary resource file that is placed in a module's ".rsrc"
// section. Errors are printed as "file:line: message"; the exit code is 1 for a script error and 2 for
// a usage error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/modules/rcscript.h"

namespace {

int Usage(const char* message) {
    std::fprintf(stderr, "rfrc: %s\nusage: rfrc [-I dir]... -o out.res input.rc\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> includeDirs;
    std::string output, input;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-I" || arg == "-o") {
            if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
            (arg == "-I" ? includeDirs.emplace_back() : output) = argv[++i];
        } else if (arg.rfind("-I", 0) == 0) {
            includeDirs.push_back(arg.substr(2));
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (input.empty()) {
            input = arg;
        } else {
            return Usage("more than one input script");
        }
    }
    if (input.empty()) return Usage("no input script");
    if (output.empty()) return Usage("no output file (-o)");

    try {
        const std::vector<uint8_t> bytes = standin::CompileResourceScript(input, includeDirs).Serialize();
        // Written beside the target and renamed, so that a failed run never leaves a partial file behind.
        const std::string temp = output + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "rfrc: cannot write %s\n", temp.c_str());
                return 1;
            }
        }
        std::error_code ec;
        std::filesystem::rename(temp, output, ec);
        if (ec) {
            std::fprintf(stderr, "rfrc: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
            std::filesystem::remove(temp, ec);
            return 1;
        }
    } catch (const standin::ResourceError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rfrc: %s\n", e.what());
        return 1;
    }
    return 0;
}

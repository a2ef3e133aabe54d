// Loading modules: what the loader refuses, and how it says so.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "module_loader.h"
#include "scene_runtime.h"

namespace {

// Returns the ModuleError message that Load throws for path, or an empty string when Load
// succeeds. Any other exception escapes and fails the test.
std::string Refusal(const std::string& path) {
    try {
        standin::PluginModule::Load(path);
    } catch (const standin::ModuleError& e) {
        return e.what();
    }
    return "";
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
    auto path = std::filesystem::temp_directory_path() / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// The stand-in's own runtime: a real shared object, but not a plug-in.
std::string HostCorePath() {
    Dl_info info{};
    // dladdr names the shared object that contains TheClassDirectory, which gives the path of a
    // real ELF library for the loader to inspect.
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&standin::TheClassDirectory), &info), 0);
    return info.dli_fname;
}

TEST(ModuleLoader, RefusesWhatIsNotAPlugin) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/nonexistent/Frostmantle.dlo", "cannot open"},
        {WriteTemp("rf_empty.dlo", ""), "file too short"},
        {WriteTemp("rf_text.dlo", std::string(100, 'x')), "no 64-bit ELF header"},
        {HostCorePath(), "missing entry point LibDescription"},
    };
    for (const Case& c : cases) {
        std::string message = Refusal(c.path);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.path << ": " << message;
        // Every refusal must also name the file it refused.
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
    }
}

}  // namespace

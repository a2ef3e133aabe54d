// Loading modules: what the loader refuses, and how it says so.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/modules/module_loader.h"
#include "sdk/ppl.h"
#include "runtime/scene/scene_runtime.h"

namespace {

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
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// The stand-in's own runtime: a real shared object, but not a plug-in.
std::string HostCorePath() {
    Dl_info info{};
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
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
    }
}

// The runtime provides the platform's `rand` (base/platform.cpp) to every module of the process.
// Every module binds `rand` through the process's global lookup scope; it must find the stand-in's, not
// the C library's (whose range and sequence differ).
TEST(Rand, InterposesTheCLibraryForTheWholeProcess) {
    Dl_info host{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&concurrency::details::RunParallelChunks), &host), 0);
    void* hostcore = dlopen(host.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(hostcore, nullptr);
    ASSERT_NE(libc, nullptr);
    void* ours = dlsym(hostcore, "rand");
    void* theirs = dlsym(libc, "rand");
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(ours, theirs);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rand"), ours);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "srand"), dlsym(hostcore, "srand"));
    // The test program's own call sites reach it too.
    int (*called)() = &rand;
    EXPECT_EQ(reinterpret_cast<void*>(called), ours);
    dlclose(libc);
    dlclose(hostcore);
}

}  // namespace

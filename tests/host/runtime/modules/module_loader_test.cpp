// Loading modules: what the loader refuses, and how it says so.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/modules/module_loader.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/ppl.h"
#include "support/elf_builder.h"
#include "support/res_builder.h"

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

// The loader reads a module's resources before it runs any of its code: damaged ones refuse the module,
// naming the file, the section and the place.
TEST(ModuleLoader, RefusesDamagedResources) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rsrc;
        std::string expected;
    };
    testsupport::ResBytes cut;
    testsupport::ResEmptyEntry(cut).U32(0).U16(32);  // an entry's header cut short
    testsupport::ResBytes block;
    testsupport::ResEmptyEntry(block);
    testsupport::ResEntry(block, 6, 1, testsupport::ResStringBlock({u"a", u"b"}));  // 2 of 16 strings
    const Case cases[] = {
        {"empty section", {}, ".rsrc: damaged resource data at offset 0: not a resource file"},
        {"other format",
         {'R', 'F', 'R', 'S', 1, 0, 0, 0},
         ".rsrc: damaged resource data at offset 0: not a resource file"},
        {"truncated header", cut.b,
         ".rsrc: damaged resource data at offset 32: resource 1: resource header needs 8 bytes"},
        {"short string block", block.b,
         ".rsrc: damaged resource data at offset 72: string block 1: the block ends after 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("rf_damaged_rsrc_" + std::to_string(::getpid()) + ".dlo"))
                                     .string();
        testsupport::WriteElf(path, {{".text", {0xC3}}, {".rsrc", c.rsrc}});
        const std::string message = Refusal(path);
        std::filesystem::remove(path);
        EXPECT_EQ(message.rfind("damaged resources: " + path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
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

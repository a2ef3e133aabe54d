// The library's entry points as the host sees them through the loaded module, the string loader and the
// registry's rules. The classes the registry lists are rows of classes_test.cpp.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "plugin/ClassRegistry.h"
#include "plugin/Module.h"
#include "plugin/Version.h"
#include "runtime/modules/module_loader.h"
#include "support/paths.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, ULONG, LPVOID);

namespace {

// The description is expected to be null until Attach runs the entry routine, and only then to
// give the library's name.
TEST(EntryPoints, DescriptionNeedsTheEntryRoutine) {
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    EXPECT_EQ(module->LibDescription(), nullptr);
    module->Attach();
    ASSERT_NE(module->LibDescription(), nullptr);
    EXPECT_STREQ(module->LibDescription(), L"Frostmantle");
}

// The version must equal the word ApiWordForRelease gives for the release this build targets, and
// both lifecycle calls must report TRUE.
TEST(EntryPoints, VersionInitializeShutdown) {
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    EXPECT_EQ(module->LibVersion(), ApiWordForRelease(FROSTMANTLE_HOST_RELEASE));
    EXPECT_EQ(module->LibInitialize(), TRUE);
    EXPECT_EQ(module->LibShutdown(), TRUE);
}

TEST(Version, WordPerHostRelease) {
    struct Case {
        int release;
        ULONG word;
    };
    // Releases 2021 and 2015 expect 0, so a release without its own word maps to zero.
    const Case cases[] = {{2016, 0x46502E00}, {2017, 0x4A383000}, {2018, 0x4E203200}, {2019, 0x52083400},
                          {2020, 0x55F03700}, {2022, 0x5DC03C00}, {2023, 0x61A83E00}, {2024, 0x65904000},
                          {2021, 0},          {2015, 0}};
    for (const Case& c : cases) EXPECT_EQ(ApiWordForRelease(c.release), c.word) << c.release;
}

// The string loader of the library's own objects, given the module's resources as its handle.
class StringLoader : public ::testing::Test {
  protected:
    void SetUp() override { module_ = standin::PluginModule::Load(testsupport::ModulePath()); }
    // Clears the global handle so that no test inherits one set by an earlier test's DllMain call.
    void TearDown() override { hInstance = NULL; }
    std::unique_ptr<standin::PluginModule> module_;
};

TEST_F(StringLoader, NullWithoutModuleHandle) {
    hInstance = NULL;
    EXPECT_EQ(GetString(1), nullptr);
}

// GetString hands back one shared buffer: the second call returns the same address and overwrites
// the text the first pointer sees, so a caller must copy a string before asking for the next.
TEST_F(StringLoader, SharedBufferChangesWithTheNextCall) {
    DllMain(module_->Handle(), DLL_PROCESS_ATTACH, nullptr);
    const MCHAR* first = GetString(4);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, L"Parameters");
    const MCHAR* second = GetString(9);
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, L"meshlist");
}

TEST_F(StringLoader, MissingEntriesGiveNull) {
    DllMain(module_->Handle(), DLL_PROCESS_ATTACH, nullptr);
    // Covers 0, the unused id 22, 94 just past the last entry, and the out-of-range values -1 and
    // 100000.
    for (int id : {0, 22, 94, -1, 100000}) EXPECT_EQ(GetString(id), nullptr) << id;
}

// Detaching still returns TRUE and leaves the handle set, so strings keep loading after it.
TEST_F(StringLoader, DetachKeepsTheHandle) {
    EXPECT_EQ(DllMain(module_->Handle(), DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(DllMain(module_->Handle(), DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_STREQ(GetString(1), L"Frostmantle");
}

// The registry's rules, on a registry of test descriptors.
class FakeDesc : public ClassDesc2 {
  public:
    // All three fakes report the same class ID and names, so the registry test can tell them apart
    // only by address.
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"Fake"; }
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const MCHAR* NonLocalizedClassName() override {
        return L"Fake";
    }
#endif
    SClass_ID SuperClassID() override {
        return GEOMOBJECT_CLASS_ID;
    }
    Class_ID ClassID() override {
        return Class_ID(1, 2);
    }
    const MCHAR* Category() override {
        return L"Test";
    }
};

// Each getter bumps getterCalls through the comma operator, so the test can count how often the
// registry calls them.
FakeDesc fakes[3];
int getterCalls = 0;
ClassDesc2* GetFake0() {
    return ++getterCalls, &fakes[0];
}
ClassDesc2* GetFake1() {
    return ++getterCalls, &fakes[1];
}
ClassDesc2* GetFake2() {
    return ++getterCalls, &fakes[2];
}

// Building the registry calls no getter. The first lookup calls all three once, and later counts
// and lookups, including the out-of-range -1 and 3 that give null, call none again.
TEST(ClassRegistry, FillsOnceInGetterOrder) {
    const ClassRegistry::Getter getters[] = {GetFake0, GetFake1, GetFake2};
    getterCalls = 0;
    ClassRegistry registry(getters);
    EXPECT_EQ(getterCalls, 0);
    EXPECT_EQ(registry.Get(0), &fakes[0]);  // a lookup before any count fills it too
    EXPECT_EQ(registry.NumClasses(), 3);
    EXPECT_EQ(registry.NumClasses(), 3);
    EXPECT_EQ(getterCalls, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(registry.Get(i), &fakes[i]);
    EXPECT_EQ(registry.Get(-1), nullptr);
    EXPECT_EQ(registry.Get(3), nullptr);
    EXPECT_EQ(getterCalls, 3);
}

}  // namespace

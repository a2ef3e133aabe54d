#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/modules/resources.h"
#include "support/paths.h"

namespace {

// The library's string table, entry by entry (22 is unused).
const std::vector<std::pair<UINT, std::wstring>> kStrings = {
    {1, L"Frostmantle"},
    {2, L"Kelvane"},
    {3, L"Frostmantle"},
    {4, L"Parameters"},
    {5, L"Spin"},
    {6, L"inflate"},
    {7, L"relax"},
    {8, L"directional"},
    {9, L"meshlist"},
    {10, L"resolution"},
    {11, L"relax"},
    {12, L"list"},
    {13, L"occluded"},
    {14, L"width"},
    {15, L"height"},
    {16, L"Flakes"},
    {17, L"Collisions"},
    {18, L"Simulation"},
    {19, L"Overall"},
    {20, L"Perlin noise"},
    {21, L"Dots noise"},
    {23, L"How to use"},
    {24, L"Icicle"},
    {25, L"Mesher"},
    {26, L"FastSnow"},
    {27, L"SnowNoise"},
    {28, L"Particles"},
    {29, L"Particles to flakes"},
    {30, L"Tread Mark"},
    {31, L"Fluffy Snow"},
    {32, L"Snow saint"},
    {33, L"Snow Sculpt"},
    {34, L"Prerelax"},
    {35, L"iters"},
    {36, L"strength"},
    {37, L"scale"},
    {38, L"sharpness"},
    {39, L"displayicon"},
    {40, L"iconsize"},
    {41, L"thickness"},
    {42, L"size"},
    {43, L"gaussian"},
    {44, L"threshold"},
    {45, L"angleThreshold"},
    {46, L"melt"},
    {47, L"subdivision"},
    {48, L"clearsmg"},
    {49, L"heightRatio"},
    {50, L"density"},
    {51, L"gravity"},
    {52, L"globalSpeed"},
    {53, L"pos_var_x"},
    {54, L"pos_var_y"},
    {55, L"pos_var_z"},
    {56, L"speed_var_x"},
    {57, L"speed_var_y"},
    {58, L"speed_var_z"},
    {59, L"lookat"},
    {60, L"lookatNode"},
    {61, L"variation"},
    {62, L"numberOfMatIDs"},
    {63, L"cacheCollision"},
    {64, L"clickable"},
    {65, L"perlin_scale"},
    {66, L"perlin_scale_1"},
    {67, L"perlin_scale_2"},
    {68, L"perlin_scale_3"},
    {69, L"perlin_scale_4"},
    {70, L"dots_scale"},
    {71, L"dots_scale_1"},
    {72, L"dots_scale_2"},
    {73, L"dots_scale_3"},
    {74, L"dots_scale_4"},
    {75, L"perlin_strength"},
    {76, L"perlin_strength_1"},
    {77, L"perlin_strength_2"},
    {78, L"perlin_strength_3"},
    {79, L"perlin_strength_4"},
    {80, L"dots_strength"},
    {81, L"dots_strength_1"},
    {82, L"dots_strength_2"},
    {83, L"dots_strength_3"},
    {84, L"dots_strength_4"},
    {85, L"clearStrength"},
    {86, L"maskMap"},
    {87, L"brushSel"},
    {88, L"globalStrength"},
    {89, L"brushStrength"},
    {90, L"eraseStrength"},
    {91, L"affectVCs"},
    {92, L"displayVCs"},
    {93, L"vertColorRange"},
};

// The rollout templates: id and height in dialog units (all 108 wide).
const std::vector<std::pair<UINT, short>> kDialogs = {
    {101, 200}, {102, 60},  {103, 160}, {104, 150}, {105, 214}, {106, 218}, {107, 140}, {108, 40}, {109, 74},
    {110, 198}, {111, 210}, {112, 132}, {113, 170}, {114, 170}, {115, 246}, {116, 58},  {117, 38},
};

class ModuleResourcesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto section = standin::ReadElfSection(testsupport::ModulePath(), ".rsrc");
        ASSERT_TRUE(section.has_value()) << "the module has no .rsrc section";
        table_ = new standin::ResourceTable(standin::ResourceTable::Parse(*section));
    }
    static void TearDownTestSuite() {
        delete table_;
        table_ = nullptr;
    }
    static const standin::ResourceTable& Table() { return *table_; }
    static standin::ResourceTable* table_;
};

standin::ResourceTable* ModuleResourcesTest::table_ = nullptr;

TEST_F(ModuleResourcesTest, StringTableHoldsExactlyTheLibraryTexts) {
    ASSERT_EQ(kStrings.size(), 92u);
    for (const auto& [id, text] : kStrings) {
        SCOPED_TRACE(id);
        const standin::StringEntry* e = Table().FindStringEntry(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text, text);
        EXPECT_EQ(e->language, 1033);
    }
    EXPECT_EQ(Table().Strings().size(), kStrings.size());
    for (UINT absent : {0u, 22u, 94u}) EXPECT_EQ(Table().FindString(absent), nullptr) << absent;
}

TEST_F(ModuleResourcesTest, RolloutTemplates) {
    EXPECT_EQ(Table().Dialogs().size(), kDialogs.size());
    for (const auto& [id, height] : kDialogs) {
        SCOPED_TRACE(id);
        const standin::DialogTemplate* d = Table().FindDialog(id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->language, 1033);
        EXPECT_EQ(d->style, 0x50000040u);  // WS_CHILD | WS_VISIBLE | DS_SETFONT
        EXPECT_EQ(d->exStyle, 0u);
        EXPECT_EQ(d->x, 0);
        EXPECT_EQ(d->y, 0);
        EXPECT_EQ(d->cx, 108);
        EXPECT_EQ(d->cy, height);
        EXPECT_EQ(d->caption, L"");
        EXPECT_EQ(d->fontName, L"MS Sans Serif");
        EXPECT_EQ(d->fontSize, 8);
    }
}

TEST_F(ModuleResourcesTest, ManifestRequestsAsInvoker) {
    const std::vector<uint8_t>* manifest = Table().FindRaw(24, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->begin(), manifest->end());
    EXPECT_NE(text.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << text;
}

TEST_F(ModuleResourcesTest, LoadStringReadsTheModuleTable) {
    HINSTANCE__ module{testsupport::ModulePath(), standin::ReadModuleResources(testsupport::ModulePath())};
    wchar_t buffer[256];
    EXPECT_EQ(LoadStringW(&module, 4, buffer, 256), 10);
    EXPECT_STREQ(buffer, L"Parameters");
    EXPECT_EQ(LoadStringW(&module, 22, buffer, 256), 0);
}

}  // namespace

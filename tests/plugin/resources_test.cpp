/*
 * Checks the resources built into the module. The module's .rsrc ELF section is parsed once per
 * suite into a shared ResourceTable, which the tests compare with a text fixture read by
 * FixtureReader, with the string and dialog tables written here, with the manifest, and through
 * LoadStringW. FixtureReader turns the fixture into a table of the same type line by line. A
 * dialog or raw record there is followed by a counted run of control or bytes records. Every test
 * reaches the parsed table through Table(), which the suite setup must have filled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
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
    // Parses the section once and keeps the table on the heap, so every test of the suite shares
    // it until TearDownTestSuite frees it.
    static void SetUpTestSuite() {
        auto section = standin::ReadElfSection(testsupport::ModulePath(), ".rsrc");
        ASSERT_TRUE(section.has_value()) << "the module has no .rsrc section";
        table_ = new standin::ResourceTable(standin::ResourceTable::Parse(*section));
    }
    static void TearDownTestSuite() {
        delete table_;
        table_ = nullptr;
    }
    // Dereferences table_ without a check, so it needs SetUpTestSuite to have stored a table.
    static const standin::ResourceTable& Table() { return *table_; }
    static standin::ResourceTable* table_;
};

standin::ResourceTable* ModuleResourcesTest::table_ = nullptr;

// ---- The fixture of every resource the module carries ----------------------------------------------------

// Reads tests/data/resources/frostmantle_resources.txt (its header describes the records) into a table.
class FixtureReader {
  public:
    explicit FixtureReader(const std::string& path) : path_(path) {}

    // A dialog or raw resource is built across several lines. controlsLeft and bytesLeft count the
    // records it still needs. For example, a dialog line ending in 2 sets controlsLeft to 2. The
    // first control leaves 1, and the second reaches 0 and adds the dialog with both controls.
    standin::ResourceTable Read() {
        std::ifstream in(path_);
        if (!in) throw std::runtime_error(path_ + ": cannot open");
        standin::ResourceTable table;
        standin::DialogTemplate dialog;
        size_t controlsLeft = 0;
        standin::RawResource raw;
        size_t bytesLeft = 0;
        for (std::string text; std::getline(in, text);) {
            ++line_;
            // Skipped lines are still counted, so an error names the file's real line.
            if (text.empty() || text[0] == '#') continue;
            std::istringstream fields(text);
            const std::string kind = Word(fields);
            // A control record is allowed exactly when controls are still owed. A missing or extra
            // control, or another record breaking into a dialog, fails here.
            if ((kind == "control") != (controlsLeft > 0))
                Fail("control records do not match the dialog's count");
            if ((kind == "bytes") != (bytesLeft > 0))
                Fail("byte records do not match the raw resource's size");
            if (kind == "string") {
                const UINT id = Number(fields);
                const WORD language = static_cast<WORD>(Number(fields));
                table.AddString(id, language, Text(fields));
            } else if (kind == "dialog") {
                // Reset so that controls of the previous dialog do not carry over.
                dialog = {};
                dialog.id = Number(fields);
                dialog.language = static_cast<WORD>(Number(fields));
                dialog.style = Number(fields);
                dialog.exStyle = Number(fields);
                // Fills x, y, cx and cy in that order, each through Signed, so negative
                // coordinates are accepted.
                for (short* v : {&dialog.x, &dialog.y, &dialog.cx, &dialog.cy})
                    *v = static_cast<short>(Signed(fields));
                dialog.caption = Text(fields);
                dialog.fontSize = static_cast<WORD>(Number(fields));
                dialog.fontName = Text(fields);
                controlsLeft = Number(fields);
                // A dialog with no controls is added at once. Otherwise it waits for its last
                // control.
                if (controlsLeft == 0) table.AddDialog(dialog);
            } else if (kind == "control") {
                standin::DialogControl c;
                c.className = Text(fields);
                c.text = Text(fields);
                c.id = static_cast<int>(Number(fields));
                c.style = Number(fields);
                c.exStyle = Number(fields);
                for (short* v : {&c.x, &c.y, &c.cx, &c.cy}) *v = static_cast<short>(Signed(fields));
                dialog.controls.push_back(std::move(c));
                if (--controlsLeft == 0) table.AddDialog(dialog);
            } else if (kind == "raw") {
                // Clears the previous resource's bytes before new ones are appended.
                raw = {};
                raw.type = Number(fields);
                raw.id = Number(fields);
                raw.language = static_cast<WORD>(Number(fields));
                bytesLeft = Number(fields);
                // A raw resource of size 0 is added at once with empty data.
                if (bytesLeft == 0) table.AddRaw(raw.type, raw.id, raw.language, raw.data);
            } else if (kind == "bytes") {
                const std::string hex = Word(fields);
                // Each bytes record holds an even number of hex digits and no more bytes than are
                // still owed. For example, a size of 5 may come as six digits then four, leaving 2
                // and then 0.
                if (hex.size() % 2 || hex.size() / 2 > bytesLeft) Fail("bad byte record");
                for (size_t i = 0; i < hex.size(); i += 2)
                    raw.data.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
                bytesLeft -= hex.size() / 2;
                if (bytesLeft == 0) table.AddRaw(raw.type, raw.id, raw.language, raw.data);
            } else {
                Fail("unknown record '" + kind + "'");
            }
            // Only whitespace may follow the fields a record kind reads.
            if (!(fields >> std::ws).eof()) Fail("unexpected text at the end of the record");
        }
        // A dialog or raw resource still owed records when the file ends is an error.
        if (controlsLeft || bytesLeft) Fail("the file ends inside a record");
        return table;
    }

  private:
    // The message carries the path and the number of the current line.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(path_ + ":" + std::to_string(line_) + ": " + what);
    }
    std::string Word(std::istringstream& in) {
        std::string w;
        if (!(in >> w)) Fail("a field is missing");
        return w;
    }
    // Base 0 accepts decimal, 0x hex and leading-zero octal. The whole word must be consumed and
    // fit in 32 bits, so "0x50000040" passes and "12abc" fails.
    UINT Number(std::istringstream& in) {
        const std::string w = Word(in);
        size_t used = 0;
        const unsigned long v = std::stoul(w, &used, 0);
        if (used != w.size() || v > UINT32_MAX) Fail("'" + w + "' is not a number");
        return static_cast<UINT>(v);
    }
    // Decimal only, unlike Number.
    long Signed(std::istringstream& in) {
        const std::string w = Word(in);
        size_t used = 0;
        const long v = std::stol(w, &used, 10);
        if (used != w.size()) Fail("'" + w + "' is not a number");
        return v;
    }
    // A quoted text with the escapes \" \\ \n \t \uXXXX \UXXXXXXXX.
    std::wstring Text(std::istringstream& in) {
        char c = 0;
        // Extracting with >> skips the whitespace before the opening quote.
        if (!(in >> c) || c != '"') Fail("a quoted text is missing");
        std::wstring t;
        while (in.get(c) && c != '"') {
            if (c != '\\') {
                // Each plain byte is widened as unsigned char, so a byte above 127 becomes one
                // character from 128 to 255 and is not decoded as a multi-byte sequence.
                t.push_back(static_cast<unsigned char>(c));
                continue;
            }
            // A backslash at the end of the stream leaves c as the backslash, so the closed-text
            // check below fails.
            if (!in.get(c)) break;
            if (c == 'n') {
                t.push_back(L'\n');
            } else if (c == 't') {
                t.push_back(L'\t');
            } else if (c == 'u' || c == 'U') {
                // Reads exactly 4 or 8 characters after u or U, without skipping whitespace, and
                // stores the value as one wchar_t.
                std::string hex(c == 'u' ? 4 : 8, '0');
                if (!in.read(hex.data(), static_cast<std::streamsize>(hex.size()))) Fail("cut escape");
                t.push_back(static_cast<wchar_t>(std::stoul(hex, nullptr, 16)));
            } else {
                // Any other escaped character, including a quote or a backslash, is kept as
                // itself, so an escaped quote does not end the text.
                t.push_back(static_cast<unsigned char>(c));
            }
        }
        // The loop ends either on the closing quote or at the end of the stream, and only the
        // closing quote leaves c equal to '"'.
        if (c != '"') Fail("a text is not closed");
        return t;
    }

    std::string path_;
    // Counts every line read, including comments and blank lines.
    int line_ = 0;
};

// Every string, dialog (with every control) and raw resource the module has carried reads back the same,
// field by field.
TEST_F(ModuleResourcesTest, ReadsBackEveryResourceOfTheFixture) {
    const standin::ResourceTable expected =
        FixtureReader(std::string(testsupport::DataDir()) + "/resources/frostmantle_resources.txt").Read();
    // Each kind must be present in the fixture, so the loops below cannot pass while checking
    // nothing.
    ASSERT_FALSE(expected.Strings().empty());
    ASSERT_FALSE(expected.Dialogs().empty());
    ASSERT_FALSE(expected.Raw().empty());

    // Comparing the counts catches extra resources in the module, which the lookups by expected id
    // cannot see.
    EXPECT_EQ(Table().Strings().size(), expected.Strings().size());
    for (const auto& [id, want] : expected.Strings()) {
        SCOPED_TRACE("string " + std::to_string(id));
        const standin::StringEntry* got = Table().FindStringEntry(id);
        if (!got) {
            // Records the failure and goes on, so one run reports every missing entry.
            ADD_FAILURE() << "missing";
            continue;
        }
        EXPECT_EQ(got->language, want.language);
        EXPECT_EQ(got->text, want.text);
    }

    EXPECT_EQ(Table().Dialogs().size(), expected.Dialogs().size());
    for (const auto& [id, want] : expected.Dialogs()) {
        SCOPED_TRACE("dialog " + std::to_string(id));
        const standin::DialogTemplate* got = Table().FindDialog(id);
        if (!got) {
            ADD_FAILURE() << "missing";
            continue;
        }
        EXPECT_EQ(got->language, want.language);
        EXPECT_EQ(got->style, want.style);
        EXPECT_EQ(got->exStyle, want.exStyle);
        EXPECT_EQ(got->x, want.x);
        EXPECT_EQ(got->y, want.y);
        EXPECT_EQ(got->cx, want.cx);
        EXPECT_EQ(got->cy, want.cy);
        EXPECT_EQ(got->caption, want.caption);
        EXPECT_EQ(got->fontSize, want.fontSize);
        EXPECT_EQ(got->fontName, want.fontName);
        EXPECT_EQ(got->controls.size(), want.controls.size());
        // Compares only the controls both lists have, so a count mismatch, already reported above,
        // cannot index past either list.
        for (size_t k = 0; k < std::min(got->controls.size(), want.controls.size()); ++k) {
            SCOPED_TRACE("control " + std::to_string(k));
            const standin::DialogControl& g = got->controls[k];
            const standin::DialogControl& w = want.controls[k];
            EXPECT_EQ(g.className, w.className);
            EXPECT_EQ(g.text, w.text);
            EXPECT_EQ(g.id, w.id);
            EXPECT_EQ(g.style, w.style);
            EXPECT_EQ(g.exStyle, w.exStyle);
            EXPECT_EQ(g.x, w.x);
            EXPECT_EQ(g.y, w.y);
            EXPECT_EQ(g.cx, w.cx);
            EXPECT_EQ(g.cy, w.cy);
        }
    }

    EXPECT_EQ(Table().Raw().size(), expected.Raw().size());
    for (const auto& [key, want] : expected.Raw()) {
        // The key's first member is the type and the second the id.
        SCOPED_TRACE("resource " + std::to_string(key.second) + " of type " + std::to_string(key.first));
        const std::vector<uint8_t>* got = Table().FindRaw(key.first, key.second);
        if (!got) {
            ADD_FAILURE() << "missing";
            continue;
        }
        // The language comes from the Raw map, because FindRaw returns only the bytes.
        EXPECT_EQ(Table().Raw().at(key).language, want.language);
        EXPECT_EQ(*got, want.data);
    }
}

TEST_F(ModuleResourcesTest, StringTableHoldsExactlyTheLibraryTexts) {
    // 92 is the ids 1 to 93 without the unused 22.
    ASSERT_EQ(kStrings.size(), 92u);
    for (const auto& [id, text] : kStrings) {
        SCOPED_TRACE(id);
        const standin::StringEntry* e = Table().FindStringEntry(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text, text);
        EXPECT_EQ(e->language, 1033);
    }
    EXPECT_EQ(Table().Strings().size(), kStrings.size());
    // 22 is the gap in the table, and 0 and 94 lie just outside its ends.
    for (UINT absent : {0u, 22u, 94u}) EXPECT_EQ(Table().FindString(absent), nullptr) << absent;
}

TEST_F(ModuleResourcesTest, RolloutTemplates) {
    EXPECT_EQ(Table().Dialogs().size(), kDialogs.size());
    // Every rollout template shares the fixed fields checked below. Only the height differs, as
    // listed in kDialogs.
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
    // The manifest is found by type 24 and id 1, and its bytes are searched as text for the
    // asInvoker level.
    const std::vector<uint8_t>* manifest = Table().FindRaw(24, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->begin(), manifest->end());
    EXPECT_NE(text.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << text;
}

TEST_F(ModuleResourcesTest, LoadStringReadsTheModuleTable) {
    // Builds the handle directly from the path and its resources, without DllMain.
    HINSTANCE__ module{testsupport::ModulePath(), standin::ReadModuleResources(testsupport::ModulePath())};
    wchar_t buffer[256];
    // 10 is the length of "Parameters" without the terminator. The missing id 22 gives 0.
    EXPECT_EQ(LoadStringW(&module, 4, buffer, 256), 10);
    EXPECT_STREQ(buffer, L"Parameters");
    EXPECT_EQ(LoadStringW(&module, 22, buffer, 256), 0);
}

}  // namespace

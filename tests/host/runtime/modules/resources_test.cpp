/*
 * Checks the reader that turns resource-file bytes into a ResourceTable, the LoadStringW lookups
 * built on that table, and the reading of a named section from 64-bit ELF files. Resource files
 * are built byte by byte with the support builders, parsed, and compared with a ResourceTable
 * filled by hand. Damaged variants come from patching, cutting or joining those bytes, and each
 * must throw a ResourceError that names the offset of the fault. Further tests compile scripts
 * with llvm-rc to check the reader against real compiler output. ElfTest writes small ELF files,
 * tampers with their headers and reads sections back, including the .rsrc section that a module's
 * resources come from.
 */
#include "runtime/modules/resources.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <tuple>

#include "support/elf_builder.h"
#include "support/paths.h"
#include "support/res_builder.h"

namespace {

using standin::DialogControl;
using standin::DialogTemplate;
using standin::ResourceError;
using standin::ResourceTable;
using testsupport::ResBytes;
using testsupport::ResControl;
using testsupport::ResDialog;
using testsupport::ResDialogTemplate;
using testsupport::ResEntry;
using testsupport::ResName;
using testsupport::ResStringBlock;

namespace fs = std::filesystem;

// Read back, this id becomes 65535 (see SampleTable); AddDialog itself accepts only ids from 0 to
// 65535, as AddRefusesDuplicatesAndBadControlIds shows.
constexpr uint32_t kIdcStatic = 0xFFFFFFFF;  // -1, as a 32-bit control id

// A string block of sixteen: the strings given, then empty entries.
std::vector<uint8_t> Block(std::vector<std::u16string> strings) {
    // resize both pads with empty strings and drops any past the sixteenth, so ResStringBlock
    // always gets exactly sixteen entries.
    strings.resize(16);
    return ResStringBlock(strings);
}

// A resource file of every kind the runtime reads, and the offsets at which an entry ends (where a cut
// leaves a whole, shorter file).
struct SampleFile {
    std::vector<uint8_t> bytes;
    // Each length at which every entry read so far is whole: the opening empty entry's end and
    // each later entry's end. TruncationIsRefusedExceptBetweenEntries accepts cuts only at these
    // lengths.
    std::set<size_t> entryEnds;
};

SampleFile SampleRes() {
    ResBytes f;
    SampleFile s;
    // Wraps ResEntry so that every entry's end lands in entryEnds; the default language appears as
    // 1033 in SampleTable.
    auto entry = [&](const ResName& type, const ResName& name, const std::vector<uint8_t>& data,
                     uint16_t language = testsupport::kResEnglishUs) {
        ResEntry(f, type, name, data, language);
        s.entryEnds.insert(f.Size());
    };
    // Every file opens with this empty entry, and the parser refuses one whose empty entry is
    // altered. Its end, 32, is the shortest cut that still parses.
    testsupport::ResEmptyEntry(f);
    s.entryEnds.insert(f.Size());
    // Block n holds string ids (n-1)*16 to (n-1)*16+15, so indexes 1 and 7 of block 1 become
    // strings 1 and 7.
    entry(6, 1, Block({u"", u"Frostmantle", u"", u"", u"", u"", u"", u"Gr\u00f6\u00dfe \u2603 \U0001F328"}));
    // Same block id but German (0x0407, 1031), so this is no duplicate. Only index 9 is set,
    // giving string 9 as three code units with a NUL in the middle.
    entry(6, 1, Block({u"", u"", u"", u"", u"", u"", u"", u"", u"", std::u16string(u"a\0b", 3)}), 0x0407);
    std::vector<std::u16string> last(16);
    last[15] = u"last";
    // Index 15 of the highest block id: 4095*16 + 15 = 65535, the largest string id.
    entry(6, 4096, ResStringBlock(last));

    // An extended template (plain below sets extended = false to get the other form). Two of its
    // controls name their class by a predefined atom, and 0x82 and 0x80 read back as Static and
    // Button.
    ResDialog panel;
    panel.exStyle = 0x200;
    panel.x = -3;
    panel.y = 4;
    panel.cy = 200;
    panel.caption = u"Caption";
    // The third control carries extra bytes {1, 2, 3}, which DialogControl has no field for, so
    // the reader must step over them to stay aligned.
    panel.controls = {
        {u"CustEdit", u"", 1001, 0x50010000, 0, 10, 20, 30, 10, {}},
        {0x82, u"Label:", kIdcStatic, 0x50020000, 0, -5, 0, 40, 8, {}},
        {0x80, 0x7F00, 1002, 0x50010003, 0x20000, 1, 2, 3, 4, {1, 2, 3}},  // a title given by number
    };
    entry(5, 101, ResDialogTemplate(panel));
    ResDialog bare;
    bare.style = 0;
    // With style 0 the template carries no font, so SampleTable expects no font name or size for
    // dialog 117, and the default size reads back as 108 by 40.
    entry(5, 117, ResDialogTemplate(bare));
    ResDialog plain;
    // The non-extended form. Its menu 7 and class name have no counterpart in SampleTable's dialog
    // 118, and its control's extra byte {9} is skipped.
    plain.extended = false;
    plain.style = 0x80C80040;
    plain.cx = 50;
    plain.cy = 20;
    plain.menu = 7;
    plain.cls = u"MyDialogClass";
    plain.caption = u"Plain";
    plain.fontSize = 9;
    plain.fontName = u"Tahoma";
    plain.controls = {{0x81, u"", 1009, 0x50010080, 0, 4, 124, 50, 12, {9}}};
    entry(5, 118, ResDialogTemplate(plain));

    // Resources with a numeric type and name are kept as raw bytes. Type 10 has no data and
    // language 0, both of which must survive.
    entry(24, 1, {'<', 'x', '/', '>'});
    entry(10, 5, {}, 0);
    entry(u"MYTYPE", 3, {1, 2});                  // named type: read past
    entry(5, u"NAMED", ResDialogTemplate(bare));  // named dialog: read past
    // Five data bytes, so the file ends in three bytes of padding.
    // ModuleResourcesComeFromTheRsrcSection drops one of them to damage the file.
    entry(16, 1, {0, 1, 2, 3, 4});
    s.bytes = f.b;
    return s;
}

// What SampleRes() holds, as the runtime keeps it.
ResourceTable SampleTable() {
    ResourceTable t;
    t.AddString(1, 1033, L"Frostmantle");
    t.AddString(7, 1033, L"Gr\u00f6\u00dfe \u2603 \U0001F328");  // a surrogate pair among the units
    t.AddString(9, 1031, std::wstring(L"a\0b", 3));              // embedded NUL kept
    t.AddString(65535, 1033, L"last");
    DialogTemplate d;
    d.id = 101;
    d.language = 1033;
    d.style = 0x50000040;
    d.exStyle = 0x200;
    d.x = -3;
    d.y = 4;
    d.cx = 108;
    d.cy = 200;
    d.caption = L"Caption";
    d.fontName = L"MS Sans Serif";
    d.fontSize = 8;
    d.controls.push_back({L"CustEdit", L"", 1001, 0x50010000, 0, 10, 20, 30, 10});
    // kIdcStatic, written as 0xFFFFFFFF, is kept as 65535.
    d.controls.push_back({L"Static", L"Label:", 65535, 0x50020000, 0, -5, 0, 40, 8});
    d.controls.push_back({L"Button", L"", 1002, 0x50010003, 0x20000, 1, 2, 3, 4});
    t.AddDialog(d);
    DialogTemplate bare;
    bare.id = 117;
    bare.language = 1033;
    bare.cx = 108;
    bare.cy = 40;
    t.AddDialog(bare);
    DialogTemplate plain;
    plain.id = 118;
    plain.language = 1033;
    plain.style = 0x80C80040;
    plain.cx = 50;
    plain.cy = 20;
    plain.caption = L"Plain";
    plain.fontName = L"Tahoma";
    plain.fontSize = 9;
    plain.controls.push_back({L"Edit", L"", 1009, 0x50010080, 0, 4, 124, 50, 12});
    t.AddDialog(plain);
    t.AddRaw(24, 1, 1033, {'<', 'x', '/', '>'});
    // Language 0 is kept as given rather than replaced by the default.
    t.AddRaw(10, 5, 0, {});
    t.AddRaw(16, 1, 1033, {0, 1, 2, 3, 4});
    return t;
}

TEST(ResourceFileTest, ReadsEveryKindOfResource) {
    // The whole table is compared first; the lookups below pin down the cases where equality alone
    // would not show which entry holds what.
    const ResourceTable back = ResourceTable::Parse(SampleRes().bytes);
    EXPECT_EQ(back, SampleTable());

    ASSERT_NE(back.FindString(9), nullptr);
    EXPECT_EQ(*back.FindString(9), std::wstring(L"a\0b", 3));
    // The string keeps its own block's language, 1031, not that of block 1's other entry.
    EXPECT_EQ(back.FindStringEntry(9)->language, 1031);
    EXPECT_EQ(*back.FindString(7), L"Gr\u00f6\u00dfe \u2603 \U0001F328");
    // Index 2 of block 1 has length 0, and a zero-length entry defines no string.
    EXPECT_EQ(back.FindString(2), nullptr);  // an empty entry is no string
    EXPECT_EQ(*back.FindString(65535), L"last");
    ASSERT_NE(back.FindDialog(101), nullptr);
    EXPECT_EQ(back.FindDialog(101)->controls.at(1).id, 65535);
    EXPECT_EQ(back.FindDialog(101)->controls.at(1).x, -5);
    // Only dialogs 101, 117 and 118 were written.
    EXPECT_EQ(back.FindDialog(102), nullptr);
    ASSERT_NE(back.FindRaw(24, 1), nullptr);
    EXPECT_EQ(back.FindRaw(24, 1)->size(), 4u);
    // FindRaw takes the type first and then the name, so swapping 24 and 1 finds nothing.
    EXPECT_EQ(back.FindRaw(1, 24), nullptr);
    ASSERT_NE(back.FindRaw(10, 5), nullptr);
    // An entry with no data is kept as an empty vector, not dropped.
    EXPECT_TRUE(back.FindRaw(10, 5)->empty());
    EXPECT_EQ(back.Raw().size(), 3u);  // named resources are not kept
}

TEST(ResourceFileTest, PredefinedClassAtomsHaveTheirNames) {
    // The six predefined atoms 0x80 to 0x85, each written as one control's class, must read back
    // as these names in the same order.
    const std::pair<uint16_t, const wchar_t*> atoms[] = {{0x80, L"Button"},    {0x81, L"Edit"},
                                                         {0x82, L"Static"},    {0x83, L"ListBox"},
                                                         {0x84, L"ScrollBar"}, {0x85, L"ComboBox"}};
    ResDialog d;
    for (const auto& [atom, name] : atoms)
        d.controls.push_back({atom, u"", 1, 0x50000000, 0, 0, 0, 1, 1, {}});
    ResBytes f;
    testsupport::ResEmptyEntry(f);
    ResEntry(f, 5, 1, ResDialogTemplate(d));
    const ResourceTable table = ResourceTable::Parse(f.b);
    const DialogTemplate* back = table.FindDialog(1);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->controls.size(), std::size(atoms));
    for (size_t i = 0; i < std::size(atoms); ++i) EXPECT_EQ(back->controls[i].className, atoms[i].second);
}

TEST(ResourceFileTest, EmptyFileHasNoResources) {
    ResBytes f;
    // A file holding only the opening empty entry parses to an empty table, whereas zero bytes are
    // refused as not a resource file.
    EXPECT_TRUE(ResourceTable::Parse(testsupport::ResEmptyEntry(f).b).Empty());
}

TEST(ResourceTableTest, AddRefusesDuplicatesAndBadControlIds) {
    ResourceTable t = SampleTable();
    // String 1 in language 1033 already exists in SampleTable.
    EXPECT_THROW(t.AddString(1, 1033, L"again"), ResourceError);
    DialogTemplate d;
    d.id = 101;
    EXPECT_THROW(t.AddDialog(d), ResourceError);
    // Raw resource (24, 1) already exists; its new data does not matter.
    EXPECT_THROW(t.AddRaw(24, 1, 1033, {}), ResourceError);
    // A fresh dialog id, so the two refusals below come from the control id alone: 65536 is past
    // 16 bits, and -1 is refused even though the file form 0xFFFFFFFF reads back as 65535.
    d.id = 200;
    d.controls.push_back({L"Static", L"", 65536, 0, 0, 0, 0, 0, 0});
    EXPECT_THROW(t.AddDialog(d), ResourceError);
    d.controls.back().id = -1;
    EXPECT_THROW(t.AddDialog(d), ResourceError);
}

// ---- Damaged files ----------------------------------------------------------------------------------------

// A file of one entry after the empty one; its header (numbered type and name) is 32 bytes, so its data
// starts at offset 64.
std::vector<uint8_t> OneEntry(const ResName& type, const ResName& name, const std::vector<uint8_t>& data) {
    ResBytes f;
    testsupport::ResEmptyEntry(f);
    return ResEntry(f, type, name, data).b;
}

// An entry alone, to follow others.
std::vector<uint8_t> Entry(const ResName& type, const ResName& name, const std::vector<uint8_t>& data) {
    ResBytes e;
    return ResEntry(e, type, name, data).b;
}

// Appends b to a copy of a; the cases use it to put a second entry or stray bytes after a file.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes v little-endian over four bytes, as the header fields are stored; at() throws if the
// range runs past the end. In a file from OneEntry, offset 32 is the data size and 36 is the
// header size.
std::vector<uint8_t> Patch32(std::vector<uint8_t> b, size_t offset, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.at(offset + static_cast<size_t>(k)) = static_cast<uint8_t>(v >> (8 * k));
    return b;
}

std::vector<uint8_t> DropLast(std::vector<uint8_t> b, size_t n) {
    // Drops the last n bytes, or every byte when n exceeds the size.
    b.erase(b.end() - static_cast<std::ptrdiff_t>(std::min(n, b.size())), b.end());
    return b;
}

// Little-endian 16-bit units, for writing text or header fields by hand.
std::vector<uint8_t> Units(std::initializer_list<uint16_t> units) {
    ResBytes out;
    for (uint16_t u : units) out.U16(u);
    return out.b;
}

// A block whose first entry is the code units given (its length counts them), then fifteen empty entries.
std::vector<uint8_t> BlockWithUnits(std::initializer_list<uint16_t> units) {
    ResBytes out;
    // The count comes first and the units follow with no terminator, the length-prefixed form that
    // string blocks store.
    out.U16(static_cast<uint16_t>(units.size())).Append(Units(units));
    for (int i = 0; i < 15; ++i) out.U16(0);
    return out.b;
}

// A dialog of no controls and no font (32 bytes of data), with the change given.
template <class Change>
std::vector<uint8_t> Dialog(Change change) {
    ResDialog d;
    // With no caption, the caption's terminator sits at data offset 30 (file offset 94), where the
    // caption cases report their errors.
    d.style = 0;
    change(d);
    return ResDialogTemplate(d);
}

// A dialog of one control (a "Static" with no text and no extra data) at offset 96, changed as given.
template <class Change>
std::vector<uint8_t> DialogWithControl(Change change) {
    return Dialog([&](ResDialog& d) {
        // A default-built ResControl. In a file from OneEntry its id sits at 96 + 20 = 116 and its
        // class at 120, the offsets reported by the control cases.
        d.controls.push_back({});
        change(d.controls.back());
    });
}

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // The offset goes into the fixed prefix of the message, and the message piece only has to
    // appear somewhere in the text.
    size_t offset;        // where the error is
    const char* message;  // part of the error text
};

TEST(ResourceFileTest, DamagedFilesAreRefused) {
    // Leaves the ResDialog or ResControl unchanged, for cases that need the plain form.
    const auto noChange = [](auto&) {};
    ResBytes emptyEntry;
    testsupport::ResEmptyEntry(emptyEntry);
    // The 32-byte empty entry alone, the base for cases that append hand-built bytes.
    const std::vector<uint8_t> empty = emptyEntry.b;
    // 68 bytes: the empty entry, a 32-byte header at 32, and four data bytes at 64.
    const std::vector<uint8_t> manifest = OneEntry(24, 1, {1, 2, 3, 4});

    // The first control's long class leaves room for two controls by their count, so the second is read.
    const std::vector<uint8_t> twoControls = Dialog([](ResDialog& d) {
        d.controls.resize(2);
        d.controls[0].cls = u"SpinnerControl";
    });

    // Offsets follow OneEntry's layout. The header at 32 holds data size (32), header size (36),
    // type (40) and name (44), then data version, flags with language, version and
    // characteristics, which end at 64. So a header size of 28 ends the header at 60, where
    // characteristics still has to be read. Five data bytes at 64 end at 69 and need padding up to
    // 72. A string block of "a", "" and "b" takes 4 + 2 + 4 bytes and so ends at 74.
    const std::vector<DamagedCase> cases = {
        // The file and the entries' headers.
        {"empty section", {}, 0, "not a resource file"},
        {"other data", std::vector<uint8_t>(40, 'R'), 0, "not a resource file"},
        {"damaged empty entry", Patch32(empty, 4, 0x21), 0, "not a resource file"},
        {"truncated header", Join(empty, {0, 0, 0, 0, 32, 0}), 32,
         "resource 1: resource header needs 8 bytes"},
        {"header cut inside its fields", DropLast(manifest, 24), 32,
         "header size 32 does not fit the 12 bytes"},
        {"header size not a multiple of 4", Patch32(manifest, 36, 30), 32,
         "header size 30 is not a multiple of 4"},
        {"header size below its own fields", Patch32(manifest, 36, 4), 32, "header size 4 does not fit"},
        {"header smaller than its fields", Patch32(manifest, 36, 28), 60,
         "characteristics needs 4 bytes, 0 remain"},
        {"header larger than its fields", Join(Patch32(OneEntry(24, 1, {}), 36, 36), {0, 0, 0, 0}), 32,
         "header size 36 does not match its fields (32 bytes)"},
        {"type name not terminated", Join(empty, Join(Units({0, 0, 12, 0}), Units({'A', 'B'}))), 44,
         "resource type is not terminated"},
        {"lone surrogate in a type name", OneEntry(u"\xD800x", 1, {}), 40,
         "resource type holds a lone surrogate 0xD800"},
        {"data size past the end", Patch32(manifest, 32, 100), 32,
         "data size 100 runs past the end (4 bytes"},
        {"data size wraps", Patch32(manifest, 32, 0xFFFFFFFF), 32, "data size 4294967295 runs past the end"},
        {"missing padding after the data", DropLast(OneEntry(24, 1, {1, 2, 3, 4, 5}), 3), 69,
         "padding after the resource data needs 3 bytes, 0 remain"},
        {"entry off its alignment",
         Join(DropLast(OneEntry(24, 1, {1, 2, 3, 4, 5}), 3), Entry(24, 2, {1, 2, 3, 4})), 72, "header size"},
        {"duplicate raw resource", Join(manifest, Entry(24, 1, {})), 68,
         "resource 1 of type 24 is defined twice"},

        // String blocks.
        {"block of fewer than 16 strings", OneEntry(6, 1, ResStringBlock({u"a", u"", u"b"})), 74,
         "string block 1: the block ends after 3 of its 16 strings"},
        {"empty block", OneEntry(6, 1, {}), 64, "the block ends after 0 of its 16 strings"},
        {"string length past the block", OneEntry(6, 1, Join(Units({100}), Units({'a', 'b', 'c'}))), 66,
         "string text needs 200 bytes, 6 remain"},
        {"odd data size", OneEntry(6, 1, Join(Join(std::vector<uint8_t>(30, 0), Units({1})), {'x'})), 96,
         "string text needs 2 bytes, 1 remain"},
        {"bytes after the 16th string", OneEntry(6, 1, Join(Block({}), {0, 0, 0, 0})), 96,
         "4 bytes after the block's 16 strings"},
        {"block id 0", OneEntry(6, uint16_t{0}, Block({})), 64, "block id 0 is not between 1 and 4096"},
        {"block id 4097", OneEntry(6, 4097, Block({})), 64, "block id 4097 is not between 1 and 4096"},
        {"block named by text", OneEntry(6, u"S", Block({})), 32, "string block named by text"},
        {"lone high surrogate at the end", OneEntry(6, 1, BlockWithUnits({'a', 0xD800})), 68,
         "string text holds a lone surrogate 0xD800"},
        {"lone low surrogate", OneEntry(6, 1, BlockWithUnits({0xDC00, 'a'})), 66, "lone surrogate 0xDC00"},
        {"high surrogate before a letter", OneEntry(6, 1, BlockWithUnits({0xDBFF, 'a'})), 66,
         "lone surrogate 0xDBFF"},
        {"surrogates reversed", OneEntry(6, 1, BlockWithUnits({0xDC00, 0xD800})), 66,
         "lone surrogate 0xDC00"},
        {"string defined twice", Join(OneEntry(6, 1, Block({u"", u"a"})), Entry(6, 1, Block({u"", u"b"}))),
         134, "string 1 is defined twice"},

        // Dialogs.
        {"dialog defined twice", Join(OneEntry(5, 101, Dialog(noChange)), Entry(5, 101, Dialog(noChange))),
         96, "dialog 101 is defined twice"},
        {"control count past the end", OneEntry(5, 101, Dialog([](ResDialog& d) { d.count = 1000; })), 80,
         "dialog 101: control count 1000 exceeds what the remaining 0 bytes can hold"},
        {"plain template's control count past the end", OneEntry(5, 101, Dialog([](ResDialog& d) {
                                                                     // A plain template's control count sits 8 bytes into
                                                                     // the data, at 72, while the extended form's sits 16
                                                                     // bytes in, at 80.
                                                                     d.extended = false;
                                                                     // Two controls are claimed but none are written.
                                                                     d.count = 2;
                                                                 })),
         72, "control count 2 exceeds"},
        {"caption not terminated",
         OneEntry(5, 101, DropLast(Dialog([](ResDialog& d) { d.caption = u"Cap"; }), 2)), 100,
         "dialog 101: caption is not terminated"},
        {"lone surrogate in a caption",
         OneEntry(5, 101, Dialog([](ResDialog& d) { d.caption = u"\xD800x"; })), 94,
         "dialog 101: caption holds a lone surrogate 0xD800"},
        {"font cut off", OneEntry(5, 101, DropLast(Dialog([](ResDialog& d) { d.style = 0x40; }), 34)), 96,
         "font size needs 2 bytes, 0 remain"},
        {"second control cut", OneEntry(5, 101, DropLast(twoControls, 32)), 164,
         "dialog 101, control 1: style needs 4 bytes, 2 remain"},
        {"class cut",
         OneEntry(5, 101, DropLast(DialogWithControl([](ResControl& c) { c.cls = u"SpinnerControl"; }), 18)),
         136, "dialog 101, control 0: control class is not terminated"},
        {"control id above 16 bits", OneEntry(5, 101, DialogWithControl([](ResControl& c) { c.id = 70000; })),
         116, "control id 70000 is not 16-bit"},
        {"control id below the negative 16-bit ones",
         OneEntry(5, 101, DialogWithControl([](ResControl& c) { c.id = 0xFFFF7FFF; })), 116, "is not 16-bit"},
        {"unknown class atom", OneEntry(5, 101, DialogWithControl([](ResControl& c) { c.cls = 0x86; })), 120,
         "control class atom 0x0086 is not a predefined class"},
        {"empty class", OneEntry(5, 101, DialogWithControl([](ResControl& c) { c.cls = u""; })), 120,
         "empty control class"},
        {"extra data past the end",
         OneEntry(5, 101,
                  DropLast(DialogWithControl([](ResControl& c) {
                               // Cutting two bytes off the end leaves only one of the three extra
                               // bytes, at 138.
                               c.extra = {1, 2, 3};
                           }),
                           2)),
         138, "extra data needs 3 bytes, 1 remain"},
        {"bytes after the last control", OneEntry(5, 101, Join(Dialog(noChange), {0, 0, 0, 0})), 96,
         "4 bytes after the last control"},
    };
    // Each case must throw ResourceError specifically; any other exception escapes and fails the
    // test, and a parse that returns is reported as accepted.
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ResourceTable::Parse(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const ResourceError& e) {
            const std::string what = e.what();
            const std::string where = "damaged resource data at offset " + std::to_string(c.offset) + ": ";
            // rfind from position 0 can only match at the start, so this checks that the text
            // begins with the offset prefix.
            EXPECT_EQ(what.rfind(where, 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

// Cuts the sample at every length below its full size. A cut landing exactly on an entry end must
// parse as a shorter file, and any other cut, including zero bytes, must throw ResourceError.
TEST(ResourceFileTest, TruncationIsRefusedExceptBetweenEntries) {
    const SampleFile sample = SampleRes();
    for (size_t n = 0; n < sample.bytes.size(); ++n) {
        const std::vector<uint8_t> cut(sample.bytes.begin(),
                                       sample.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        if (sample.entryEnds.count(n))
            EXPECT_NO_THROW(ResourceTable::Parse(cut)) << "length " << n;
        else
            EXPECT_THROW(ResourceTable::Parse(cut), ResourceError) << "length " << n;
    }
}

// Flips each bit of the sample in turn. A ResourceError is caught and ignored, while any other
// exception or a crash fails the test, so every such input must either parse or be refused through
// ResourceError.
TEST(ResourceFileTest, FlippedBitsParseOrFailCleanly) {
    const std::vector<uint8_t> full = SampleRes().bytes;
    for (size_t i = 0; i < full.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> damaged = full;
            damaged[i] ^= static_cast<uint8_t>(1u << bit);
            try {
                ResourceTable::Parse(damaged);
            } catch (const ResourceError&) {
            }
        }
    }
}

// ---- The platform's resource compiler ------------------------------------------------------------------

// A script compiled by llvm-rc with the SDK's winres.h reads back with the platform's numbers, written out
// here so that the header's values and the reader are both checked.
class PlatformCompilerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The name joins the process id and the test name, and remove_all first clears anything
        // left under that name by an earlier run.
        dir_ = fs::temp_directory_path() / ("rc_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the script, compiles it with code page 65001 (UTF-8) and the include directory
    // holding winres.h, and parses the .res output. Paths are single-quoted for the shell, and
    // standard error is merged into the captured text.
    ResourceTable Compile(const std::string& script) {
        const fs::path rc = dir_ / "script.rc", res = dir_ / "script.res";
        std::ofstream(rc, std::ios::binary) << script;
        const std::string include = (fs::path(testsupport::SourceDir()) / "host" / "include" / "rc").string();
        const std::string command =
            "llvm-rc /C 65001 /I '" + include + "' /FO '" + res.string() + "' '" + rc.string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) throw std::runtime_error("cannot run llvm-rc");
        std::string output;
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
        // A nonzero status throws with the compiler's own messages, so a script error shows in the
        // test failure.
        if (::pclose(pipe) != 0) throw std::runtime_error("llvm-rc failed: " + output);
        std::ifstream in(res, std::ios::binary);
        return ResourceTable::Parse(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }

    fs::path dir_;
};

TEST_F(PlatformCompilerTest, StringTables) {
    const ResourceTable t = Compile(R"rc(
#include "winres.h"
#define IDS_TWO 2
LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US
STRINGTABLE
BEGIN
    1 "Plain text"
    IDS_TWO, "Line\nTab\tBack\\slash"
    3 "Quote "" doubled"
    5 "Größe ☃ 🌨"
    65535 "largest id"
END
STRINGTABLE
LANGUAGE LANG_GERMAN, SUBLANG_GERMAN
{
    20 "Deutsch"
}
)rc");
    const std::vector<std::tuple<UINT, WORD, std::wstring>> expected = {
        {1, 1033, L"Plain text"},       {2, 1033, L"Line\nTab\tBack\\slash"},
        {3, 1033, L"Quote \" doubled"}, {5, 1033, L"Gr\u00f6\u00dfe \u2603 \U0001F328"},
        {20, 0x0407, L"Deutsch"},       {65535, 1033, L"largest id"},
    };
    // The size check catches strings that were read but are not listed here.
    EXPECT_EQ(t.Strings().size(), expected.size());
    for (const auto& [id, language, text] : expected) {
        SCOPED_TRACE(id);
        const standin::StringEntry* e = t.FindStringEntry(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->language, language);
        EXPECT_EQ(e->text, text);
    }
}

TEST_F(PlatformCompilerTest, DialogsWithControls) {
    const ResourceTable t = Compile(R"rc(
#include "winres.h"
#define IDD_PANEL 101
#define IDC_EDIT 1001
#define IDC_SPIN 1002
#define IDC_LIST (1003)
102 DIALOGEX 2, 3, 108, 200
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
EXSTYLE WS_EX_CLIENTEDGE
FONT 8, "MS Sans Serif", 0, 0, 0x1
BEGIN
    LTEXT           "Size:",IDC_STATIC,4,10,30,8
    RTEXT           "Right",-1,4,20,30,8
    CTEXT           "Mid",IDC_STATIC,4,30,30,8,SS_NOPREFIX
    CONTROL         "",IDC_EDIT,"CustEdit",WS_TABSTOP,40,10,35,10
    CONTROL         "",IDC_SPIN,"SpinnerControl",0x0,76,10,7,10
    CONTROL         "Pick",1004,"CustButton",WS_TABSTOP,4,40,100,12,WS_EX_STATICEDGE
    CONTROL         "Label",1005,"Static",SS_RIGHT | NOT WS_VISIBLE,4,52,20,8
    PUSHBUTTON      "Push",1006,4,60,50,14
    DEFPUSHBUTTON   "OK",IDOK,4,76,50,14
    GROUPBOX        "Group",IDC_STATIC,2,90,104,40
    CHECKBOX        "Check",1007,4,100,50,10
    AUTOCHECKBOX    "Auto",1008,4,112,50,10,NOT WS_TABSTOP
    EDITTEXT        1009,4,124,50,12,ES_AUTOHSCROLL | NOT WS_BORDER
    LISTBOX         IDC_LIST,4,140,100,50,LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP
END

IDD_PANEL DIALOG 0, 0, 50, 20
CAPTION "Plain"
FONT 9, "Tahoma"
BEGIN
END
)rc");
    // Dialog 102 is numbered directly and dialog 101 through IDD_PANEL.
    ASSERT_EQ(t.Dialogs().size(), 2u);
    const DialogTemplate* d = t.FindDialog(102);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->language, 1033);
    EXPECT_EQ(d->style, 0x50000040u);
    EXPECT_EQ(d->exStyle, 0x200u);
    EXPECT_EQ(d->x, 2);
    EXPECT_EQ(d->y, 3);
    EXPECT_EQ(d->cx, 108);
    EXPECT_EQ(d->cy, 200);
    // No CAPTION statement, so the caption is empty.
    EXPECT_EQ(d->caption, L"");
    EXPECT_EQ(d->fontName, L"MS Sans Serif");
    EXPECT_EQ(d->fontSize, 8);

    // IDC_STATIC and -1 both read back as 65535, IDOK as 1, and the parenthesized IDC_LIST as
    // 1003. Statements such as LTEXT, PUSHBUTTON, EDITTEXT and LISTBOX come back with their
    // predefined class names and the styles winres.h and the compiler give them.
    const std::vector<DialogControl> expected = {
        {L"Static", L"Size:", 65535, 0x50020000, 0, 4, 10, 30, 8},
        {L"Static", L"Right", 65535, 0x50020002, 0, 4, 20, 30, 8},
        {L"Static", L"Mid", 65535, 0x50020081, 0, 4, 30, 30, 8},
        {L"CustEdit", L"", 1001, 0x50010000, 0, 40, 10, 35, 10},
        {L"SpinnerControl", L"", 1002, 0x50000000, 0, 76, 10, 7, 10},
        {L"CustButton", L"Pick", 1004, 0x50010000, 0x20000, 4, 40, 100, 12},
        {L"Static", L"Label", 1005, 0x40000002, 0, 4, 52, 20, 8},
        {L"Button", L"Push", 1006, 0x50010000, 0, 4, 60, 50, 14},
        {L"Button", L"OK", 1, 0x50010001, 0, 4, 76, 50, 14},
        {L"Button", L"Group", 65535, 0x50000007, 0, 2, 90, 104, 40},
        {L"Button", L"Check", 1007, 0x50010002, 0, 4, 100, 50, 10},
        {L"Button", L"Auto", 1008, 0x50000003, 0, 4, 112, 50, 10},
        {L"Edit", L"", 1009, 0x50010080, 0, 4, 124, 50, 12},
        {L"ListBox", L"", 1003, 0x50A10103, 0, 4, 140, 100, 50},
    };
    ASSERT_EQ(d->controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const DialogControl& c = d->controls[i];
        EXPECT_EQ(c.className, expected[i].className);
        EXPECT_EQ(c.text, expected[i].text);
        EXPECT_EQ(c.id, expected[i].id);
        // Prints the style in hex on failure, where flag differences are easiest to read.
        EXPECT_EQ(c.style, expected[i].style) << std::hex << c.style;
        EXPECT_EQ(c.exStyle, expected[i].exStyle);
        EXPECT_EQ(c.x, expected[i].x);
        EXPECT_EQ(c.y, expected[i].y);
        EXPECT_EQ(c.cx, expected[i].cx);
        EXPECT_EQ(c.cy, expected[i].cy);
    }

    // Without STYLE a dialog is a popup with border and system menu; CAPTION and FONT add their styles.
    const DialogTemplate* plain = t.FindDialog(101);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->style, 0x80C80040u);
    EXPECT_EQ(plain->caption, L"Plain");
    EXPECT_EQ(plain->fontName, L"Tahoma");
    EXPECT_EQ(plain->fontSize, 9);
    EXPECT_TRUE(plain->controls.empty());
}

// ---- LoadStringW ---------------------------------------------------------------------------------------

class LoadStringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_.path = "test.dlo";
        // The module's table is filled directly, so no file is read. Strings 4, 8 (empty) and 30,
        // which at 300 units is longer than any buffer used below.
        module_.resources.AddString(4, 1033, L"Parameters");
        module_.resources.AddString(8, 1033, L"");
        module_.resources.AddString(30, 1033, std::wstring(300, L'x'));
    }
    HINSTANCE__ module_;
};

TEST_F(LoadStringTest, CopiesTextAndTerminator) {
    wchar_t buf[256];
    std::fill(std::begin(buf), std::end(buf), L'#');
    // 10 is the length of "Parameters" without its terminator; the buffer is prefilled with '#' so
    // a missing terminator would show.
    EXPECT_EQ(LoadStringW(&module_, 4, buf, 256), 10);
    EXPECT_STREQ(buf, L"Parameters");
}

TEST_F(LoadStringTest, TruncatesAtBufferSize) {
    struct Case {
        int cchMax;
        int expected;
        const wchar_t* text;
    };
    // cchMax counts the terminator, so at most cchMax - 1 units are copied: 5 gives "Para" and
    // returns 4, and 1 leaves room only for the terminator and returns 0.
    for (const Case& c : {Case{11, 10, L"Parameters"}, Case{10, 9, L"Parameter"}, Case{5, 4, L"Para"},
                          Case{2, 1, L"P"}, Case{1, 0, L""}}) {
        SCOPED_TRACE(c.cchMax);
        wchar_t buf[16];
        std::fill(std::begin(buf), std::end(buf), L'#');
        EXPECT_EQ(LoadStringW(&module_, 4, buf, c.cchMax), c.expected);
        EXPECT_STREQ(buf, c.text);
        // buf[cchMax] is the first unit past the allowed size and must still hold the fill
        // character.
        EXPECT_EQ(buf[c.cchMax], L'#') << "wrote past cchBufferMax";
    }
    wchar_t big[256];
    // 300 units into a 256-unit buffer: 255 are copied, followed by the terminator.
    EXPECT_EQ(LoadStringW(&module_, 30, big, 256), 255);
    EXPECT_EQ(std::wcslen(big), 255u);
}

TEST_F(LoadStringTest, MissingOrEmptyEntryGivesZero) {
    // Ids 0 and 5 are undefined, 8 is defined but empty, 65535 is absent, and 0xFFFFFFFF is past
    // 16 bits. Each returns 0 and still writes a terminator at buf[0].
    for (UINT id : {0u, 5u, 8u, 65535u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        wchar_t buf[8] = L"junk";
        EXPECT_EQ(LoadStringW(&module_, id, buf, 8), 0);
        EXPECT_EQ(buf[0], L'\0');
    }
}

TEST_F(LoadStringTest, NullHandleOrBufferGivesZero) {
    wchar_t buf[8] = L"junk";
    EXPECT_EQ(LoadStringW(nullptr, 4, buf, 8), 0);
    EXPECT_EQ(LoadStringW(&module_, 4, nullptr, 8), 0);
    // A null buffer with size 0 returns 0 and stores no pointer.
    EXPECT_EQ(LoadStringW(&module_, 4, nullptr, 0), 0);
}

TEST_F(LoadStringTest, ZeroSizeReturnsPointerToTheText) {
    const wchar_t* text = nullptr;
    // With size 0 the buffer is taken as the address of a pointer, which receives the text's
    // location; the return value gives the number of units to read from it.
    EXPECT_EQ(LoadStringW(&module_, 4, reinterpret_cast<LPWSTR>(&text), 0), 10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text, 10), L"Parameters");
    // The pointer is the table's stored string itself, not a copy, so it stays valid only as long
    // as module_'s resources.
    EXPECT_EQ(text, module_.resources.FindString(4)->c_str());
}

TEST(PlatformCallsTest, DisableThreadLibraryCallsIsAccepted) {
    HINSTANCE__ module;
    // Returns TRUE for a module with nothing set in it.
    EXPECT_EQ(DisableThreadLibraryCalls(&module), TRUE);
}

// ---- ELF sections --------------------------------------------------------------------------------------

class ElfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("resources_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    using Section = testsupport::ElfSection;
    using Tamper = testsupport::ElfTamper;

    std::string Write(const std::vector<Section>& sections, const Tamper& tamper = {},
                      size_t cutTo = SIZE_MAX) {
        // A new numbered file on each call, so one test can hold several. tamper edits the ELF and
        // section headers before writing, and cutTo gives the length the file is cut to, SIZE_MAX
        // leaving it whole.
        const fs::path path = dir_ / ("f" + std::to_string(counter_++) + ".dlo");
        testsupport::WriteElf(path.string(), sections, tamper, cutTo);
        return path.string();
    }

    fs::path dir_;
    int counter_ = 0;
    const std::vector<uint8_t> payload_ = {1, 2, 3, 4, 5, 6, 7};
};

TEST_F(ElfTest, ReadsNamedSection) {
    const std::string path = Write({{".text", {0x90, 0x90}}, {".rsrc", payload_}, {".data", {9}}});
    EXPECT_EQ(standin::ReadElfSection(path, ".rsrc"), payload_);
    EXPECT_EQ(standin::ReadElfSection(path, ".data"), std::vector<uint8_t>{9});
    // Names must match whole: a prefix (.rsr) or a longer name (.rsrc2) is simply absent and gives
    // nullopt, not an error.
    EXPECT_EQ(standin::ReadElfSection(path, ".rsr"), std::nullopt);
    EXPECT_EQ(standin::ReadElfSection(path, ".rsrc2"), std::nullopt);
}

TEST_F(ElfTest, SectionWithoutFileBytesIsEmpty) {
    // A SHT_NOBITS section occupies no bytes in the file, so its contents read as empty although
    // four bytes were supplied.
    const std::string path = Write({{".bss", {0, 0, 0, 0}, SHT_NOBITS}});
    EXPECT_EQ(standin::ReadElfSection(path, ".bss"), std::vector<uint8_t>{});
}

TEST_F(ElfTest, ExtendedSectionNumbering) {
    // Files with very many sections keep the count and the name-table index in section 0.
    const std::string path = Write({{".rsrc", payload_}}, [](Elf64_Ehdr& eh, std::vector<Elf64_Shdr>& sh) {
        sh[0].sh_size = eh.e_shnum;
        sh[0].sh_link = eh.e_shstrndx;
        // Per the ELF format, e_shnum 0 sends the reader to section 0's sh_size, and e_shstrndx
        // SHN_XINDEX sends it to section 0's sh_link.
        eh.e_shnum = 0;
        eh.e_shstrndx = SHN_XINDEX;
    });
    EXPECT_EQ(standin::ReadElfSection(path, ".rsrc"), payload_);
}

TEST_F(ElfTest, ReadsTheRunningProgram) {
    // The test binary is itself an ELF file with .text but no .rsrc. With no .rsrc section,
    // ReadModuleResources gives an empty table rather than an error.
    EXPECT_TRUE(standin::ReadElfSection("/proc/self/exe", ".text").has_value());
    EXPECT_FALSE(standin::ReadElfSection("/proc/self/exe", ".rsrc").has_value());
    EXPECT_TRUE(standin::ReadModuleResources("/proc/self/exe").Empty());
}

TEST_F(ElfTest, DamagedFilesAreRefused) {
    struct Case {
        const char* name;
        Tamper tamper;
        size_t cutTo;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", {}, 20},
        {"cut inside the section table", {}, 200},
        {"bad signature", [](Elf64_Ehdr& eh, auto&) { eh.e_ident[1] = 'X'; }, SIZE_MAX},
        {"32-bit class", [](Elf64_Ehdr& eh, auto&) { eh.e_ident[EI_CLASS] = ELFCLASS32; }, SIZE_MAX},
        {"big-endian", [](Elf64_Ehdr& eh, auto&) { eh.e_ident[EI_DATA] = ELFDATA2MSB; }, SIZE_MAX},
        {"section table past the end", [](Elf64_Ehdr& eh, auto&) { eh.e_shoff = 1u << 30; }, SIZE_MAX},
        {"section table offset wraps", [](Elf64_Ehdr& eh, auto&) { eh.e_shoff = ~uint64_t{0} - 8; },
         SIZE_MAX},
        {"too many sections", [](Elf64_Ehdr& eh, auto&) { eh.e_shnum = 60000; }, SIZE_MAX},
        {"wrong header size", [](Elf64_Ehdr& eh, auto&) { eh.e_shentsize = 40; }, SIZE_MAX},
        {"name table index too large", [](Elf64_Ehdr& eh, auto&) { eh.e_shstrndx = 40; }, SIZE_MAX},
        {"name table not a string table",
         [](Elf64_Ehdr& eh, auto& sh) { sh[eh.e_shstrndx].sh_type = SHT_PROGBITS; }, SIZE_MAX},
        {"name table past the end", [](Elf64_Ehdr& eh, auto& sh) { sh[eh.e_shstrndx].sh_size = 1u << 30; },
         SIZE_MAX},
        {"name offset outside the name table", [](Elf64_Ehdr&, auto& sh) { sh[1].sh_name = 5000; }, SIZE_MAX},
        {"unterminated name",
         [](Elf64_Ehdr& eh, auto& sh) {
             // A string table's last byte is the NUL ending its last name, so a size one smaller
             // leaves that name unterminated.
             sh[eh.e_shstrndx].sh_size -= 1;
             sh[1].sh_name = sh[eh.e_shstrndx].sh_name;
         },
         SIZE_MAX},
        {"contents past the end", [](Elf64_Ehdr&, auto& sh) { sh[1].sh_size = 1u << 30; }, SIZE_MAX},
        {"contents offset wraps",
         [](Elf64_Ehdr&, auto& sh) {
             // 16 + (2^64 - 9) wraps to 7 in 64 bits, so the contents' end has to be checked
             // without forming that sum.
             sh[1].sh_offset = 16;
             sh[1].sh_size = ~uint64_t{0} - 8;
         },
         SIZE_MAX},
        {"extended count of zero", [](Elf64_Ehdr& eh, auto&) { eh.e_shnum = 0; }, SIZE_MAX},
    };
    // Every case must throw a ResourceError whose text begins with the path and "damaged ELF
    // file"; a missing section gives nullopt, but damage must not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write({{".rsrc", payload_}}, c.tamper, c.cutTo);
        try {
            standin::ReadElfSection(path, ".rsrc");
            ADD_FAILURE() << "accepted";
        } catch (const ResourceError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(path + ": damaged ELF file: ", 0), 0u) << e.what();
        }
    }
}

TEST_F(ElfTest, MissingFileIsAnError) {
    // A file that cannot be opened throws for both calls, unlike a missing section, which gives
    // nullopt.
    EXPECT_THROW(standin::ReadElfSection((dir_ / "none.dlo").string(), ".rsrc"), ResourceError);
    EXPECT_THROW(standin::ReadModuleResources((dir_ / "none.dlo").string()), ResourceError);
}

TEST_F(ElfTest, ModuleResourcesComeFromTheRsrcSection) {
    const std::vector<uint8_t> res = SampleRes().bytes;
    EXPECT_EQ(standin::ReadModuleResources(Write({{".rsrc", res}})), SampleTable());
    // Only a section named .rsrc is read; the same bytes under .data leave the table empty.
    EXPECT_TRUE(standin::ReadModuleResources(Write({{".data", res}})).Empty());

    std::vector<uint8_t> damaged = res;
    // Removing the final padding byte leaves the last entry's padding short. The error then
    // carries the path and the section name in front of the parser's own offset message.
    damaged.pop_back();
    const std::string path = Write({{".rsrc", damaged}});
    try {
        standin::ReadModuleResources(path);
        ADD_FAILURE() << "accepted";
    } catch (const ResourceError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ": .rsrc: damaged resource data at offset ", 0), 0u)
            << e.what();
    }
}

}  // namespace

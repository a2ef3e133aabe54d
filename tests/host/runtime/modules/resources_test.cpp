#include "runtime/modules/resources.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using standin::DialogControl;
using standin::DialogTemplate;
using standin::ResourceError;
using standin::ResourceTable;

namespace fs = std::filesystem;

ResourceTable SampleTable() {
    ResourceTable t;
    t.AddString(1, 1033, L"Frostmantle");
    t.AddString(7, 1033, L"Gr\u00f6\u00dfe \u2603 \U0001F328");  // two- to four-byte UTF-8
    t.AddString(9, 1031, std::wstring(L"a\0b", 3));              // embedded NUL kept
    t.AddString(65535, 1033, L"");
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
    d.controls.push_back({L"Static", L"Label:", 65535, 0x50020000, 0, -5, 0, 40, 8});
    t.AddDialog(d);
    DialogTemplate empty;
    empty.id = 117;
    t.AddDialog(empty);
    t.AddRaw(24, 1, 1033, {'<', 'x', '/', '>'});
    t.AddRaw(10, 5, 0, {});
    return t;
}

TEST(ResourceTableTest, RoundTripKeepsEverything) {
    const ResourceTable t = SampleTable();
    const std::vector<uint8_t> bytes = t.Serialize();
    const ResourceTable back = ResourceTable::Parse(bytes);
    EXPECT_EQ(back, t);
    EXPECT_EQ(back.Serialize(), bytes);

    ASSERT_NE(back.FindString(9), nullptr);
    EXPECT_EQ(*back.FindString(9), std::wstring(L"a\0b", 3));
    EXPECT_EQ(back.FindStringEntry(9)->language, 1031);
    EXPECT_EQ(*back.FindString(7), L"Gr\u00f6\u00dfe \u2603 \U0001F328");
    EXPECT_EQ(back.FindString(2), nullptr);
    ASSERT_NE(back.FindDialog(101), nullptr);
    EXPECT_EQ(back.FindDialog(101)->controls.at(1).x, -5);
    EXPECT_EQ(back.FindDialog(102), nullptr);
    ASSERT_NE(back.FindRaw(24, 1), nullptr);
    EXPECT_EQ(back.FindRaw(24, 1)->size(), 4u);
    EXPECT_EQ(back.FindRaw(1, 24), nullptr);
    ASSERT_NE(back.FindRaw(10, 5), nullptr);
    EXPECT_TRUE(back.FindRaw(10, 5)->empty());
}

TEST(ResourceTableTest, EmptyTableRoundTrips) {
    const ResourceTable back = ResourceTable::Parse(ResourceTable().Serialize());
    EXPECT_TRUE(back.Empty());
}

TEST(ResourceTableTest, AddRefusesDuplicatesAndBadControlIds) {
    ResourceTable t = SampleTable();
    EXPECT_THROW(t.AddString(1, 1033, L"again"), ResourceError);
    DialogTemplate d;
    d.id = 101;
    EXPECT_THROW(t.AddDialog(d), ResourceError);
    EXPECT_THROW(t.AddRaw(24, 1, 1033, {}), ResourceError);
    d.id = 200;
    d.controls.push_back({L"Static", L"", 65536, 0, 0, 0, 0, 0, 0});
    EXPECT_THROW(t.AddDialog(d), ResourceError);
    d.controls.back().id = -1;
    EXPECT_THROW(t.AddDialog(d), ResourceError);
}

TEST(ResourceTableTest, SerializeRefusesTextUtf8CannotCarry) {
    ResourceTable t;
    t.AddString(1, 0, std::wstring(1, static_cast<wchar_t>(0xD800)));
    EXPECT_THROW(t.Serialize(), ResourceError);
    ResourceTable u;
    u.AddString(1, 0, std::wstring(1, static_cast<wchar_t>(0x110000)));
    EXPECT_THROW(u.Serialize(), ResourceError);
}

// ---- Damaged data ----------------------------------------------------------------------------------------

// Assembles resource data by hand, so that each damaged case states exactly what it holds.
struct Blob {
    std::vector<uint8_t> b;
    Blob& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Blob& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    Blob& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    Blob& Text(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Blob& Header() { return U8('R').U8('F').U8('R').U8('S').U32(1); }
    Blob& Dialog(uint32_t id, uint32_t controls) {
        U32(id).U16(1033).U32(0x50000040).U32(0);
        for (int i = 0; i < 4; ++i) U16(10);
        return Text("").Text("MS Sans Serif").U16(8).U32(controls);
    }
    Blob& Control(int32_t id) {
        Text("Static").Text("x").U32(static_cast<uint32_t>(id)).U32(0).U32(0);
        for (int i = 0; i < 4; ++i) U16(1);
        return *this;
    }
};

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // part of the error text
};

TEST(ResourceTableTest, DamagedDataIsRefused) {
    const std::vector<DamagedCase> cases = {
        {"empty", {}, "header"},
        {"bad signature", Blob().U8('M').U8('Z').U8(0).U8(0).U32(1).U32(0).U32(0).U32(0).b, "signature"},
        {"unknown version", Blob().U8('R').U8('F').U8('R').U8('S').U32(2).U32(0).U32(0).U32(0).b, "version"},
        {"no sections", Blob().Header().b, "string count"},
        {"string count beyond data", Blob().Header().U32(0xFFFFFFFF).U32(0).U32(0).b, "exceeds"},
        {"text length beyond data", Blob().Header().U32(1).U32(1).U16(1033).U32(0x7FFFFFFF).U32(0).U32(0).b,
         "string text"},
        {"truncated text", Blob().Header().U32(1).U32(1).U16(1033).U32(5).U8('a').b, "string text"},
        {"overlong UTF-8", Blob().Header().U32(1).U32(1).U16(0).Text("\xC0\xAF").U32(0).U32(0).b, "UTF-8"},
        {"UTF-8 surrogate", Blob().Header().U32(1).U32(1).U16(0).Text("\xED\xA0\x80").U32(0).U32(0).b,
         "UTF-8"},
        {"stray continuation byte", Blob().Header().U32(1).U32(1).U16(0).Text("a\x80").U32(0).U32(0).b,
         "UTF-8"},
        {"cut UTF-8 sequence", Blob().Header().U32(1).U32(1).U16(0).Text("\xE2\x98").U32(0).U32(0).b,
         "UTF-8"},
        {"beyond U+10FFFF", Blob().Header().U32(1).U32(1).U16(0).Text("\xF4\x90\x80\x80").U32(0).U32(0).b,
         "UTF-8"},
        {"duplicate string id",
         Blob().Header().U32(2).U32(4).U16(0).Text("a").U32(4).U16(0).Text("b").U32(0).U32(0).b, "order"},
        {"descending string ids",
         Blob().Header().U32(2).U32(5).U16(0).Text("a").U32(4).U16(0).Text("b").U32(0).U32(0).b, "order"},
        {"dialog count beyond data", Blob().Header().U32(0).U32(1000).U32(0).b, "exceeds"},
        {"control count beyond data", Blob().Header().U32(0).U32(1).Dialog(101, 0x10000000).U32(0).b,
         "exceeds"},
        {"truncated control", Blob().Header().U32(0).U32(1).Dialog(101, 1).Text("Static").b, "control"},
        {"control id above 16 bits", Blob().Header().U32(0).U32(1).Dialog(101, 1).Control(70000).U32(0).b,
         "16-bit"},
        {"negative control id", Blob().Header().U32(0).U32(1).Dialog(101, 1).Control(-1).U32(0).b, "16-bit"},
        {"dialogs out of order", Blob().Header().U32(0).U32(2).Dialog(102, 0).Dialog(101, 0).U32(0).b,
         "order"},
        {"raw count beyond data", Blob().Header().U32(0).U32(0).U32(3).b, "exceeds"},
        {"raw size beyond data", Blob().Header().U32(0).U32(0).U32(1).U32(24).U32(1).U16(0).U32(100).U8(1).b,
         "raw resource data"},
        {"raw out of order",
         Blob().Header().U32(0).U32(0).U32(2).U32(24).U32(1).U16(0).U32(0).U32(10).U32(1).U16(0).U32(0).b,
         "order"},
        {"trailing bytes", Blob().Header().U32(0).U32(0).U32(0).U8(0).b, "unexpected bytes"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ResourceTable::Parse(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const ResourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ResourceTableTest, EveryTruncationIsRefused) {
    const std::vector<uint8_t> full = SampleTable().Serialize();
    for (size_t n = 0; n < full.size(); ++n) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(ResourceTable::Parse(cut), ResourceError) << "length " << n;
    }
}

TEST(ResourceTableTest, FlippedBitsParseOrFailCleanly) {
    const std::vector<uint8_t> full = SampleTable().Serialize();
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

// ---- LoadStringW ---------------------------------------------------------------------------------------

class LoadStringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_.path = "test.dlo";
        module_.resources.AddString(4, 1033, L"Parameters");
        module_.resources.AddString(8, 1033, L"");
        module_.resources.AddString(30, 1033, std::wstring(300, L'x'));
    }
    HINSTANCE__ module_;
};

TEST_F(LoadStringTest, CopiesTextAndTerminator) {
    wchar_t buf[256];
    std::fill(std::begin(buf), std::end(buf), L'#');
    EXPECT_EQ(LoadStringW(&module_, 4, buf, 256), 10);
    EXPECT_STREQ(buf, L"Parameters");
}

TEST_F(LoadStringTest, TruncatesAtBufferSize) {
    struct Case {
        int cchMax;
        int expected;
        const wchar_t* text;
    };
    for (const Case& c : {Case{11, 10, L"Parameters"}, Case{10, 9, L"Parameter"}, Case{5, 4, L"Para"},
                          Case{2, 1, L"P"}, Case{1, 0, L""}}) {
        SCOPED_TRACE(c.cchMax);
        wchar_t buf[16];
        std::fill(std::begin(buf), std::end(buf), L'#');
        EXPECT_EQ(LoadStringW(&module_, 4, buf, c.cchMax), c.expected);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.cchMax], L'#') << "wrote past cchBufferMax";
    }
    wchar_t big[256];
    EXPECT_EQ(LoadStringW(&module_, 30, big, 256), 255);
    EXPECT_EQ(std::wcslen(big), 255u);
}

TEST_F(LoadStringTest, MissingOrEmptyEntryGivesZero) {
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
    EXPECT_EQ(LoadStringW(&module_, 4, nullptr, 0), 0);
}

TEST_F(LoadStringTest, ZeroSizeReturnsPointerToTheText) {
    const wchar_t* text = nullptr;
    EXPECT_EQ(LoadStringW(&module_, 4, reinterpret_cast<LPWSTR>(&text), 0), 10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text, 10), L"Parameters");
    EXPECT_EQ(text, module_.resources.FindString(4)->c_str());
}

TEST(PlatformCallsTest, DisableThreadLibraryCallsIsAccepted) {
    HINSTANCE__ module;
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

    struct Section {
        std::string name;
        std::vector<uint8_t> data;
        uint32_t type = SHT_PROGBITS;
    };
    using Tamper = std::function<void(Elf64_Ehdr&, std::vector<Elf64_Shdr>&)>;

    // An ELF64 file: header, section contents, section-name table, section headers (null section first).
    std::string Write(const std::vector<Section>& sections, const Tamper& tamper = {},
                      size_t cutTo = SIZE_MAX) {
        std::vector<uint8_t> file(sizeof(Elf64_Ehdr));
        std::vector<Elf64_Shdr> headers(1);
        std::string names(1, '\0');
        for (const Section& s : sections) {
            Elf64_Shdr h{};
            h.sh_name = static_cast<Elf64_Word>(names.size());
            names += s.name + '\0';
            h.sh_type = s.type;
            h.sh_offset = file.size();
            h.sh_size = s.data.size();
            if (s.type != SHT_NOBITS) file.insert(file.end(), s.data.begin(), s.data.end());
            headers.push_back(h);
        }
        Elf64_Shdr strtab{};
        strtab.sh_name = static_cast<Elf64_Word>(names.size());
        names += std::string(".shstrtab") + '\0';
        strtab.sh_type = SHT_STRTAB;
        strtab.sh_offset = file.size();
        strtab.sh_size = names.size();
        file.insert(file.end(), names.begin(), names.end());
        headers.push_back(strtab);
        while (file.size() % 8) file.push_back(0);

        Elf64_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = ELFCLASS64;
        eh.e_ident[EI_DATA] = ELFDATA2LSB;
        eh.e_ident[EI_VERSION] = EV_CURRENT;
        eh.e_type = ET_DYN;
        eh.e_machine = EM_X86_64;
        eh.e_version = EV_CURRENT;
        eh.e_ehsize = sizeof(Elf64_Ehdr);
        eh.e_shentsize = sizeof(Elf64_Shdr);
        eh.e_shoff = file.size();
        eh.e_shnum = static_cast<Elf64_Half>(headers.size());
        eh.e_shstrndx = static_cast<Elf64_Half>(headers.size() - 1);
        if (tamper) tamper(eh, headers);
        std::memcpy(file.data(), &eh, sizeof eh);
        for (const Elf64_Shdr& h : headers) {
            const auto* p = reinterpret_cast<const uint8_t*>(&h);
            file.insert(file.end(), p, p + sizeof h);
        }
        if (cutTo < file.size()) file.resize(cutTo);
        const fs::path path = dir_ / ("f" + std::to_string(counter_++) + ".dlo");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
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
    EXPECT_EQ(standin::ReadElfSection(path, ".rsr"), std::nullopt);
    EXPECT_EQ(standin::ReadElfSection(path, ".rsrc2"), std::nullopt);
}

TEST_F(ElfTest, SectionWithoutFileBytesIsEmpty) {
    const std::string path = Write({{".bss", {0, 0, 0, 0}, SHT_NOBITS}});
    EXPECT_EQ(standin::ReadElfSection(path, ".bss"), std::vector<uint8_t>{});
}

TEST_F(ElfTest, ExtendedSectionNumbering) {
    // Files with very many sections keep the count and the name-table index in section 0.
    const std::string path = Write({{".rsrc", payload_}}, [](Elf64_Ehdr& eh, std::vector<Elf64_Shdr>& sh) {
        sh[0].sh_size = eh.e_shnum;
        sh[0].sh_link = eh.e_shstrndx;
        eh.e_shnum = 0;
        eh.e_shstrndx = SHN_XINDEX;
    });
    EXPECT_EQ(standin::ReadElfSection(path, ".rsrc"), payload_);
}

TEST_F(ElfTest, ReadsTheRunningProgram) {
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
             sh[eh.e_shstrndx].sh_size -= 1;
             sh[1].sh_name = sh[eh.e_shstrndx].sh_name;
         },
         SIZE_MAX},
        {"contents past the end", [](Elf64_Ehdr&, auto& sh) { sh[1].sh_size = 1u << 30; }, SIZE_MAX},
        {"contents offset wraps",
         [](Elf64_Ehdr&, auto& sh) {
             sh[1].sh_offset = 16;
             sh[1].sh_size = ~uint64_t{0} - 8;
         },
         SIZE_MAX},
        {"extended count of zero", [](Elf64_Ehdr& eh, auto&) { eh.e_shnum = 0; }, SIZE_MAX},
    };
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
    EXPECT_THROW(standin::ReadElfSection((dir_ / "none.dlo").string(), ".rsrc"), ResourceError);
    EXPECT_THROW(standin::ReadModuleResources((dir_ / "none.dlo").string()), ResourceError);
}

TEST_F(ElfTest, ModuleResourcesComeFromTheRsrcSection) {
    const std::vector<uint8_t> res = SampleTable().Serialize();
    EXPECT_EQ(standin::ReadModuleResources(Write({{".rsrc", res}})), SampleTable());
    EXPECT_TRUE(standin::ReadModuleResources(Write({{".data", res}})).Empty());

    std::vector<uint8_t> damaged = res;
    damaged.pop_back();
    const std::string path = Write({{".rsrc", damaged}});
    try {
        standin::ReadModuleResources(path);
        ADD_FAILURE() << "accepted";
    } catch (const ResourceError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

}  // namespace

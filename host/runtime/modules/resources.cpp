#include "runtime/modules/resources.h"

#include <elf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

#include "base/text.h"

namespace standin {
namespace {

constexpr uint8_t kMagic[4] = {'R', 'F', 'R', 'S'};
constexpr uint32_t kVersion = 1;

// Smallest encoded size of each record, so that a count can be checked against the bytes left before
// anything is reserved or read.
constexpr size_t kMinString = 4 + 2 + 4;
constexpr size_t kMinDialog = 4 + 2 + 4 + 4 + 4 * 2 + 4 + 4 + 2 + 4;
constexpr size_t kMinControl = 4 + 4 + 4 + 4 + 4 + 4 * 2;
constexpr size_t kMinRaw = 4 + 4 + 2 + 4;

class Writer {
  public:
    void U16(uint16_t v) {
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int s = 0; s < 32; s += 8) out_.push_back(static_cast<uint8_t>(v >> s));
    }
    void I16(short v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Count(size_t n) {
        if (n > UINT32_MAX) throw ResourceError("resource table too large to store");
        U32(static_cast<uint32_t>(n));
    }
    void Bytes(const std::vector<uint8_t>& b) {
        Count(b.size());
        out_.insert(out_.end(), b.begin(), b.end());
    }
    // Resource text may hold U+0000 (a script's "\0" escape): strings are stored with their length.
    void Text(const std::wstring& t) {
        std::string utf8;
        TextError error;
        if (!EncodeUtf8(t, utf8, error, Nul::kAllow))
            throw ResourceError("resource text holds a character that is not a Unicode scalar value");
        Count(utf8.size());
        out_.insert(out_.end(), utf8.begin(), utf8.end());
    }
    void Raw(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    std::vector<uint8_t> Take() { return std::move(out_); }

  private:
    std::vector<uint8_t> out_;
};

class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& bytes) : p_(bytes.data()), size_(bytes.size()) {}

    size_t Remaining() const { return size_ - pos_; }
    size_t Offset() const { return pos_; }

    [[noreturn]] void Fail(const std::string& what) const {
        throw ResourceError("damaged resource data at offset " + std::to_string(pos_) + ": " + what);
    }
    void Need(size_t n, const char* what) const {
        if (n > Remaining())
            Fail(std::string(what) + " needs " + std::to_string(n) + " bytes, " +
                 std::to_string(Remaining()) + " remain");
    }
    uint16_t U16(const char* what) {
        Need(2, what);
        const uint16_t v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t U32(const char* what) {
        Need(4, what);
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | p_[pos_ + k];
        pos_ += 4;
        return v;
    }
    short I16(const char* what) { return static_cast<short>(U16(what)); }
    int32_t I32(const char* what) { return static_cast<int32_t>(U32(what)); }
    // A count of records of at least `minEach` bytes each, checked against what remains.
    uint32_t Count(const char* what, size_t minEach) {
        const uint32_t n = U32(what);
        if (n > Remaining() / minEach)
            Fail(std::string(what) + " " + std::to_string(n) + " exceeds what the remaining " +
                 std::to_string(Remaining()) + " bytes can hold");
        return n;
    }
    std::vector<uint8_t> Bytes(const char* what) {
        const uint32_t n = U32(what);
        Need(n, what);
        std::vector<uint8_t> b(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return b;
    }
    std::wstring Text(const char* what) {
        const uint32_t n = U32(what);
        Need(n, what);
        std::wstring t;
        TextError error;
        if (!DecodeUtf8(std::string_view(reinterpret_cast<const char*>(p_ + pos_), n), t, error, Nul::kAllow))
            Fail(std::string(what) + " is not valid UTF-8");
        pos_ += n;
        return t;
    }
    void Magic() {
        Need(sizeof kMagic, "header");
        if (std::memcmp(p_, kMagic, sizeof kMagic) != 0) Fail("not a resource file (bad signature)");
        pos_ += sizeof kMagic;
        const uint32_t version = U32("version");
        if (version != kVersion) Fail("unsupported version " + std::to_string(version));
    }

  private:
    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

namespace {
// Records come in ascending id order, so a repeated or misplaced id is refused.
template <class Map>
void CheckAscending(Reader& r, const Map& records, UINT id, const char* what) {
    if (!records.empty() && id <= records.rbegin()->first)
        r.Fail(std::string(what) + " ids out of order (" + std::to_string(id) + " after " +
               std::to_string(records.rbegin()->first) + ")");
}
}  // namespace

ResourceTable ResourceTable::Parse(const std::vector<uint8_t>& bytes) {
    Reader r(bytes);
    r.Magic();
    ResourceTable table;

    const uint32_t nStrings = r.Count("string count", kMinString);
    for (uint32_t i = 0; i < nStrings; ++i) {
        StringEntry e;
        e.id = r.U32("string id");
        CheckAscending(r, table.strings_, e.id, "string");
        e.language = r.U16("string language");
        e.text = r.Text("string text");
        table.strings_.emplace_hint(table.strings_.end(), e.id, std::move(e));
    }

    const uint32_t nDialogs = r.Count("dialog count", kMinDialog);
    for (uint32_t i = 0; i < nDialogs; ++i) {
        DialogTemplate d;
        d.id = r.U32("dialog id");
        CheckAscending(r, table.dialogs_, d.id, "dialog");
        d.language = r.U16("dialog language");
        d.style = r.U32("dialog style");
        d.exStyle = r.U32("dialog extended style");
        d.x = r.I16("dialog x");
        d.y = r.I16("dialog y");
        d.cx = r.I16("dialog width");
        d.cy = r.I16("dialog height");
        d.caption = r.Text("dialog caption");
        d.fontName = r.Text("dialog font name");
        d.fontSize = r.U16("dialog font size");
        const uint32_t nControls = r.Count("control count", kMinControl);
        d.controls.reserve(nControls);
        for (uint32_t k = 0; k < nControls; ++k) {
            DialogControl c;
            c.className = r.Text("control class");
            c.text = r.Text("control text");
            c.id = r.I32("control id");
            if (c.id < 0 || c.id > 0xFFFF) r.Fail("control id " + std::to_string(c.id) + " is not 16-bit");
            c.style = r.U32("control style");
            c.exStyle = r.U32("control extended style");
            c.x = r.I16("control x");
            c.y = r.I16("control y");
            c.cx = r.I16("control width");
            c.cy = r.I16("control height");
            d.controls.push_back(std::move(c));
        }
        table.dialogs_.emplace_hint(table.dialogs_.end(), d.id, std::move(d));
    }

    const uint32_t nRaw = r.Count("raw resource count", kMinRaw);
    for (uint32_t i = 0; i < nRaw; ++i) {
        RawResource raw;
        raw.type = r.U32("raw resource type");
        raw.id = r.U32("raw resource id");
        const std::pair<UINT, UINT> key{raw.type, raw.id};
        if (!table.raw_.empty() && key <= table.raw_.rbegin()->first)
            r.Fail("raw resources out of order (type " + std::to_string(raw.type) + " id " +
                   std::to_string(raw.id) + ")");
        raw.language = r.U16("raw resource language");
        raw.data = r.Bytes("raw resource data");
        table.raw_.emplace_hint(table.raw_.end(), key, std::move(raw));
    }

    if (r.Remaining() != 0) r.Fail(std::to_string(r.Remaining()) + " unexpected bytes after the last record");
    return table;
}

std::vector<uint8_t> ResourceTable::Serialize() const {
    Writer w;
    w.Raw(kMagic, sizeof kMagic);
    w.U32(kVersion);
    w.Count(strings_.size());
    for (const auto& [id, e] : strings_) {
        w.U32(id);
        w.U16(e.language);
        w.Text(e.text);
    }
    w.Count(dialogs_.size());
    for (const auto& [id, d] : dialogs_) {
        w.U32(id);
        w.U16(d.language);
        w.U32(d.style);
        w.U32(d.exStyle);
        for (short v : {d.x, d.y, d.cx, d.cy}) w.I16(v);
        w.Text(d.caption);
        w.Text(d.fontName);
        w.U16(d.fontSize);
        w.Count(d.controls.size());
        for (const DialogControl& c : d.controls) {
            if (c.id < 0 || c.id > 0xFFFF)
                throw ResourceError("dialog " + std::to_string(id) + ": control id " + std::to_string(c.id) +
                                    " is not 16-bit");
            w.Text(c.className);
            w.Text(c.text);
            w.I32(c.id);
            w.U32(c.style);
            w.U32(c.exStyle);
            for (short v : {c.x, c.y, c.cx, c.cy}) w.I16(v);
        }
    }
    w.Count(raw_.size());
    for (const auto& [key, raw] : raw_) {
        w.U32(raw.type);
        w.U32(raw.id);
        w.U16(raw.language);
        w.Bytes(raw.data);
    }
    return w.Take();
}

const std::wstring* ResourceTable::FindString(UINT id) const {
    const StringEntry* e = FindStringEntry(id);
    return e ? &e->text : nullptr;
}

const StringEntry* ResourceTable::FindStringEntry(UINT id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}

const DialogTemplate* ResourceTable::FindDialog(UINT id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

const std::vector<uint8_t>* ResourceTable::FindRaw(UINT type, UINT id) const {
    auto it = raw_.find({type, id});
    return it == raw_.end() ? nullptr : &it->second.data;
}

void ResourceTable::AddString(UINT id, WORD language, std::wstring text) {
    if (strings_.count(id)) throw ResourceError("string " + std::to_string(id) + " is already defined");
    strings_.emplace(id, StringEntry{id, language, std::move(text)});
}

void ResourceTable::AddDialog(DialogTemplate dialog) {
    if (dialogs_.count(dialog.id))
        throw ResourceError("dialog " + std::to_string(dialog.id) + " is already defined");
    for (const DialogControl& c : dialog.controls)
        if (c.id < 0 || c.id > 0xFFFF)
            throw ResourceError("dialog " + std::to_string(dialog.id) + ": control id " +
                                std::to_string(c.id) + " is not 16-bit");
    const UINT id = dialog.id;
    dialogs_.emplace(id, std::move(dialog));
}

void ResourceTable::AddRaw(UINT type, UINT id, WORD language, std::vector<uint8_t> data) {
    if (raw_.count({type, id}))
        throw ResourceError("resource " + std::to_string(id) + " of type " + std::to_string(type) +
                            " is already defined");
    raw_.emplace(std::pair{type, id}, RawResource{type, id, language, std::move(data)});
}

// ---- ELF ----------------------------------------------------------------------------------------------

namespace {

class ElfFile {
  public:
    explicit ElfFile(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw ResourceError(path + ": cannot open");
        in_.seekg(0, std::ios::end);
        const std::streamoff end = in_.tellg();
        if (end < 0) throw ResourceError(path + ": cannot read");
        size_ = static_cast<uint64_t>(end);
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw ResourceError(path_ + ": damaged ELF file: " + what);
    }

    // Reads [offset, offset + n) after checking that it lies within the file.
    void Read(uint64_t offset, void* out, uint64_t n, const char* what) {
        if (offset > size_ || n > size_ - offset)
            Fail(std::string(what) + " (offset " + std::to_string(offset) + ", " + std::to_string(n) +
                 " bytes) lies outside the file of " + std::to_string(size_) + " bytes");
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) throw ResourceError(path_ + ": read error");
    }

    std::vector<uint8_t> ReadBytes(uint64_t offset, uint64_t n, const char* what) {
        if (offset > size_ || n > size_ - offset)
            Fail(std::string(what) + " (offset " + std::to_string(offset) + ", " + std::to_string(n) +
                 " bytes) lies outside the file of " + std::to_string(size_) + " bytes");
        std::vector<uint8_t> b(static_cast<size_t>(n));
        if (n) Read(offset, b.data(), n, what);
        return b;
    }

    uint64_t Size() const { return size_; }

  private:
    std::string path_;
    std::ifstream in_;
    uint64_t size_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> ReadElfSection(const std::string& path, const std::string& name) {
    ElfFile f(path);
    Elf64_Ehdr eh;
    if (f.Size() < sizeof eh) f.Fail("shorter than an ELF header");
    f.Read(0, &eh, sizeof eh, "ELF header");
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) f.Fail("no ELF signature");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64) f.Fail("not a 64-bit ELF file");
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB) f.Fail("not a little-endian ELF file");
    if (eh.e_shoff == 0) return std::nullopt;  // no section table at all
    if (eh.e_shentsize != sizeof(Elf64_Shdr))
        f.Fail("section header size " + std::to_string(eh.e_shentsize) + " is not " +
               std::to_string(sizeof(Elf64_Shdr)));

    // With many sections the real count and string-table index live in section 0.
    Elf64_Shdr first;
    f.Read(eh.e_shoff, &first, sizeof first, "section header 0");
    uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    uint64_t strIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    if (count == 0) f.Fail("section table with no sections");
    if (count > (f.Size() - eh.e_shoff) / sizeof(Elf64_Shdr))
        f.Fail("section count " + std::to_string(count) + " runs past the end of the file");
    if (strIndex == SHN_UNDEF) return std::nullopt;  // no section names
    if (strIndex >= count)
        f.Fail("section-name table index " + std::to_string(strIndex) + " is not below the section count " +
               std::to_string(count));

    auto header = [&](uint64_t i) {
        Elf64_Shdr sh;
        f.Read(eh.e_shoff + i * sizeof(Elf64_Shdr), &sh, sizeof sh, "section header");
        return sh;
    };
    const Elf64_Shdr strSection = header(strIndex);
    if (strSection.sh_type != SHT_STRTAB) f.Fail("section-name table is not a string table");
    const std::vector<uint8_t> names =
        f.ReadBytes(strSection.sh_offset, strSection.sh_size, "section-name table");

    for (uint64_t i = 0; i < count; ++i) {
        const Elf64_Shdr sh = header(i);
        if (sh.sh_name >= names.size())
            f.Fail("name of section " + std::to_string(i) + " lies outside the section-name table");
        const auto* start = names.data() + sh.sh_name;
        const auto* stop = std::find(start, names.data() + names.size(), uint8_t{0});
        if (stop == names.data() + names.size())
            f.Fail("name of section " + std::to_string(i) + " is not terminated");
        if (std::string(start, stop) != name) continue;
        if (sh.sh_type == SHT_NOBITS) return std::vector<uint8_t>{};  // occupies no bytes of the file
        return f.ReadBytes(sh.sh_offset, sh.sh_size, "section contents");
    }
    return std::nullopt;
}

ResourceTable ReadModuleResources(const std::string& modulePath) {
    auto bytes = ReadElfSection(modulePath, ".rsrc");
    if (!bytes) return {};
    try {
        return ResourceTable::Parse(*bytes);
    } catch (const ResourceError& e) {
        throw ResourceError(modulePath + ": .rsrc: " + e.what());
    }
}

}  // namespace standin

// ---- Platform calls -------------------------------------------------------------------------------------

int LoadStringW(HINSTANCE hInstance, UINT id, LPWSTR buffer, int cchBufferMax) {
    if (!buffer) return 0;
    const std::wstring* text = hInstance ? hInstance->resources.FindString(id) : nullptr;
    if (!text || text->empty()) {
        if (cchBufferMax > 0) buffer[0] = L'\0';
        return 0;
    }
    const int length = static_cast<int>(std::min<size_t>(text->size(), INT_MAX));
    if (cchBufferMax == 0) {
        // The caller receives a pointer to the table's own text (read-only) in place of characters.
        const wchar_t* p = text->c_str();
        std::memcpy(static_cast<void*>(buffer), &p, sizeof p);
        return length;
    }
    if (cchBufferMax < 0) return 0;
    const int n = std::min(length, cchBufferMax - 1);
    std::copy_n(text->data(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

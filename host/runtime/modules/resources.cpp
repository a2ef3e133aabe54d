/*
 * Reads a module's resources. It finds a named section in a 64-bit little-endian ELF file and
 * parses that section as a resource file: a 32-byte empty entry, then header-and-data records.
 * Each record becomes a string, dialog or raw entry in a ResourceTable, keyed by number. Cursor
 * performs every bounds-checked read and turns an overrun into a ResourceError that names the
 * section offset and the resource being read; ElfFile applies the same checks to reads from disk.
 * ReadModuleResources joins the two steps and prefixes errors with the module path, and
 * LoadStringW answers string lookups from an instance's table.
 */
#include "runtime/modules/resources.h"

#include <elf.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace standin {
namespace {

constexpr UINT kTypeDialog = 5;  // RT_DIALOG
constexpr UINT kTypeString = 6;  // RT_STRING
constexpr WORD kDsSetFont = 0x40;
constexpr size_t kStringsPerBlock = 16;
// Block numbers start at 1, and a string's id is (block - 1) * 16 + slot, so the last slot of
// block 4096 gives 4095 * 16 + 15 = 65535.
constexpr UINT kLastStringBlock = 0x10000 / kStringsPerBlock;  // holds string 65535

// The entry that opens every resource file: no data, type and name ordinal 0, all else zero.
constexpr uint8_t kEmptyEntry[32] = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

// The platform's predefined control classes, which a template names by atom, from 0x80 on.
constexpr size_t kFirstClassAtom = 0x80;
// The order matters, because the index is the atom minus 0x80: atom 0x80 is Button and 0x85 is
// ComboBox.
constexpr const wchar_t* kPredefinedClasses[] = {L"Button",  L"Edit",      L"Static",
                                                 L"ListBox", L"ScrollBar", L"ComboBox"};

// Smallest encoded dialog items: numbers, an empty class and title, the extra-data count.
constexpr size_t kMinItemEx = 4 + 4 + 4 + 4 * 2 + 4 + 2 + 2 + 2;
// Plain form: style 4, extended style 4, four 16-bit coordinates 8, id 2, class 2, title 2 and
// extra count 2, which makes 22 bytes; the extended form totals 30 bytes. ReadDialog uses these
// sizes to reject an impossible control count before reserving space.
constexpr size_t kMinItem = 4 + 4 + 4 * 2 + 2 + 2 + 2 + 2;

// Bounds-checked little-endian reads over a range of the resource data. Offsets are those of the whole
// data, so that an error names the place in the section; `context` names the resource being read.
class Cursor {
  public:
    // The cursor starts at offset 0 of the whole data; cursors made by Take share the same
    // pointer, so their offsets stay absolute.
    explicit Cursor(const std::vector<uint8_t>& bytes) : p_(bytes.data()), end_(bytes.size()) {}

    size_t Offset() const { return pos_; }
    size_t Remaining() const { return end_ - pos_; }
    void SetContext(std::string context) { context_ = std::move(context); }

    [[noreturn]] void FailAt(size_t offset, const std::string& what) const {
        throw ResourceError("damaged resource data at offset " + std::to_string(offset) + ": " +
                            (context_.empty() ? "" : context_ + ": ") + what);
    }
    [[noreturn]] void Fail(const std::string& what) const { FailAt(pos_, what); }
    // Comparing n with Remaining(), not pos_ + n with end_, means a huge n cannot wrap around and
    // pass the check.
    void Need(size_t n, const char* what) const {
        if (n > Remaining())
            Fail(std::string(what) + " needs " + std::to_string(n) + " bytes, " +
                 std::to_string(Remaining()) + " remain");
    }
    // The code unit `ahead` bytes on, left unread; the caller has checked that it is there.
    uint16_t PeekU16(size_t ahead = 0) const {
        // Little-endian: the bytes 0x34 0x12 give 0x1234.
        return static_cast<uint16_t>(p_[pos_ + ahead] | (p_[pos_ + ahead + 1] << 8));
    }
    uint16_t U16(const char* what) {
        Need(2, what);
        const uint16_t v = PeekU16();
        pos_ += 2;
        return v;
    }
    uint32_t U32(const char* what) {
        Need(4, what);
        uint32_t v = 0;
        // Builds the value from the highest byte down, so the bytes 01 02 03 04 give 0x04030201.
        for (int k = 3; k >= 0; --k) v = (v << 8) | p_[pos_ + k];
        pos_ += 4;
        return v;
    }
    // Reinterprets the 16 bits as signed, so 0xFFFF becomes -1 for coordinates.
    short I16(const char* what) { return static_cast<short>(U16(what)); }
    void Skip(size_t n, const char* what) {
        Need(n, what);
        pos_ += n;
    }
    // Records start on a multiple of four bytes from the start of the data.
    void Align(const char* what) { Skip((4 - pos_ % 4) % 4, what); }
    // The next n bytes as a cursor of their own.
    Cursor Take(size_t n, const char* what) {
        Need(n, what);
        // The copy keeps this cursor's position and context; only its end is narrowed, and this
        // cursor moves past the n bytes it handed out.
        Cursor part(*this);
        part.end_ = pos_ + n;
        pos_ += n;
        return part;
    }
    // Copies the unread rest, from the current position to this cursor's end.
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(p_ + pos_, p_ + end_); }

    // UTF-16 text: `units` code units, or up to a terminating U+0000 when `units` is unset. Surrogate pairs
    // combine; a lone surrogate is damage.
    std::wstring Utf16(std::optional<size_t> units, const char* what) {
        // The counted form checks its full length up front; the terminated form checks each unit
        // as it goes.
        if (units) Need(*units * 2, what);
        std::wstring text;
        for (size_t i = 0; !units || i < *units; ++i) {
            if (!units && Remaining() < 2) Fail(std::string(what) + " is not terminated");
            const size_t at = pos_;
            const uint16_t u = U16(what);
            // The terminator is consumed but not stored.
            if (!units && u == 0) break;
            if (u < 0xD800 || u > 0xDFFF) {
                text.push_back(static_cast<wchar_t>(u));
                continue;
            }
            // A high surrogate needs one more unit: within the count in the counted form, or
            // within the data in the terminated form.
            const bool more = units ? i + 1 < *units : Remaining() >= 2;
            // A missing low unit reads as 0, which fails the range check below and is reported as
            // a lone surrogate.
            const uint16_t low = more ? PeekU16() : 0;
            if (u > 0xDBFF || low < 0xDC00 || low > 0xDFFF)
                FailAt(at, std::string(what) + " holds a lone surrogate " + Hex(u));
            // The low unit is consumed and counted against `units`, so a pair uses two of the
            // counted units.
            pos_ += 2;
            ++i;
            // For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        }
        return text;
    }

    // Prints at least four hex digits, so 0xD800 reads as "0xD800" and 0x80 as "0x0080".
    static std::string Hex(uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04X", v);
        return buf;
    }

  private:
    const uint8_t* p_;
    size_t pos_ = 0;
    size_t end_;
    // Placed before every message, so that an error also names the resource or control in
    // progress.
    std::string context_;
};

// A resource type or name, a class or a title: an ordinal (0xFFFF then the number) or UTF-16 text up to
// U+0000.
struct NameOrId {
    // Set only for the ordinal form; the name is then left empty.
    std::optional<WORD> id;
    std::wstring name;
};

// Need(2) comes first because PeekU16 itself does no bounds check.
NameOrId ReadNameOrId(Cursor& c, const char* what) {
    NameOrId n;
    c.Need(2, what);
    if (c.PeekU16() == 0xFFFF) {
        c.Skip(2, what);
        n.id = c.U16(what);
    } else {
        n.name = c.Utf16(std::nullopt, what);
    }
    return n;
}

// A control's class: text, or the atom of a predefined class.
std::wstring ControlClass(Cursor& c) {
    // Taken before reading, so that errors point at the start of the class field.
    const size_t at = c.Offset();
    const NameOrId cls = ReadNameOrId(c, "control class");
    if (!cls.id) {
        if (cls.name.empty()) c.FailAt(at, "empty control class");
        return cls.name;
    }
    const size_t atom = *cls.id;
    // For example, atom 0x83 selects ListBox; atoms below 0x80 or above 0x85 fail.
    if (atom >= kFirstClassAtom && atom - kFirstClassAtom < std::size(kPredefinedClasses))
        return kPredefinedClasses[atom - kFirstClassAtom];
    c.FailAt(at, "control class atom " + Cursor::Hex(*cls.id) + " is not a predefined class");
}

// A control's title; one given as a resource number (an image's) leaves the control without text.
std::wstring ControlTitle(Cursor& c) {
    // Only the name part is kept: an ordinal title yields an empty string.
    NameOrId title = ReadNameOrId(c, "control title");
    return std::move(title.name);
}

// A block holds exactly 16 counted strings, each a 16-bit length followed by that many UTF-16
// units with no terminator; the block id is the resource name.
void ReadStringBlock(Cursor& data, UINT block, WORD language, ResourceTable& table) {
    data.SetContext("string block " + std::to_string(block));
    if (block == 0 || block > kLastStringBlock)
        data.Fail("block id " + std::to_string(block) + " is not between 1 and " +
                  std::to_string(kLastStringBlock));
    for (size_t i = 0; i < kStringsPerBlock; ++i) {
        if (data.Remaining() < 2)
            data.Fail("the block ends after " + std::to_string(i) + " of its " +
                      std::to_string(kStringsPerBlock) + " strings");
        const size_t at = data.Offset();
        const uint16_t length = data.U16("string length");
        std::wstring text = data.Utf16(length, "string text");
        // The zero-length text is still read, which consumes nothing, so the slot is used up
        // without defining a string.
        if (length == 0) continue;  // no string with this id
        // For example, block 2, slot 3 gives (2 - 1) * 16 + 3 = 19.
        const UINT id = static_cast<UINT>((block - 1) * kStringsPerBlock + i);
        // This check comes before AddString, which would also throw, so that the message carries
        // the string's offset.
        if (table.FindStringEntry(id)) data.FailAt(at, "string " + std::to_string(id) + " is defined twice");
        table.AddString(id, language, std::move(text));
    }
    // Padding after the block lies outside this cursor (Parse aligns the file cursor after Take),
    // so any leftover byte is damage.
    if (data.Remaining() != 0)
        data.Fail(std::to_string(data.Remaining()) + " bytes after the block's " +
                  std::to_string(kStringsPerBlock) + " strings");
}

// Control ids are 16-bit; the extended form stores them in 32 bits, where a negative one such as
// IDC_STATIC (-1) arrives sign-extended.
int ControlId(Cursor& c, bool extended) {
    const size_t at = c.Offset();
    // The plain form's 16-bit id is returned as is, 0 to 65535.
    if (!extended) return c.U16("control id");
    const uint32_t id = c.U32("control id");
    if (id <= 0xFFFF) return static_cast<int>(id);
    // 0xFFFF8000 to 0xFFFFFFFF are sign-extended 16-bit negatives: 0xFFFFFFFF (-1) becomes 65535.
    // Values from 0x10000 to 0xFFFF7FFF are rejected.
    if (id >= 0xFFFF8000u) return static_cast<int>(id & 0xFFFF);
    c.FailAt(at, "control id " + std::to_string(id) + " is not 16-bit");
}

// A dialog template: the extended form (DLGTEMPLATEEX, DLGITEMTEMPLATEEX) or the plain one.
DialogTemplate ReadDialog(Cursor& data, UINT id, WORD language) {
    data.SetContext("dialog " + std::to_string(id));
    DialogTemplate d;
    d.id = id;
    d.language = language;
    data.Need(4, "dialog header");
    // The extended form opens with version 1 and signature 0xFFFF; otherwise these four bytes are
    // the plain form's style.
    const bool extended = data.PeekU16() == 1 && data.PeekU16(2) == 0xFFFF;
    if (extended) {
        data.Skip(4, "version and signature");
        // The help id is read and discarded. The extended form stores the extended style before
        // the style, the plain form the other way round.
        data.U32("help id");
        d.exStyle = data.U32("extended style");
        d.style = data.U32("style");
    } else {
        d.style = data.U32("style");
        d.exStyle = data.U32("extended style");
    }
    const size_t countAt = data.Offset();
    const uint16_t count = data.U16("control count");
    d.x = data.I16("x");
    d.y = data.I16("y");
    d.cx = data.I16("width");
    d.cy = data.I16("height");
    ReadNameOrId(data, "menu");          // the stand-in's rollouts have no menu
    ReadNameOrId(data, "window class");  // nor a class of their own
    d.caption = data.Utf16(std::nullopt, "caption");
    // The font fields are present only when the style has DS_SETFONT.
    if (d.style & kDsSetFont) {
        d.fontSize = data.U16("font size");
        // Weight (2 bytes), italic (1) and character set (1).
        if (extended) data.Skip(4, "font weight, italic flag and character set");
        d.fontName = data.Utf16(std::nullopt, "font name");
    }
    const size_t minItem = extended ? kMinItemEx : kMinItem;
    // For example, 100 remaining bytes in the plain form can hold at most 100 / 22 = 4 controls,
    // so a count of 5 fails here before reserve() allocates.
    if (count > data.Remaining() / minItem)
        data.FailAt(countAt, "control count " + std::to_string(count) + " exceeds what the remaining " +
                                 std::to_string(data.Remaining()) + " bytes can hold");
    d.controls.reserve(count);
    for (uint16_t k = 0; k < count; ++k) {
        data.SetContext("dialog " + std::to_string(id) + ", control " + std::to_string(k));
        // Offsets count from the section start, and every resource's data starts on a four-byte
        // boundary there, so this matches alignment from the template's start.
        data.Align("padding before the control");
        DialogControl c;
        if (extended) {
            data.U32("help id");
            c.exStyle = data.U32("extended style");
            c.style = data.U32("style");
        } else {
            c.style = data.U32("style");
            c.exStyle = data.U32("extended style");
        }
        c.x = data.I16("x");
        c.y = data.I16("y");
        c.cx = data.I16("width");
        c.cy = data.I16("height");
        c.id = ControlId(data, extended);
        c.className = ControlClass(data);
        c.text = ControlTitle(data);
        // Reads the size, then skips that many bytes of creation data.
        data.Skip(data.U16("extra data size"), "extra data");  // creation data, which the stand-in ignores
        d.controls.push_back(std::move(c));
    }
    data.SetContext("dialog " + std::to_string(id));
    // Up to three bytes of trailing padding are tolerated; four or more are damage.
    if (data.Remaining() >= 4) data.Fail(std::to_string(data.Remaining()) + " bytes after the last control");
    return d;
}

}  // namespace

ResourceTable ResourceTable::Parse(const std::vector<uint8_t>& bytes) {
    Cursor file(bytes);
    // Checking the size first keeps memcmp within the data.
    if (bytes.size() < sizeof kEmptyEntry || std::memcmp(bytes.data(), kEmptyEntry, sizeof kEmptyEntry) != 0)
        file.Fail("not a resource file (it does not open with the 32-byte empty entry)");
    file.Skip(sizeof kEmptyEntry, "empty entry");

    ResourceTable table;
    // Index 0 is the empty entry, so real resources are numbered from 1 in error contexts.
    for (size_t index = 1; file.Remaining() != 0; ++index) {
        file.SetContext("resource " + std::to_string(index));
        const size_t start = file.Offset();
        file.Need(8, "resource header");
        const uint32_t dataSize = file.U32("data size");
        const uint32_t headerSize = file.U32("header size");
        if (headerSize % 4 != 0)
            file.FailAt(start, "header size " + std::to_string(headerSize) + " is not a multiple of 4");
        // The header size includes the 8 bytes of the two size fields already read; the test
        // against 8 keeps headerSize - 8 from wrapping.
        if (headerSize < 8 || headerSize - 8 > file.Remaining())
            file.FailAt(start, "header size " + std::to_string(headerSize) + " does not fit the " +
                                   std::to_string(file.Remaining() + 8) + " bytes left");
        Cursor header = file.Take(headerSize - 8, "resource header");
        const NameOrId type = ReadNameOrId(header, "resource type");
        const NameOrId name = ReadNameOrId(header, "resource name");
        // Type and name vary in length, so the fixed fields that follow start at the next
        // four-byte boundary.
        header.Align("padding after the resource name");
        header.U32("data version");
        header.U16("memory flags");
        const WORD language = header.U16("language");
        header.U32("version");
        header.U32("characteristics");
        // For numeric type and name the header is 8 + 4 + 4 + 16 = 32 bytes; any other leftover
        // means the sizes disagree.
        if (header.Remaining() != 0)
            file.FailAt(start, "header size " + std::to_string(headerSize) + " does not match its fields (" +
                                   std::to_string(headerSize - header.Remaining()) + " bytes)");
        if (dataSize > file.Remaining())
            file.FailAt(start, "data size " + std::to_string(dataSize) + " runs past the end (" +
                                   std::to_string(file.Remaining()) + " bytes remain)");
        Cursor data = file.Take(dataSize, "resource data");
        // The next record starts on a four-byte boundary after this one's data.
        file.Align("padding after the resource data");

        // Resources are looked up by number: named ones are read past.
        if (!type.id || !name.id) {
            // A textual type yields an empty optional, which never equals kTypeString, so only a
            // numeric string type with a textual name fails here.
            if (type.id == kTypeString) file.FailAt(start, "string block named by text");
            continue;
        }
        const UINT typeId = *type.id, nameId = *name.id;
        if (typeId == kTypeString) {
            ReadStringBlock(data, nameId, language, table);
        } else if (typeId == kTypeDialog) {
            // Checked here, as for strings, so that the error carries this record's offset.
            if (table.FindDialog(nameId))
                file.FailAt(start, "dialog " + std::to_string(nameId) + " is defined twice");
            table.AddDialog(ReadDialog(data, nameId, language));
        } else {
            if (table.FindRaw(typeId, nameId))
                file.FailAt(start, "resource " + std::to_string(nameId) + " of type " +
                                       std::to_string(typeId) + " is defined twice");
            // Copies this resource's bytes out of the section data.
            table.AddRaw(typeId, nameId, language, data.Bytes());
        }
    }
    return table;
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
    // Duplicates throw rather than replace the earlier entry.
    if (strings_.count(id)) throw ResourceError("string " + std::to_string(id) + " is already defined");
    strings_.emplace(id, StringEntry{id, language, std::move(text)});
}

void ResourceTable::AddDialog(DialogTemplate dialog) {
    if (dialogs_.count(dialog.id))
        throw ResourceError("dialog " + std::to_string(dialog.id) + " is already defined");
    // Applies to every caller; ids from ReadDialog already lie in 0 to 65535.
    for (const DialogControl& c : dialog.controls)
        if (c.id < 0 || c.id > 0xFFFF)
            throw ResourceError("dialog " + std::to_string(dialog.id) + ": control id " +
                                std::to_string(c.id) + " is not 16-bit");
    // The id is saved before the dialog is moved into the map.
    const UINT id = dialog.id;
    dialogs_.emplace(id, std::move(dialog));
}

void ResourceTable::AddRaw(UINT type, UINT id, WORD language, std::vector<uint8_t> data) {
    if (raw_.count({type, id}))
        throw ResourceError("resource " + std::to_string(id) + " of type " + std::to_string(type) +
                            " is already defined");
    // Raw resources are keyed by the (type, id) pair, so the same id may appear under different
    // types.
    raw_.emplace(std::pair{type, id}, RawResource{type, id, language, std::move(data)});
}

// ---- ELF ----------------------------------------------------------------------------------------------

namespace {

class ElfFile {
  public:
    explicit ElfFile(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw ResourceError(path + ": cannot open");
        // Seeking to the end gives the file size, which bounds every later read.
        in_.seekg(0, std::ios::end);
        const std::streamoff end = in_.tellg();
        // tellg returns -1 on failure.
        if (end < 0) throw ResourceError(path + ": cannot read");
        size_ = static_cast<uint64_t>(end);
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw ResourceError(path_ + ": damaged ELF file: " + what);
    }

    // Reads [offset, offset + n) after checking that it lies within the file.
    void Read(uint64_t offset, void* out, uint64_t n, const char* what) {
        // Written as n > size_ - offset so that offset + n cannot overflow.
        if (offset > size_ || n > size_ - offset)
            Fail(std::string(what) + " (offset " + std::to_string(offset) + ", " + std::to_string(n) +
                 " bytes) lies outside the file of " + std::to_string(size_) + " bytes");
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) throw ResourceError(path_ + ": read error");
    }

    std::vector<uint8_t> ReadBytes(uint64_t offset, uint64_t n, const char* what) {
        // Bounds are checked before the vector is allocated, so a damaged size cannot request a
        // huge buffer.
        if (offset > size_ || n > size_ - offset)
            Fail(std::string(what) + " (offset " + std::to_string(offset) + ", " + std::to_string(n) +
                 " bytes) lies outside the file of " + std::to_string(size_) + " bytes");
        std::vector<uint8_t> b(static_cast<size_t>(n));
        // A zero-length read is skipped; b.data() may then be null.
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

// Returns nullopt when there is no section table, no section-name table or no section of that
// name. A SHT_NOBITS section gives an empty vector; otherwise it gives the first matching
// section's bytes.
std::optional<std::vector<uint8_t>> ReadElfSection(const std::string& path, const std::string& name) {
    ElfFile f(path);
    Elf64_Ehdr eh;
    if (f.Size() < sizeof eh) f.Fail("shorter than an ELF header");
    f.Read(0, &eh, sizeof eh, "ELF header");
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) f.Fail("no ELF signature");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64) f.Fail("not a 64-bit ELF file");
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB) f.Fail("not a little-endian ELF file");
    // e_shoff 0 means the file has no section table.
    if (eh.e_shoff == 0) return std::nullopt;  // no section table at all
    if (eh.e_shentsize != sizeof(Elf64_Shdr))
        f.Fail("section header size " + std::to_string(eh.e_shentsize) + " is not " +
               std::to_string(sizeof(Elf64_Shdr)));

    // With many sections the real count and string-table index live in section 0.
    Elf64_Shdr first;
    // Section 0 is always read, since it may hold the real count and name-table index.
    f.Read(eh.e_shoff, &first, sizeof first, "section header 0");
    // e_shnum 0 means the count is stored in section 0's sh_size.
    uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    // SHN_XINDEX means the index is stored in section 0's sh_link.
    uint64_t strIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    if (count == 0) f.Fail("section table with no sections");
    // Reading section 0 proved e_shoff lies within the file, so this does not wrap. For example, a
    // 4096-byte file with e_shoff 3000 allows at most 1096 / 64 = 17 headers.
    if (count > (f.Size() - eh.e_shoff) / sizeof(Elf64_Shdr))
        f.Fail("section count " + std::to_string(count) + " runs past the end of the file");
    if (strIndex == SHN_UNDEF) return std::nullopt;  // no section names
    if (strIndex >= count)
        f.Fail("section-name table index " + std::to_string(strIndex) + " is not below the section count " +
               std::to_string(count));

    // Every index passed in is below count, which the check above keeps within the file.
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
        // A name runs up to its NUL and must end inside the table.
        const auto* stop = std::find(start, names.data() + names.size(), uint8_t{0});
        if (stop == names.data() + names.size())
            f.Fail("name of section " + std::to_string(i) + " is not terminated");
        if (std::string(start, stop) != name) continue;
        if (sh.sh_type == SHT_NOBITS) return std::vector<uint8_t>{};  // occupies no bytes of the file
        return f.ReadBytes(sh.sh_offset, sh.sh_size, "section contents");
    }
    return std::nullopt;
}

// A module without a .rsrc section yields an empty table.
ResourceTable ReadModuleResources(const std::string& modulePath) {
    auto bytes = ReadElfSection(modulePath, ".rsrc");
    if (!bytes) return {};
    try {
        return ResourceTable::Parse(*bytes);
    } catch (const ResourceError& e) {
        // Parse messages carry only an offset, so the module path and section name are added here.
        throw ResourceError(modulePath + ": .rsrc: " + e.what());
    }
}

}  // namespace standin

// ---- Platform calls -------------------------------------------------------------------------------------

int LoadStringW(HINSTANCE hInstance, UINT id, LPWSTR buffer, int cchBufferMax) {
    // With no buffer, nothing is written and the result is 0.
    if (!buffer) return 0;
    const std::wstring* text = hInstance ? hInstance->resources.FindString(id) : nullptr;
    // An empty string counts as missing: 0 is returned, with an empty string written when there is
    // room.
    if (!text || text->empty()) {
        if (cchBufferMax > 0) buffer[0] = L'\0';
        return 0;
    }
    // The length is clamped so that it fits the int result.
    const int length = static_cast<int>(std::min<size_t>(text->size(), INT_MAX));
    if (cchBufferMax == 0) {
        // The caller receives a pointer to the table's own text (read-only) in place of characters.
        const wchar_t* p = text->c_str();
        // memcpy stores the pointer's bytes into the buffer's first bytes, whatever the buffer's
        // alignment.
        std::memcpy(static_cast<void*>(buffer), &p, sizeof p);
        return length;
    }
    if (cchBufferMax < 0) return 0;
    // The result is truncated to leave room for the terminator: "Hello" with cchBufferMax 4 copies
    // "Hel" and returns 3.
    const int n = std::min(length, cchBufferMax - 1);
    std::copy_n(text->data(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

// Does nothing and always reports success.
BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

// A module's resources (string table, dialog templates, raw resources such as the manifest), read from the
// platform's compiled resource file (.res) that the build places in the module's ".rsrc" ELF section.
//
// The .res format as read here. All integers little-endian; WORD 16-bit, DWORD 32-bit; text is UTF-16
// (surrogate pairs combine, a lone surrogate is damage); "name or id" is either 0xFFFF followed by a WORD
// number or text up to a WORD 0.
//
//   file      the 32-byte empty entry (DataSize 0, HeaderSize 32, TYPE and NAME id 0, the rest 0), then
//             entries up to the end, each starting on a multiple of 4 bytes:
//   entry     DWORD DataSize, DWORD HeaderSize (a multiple of 4, the bytes up to the data),
//             TYPE name or id, NAME name or id, padding to a multiple of 4, DWORD DataVersion,
//             WORD MemoryFlags, WORD LanguageId, DWORD Version, DWORD Characteristics;
//             then DataSize bytes of data and padding to a multiple of 4.
//   RT_STRING (6)  NAME id n (1 to 4096) holds strings 16(n-1) to 16(n-1)+15: sixteen entries of a WORD
//             length and that many code units; length 0 means no string. Nothing may follow the sixteenth.
//   RT_DIALOG (5)  a dialog template, extended or plain. Extended: WORD 1, WORD 0xFFFF, DWORD helpID,
//             DWORD exStyle, DWORD style, WORD item count, short x, y, cx, cy, menu name or id, class name or
//             id, title text; with DS_SETFONT in the style WORD point size, WORD weight, BYTE italic,
//             BYTE charset, typeface text. Then per item, each starting on a multiple of 4: DWORD helpID,
//             DWORD exStyle, DWORD style, short x, y, cx, cy, DWORD id, class, title, WORD extra size and
//             that many bytes. Plain: DWORD style, DWORD exStyle, WORD item count, x, y, cx, cy, menu, class,
//             title, with DS_SETFONT WORD point size and typeface; per item DWORD style, DWORD exStyle,
//             x, y, cx, cy, WORD id, class, title, WORD extra size and bytes.
//             A class given by id is a predefined one: 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox,
//             0x84 ScrollBar, 0x85 ComboBox. Menus, dialog classes, help ids, font weight and extra bytes
//             are read past: the stand-in's rollouts have no use for them; a title given by id (an image)
//             leaves the control without text. Control ids are 16-bit: a 32-bit one must be 0 to 65535 or
//             a sign-extended negative (IDC_STATIC, -1, is 65535).
//   other     any other numbered type is kept as raw bytes (RT_MANIFEST among them).
// Entries whose TYPE or NAME is text are read past (the runtime looks resources up by number), save that
// a string block must be numbered. Each id holds one language: the library carries one (US English), so a
// second entry with the same id is damage.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sdk/platform.h"

namespace standin {

// Damaged resource data or an unreadable module file.
class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DialogControl {
    std::wstring className, text;
    int id = 0;  // 0 to 65535: ids are 16-bit, so a script's -1 (IDC_STATIC) is 65535
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units

    bool operator==(const DialogControl&) const = default;
};

struct DialogTemplate {
    UINT id = 0;
    WORD language = 0;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::wstring caption, fontName;      // fontName empty: no DS_SETFONT font
    WORD fontSize = 0;                   // points
    std::vector<DialogControl> controls;

    bool operator==(const DialogTemplate&) const = default;
};

struct StringEntry {
    UINT id = 0;
    WORD language = 0;
    std::wstring text;

    bool operator==(const StringEntry&) const = default;
};

struct RawResource {
    UINT type = 0, id = 0;
    WORD language = 0;
    std::vector<uint8_t> data;

    bool operator==(const RawResource&) const = default;
};

inline constexpr UINT kResourceTypeManifest = 24;  // RT_MANIFEST

class ResourceTable {
  public:
    // Reads a resource file (the format above); throws ResourceError naming the offset and what is wrong
    // for any damaged input.
    static ResourceTable Parse(const std::vector<uint8_t>& bytes);

    const std::wstring* FindString(UINT id) const;
    const StringEntry* FindStringEntry(UINT id) const;
    const DialogTemplate* FindDialog(UINT id) const;
    const std::vector<uint8_t>* FindRaw(UINT type, UINT id) const;

    // Enumeration, ordered by id (raw resources by type, then id).
    const std::map<UINT, StringEntry>& Strings() const { return strings_; }
    const std::map<UINT, DialogTemplate>& Dialogs() const { return dialogs_; }
    const std::map<std::pair<UINT, UINT>, RawResource>& Raw() const { return raw_; }
    bool Empty() const { return strings_.empty() && dialogs_.empty() && raw_.empty(); }

    // Filling; each throws ResourceError when the id (or type and id) is already present.
    void AddString(UINT id, WORD language, std::wstring text);
    void AddDialog(DialogTemplate dialog);
    void AddRaw(UINT type, UINT id, WORD language, std::vector<uint8_t> data);

    bool operator==(const ResourceTable&) const = default;

  private:
    std::map<UINT, StringEntry> strings_;
    std::map<UINT, DialogTemplate> dialogs_;
    std::map<std::pair<UINT, UINT>, RawResource> raw_;
};

// The bytes of section `name` of the ELF64 file at `path`; nullopt when the file has no such section.
// Throws ResourceError when the file cannot be read or is not a well-formed little-endian ELF64 file.
std::optional<std::vector<uint8_t>> ReadElfSection(const std::string& path, const std::string& name);

// The resources a module carries in its ".rsrc" section; an empty table when it has none.
ResourceTable ReadModuleResources(const std::string& modulePath);

}  // namespace standin

// What a module handle (HINSTANCE) points to: the module the host loaded and its resources.
struct HINSTANCE__ {
    std::string path;
    standin::ResourceTable resources;
};

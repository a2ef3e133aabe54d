// A module's resources (string table, dialog templates, raw resources such as the manifest) and the
// binary form in which the resource compiler rfrc stores them in a module's ".rsrc" ELF section.
//
// Binary resource format, version 1. All integers little-endian; "text" is a u32 byte count followed by
// that many bytes of UTF-8 (no terminator; surrogates and overlong forms are refused).
//
//   header    "RFRS" (4 bytes), u32 version = 1
//   strings   u32 count, then per entry (ids strictly ascending):
//               u32 id, u16 language, text
//   dialogs   u32 count, then per template (ids strictly ascending):
//               u32 id, u16 language, u32 style, u32 exStyle, i16 x, y, cx, cy,
//               text caption, text fontName, u16 fontSize,
//               u32 control count, then per control (in tab order):
//                 text className, text text, i32 id, u32 style, u32 exStyle, i16 x, y, cx, cy
//   raw       u32 count, then per resource ((type, id) strictly ascending):
//               u32 type, u32 id, u16 language, u32 size, size bytes
//   nothing may follow.
//
// A resource is identified by number only (no named resources), and each id holds one language: the
// library carries one language (US English), so a table keeps one entry per id.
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

// Damaged resource data, an unreadable module file, or an error in a resource script.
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
    // Reads the binary form above; throws ResourceError naming what is wrong for any damaged input.
    static ResourceTable Parse(const std::vector<uint8_t>& bytes);
    // Throws ResourceError when a text holds a character that UTF-8 cannot carry.
    std::vector<uint8_t> Serialize() const;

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

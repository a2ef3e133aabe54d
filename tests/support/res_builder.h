// Resource files (.res) assembled byte by byte, so that a test states exactly what a file holds, whole or
// damaged: entries with their headers, string blocks and dialog templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Little-endian bytes; text is UTF-16 code units.
struct ResBytes {
    std::vector<uint8_t> b;

    ResBytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    ResBytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    ResBytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    ResBytes& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    ResBytes& Units(const std::u16string& s) {
        for (char16_t u : s) U16(u);
        return *this;
    }
    ResBytes& Sz(const std::u16string& s) { return Units(s).U16(0); }
    ResBytes& Append(const std::vector<uint8_t>& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ResBytes& Align() {
        while (b.size() % 4) U8(0);
        return *this;
    }
    size_t Size() const { return b.size(); }
};

// A type, name, class or title: a number (0xFFFF, then the number) or text up to U+0000.
struct ResName {
    ResName(uint16_t number) : id(number) {}       // NOLINT: numbers and texts stand in for names alike
    ResName(const char16_t* text) : name(text) {}  // NOLINT

    std::optional<uint16_t> id;
    std::u16string name;

    void WriteTo(ResBytes& out) const {
        if (id)
            out.U16(0xFFFF).U16(*id);
        else
            out.Sz(name);
    }
};

inline constexpr uint16_t kResEnglishUs = 0x0409;

// The 32-byte empty entry that opens every resource file.
inline ResBytes& ResEmptyEntry(ResBytes& out) {
    return out.U32(0).U32(32).U16(0xFFFF).U16(0).U16(0xFFFF).U16(0).U32(0).U16(0).U16(0).U32(0).U32(0);
}

// One entry: its header (sizes as they should be), the data and the padding after it.
inline ResBytes& ResEntry(ResBytes& out, const ResName& type, const ResName& name,
                          const std::vector<uint8_t>& data, uint16_t language = kResEnglishUs) {
    ResBytes header;
    type.WriteTo(header);
    name.WriteTo(header);
    header.Align();
    header.U32(0).U16(0x1030).U16(language).U32(0).U32(0);  // data version, memory flags, language, ...
    out.U32(static_cast<uint32_t>(data.size())).U32(static_cast<uint32_t>(8 + header.Size()));
    return out.Append(header.b).Append(data).Align();
}

// An RT_STRING block's data: the entries given (a whole block has sixteen), each a length and its units.
inline std::vector<uint8_t> ResStringBlock(const std::vector<std::u16string>& strings) {
    ResBytes out;
    for (const std::u16string& s : strings) out.U16(static_cast<uint16_t>(s.size())).Units(s);
    return out.b;
}

struct ResControl {
    ResName cls = u"Static";
    ResName title = u"";
    uint32_t id = 0;
    uint32_t style = 0x50000000, exStyle = 0;
    int16_t x = 0, y = 0, cx = 10, cy = 10;
    std::vector<uint8_t> extra;
};

struct ResDialog {
    bool extended = true;
    uint32_t style = 0x50000040, exStyle = 0;
    int16_t x = 0, y = 0, cx = 108, cy = 40;
    ResName menu = u"", cls = u"";
    std::u16string caption;
    uint16_t fontSize = 8;  // with DS_SETFONT (0x40) in the style
    std::u16string fontName = u"MS Sans Serif";
    std::vector<ResControl> controls;
    std::optional<uint16_t> count;  // the item count written, when not that of `controls`
};

// An RT_DIALOG resource's data: the extended template (DLGTEMPLATEEX) or the plain one.
inline std::vector<uint8_t> ResDialogTemplate(const ResDialog& d) {
    ResBytes out;
    const uint16_t count = d.count.value_or(static_cast<uint16_t>(d.controls.size()));
    if (d.extended)
        out.U16(1).U16(0xFFFF).U32(0).U32(d.exStyle).U32(d.style);
    else
        out.U32(d.style).U32(d.exStyle);
    out.U16(count).I16(d.x).I16(d.y).I16(d.cx).I16(d.cy);
    d.menu.WriteTo(out);
    d.cls.WriteTo(out);
    out.Sz(d.caption);
    if (d.style & 0x40) {
        out.U16(d.fontSize);
        if (d.extended) out.U16(400).U8(0).U8(1);  // weight, italic, character set
        out.Sz(d.fontName);
    }
    for (const ResControl& c : d.controls) {
        out.Align();
        if (d.extended)
            out.U32(0).U32(c.exStyle).U32(c.style);
        else
            out.U32(c.style).U32(c.exStyle);
        out.I16(c.x).I16(c.y).I16(c.cx).I16(c.cy);
        if (d.extended)
            out.U32(c.id);
        else
            out.U16(static_cast<uint16_t>(c.id));
        c.cls.WriteTo(out);
        c.title.WriteTo(out);
        out.U16(static_cast<uint16_t>(c.extra.size())).Append(c.extra);
    }
    return out.b;
}

}  // namespace testsupport

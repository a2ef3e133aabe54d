// The resource reader on untrusted resource files: ResourceTable::Parse returns a table or throws
// ResourceError. What it keeps is found by its id and holds no more than the input did: every text unit
// comes from two input bytes (class names given by id aside), every raw byte from one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "runtime/modules/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    standin::ResourceTable table;
    if (!fuzzsupport::Accepted<standin::ResourceError>([&] { table = standin::ResourceTable::Parse(bytes); }))
        return 0;
    std::size_t units = 0, raw = 0, controls = 0;
    for (const auto& [id, s] : table.Strings()) {
        FUZZ_CHECK(s.id == id && table.FindString(id) == &s.text);
        units += s.text.size();
    }
    for (const auto& [id, d] : table.Dialogs()) {
        FUZZ_CHECK(d.id == id && table.FindDialog(id) == &d);
        units += d.caption.size() + d.fontName.size();
        for (const standin::DialogControl& c : d.controls) {
            FUZZ_CHECK(c.id >= 0 && c.id <= 0xFFFF);
            units += c.text.size();
        }
        controls += d.controls.size();
    }
    for (const auto& [key, r] : table.Raw()) {
        FUZZ_CHECK(r.type == key.first && r.id == key.second && table.FindRaw(r.type, r.id) == &r.data);
        raw += r.data.size();
    }
    FUZZ_CHECK(2 * units + raw <= size);
    // A dialog item takes at least a header of 18 bytes.
    FUZZ_CHECK(18 * controls <= size);
    return 0;
}

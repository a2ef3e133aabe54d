// The host program's stroke files on untrusted bytes: ReadStrokeFile gives the stroke or throws SceneError.
// A stroke it accepts has 2 to kMaxStrokePoints points, each in a window the scene may ask for, holds only
// the keys a mouse event may carry, and is no longer than the text can describe: a point takes at least
// "[0,0]" (5 bytes).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "scene_runner.h"
#include "sdk/object.h"
#include "stroke_reader.h"

namespace {

constexpr int kKeys = MOUSE_SHIFT | MOUSE_CTRL | MOUSE_ALT;

bool KeysOk(const std::optional<int>& keys) {
    return !keys || (*keys & ~kKeys) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file = fuzzsupport::ScratchDir() / "stroke.json";
    fuzzsupport::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const rfhost::Errors err("fuzz.json: actions[0]: stroke file \"stroke.json\"");
    rfhost::StrokeFile stroke;
    if (!fuzzsupport::Accepted<rfhost::SceneError>([&] { stroke = rfhost::ReadStrokeFile(file, err); }))
        return 0;
    FUZZ_CHECK(size <= rfhost::kMaxStrokeFileBytes);
    const std::size_t n = stroke.points.size();
    FUZZ_CHECK(n >= 2 && n <= rfhost::kMaxStrokePoints);
    FUZZ_CHECK(5 * n <= size);
    FUZZ_CHECK(KeysOk(stroke.keys));
    for (const rfhost::StrokePoint& p : stroke.points) {
        FUZZ_CHECK(p.at.x >= 0 && p.at.x < rfhost::kMaxPictureSide);
        FUZZ_CHECK(p.at.y >= 0 && p.at.y < rfhost::kMaxPictureSide);
        FUZZ_CHECK(KeysOk(p.keys));
    }
    return 0;
}

// The user's hand as a scene file writes it: points in the active viewport's window, the keys held, and
// strokes, inline in an action or in a stroke file beside the scene. Every mistake throws SceneError
// naming the entry (`actions[3].points[7][0]`, or within a stroke file `points[7][0]`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner_support.h"
#include "scene_plan.h"

namespace rfhost {

// Bounds on a stroke: the bytes of a stroke file and the points of any stroke.
inline constexpr std::uintmax_t kMaxStrokeFileBytes = 1u << 20;
inline constexpr std::size_t kMaxStrokePoints = 1u << 16;

// A point in window pixels, [x, y], each from 0 to kMaxPictureSide - 1.
IPoint2 ReadPoint(const json& v, const std::string& entry, const Errors& err);

// An array of "shift", "ctrl" and "alt", each at most once, as MOUSE_SHIFT, MOUSE_CTRL and MOUSE_ALT.
int ReadKeyFlags(const json& v, const std::string& entry, const Errors& err);

// The points of a stroke: 2 to kMaxStrokePoints of [x, y] or [x, y, keys], where the keys (ReadKeyFlags)
// replace the stroke's at that point.
std::vector<StrokePoint> ReadStrokePoints(const json& v, const std::string& entry, const Errors& err);

// A stroke file: a JSON object with "points" (ReadStrokePoints), optionally the "keys" held throughout
// and a "comment".
struct StrokeFile {
    std::vector<StrokePoint> points;
    std::optional<int> keys;
};

// Reads the stroke file `file` (a regular file of at most kMaxStrokeFileBytes), reporting through `err`,
// whose place names the file: "line 2, column 7" for bad JSON, else the entry in the file.
StrokeFile ReadStrokeFile(const fs::path& file, const Errors& err);

}  // namespace rfhost

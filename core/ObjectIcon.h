// The viewport badge of the procedural objects: a frame and product mark shared by all of them, then the
// object's own label word, each a list of closed polylines in icon units. The badge is drawn in screen
// space at the node and scaled by the object's icon size and the viewport's world width at the node, so
// that it zooms with the scene (SnowObjectBase draws and picks it).
#pragma once

#include <span>

#include "sdk/paramblock.h"

// A badge point in icon units, measured from the node's screen position: x to the right, y down (screen
// rows), within x -160..160 and y -120..120.
struct IconPoint {
    int x;
    int y;
    friend constexpr bool operator==(const IconPoint&, const IconPoint&) = default;
};

// A closed outline written as an open one: its last point repeats its first.
using IconPolyline = std::span<const IconPoint>;
using IconTable = std::span<const IconPolyline>;

// The five polylines every badge starts with: the rounded frame, the two letters of the product mark (the
// first followed by its hole) and the small cross at the upper right.
IconTable ObjectIconOutline();

// The label words of the five objects.
enum class IconLabel { Mesher, Particles, Icicle, FastSnow, Flakes };

// One label word along the lower band of the frame (y 58..95), left to right: one polyline per letter,
// followed by one for the hole of each A, P and R.
IconTable ObjectIconGlyph(IconLabel label);

// What one object class draws: its line colour (components 0..1), the ids of its "displayIcon" and
// "iconsize" parameters in block 0, and its label word.
struct ObjectIconStyle {
    float r, g, b;
    ParamID displayIconId;
    ParamID iconSizeId;
    IconLabel label;
};

// Pixels per icon unit: ((iconSize * 0.00312) / worldWidth) * min(winX, winY), in single precision and in
// that order. A world width that is not positive (or not a number) collapses the badge onto its anchor: 0.
float ObjectIconScale(float iconSize, float worldWidth, int winX, int winY);

// The badge's anchor and each of its offsets are kept within +-kIconPixelLimit pixels, so that their sum
// stays within +-2^30, far outside any window yet with room for a graphics window's own arithmetic,
// however far the anchor lies outside the window or however large the scale grows.
inline constexpr int kIconPixelLimit = 1 << 29;

// v truncated toward zero and clamped to +-kIconPixelLimit; not a number gives 0.
int ClampToIconPixels(float v);

// The pixel offset of icon coordinate k at scale c: int(c * k), truncated toward zero and clamped like
// ClampToIconPixels (an infinite scale times 0 gives 0).
int ObjectIconOffset(float c, int k);

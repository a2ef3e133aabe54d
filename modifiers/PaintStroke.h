// What one drag event of the particle paint brush does to the painted points: paint (cast rays through
// random samples of the brush disc onto the collision mesh), erase (drop points whose screen projection
// falls inside the disc, each with a given chance) or resize the brush. Needs only the SDK's mesh and
// viewport types and the platform's rand, whose sequence the brush continues and never seeds.
#pragma once

#include <vector>

#include "sdk/geom.h"
#include "sdk/mesh.h"
#include "sdk/viewport.h"

enum class PaintAction { kPaint, kErase, kResize };

// The action of the held keys (MOUSE_SHIFT, MOUSE_CTRL, MOUSE_ALT in `flags`; other bits are ignored):
// Ctrl erases, Ctrl with Shift and Alt resizes, everything else paints.
PaintAction PaintActionForKeys(int flags);

// The brush radius after a resize event whose mouse moved `dy` pixels down the screen (negative: up):
// up grows it by 1.1, down shrinks it by 0.9, sideways keeps it.
float ResizedBrushRadius(float radius, int dy);

// Draws `density` samples uniformly over the disc of `radius` pixels about `m` (per sample two draws of
// rand: the distance, then the angle), casts the viewport's world ray through each sample's pixel onto
// `collision` and appends the hits to `points` in sample order; a miss adds nothing. The rand draws are
// made in order before any ray is cast, so the result does not depend on the number of threads the rays
// are cast on. A density below 1 or an empty collision mesh adds nothing (the draws are still made for a
// positive density). A sample pixel beyond the int range is clamped to it; a NaN radius casts no ray.
void PaintBrushSamples(ViewExp& vp, Mesh& collision, int density, float radius, IPoint2 m,
                       std::vector<Point3>& points);

// Removes from `points`, keeping the survivors' order, every point whose screen projection lies strictly
// inside the disc of radius int(radius) about `m` (integer pixel offsets, truncated) and for which
// `clearStrength` > rand() / 32767.0 (one draw per point inside, in order). No depth test. int(radius)
// and the offsets are clamped to the int range and squared in 64 bits, so a grown brush never wraps round
// to a small one; a NaN radius or projection is never inside.
void EraseBrushPoints(ViewExp& vp, float radius, float clearStrength, IPoint2 m, std::vector<Point3>& points);

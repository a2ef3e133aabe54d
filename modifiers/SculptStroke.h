// What one application of the sculpt brush does to the stored displacements: resize the brush, or push
// the vertices under it along their average normal (add, or lower with Alt), or pull their displacements
// toward zero (erase). The brush is a square of screen pixels about the mouse, turned so that its columns
// follow the mouse's movement, and weighted by one of the alpha stamps (modifiers/BrushAlphaTable.h).
// Works on the world positions and normals the modifier cached at its last evaluation; needs only the
// SDK's value types and a viewport.
#pragma once

#include <cstddef>
#include <vector>

#include "sdk/geom.h"
#include "sdk/viewport.h"

// What a stroke reads of the modifier's last evaluation: world positions and object-space unit normals,
// one per vertex. A stroke reads neither past its end.
struct SculptSurface {
    const std::vector<Point3>& worldPositions;
    const std::vector<Point3>& vertexNormals;
};

// The rollout's settings for one application.
struct SculptSettings {
    int stamp = 0;               // alpha stamp; clamped to the stamps there are
    float brushStrength = 0.1f;  // add: the distance per application at full weight and a square view
    float eraseStrength = 0.25f;
};

// The scratch of the brush, kept from application to application so that its storage is reused, and the
// direction of the previous application.
struct SculptScratch {
    std::vector<IPoint2>
        screenOffsets;           // per vertex: its pixel offset from the mouse, turned (along, across)
    std::vector<int> footprint;  // the vertices under the brush, in increasing order
    float angle = 0.0f;          // radians; kept while the mouse does not move
};

// The stroke's direction from `last` to `m` (screen pixels, y down) as an angle; `previous` when the mouse
// has not moved.
float SculptStrokeAngle(IPoint2 last, IPoint2 m, float previous);

// One application at mouse point m, the previous event having been at `last`; `flags` holds the keys
// (MOUSE_SHIFT, MOUSE_CTRL, MOUSE_ALT). Shift, Ctrl and Alt together resize `radius` (moving up grows it
// by a tenth, down shrinks it by a tenth); Ctrl otherwise erases; anything else adds, negated with Alt.
// The vertex count is the number of displacements. A vertex is under the brush when its turned offset is
// less than int(radius) pixels along both axes and its normal faces the viewer; vertices without a cached
// position and normal never are. The per-vertex passes run in parallel; the result does not depend on the
// number of threads.
void ApplySculptStroke(ViewExp& vp, const SculptSurface& surface, const SculptSettings& settings, int flags,
                       IPoint2 m, IPoint2 last, float& radius, SculptScratch& scratch,
                       std::vector<Point3>& displacements);

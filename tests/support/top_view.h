// Picking in the Top viewport: where a world point lands, and square meshes to pick.
#pragma once

#include <vector>

#include "sdk/object.h"
#include "support/meshes.h"

namespace testsupport {

// The pixel of world point (x, y) in the default Top view: 2 pixels per world unit, the origin at the
// window's centre (320, 240), world +y up the screen.
inline IPoint2 TopPixel(float x, float y) {
    return IPoint2(320 + static_cast<int>(2 * x), 240 - static_cast<int>(2 * y));
}

// The square [cx - half, cx + half] x [-half, half] at height z, two triangles facing up.
inline Mesh SquareMesh(float cx, float half, float z = 0.0f) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, cx - half, -half, cx + half, half, z);
    return MakeMesh(v, f);
}

inline TriObject* SquareTriObject(float cx, float half, float z = 0.0f) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = SquareMesh(cx, half, z);
    return tri;
}

}  // namespace testsupport

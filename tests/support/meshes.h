// Small meshes several tests and benchmarks build.
#pragma once

#include <array>
#include <vector>

#include "sdk/mesh.h"

namespace testsupport {

using FaceList = std::vector<std::array<DWORD, 3>>;

// A mesh from vertex positions and faces given as three indices each.
Mesh MakeMesh(const std::vector<Point3>& verts, const FaceList& faces);

// [x0, x1] x [y0, y1] at height z appended as two triangles, counter-clockwise from above (facing up)
// unless `down`; the new vertex indices follow those already in `v`.
void AddQuad(std::vector<Point3>& v, FaceList& f, float x0, float y0, float x1, float y1, float z,
             bool down = false);

}  // namespace testsupport

// Meshes several tests and benchmarks build: from listed vertices and faces, flat quads, grids and the
// closed surface of a cube.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sdk/mesh.h"

namespace testsupport {

using FaceList = std::vector<std::array<DWORD, 3>>;

// A mesh from vertex positions and faces given as three indices each (none: a mesh of points).
Mesh MakeMesh(const std::vector<Point3>& verts, const FaceList& faces);

// [x0, x1] x [y0, y1] at height z appended as two triangles, counter-clockwise from above (facing up)
// unless `down`; the new vertex indices follow those already in `v`.
void AddQuad(std::vector<Point3>& v, FaceList& f, float x0, float y0, float x1, float y1, float z,
             bool down = false);

// A grid of cols x rows vertices one unit apart (vertex y * cols + x at (x, y, height(x, y))), each square
// cut by its diagonal from (x, y) to (x + 1, y + 1) into two triangles facing up.
Mesh Grid(int cols, int rows, float (*height)(float x, float y));
// A flat grid of n x n vertices at height z, cut the same way.
Mesh Grid(int n, float z = 0.0f);

// An n x n grid of unit cells over a gentle swell (height 2 sin(0.3 x) cos(0.2 y)), so that the normals vary.
Mesh Swell(int n);
// Swell(n) with a vertex colour per vertex that varies over it (red along x, green along y, blue with the
// height), one colour face per face naming its own vertices.
Mesh ColouredSwell(int n);

// A cols x rows grid of vertices, one unit apart, over rolling hills so that the normals vary: the surface
// of the noise and normals benchmarks.
Mesh RollingGrid(int cols, int rows);

// The mesh's vertex positions, in order.
std::vector<Point3> Verts(const Mesh& m);

// Whether the two meshes hold the same vertices and faces, bit for bit (corners, smoothing groups, flags).
bool SameMesh(const Mesh& a, const Mesh& b);

// The closed, welded surface of the cube [0, k]^3 with k x k squares on each side (6 k^2 + 2 vertices,
// 12 k^2 faces, facing outwards), each vertex moved by up to `jitter` on each axis. With `loose`, a
// vertex no face uses follows every second surface vertex (as the mesher's extra recorded voxels do).
Mesh BoxSurface(int k, float jitter = 0.0f, std::uint32_t seed = 1, bool loose = false);

}  // namespace testsupport

// OBJ files as the tests and benchmarks read them: the files this project writes itself (rfhost's outputs,
// examples/make_meshes.py), so only "v x y z" and "f i j k ..." lines (1-based indices) and no checks.
// Untrusted files go through rfhost's reader.
#pragma once

#include <filesystem>
#include <vector>

#include "sdk/mesh.h"
#include "support/meshes.h"

namespace testsupport {

// The vertices and the faces of an OBJ file, in file order; faces 0-based, a polygon fanned into triangles
// from its first corner.
struct ObjFile {
    std::vector<Point3> verts;
    FaceList faces;
};

// Throws std::runtime_error naming the file when it cannot be opened.
ObjFile ReadObj(const std::filesystem::path& path);

}  // namespace testsupport

#include "support/meshes.h"

#include <cstddef>

namespace testsupport {

Mesh MakeMesh(const std::vector<Point3>& verts, const FaceList& faces) {
    Mesh m;
    m.setNumVerts(static_cast<int>(verts.size()));
    m.setNumFaces(static_cast<int>(faces.size()));
    for (int i = 0; i < m.numVerts; ++i) m.verts[i] = verts[static_cast<std::size_t>(i)];
    for (int i = 0; i < m.numFaces; ++i) {
        const auto& f = faces[static_cast<std::size_t>(i)];
        m.faces[i].setVerts(f[0], f[1], f[2]);
    }
    return m;
}

void AddQuad(std::vector<Point3>& v, FaceList& f, float x0, float y0, float x1, float y1, float z,
             bool down) {
    const DWORD b = static_cast<DWORD>(v.size());
    v.insert(v.end(), {Point3(x0, y0, z), Point3(x1, y0, z), Point3(x1, y1, z), Point3(x0, y1, z)});
    if (down) {
        f.push_back({b, b + 2, b + 1});
        f.push_back({b, b + 3, b + 2});
    } else {
        f.push_back({b, b + 1, b + 2});
        f.push_back({b, b + 2, b + 3});
    }
}

}  // namespace testsupport

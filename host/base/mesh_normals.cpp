// Mesh normals and the kept bounding box: kept apart from the mesh's storage (mesh.cpp).
#include <cstddef>
#include <string>

#include "base/vertex_ranges.h"
#include "sdk/mesh.h"
#include "sdk/ppl.h"

using MaxSDK::Util::OutOfRangeException;

namespace {

// Face f's cross product, or false when a corner lies outside the vertices.
bool FaceCross(const Mesh& m, int f, Point3& out) {
    const Face& face = m.faces[f];
    const auto n = static_cast<DWORD>(m.getNumVerts());
    if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n) return false;
    const Point3& a = m.verts[face.v[0]];
    out = (m.verts[face.v[1]] - a) ^ (m.verts[face.v[2]] - a);
    return true;
}

}  // namespace

// Each range of vertices is summed by one task that walks the faces in order, so every vertex adds its
// faces in face order and its float sum is the same on any number of threads.
void Mesh::buildNormals() {
    const std::size_t n = static_cast<std::size_t>(getNumVerts());
    const std::size_t nf = static_cast<std::size_t>(getNumFaces());
    const standin::VertexRanges split = standin::SplitVertices(faces, nf, n);
    Store<Point3> sum;  // zero, on fresh pages each range touches first
    sum.Resize(n, false);
    // The cross product's length is twice the face's area: summing it weights each face by its area.
    auto addFace = [&](std::size_t f, unsigned own) {
        Point3 cross;
        if (!FaceCross(*this, int(f), cross)) return;
        for (int k = 0; k < 3; ++k)
            if (own >> k & 1) sum[faces[f].v[k]] += cross;
    };
    concurrency::parallel_for(std::size_t(0), split.count, [&](std::size_t r) {
        standin::ForOwnFaces<standin::FaceWalk::kFirstToLast>(faces, nf, split, r, addFace);
        for (std::size_t v = split.Begin(r); v < split.Begin(r + 1); ++v) sum[v] = sum[v].Normalize();
    });
    normals_.swap(sum);
}

Point3& Mesh::getNormal(int i) {
    if (static_cast<unsigned>(i) >= normals_.size()) {
        throw OutOfRangeException(L"Mesh::getNormal: vertex " + std::to_wstring(i) + L" has no normal (" +
                                  std::to_wstring(normals_.size()) + L" built)");
    }
    return normals_[static_cast<std::size_t>(i)];
}

const Point3& Mesh::getNormal(int i) const {
    return const_cast<Mesh*>(this)->getNormal(i);
}

Point3 Mesh::FaceNormal(int f, bool normalize) const {
    if (f < 0 || f >= getNumFaces()) {
        throw OutOfRangeException(L"Mesh::FaceNormal: face " + std::to_wstring(f) + L" is out of range (" +
                                  std::to_wstring(getNumFaces()) + L" faces)");
    }
    Point3 n;
    if (!FaceCross(*this, f, n)) {
        throw OutOfRangeException(L"Mesh::FaceNormal: face " + std::to_wstring(f) +
                                  L" uses a vertex outside the mesh");
    }
    return normalize ? n.Normalize() : n;
}

void Mesh::buildBoundingBox() {
    bdgBox = getBoundingBox();
}

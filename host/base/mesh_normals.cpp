// Mesh normals and the kept bounding box: kept apart from the mesh's storage (mesh.cpp).
#include <string>

#include "sdk/mesh.h"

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

void Mesh::buildNormals() {
    std::vector<Point3> sum(static_cast<std::size_t>(getNumVerts()), Point3(0.0f, 0.0f, 0.0f));
    // The cross product's length is twice the face's area: summing it weights each face by its area.
    for (int f = 0; f < getNumFaces(); ++f) {
        Point3 n;
        if (!FaceCross(*this, f, n)) continue;
        for (DWORD v : faces[f].v) sum[v] += n;
    }
    for (Point3& p : sum) p = p.Normalize();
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

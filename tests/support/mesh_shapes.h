// Meshes for the mesh tests and benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sdk/mesh.h"

namespace meshshapes {

// Vertex positions and faces given as three indices each.
inline Mesh MakeMesh(const std::vector<Point3>& pts, const std::vector<std::vector<DWORD>>& tris) {
    Mesh m;
    m.setNumVerts(static_cast<int>(pts.size()));
    for (int i = 0; i < static_cast<int>(pts.size()); ++i) m.setVert(i, pts[i]);
    m.setNumFaces(static_cast<int>(tris.size()));
    for (int i = 0; i < static_cast<int>(tris.size()); ++i)
        m.faces[i].setVerts(tris[i][0], tris[i][1], tris[i][2]);
    return m;
}

// A flat grid of n x n vertices one unit apart at height z (vertex y * n + x at (x, y, z)), each square cut
// by its diagonal from (x, y) to (x + 1, y + 1).
inline Mesh Grid(int n, float z = 0.0f) {
    Mesh m;
    m.setNumVerts(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) m.setVert(y * n + x, Point3(float(x), float(y), z));
    m.setNumFaces(2 * (n - 1) * (n - 1));
    int f = 0;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const DWORD a = DWORD(y * n + x), b = a + 1, c = a + DWORD(n), d = c + 1;
            m.faces[f++].setVerts(a, b, d);
            m.faces[f++].setVerts(a, d, c);
        }
    return m;
}

// The closed, welded surface of the cube [0, k]^3 with k x k squares on each side (6 k^2 + 2 vertices,
// 12 k^2 faces, facing outwards), each vertex moved by up to `jitter` on each axis. With `loose`, a
// vertex no face uses follows every second surface vertex (as the mesher's extra recorded voxels do).
inline Mesh BoxSurface(int k, float jitter = 0.0f, std::uint32_t seed = 1, bool loose = false) {
    const int side = k + 1;
    std::vector<int> index(static_cast<std::size_t>(side) * side * side, -1);
    std::vector<Point3> pts;
    std::vector<DWORD> tris;
    int surfaceVerts = 0;
    auto vertex = [&](int c[3]) {
        int& id = index[(static_cast<std::size_t>(c[2]) * side + c[1]) * side + c[0]];
        if (id < 0) {
            id = static_cast<int>(pts.size());
            pts.emplace_back(float(c[0]), float(c[1]), float(c[2]));
            if (loose && ++surfaceVerts % 2 == 0) pts.emplace_back(-1.0f, -1.0f, -1.0f);
        }
        return DWORD(id);
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        for (int s = 0; s < 2; ++s)
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i) {
                    DWORD q[4];
                    for (int corner = 0; corner < 4; ++corner) {
                        int c[3];
                        c[axis] = s * k;
                        c[u] = i + (corner == 1 || corner == 2);
                        c[w] = j + (corner >= 2);
                        q[corner] = vertex(c);
                    }
                    // q: (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1); u x w points along +axis.
                    const DWORD t[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
                    if (s == 1)
                        tris.insert(tris.end(), t, t + 6);
                    else
                        tris.insert(tris.end(), {t[0], t[2], t[1], t[3], t[5], t[4]});
                }
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> offset(-jitter, jitter);
    Mesh m;
    m.setNumVerts(static_cast<int>(pts.size()));
    for (std::size_t i = 0; i < pts.size(); ++i) {
        Point3 p = pts[i];
        if (jitter > 0.0f) p += Point3(offset(rng), offset(rng), offset(rng));
        m.verts[i] = p;
    }
    m.setNumFaces(static_cast<int>(tris.size() / 3));
    for (int f = 0; f < m.numFaces; ++f) m.faces[f].setVerts(tris[3 * f], tris[3 * f + 1], tris[3 * f + 2]);
    return m;
}

}  // namespace meshshapes

/*
 * Builds the test meshes. HeightGrid is the one grid builder behind both Grid overloads, Swell and
 * RollingGrid; ColouredSwell adds per-vertex colours to a Swell. BoxSurface welds a cube's surface
 * on a lattice of corner points and can jitter it. MakeMesh and AddQuad turn plain vertex and face
 * lists into a Mesh, and Verts and SameMesh read results back for comparison.
 */
#include "support/meshes.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>

namespace testsupport {

namespace {

// Each square a=(x,y), b=(x+1,y), c=(x,y+1), d=(x+1,y+1) becomes a,b,d and a,d,c, both
// counter-clockwise from above. For example, cols 3 and rows 2 give 6 vertices and 2*2*1 = 4
// faces.
template <class Height>
Mesh HeightGrid(int cols, int rows, Height height) {
    Mesh m;
    m.setNumVerts(cols * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const float px = static_cast<float>(x), py = static_cast<float>(y);
            m.setVert(y * cols + x, Point3(px, py, height(px, py)));
        }
    m.setNumFaces(2 * (cols - 1) * (rows - 1));
    int f = 0;
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < cols; ++x) {
            const DWORD a = DWORD(y * cols + x), b = a + 1, c = a + DWORD(cols), d = c + 1;
            m.faces[f++].setVerts(a, b, d);
            m.faces[f++].setVerts(a, d, c);
        }
    return m;
}

}  // namespace

// Face indices are copied as given, without any check against the vertex count.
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

// b is the index of the first new vertex. Reversing the second and third corners turns both
// triangles to face down.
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

// Takes a plain function pointer, which the capture-free lambdas of Swell and RollingGrid convert
// to.
Mesh Grid(int cols, int rows, float (*height)(float x, float y)) {
    return HeightGrid(cols, rows, height);
}

Mesh Grid(int n, float z) {
    // This lambda captures z, so it cannot become a function pointer and calls HeightGrid
    // directly.
    return HeightGrid(n, n, [z](float, float) { return z; });
}

Mesh BoxSurface(int k, float jitter, std::uint32_t seed, bool loose) {
    const int side = k + 1;
    std::vector<int> index(static_cast<std::size_t>(side) * side * side, -1);
    std::vector<Point3> pts;
    std::vector<DWORD> tris;
    int surfaceVerts = 0;
    // index maps each lattice point of [0, k]^3 to its vertex. Points shared by adjacent squares
    // or sides get one vertex, which welds the surface; k=1 gives 8 vertices and 12 faces.
    auto vertex = [&](int c[3]) {
        int& id = index[(static_cast<std::size_t>(c[2]) * side + c[1]) * side + c[0]];
        if (id < 0) {
            id = static_cast<int>(pts.size());
            pts.emplace_back(float(c[0]), float(c[1]), float(c[2]));
            // The loose point at (-1,-1,-1) is appended after id is taken, so faces still name the
            // surface vertex and no face names the loose one.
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
                        // The square lies on the side plane c[axis] = 0 or k, spanned by the two
                        // cyclically following axes.
                        c[axis] = s * k;
                        c[u] = i + (corner == 1 || corner == 2);
                        c[w] = j + (corner >= 2);
                        q[corner] = vertex(c);
                    }
                    // q: (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1); u x w points along +axis.
                    const DWORD t[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
                    // On the far side (s=1) the u, w winding already faces outward along +axis. On
                    // the near side each triangle's last two corners are swapped to face -axis.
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
        // Three offsets are drawn per vertex in vertex order, loose vertices included, and only
        // when jitter is positive.
        if (jitter > 0.0f) p += Point3(offset(rng), offset(rng), offset(rng));
        m.verts[i] = p;
    }
    m.setNumFaces(static_cast<int>(tris.size() / 3));
    for (int f = 0; f < m.numFaces; ++f) m.faces[f].setVerts(tris[3 * f], tris[3 * f + 1], tris[3 * f + 2]);
    return m;
}

// n + 1 vertices per side give n x n unit cells.
Mesh Swell(int n) {
    return Grid(n + 1, n + 1,
                [](float x, float y) { return 2.0f * std::sin(0.3f * x) * std::cos(0.2f * y); });
}

Mesh RollingGrid(int cols, int rows) {
    return Grid(cols, rows, [](float x, float y) {
        return 6.0f * std::sin(0.05f * x) * std::cos(0.07f * y) + std::sin(0.4f * x);
    });
}

Mesh ColouredSwell(int n) {
    Mesh m = Swell(n);
    const int nv = m.getNumVerts(), nf = m.getNumFaces();
    m.setNumVertCol(nv);
    m.setNumVCFaces(nf);
    for (int i = 0; i < nv; ++i) {
        const Point3 p = m.verts[i];
        // Red x/n and green y/n run from 0 to 1. Since the height stays within [-2, 2], blue 0.5 +
        // 0.25 z also stays within [0, 1].
        m.vertCol[i] = VertColor(p.x / float(n), p.y / float(n), 0.5f + 0.25f * p.z);
    }
    for (int f = 0; f < nf; ++f) {
        const DWORD* v = m.faces[f].v;
        // With one colour per vertex, each colour face can reuse its face's vertex indices.
        m.vcFace[f].setTVerts(v[0], v[1], v[2]);
    }
    return m;
}

std::vector<Point3> Verts(const Mesh& m) {
    return std::vector<Point3>(m.verts, m.verts + m.numVerts);
}

bool SameMesh(const Mesh& a, const Mesh& b) {
    if (a.getNumVerts() != b.getNumVerts() || a.getNumFaces() != b.getNumFaces()) return false;
    const std::size_t nv = static_cast<std::size_t>(a.getNumVerts());
    const std::size_t nf = static_cast<std::size_t>(a.getNumFaces());
    // memcmp is skipped when the count is zero, so an empty mesh's arrays are never passed to it.
    return (nv == 0 || std::memcmp(a.verts, b.verts, sizeof(Point3) * nv) == 0) &&
           (nf == 0 || std::memcmp(a.faces, b.faces, sizeof(Face) * nf) == 0);
}

}  // namespace testsupport

// Removing the vertices no face uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/threads.h"
#include "sdk/mesh.h"
#include "support/meshes.h"

namespace {

using testsupport::MakeMesh;
using Tris = testsupport::FaceList;

// Collects each face's three corner indices so whole meshes can be compared with one EXPECT_EQ.
Tris Faces(const Mesh& m) {
    Tris out;
    for (int f = 0; f < m.numFaces; ++f) out.push_back({m.faces[f].v[0], m.faces[f].v[1], m.faces[f].v[2]});
    return out;
}

// Vertex i at (i, 0, 0), so the survivors show which vertices they were.
std::vector<Point3> Numbered(int n) {
    std::vector<Point3> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(float(i), 0.0f, 0.0f);
    return pts;
}

// Used vertices survive in their old order and face indices are renumbered to match. In "gaps",
// vertices 1, 4, 6 and 7 become 0 to 3, so (6, 4, 7) becomes (2, 1, 3).
TEST(DeleteIsoVerts, KeepsUsedVerticesInOrderAndRemapsFaces) {
    // The largest DWORD, an index outside any mesh here.
    const DWORD bad = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        int verts;
        Tris faces;
        std::vector<int> kept;  // old numbers of the surviving vertices
        Tris remapped;
    };
    // For the outside indices, vertices 1, 3 and 4 survive as 0, 1 and 2, while 9, bad and 5 are
    // left unchanged. For faces without valid corners, none of 3, 7 and bad is below 3, so every
    // vertex goes but the face stays.
    const Case cases[] = {
        {"empty mesh", 0, {}, {}, {}},
        {"no faces", 4, {}, {}, {}},
        {"all used", 4, {{0, 1, 2}, {2, 3, 0}}, {0, 1, 2, 3}, {{0, 1, 2}, {2, 3, 0}}},
        {"gaps", 8, {{1, 4, 6}, {6, 4, 7}}, {1, 4, 6, 7}, {{0, 1, 2}, {2, 1, 3}}},
        {"leading and trailing loose", 6, {{3, 2, 1}}, {1, 2, 3}, {{2, 1, 0}}},
        {"degenerate face keeps its vertex", 3, {{2, 2, 2}}, {2}, {{0, 0, 0}}},
        {"indices outside stay outside", 5, {{1, 9, 3}, {bad, 4, 5}}, {1, 3, 4}, {{0, 9, 1}, {bad, 2, 5}}},
        {"faces without valid corners", 3, {{3, 7, bad}}, {}, {{3, 7, bad}}},
    };
    for (const Case& c : cases) {
        Mesh m = MakeMesh(Numbered(c.verts), c.faces);
        // Distinct material IDs show that faces keep their other data and their order.
        for (int f = 0; f < m.numFaces; ++f) m.faces[f].setMatID(MtlID(f + 3));
        m.DeleteIsoVerts();
        ASSERT_EQ(m.numVerts, static_cast<int>(c.kept.size())) << c.name;
        EXPECT_EQ(m.getNumVerts(), m.numVerts) << c.name;
        // verts is null exactly when no vertex remains.
        EXPECT_EQ(m.verts == nullptr, m.numVerts == 0) << c.name;
        for (int i = 0; i < m.numVerts; ++i) EXPECT_EQ(m.verts[i].x, float(c.kept[i])) << c.name << " " << i;
        EXPECT_EQ(Faces(m), c.remapped) << c.name;
        for (int f = 0; f < m.numFaces; ++f) EXPECT_EQ(m.faces[f].getMatID(), f + 3) << c.name;
    }
}

// A large mesh whose faces use most of its vertices at random (a few indices lie outside): the result
// must match a plain serial removal, with one thread and with many.
TEST(DeleteIsoVerts, LargeMeshMatchesSerialRemovalWithAnyThreadCount) {
    // There are 450,000 random corners over 300,050 possible values, so most but not all vertices
    // get used. The fixed seed makes every run identical.
    const int n = 300000, nf = 150000;
    std::mt19937 rng(5);
    // Values from n to n + 49 are the 50 indices that lie outside the mesh.
    std::uniform_int_distribution<DWORD> pick(0, DWORD(n) - 1 + 50);  // a few indices fall outside
    Mesh original;
    original.setNumVerts(n);
    for (int i = 0; i < n; ++i) original.verts[i] = Point3(float(i), float(i % 7), 0.0f);
    original.setNumFaces(nf);
    for (int f = 0; f < nf; ++f) original.faces[f].setVerts(pick(rng), pick(rng), pick(rng));

    // The reference result: mark used vertices, number them in ascending order, then renumber only
    // the corners below n.
    std::vector<DWORD> newIndex(n, 0xFFFFFFFFu);
    std::vector<Point3> expectedVerts;
    std::vector<char> used(n, 0);
    for (int f = 0; f < nf; ++f)
        for (DWORD v : original.faces[f].v)
            if (v < DWORD(n)) used[v] = 1;
    for (int i = 0; i < n; ++i)
        if (used[i]) {
            newIndex[i] = DWORD(expectedVerts.size());
            expectedVerts.push_back(original.verts[i]);
        }
    Tris expectedFaces = Faces(original);
    for (auto& f : expectedFaces)
        for (DWORD& v : f)
            if (v < DWORD(n)) v = newIndex[v];

    for (int threads : {1, 8}) {
        standin::SetMaxThreads(threads);
        // Each thread count works on its own copy of the same original.
        Mesh m(original);
        m.DeleteIsoVerts();
        ASSERT_EQ(m.numVerts, static_cast<int>(expectedVerts.size())) << threads;
        EXPECT_TRUE(std::equal(expectedVerts.begin(), expectedVerts.end(), m.verts)) << threads;
        EXPECT_EQ(Faces(m), expectedFaces) << threads;
    }
    // Sets the limit back to 0 so later tests don't run with 8.
    standin::SetMaxThreads(0);
}

}  // namespace

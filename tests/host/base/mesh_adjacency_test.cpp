// The mesh's edge list, the direction of a face along an edge, and deleting faces and vertices by sets.
#include <gtest/gtest.h>

#include <vector>

#include "base/mesh_op_calls.h"
#include "base/threads.h"
#include "sdk/meshadj.h"
#include "support/meshes.h"

namespace {

using testsupport::MakeMesh;

// Two triangles on a unit square, sharing the diagonal 0-2.
Mesh Square() {
    return MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)},
                    {{0, 1, 2}, {0, 2, 3}});
}

BitArray Bits(int n, std::initializer_list<int> set) {
    BitArray b(n);
    for (int i : set) b.Set(i);
    return b;
}

AdjEdgeList Adjacency(Mesh& m) {
#if FROSTMANTLE_HOST_RELEASE >= 2022
    return AdjEdgeList(m, 0);
#else
    return AdjEdgeList(m);
#endif
}

TEST(FaceDirection, TellsWhichWayAFaceRunsAnEdge) {
    Face f;
    f.setVerts(4, 7, 9);
    struct Case {
        DWORD a, b;
        int direction;
    } cases[] = {{4, 7, 1}, {7, 9, 1}, {9, 4, 1}, {7, 4, -1}, {4, 9, -1}, {4, 5, 0}, {4, 4, 0}};
    for (const Case& c : cases) EXPECT_EQ(f.Direction(c.a, c.b), c.direction) << c.a << "-" << c.b;
}

// ---- the edge list -------------------------------------------------------------------------------------

// Edges in the order the faces meet them, each running its first face's way; the diagonal has both faces.
TEST(AdjacentEdges, OrderFacesAndOpenEdges) {
    Mesh m = Square();
    const AdjEdgeList adj = Adjacency(m);
    struct Edge {
        DWORD v0, v1, f0, f1;
    } expected[] = {
        {0, 1, 0, UNDEFINED}, {1, 2, 0, UNDEFINED}, {2, 0, 0, 1}, {2, 3, 1, UNDEFINED}, {3, 0, 1, UNDEFINED}};
    ASSERT_EQ(adj.edges.Count(), 5);
    EXPECT_EQ(adj.nverts, 4);
    for (int e = 0; e < 5; ++e) {
        const MEdge& got = adj.edges[e];
        EXPECT_EQ(got.v[0], expected[e].v0) << e;
        EXPECT_EQ(got.v[1], expected[e].v1) << e;
        EXPECT_EQ(got.f[0], expected[e].f0) << e;
        EXPECT_EQ(got.f[1], expected[e].f1) << e;
    }
    EXPECT_EQ(adj.FindEdge(0, 2), 2);
    EXPECT_EQ(adj.FindEdge(3, 2), 3);
    EXPECT_EQ(adj.FindEdge(1, 3), -1);
    EXPECT_EQ(adj.FindEdge(1, 1), -1);
}

// A third face on an edge is not recorded; edges with an end outside the mesh or on one vertex are left out.
TEST(AdjacentEdges, OverusedAndBadEdges) {
    Mesh m = MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, -1, 0), Point3(0, 0, 1)},
                      {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {0, 0, 2}, {0, 1, 9}});
    const AdjEdgeList adj = Adjacency(m);
    const int e01 = adj.FindEdge(0, 1);
    ASSERT_GE(e01, 0);
    EXPECT_EQ(adj.edges[e01].f[0], 0u);
    EXPECT_EQ(adj.edges[e01].f[1], 1u);
    for (const MEdge& e : adj.edges) {
        EXPECT_NE(e.v[0], e.v[1]);
        EXPECT_LT(e.v[0], 5u);
        EXPECT_LT(e.v[1], 5u);
    }
    EXPECT_EQ(adj.FindEdge(0, 2), 2);  // face 0's third edge; face 3 adds only 0-2 again
}

// The list is the same whatever the number of threads, on a mesh large enough to be split among them.
TEST(AdjacentEdges, SameForAnyNumberOfThreads) {
    Mesh m = testsupport::BoxSurface(60, 0.1f);
    std::vector<MEdge> lists[2];
    for (int i = 0; i < 2; ++i) {
        standin::SetMaxThreads(i == 0 ? 1 : 8);
        const AdjEdgeList adj = Adjacency(m);
        lists[i].assign(adj.edges.begin(), adj.edges.end());
    }
    standin::SetMaxThreads(0);
    ASSERT_EQ(lists[0].size(), lists[1].size());
    EXPECT_EQ(lists[0].size(), std::size_t(m.numFaces) * 3 / 2);  // closed: every edge has two faces
    for (std::size_t e = 0; e < lists[0].size(); ++e) {
        EXPECT_EQ(lists[0][e].v[0], lists[1][e].v[0]);
        EXPECT_EQ(lists[0][e].v[1], lists[1][e].v[1]);
        EXPECT_EQ(lists[0][e].f[0], lists[1][e].f[0]);
        EXPECT_EQ(lists[0][e].f[1], lists[1][e].f[1]);
        ASSERT_NE(lists[0][e].f[1], UNDEFINED);
    }
}

TEST(AdjacentEdges, CallFormOfTheRelease) {
    standin::ResetMeshOpCalls();
    Mesh m = Square();
    AdjEdgeList plain(m);
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const BitArray second = Bits(2, {1});
    const AdjEdgeList some(m, &second);
    EXPECT_EQ(some.edges.Count(), 3);  // the second face alone
    EXPECT_EQ(some.edges[0].f[0], 1u);
    AdjEdgeList all(m, 0);
    EXPECT_EQ(
        standin::MeshOpCalls(),
        (std::vector<std::string>{"AdjEdgeList(mesh)", "AdjEdgeList(mesh, faces)", "AdjEdgeList(mesh, 0)"}));
#else
    EXPECT_EQ(standin::MeshOpCalls(), (std::vector<std::string>{"AdjEdgeList(mesh)"}));
#endif
    standin::ResetMeshOpCalls();
}

// ---- deleting by sets ---------------------------------------------------------------------------------

// Faces go in place; the isolated vertices reported are those the deletion left without a face.
TEST(DeleteSets, FacesGoAndReportTheirOrphans) {
    Mesh m = MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0), Point3(2, 0, 0),
                       Point3(5, 5, 5)},
                      {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}, {0, 1, 9}});
    for (int f = 0; f < 4; ++f) m.faces[f].smGroup = DWORD(1) << f;
    BitArray iso;
    m.DeleteFaceSet(Bits(3, {0, 2}), &iso);  // bit 3 lies past the set: face 3 stays
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[0].smGroup, 2u);
    EXPECT_EQ(m.faces[1].smGroup, 8u);
    EXPECT_EQ(m.getNumVerts(), 6);
    ASSERT_EQ(iso.GetSize(), 6);
    // Vertex 4 lost its only face; 1 and 2 keep one; 5 never had one.
    for (int v = 0; v < 6; ++v) EXPECT_EQ(iso[v], v == 4 ? 1 : 0) << v;

    m.DeleteVertSet(Bits(6, {4, 5}));
    EXPECT_EQ(m.getNumVerts(), 4);
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[1].v[2], 9u);  // an index outside the vertices stays outside
}

// Deleting a vertex takes its faces along and renumbers the rest in order.
TEST(DeleteSets, VerticesTakeTheirFacesAlong) {
    Mesh m = MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0), Point3(2, 0, 0)},
                      {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}});
    m.DeleteVertSet(Bits(5, {3}));
    ASSERT_EQ(m.getNumVerts(), 4);
    EXPECT_EQ(m.verts[3], Point3(2, 0, 0));
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[1].v[0], 1u);
    EXPECT_EQ(m.faces[1].v[1], 3u);
    EXPECT_EQ(m.faces[1].v[2], 2u);
    m.DeleteVertSet(BitArray());  // nothing set: nothing changes
    EXPECT_EQ(m.getNumVerts(), 4);
}

// The map faces of a supported channel follow the faces that stay.
TEST(DeleteSets, MapFacesFollowTheFaces) {
    Mesh m = MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)},
                      {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}});
    m.setMapSupport(1);
    MeshMap& map = m.Map(1);
    map.setNumVerts(3);
    for (int f = 0; f < 3; ++f) map.tf[f].setTVerts(DWORD(f), DWORD(f), DWORD(f));
    m.DeleteFaceSet(Bits(3, {1}));
    ASSERT_EQ(m.Map(1).fnum, 2);
    EXPECT_EQ(m.Map(1).tf[1].t[0], 2u);
    m.DeleteVertSet(Bits(4, {0}));
    ASSERT_EQ(m.getNumFaces(), 1);
    ASSERT_EQ(m.Map(1).fnum, 1);
    EXPECT_EQ(m.Map(1).tf[0].t[0], 2u);
}

}  // namespace

// The host's polygon mesh: edges, polygons, bad vertices, subdivision on OpenSubdiv and the way back to
// triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/mesh_op_calls.h"
#include "base/threads.h"
#include "sdk/mnmesh.h"
#include "support/manifold.h"
#include "support/meshes.h"

namespace {

using testsupport::MakeMesh;
using testsupport::SolidProblem;

class PolygonMesh : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetMeshOpCalls(); }
    void TearDown() override {
        standin::SetMaxThreads(0);
        standin::ResetMeshOpCalls();
    }
};

// The unit cube's corners: vertex i at (i & 1, (i >> 1) & 1, (i >> 2) & 1).
const int kCubeQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

Point3 CubeCorner(int i) {
    return Point3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
}

// The cube as six quads, faces outward.
MNMesh QuadCube() {
    MNMesh mm;
    for (int i = 0; i < 8; ++i) mm.NewVert(CubeCorner(i));
    for (const auto& q : kCubeQuads) mm.NewFace(4, q);
    mm.FillInMesh();
    return mm;
}

// The cube as twelve triangles, each quad cut from its first corner; the cuts hidden unless `cutsVisible`.
Mesh TriCube(bool cutsVisible = false) {
    std::vector<Point3> v;
    for (int i = 0; i < 8; ++i) v.push_back(CubeCorner(i));
    testsupport::FaceList f;
    for (const auto& q : kCubeQuads) {
        f.push_back({DWORD(q[0]), DWORD(q[1]), DWORD(q[2])});
        f.push_back({DWORD(q[0]), DWORD(q[2]), DWORD(q[3])});
    }
    Mesh m = MakeMesh(v, f);
    for (int i = 0; i < m.numFaces; i += 2) {
        m.faces[i].setEdgeVisFlags(1, 1, cutsVisible);
        m.faces[i + 1].setEdgeVisFlags(cutsVisible, 1, 1);
    }
    return m;
}

MNMesh FromTri(Mesh& m) {
    MNMesh mm;
    mm.AddTri(m);
    mm.FillInMesh();
    return mm;
}

// Every edge has two faces, and the faces run it in opposite directions.
void ExpectClosed(MNMesh& mm) {
    for (int e = 0; e < mm.ENum(); ++e) {
        const MNEdge& edge = *mm.E(e);
        ASSERT_GE(edge.f2, 0) << "edge " << e;
        int forward = 0, backward = 0;
        for (int f : {edge.f1, edge.f2}) {
            for (int k = 0; k < mm.F(f)->deg; ++k) {
                const int a = mm.FaceVert(f, k), b = mm.FaceVert(f, (k + 1) % mm.F(f)->deg);
                forward += a == edge.v1 && b == edge.v2;
                backward += a == edge.v2 && b == edge.v1;
            }
        }
        EXPECT_EQ(forward, 1) << "edge " << e;
        EXPECT_EQ(backward, 1) << "edge " << e;
    }
}

// ---- edges -------------------------------------------------------------------------------------------

// Edges come in the order their first corner meets them, running that corner's way.
TEST_F(PolygonMesh, EdgesFollowTheirFirstCorner) {
    MNMesh mm = QuadCube();
    ASSERT_EQ(mm.ENum(), 12);
    const int first[4][2] = {{0, 2}, {2, 3}, {3, 1}, {1, 0}};  // the bottom quad's edges, in its order
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(mm.E(e)->v1, first[e][0]);
        EXPECT_EQ(mm.E(e)->v2, first[e][1]);
        EXPECT_EQ(mm.E(e)->f1, 0);
        EXPECT_EQ(mm.FaceEdge(0, e), e);
    }
    ExpectClosed(mm);
    for (int e = 0; e < 12; ++e) EXPECT_FALSE(mm.E(e)->flags & MN_EDGE_INVIS);
}

// A pair of vertices that three faces share gives an edge per pairing; a fence goes on one-sided edges.
TEST_F(PolygonMesh, OverusedEdgesSplitAndOneSidedEdgesAreFenced) {
    MNMesh mm;
    for (const Point3& p :
         {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, -1, 0), Point3(0, 0, 1)})
        mm.NewVert(p);
    const int fins[3][3] = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};  // three fins on edge 0-1
    for (const auto& f : fins) mm.NewFace(3, f);
    mm.FillInMesh();
    int on01 = 0, twoSided = 0;
    for (int e = 0; e < mm.ENum(); ++e) {
        const MNEdge& edge = *mm.E(e);
        if ((edge.v1 == 0 && edge.v2 == 1) || (edge.v1 == 1 && edge.v2 == 0)) ++on01;
        twoSided += edge.f2 >= 0;
    }
    EXPECT_EQ(on01, 2);
    EXPECT_EQ(twoSided, 1);  // fins 0 and 1 pair; fin 2 has one of its own
    mm.FenceOneSidedEdges();
    for (int e = 0; e < mm.ENum(); ++e) EXPECT_EQ((mm.E(e)->flags & MN_EDGE_NOCROSS) != 0, mm.E(e)->f2 < 0);
}

// ---- from triangles to polygons ----------------------------------------------------------------------

TEST_F(PolygonMesh, HiddenCutsMergeIntoQuads) {
    Mesh tri = TriCube();
    tri.faces[3].setMatID(7);  // the second side's halves differ: they stay apart
    MNMesh mm = FromTri(tri);
    EXPECT_EQ(mm.FNum(), 12);
    mm.MakePolyMesh(0, TRUE);
    EXPECT_EQ(mm.VNum(), 8);
    EXPECT_EQ(mm.FNum(), 7);
    EXPECT_EQ(mm.F(0)->deg, 4);
    EXPECT_EQ(mm.F(1)->deg, 3);
    EXPECT_EQ(mm.F(2)->deg, 3);
    EXPECT_EQ(mm.F(2)->material, 7);
    for (int f = 3; f < 7; ++f) EXPECT_EQ(mm.F(f)->deg, 4);
    ExpectClosed(mm);
    // The merged quad starts at its first triangle's first corner and keeps the visible border.
    const int expect[4] = {0, 2, 3, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mm.FaceVert(0, k), expect[k]);
        EXPECT_TRUE(mm.FaceEdgeVis(0, k));
    }
}

// Four triangles fanned around a centre, every edge hidden: the last merge would visit the centre twice.
// A limit on corners stops merges earlier, and a vertex inside a straight open border goes.
TEST_F(PolygonMesh, MergesKeepPolygonsSimpleAndWithinTheirLimit) {
    std::vector<Point3> v = {Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0),
                             Point3(1, 1, 0)};
    Mesh fan = MakeMesh(v, {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}});
    for (const int maxdeg : {0, 4}) {
        MNMesh mm = FromTri(fan);
        mm.MakePolyMesh(maxdeg, FALSE);
        ASSERT_EQ(mm.FNum(), 2) << maxdeg;
        EXPECT_EQ(mm.F(0)->deg, maxdeg == 0 ? 5 : 4) << maxdeg;
        EXPECT_EQ(mm.F(1)->deg, maxdeg == 0 ? 3 : 4) << maxdeg;
    }

    // A square whose lower side has a vertex in its middle.
    v = {Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 1, 0), Point3(0, 1, 0), Point3(1, 0, 0)};
    Mesh strip = MakeMesh(v, {{0, 4, 3}, {4, 1, 2}, {4, 2, 3}});
    strip.faces[0].setEdgeVisFlags(1, 0, 1);
    strip.faces[1].setEdgeVisFlags(1, 1, 0);
    strip.faces[2].setEdgeVisFlags(0, 1, 0);
    for (const BOOL elim : {FALSE, TRUE}) {
        MNMesh mm = FromTri(strip);
        mm.MakePolyMesh(0, elim);
        ASSERT_EQ(mm.FNum(), 1);
        EXPECT_EQ(mm.F(0)->deg, elim ? 4 : 5);
        EXPECT_EQ(mm.VNum(), elim ? 4 : 5);
        for (int k = 0; k < mm.F(0)->deg; ++k) EXPECT_TRUE(mm.FaceEdgeVis(0, k)) << k;
    }
}

// Triangles that name a vertex outside the mesh or one vertex twice are left out.
TEST_F(PolygonMesh, AddTriSkipsUnusableTriangles) {
    Mesh m = MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {{0, 1, 2}, {0, 1, 7}, {0, 0, 2}});
    MNMesh mm = FromTri(m);
    EXPECT_EQ(mm.VNum(), 3);
    EXPECT_EQ(mm.FNum(), 1);
    EXPECT_EQ(mm.ENum(), 3);
}

// ---- bad vertices and faces that fold back -------------------------------------------------------------

// Two triangles touching at one vertex: the second fan gets a copy of it. Vertices without faces go,
// unless the later form is told to keep them.
TEST_F(PolygonMesh, BadVerticesSplitPerFan) {
    std::vector<Point3> v = {Point3(0, 0, 0),  Point3(1, 0, 0),   Point3(1, 1, 0),
                             Point3(-1, 0, 0), Point3(-1, -1, 0), Point3(9, 9, 9)};
    Mesh bowtie = MakeMesh(v, {{0, 1, 2}, {0, 3, 4}});
    MNMesh mm = FromTri(bowtie);
    mm.EliminateBadVerts(0);
    ASSERT_EQ(mm.VNum(), 6);  // the loose vertex went, a copy of vertex 0 came
    EXPECT_EQ(mm.FaceVert(0, 0), 0);
    EXPECT_EQ(mm.FaceVert(1, 0), 5);
    EXPECT_EQ(mm.P(5), Point3(0, 0, 0));
    EXPECT_EQ(mm.ENum(), 6);
#if FROSTMANTLE_HOST_RELEASE >= 2020
    MNMesh keep = FromTri(bowtie);
    keep.EliminateBadVerts(0, false);
    EXPECT_EQ(keep.VNum(), 7);
#endif
}

TEST_F(PolygonMesh, FacesUsingBothSidesOfAnEdgeSplit) {
    MNMesh mm;
    for (int i = 0; i < 4; ++i) mm.NewVert(Point3(float(i), float(i * i), 0.0f));
    const int folded[5] = {0, 1, 2, 1, 3};  // runs 1-2 both ways
    mm.NewFace(5, folded);
    mm.FillInMesh();
    mm.SplitFacesUsingBothSidesOfEdge(0);
    ASSERT_EQ(mm.FNum(), 1);
    ASSERT_EQ(mm.F(0)->deg, 3);
    const int expect[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mm.FaceVert(0, k), expect[k]);
    // A face that does not fold back is left alone.
    MNMesh cube = QuadCube();
    cube.SplitFacesUsingBothSidesOfEdge(0);
    EXPECT_EQ(cube.FNum(), 6);
    EXPECT_THROW(mm.NewFace(3, std::vector<int>{0, 0, 1}.data()), MaxSDK::Util::OutOfRangeException);
}

// ---- subdivision ---------------------------------------------------------------------------------------

// Catmull-Clark counts: each level gives V + E + F vertices and one quad per corner.
TEST_F(PolygonMesh, SubdivisionCountsPerLevel) {
    struct Level {
        int verts, faces, edges;
    };
    MNMesh quads = QuadCube();
    for (const Level& l : {Level{26, 24, 48}, Level{98, 96, 192}}) {
        quads.CubicNURMS(NULL, NULL, MN_SUBDIV_NEWMAP);
        EXPECT_EQ(quads.VNum(), l.verts);
        EXPECT_EQ(quads.FNum(), l.faces);
        EXPECT_EQ(quads.ENum(), l.edges);
        ExpectClosed(quads);
    }
    Mesh tri = TriCube(true);
    MNMesh tris = FromTri(tri);
    for (const Level& l : {Level{38, 36, 72}, Level{146, 144, 288}}) {
        tris.CubicNURMS();
        EXPECT_EQ(tris.VNum(), l.verts);
        EXPECT_EQ(tris.FNum(), l.faces);
        EXPECT_EQ(tris.ENum(), l.edges);
        ExpectClosed(tris);
    }
}

// The old vertices come first, at their refined places: a cube's corners move toward its centre, all
// alike; every face gives four quads, each starting at its corner's vertex, with the parent's groups.
TEST_F(PolygonMesh, SubdivisionKeepsOrderAndFaceData) {
    MNMesh mm = QuadCube();
    mm.F(2)->smGroup = 6;
    mm.F(2)->material = 3;
    mm.TargetVertsBySelection(MNM_SL_OBJECT);
    mm.CubicNURMS();
    for (int i = 0; i < 8; ++i) {
        const Point3 p = mm.P(i), c = CubeCorner(i);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(std::fabs(p[a] - c[a]), 2.0f / 9.0f, 1e-6f) << i;
    }
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            const int child = 4 * f + k;
            EXPECT_EQ(mm.F(child)->deg, 4);
            EXPECT_EQ(mm.FaceVert(child, 0), kCubeQuads[f][k]);
            EXPECT_EQ(mm.F(child)->smGroup, f == 2 ? 6u : 0u);
            EXPECT_EQ(mm.F(child)->material, f == 2 ? 3 : 0);
        }
    }
}

// An open square of 3 x 3 quads: its border is fenced and stays on the square's sides, its corners where
// they were, while the inside rises toward nothing (the plane stays flat). A vertex that is not targeted
// stays put.
TEST_F(PolygonMesh, BordersAndUntargetedVerticesStay) {
    MNMesh mm;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) mm.NewVert(Point3(float(x), float(y), 0.0f));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const int q[4] = {y * 4 + x, y * 4 + x + 1, (y + 1) * 4 + x + 1, (y + 1) * 4 + x};
            mm.NewFace(4, q);
        }
    mm.P(5).z = 1.0f;  // an inner vertex raised
    mm.P(6).z = 1.0f;
    mm.V(6)->flags |= MN_SEL;
    mm.FillInMesh();
    mm.FenceOneSidedEdges();
    mm.TargetVertsBySelection(MNM_SL_OBJECT);
    mm.V(6)->flags &= ~DWORD(MN_TARG);
    for (int level = 0; level < 2; ++level) mm.CubicNURMS();
    EXPECT_EQ(mm.P(6), Point3(2, 1, 1));
    EXPECT_LT(mm.P(5).z, 1.0f);
    for (int v = 0; v < mm.VNum(); ++v) {
        const Point3 p = mm.P(v);
        const bool border = p.x == 0.0f || p.x == 3.0f || p.y == 0.0f || p.y == 3.0f;
        bool onBorderEdge = false;
        for (int e = 0; e < mm.ENum(); ++e)
            onBorderEdge = onBorderEdge || (mm.E(e)->f2 < 0 && (mm.E(e)->v1 == v || mm.E(e)->v2 == v));
        EXPECT_EQ(border, onBorderEdge) << v;
        if (onBorderEdge) {
            EXPECT_EQ(p.z, 0.0f) << v;
        }
    }
    for (int corner : {0, 3, 12, 15})
        EXPECT_EQ(mm.P(corner), Point3(float(corner % 4), float(corner / 4), 0.0f));
    // The fence follows the border's halves.
    for (int e = 0; e < mm.ENum(); ++e) EXPECT_EQ((mm.E(e)->flags & MN_EDGE_NOCROSS) != 0, mm.E(e)->f2 < 0);
}

// The edges a subdivision leaves are the ones FillInMesh derives from its faces, edge for edge and corner for
// corner: on a closed cube, an open sheet with a hidden edge, and a fan of three quads on one edge (which no
// edge pairing can close) and two faces running one edge the same way.
TEST_F(PolygonMesh, SubdividedEdgesAreThoseOfTheFaces) {
    auto sheet = [] {
        MNMesh mm;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) mm.NewVert(Point3(float(x), float(y), 0.0f));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const int q[4] = {y * 3 + x, y * 3 + x + 1, (y + 1) * 3 + x + 1, (y + 1) * 3 + x};
                mm.NewFace(4, q);
            }
        mm.SetFaceEdgeVis(0, 1, false);
        mm.SetFaceEdgeVis(1, 3, false);
        mm.FillInMesh();
        mm.FenceOneSidedEdges();
        return mm;
    };
    auto fan = [] {
        MNMesh mm;
        for (const Point3& p : {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                                Point3(1, -1, 0), Point3(0, -1, 0), Point3(1, 0, 1), Point3(0, 0, 1)})
            mm.NewVert(p);
        const int a[4] = {0, 1, 2, 3}, b[4] = {1, 0, 5, 4}, c[4] = {0, 1, 6, 7}, d[3] = {3, 2, 6};
        for (const int* q : {a, b, c}) mm.NewFace(4, q);
        mm.NewFace(3, d);
        mm.FillInMesh();
        return mm;
    };
    struct Case {
        const char* name;
        MNMesh mesh;
    } cases[] = {{"cube", QuadCube()}, {"sheet", sheet()}, {"fan", fan()}};
    for (Case& c : cases) {
        for (int level = 0; level < 2; ++level) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << level + 1);
            c.mesh.TargetVertsBySelection(MNM_SL_OBJECT);
            c.mesh.CubicNURMS();
            ASSERT_TRUE(c.mesh.EdgesFilled());
            MNMesh refilled = c.mesh;
            refilled.FillInMesh();
            ASSERT_EQ(c.mesh.ENum(), refilled.ENum());
            for (int e = 0; e < c.mesh.ENum(); ++e) {
                const MNEdge &got = *c.mesh.E(e), &want = *refilled.E(e);
                EXPECT_EQ(got.v1, want.v1) << e;
                EXPECT_EQ(got.v2, want.v2) << e;
                EXPECT_EQ(got.f1, want.f1) << e;
                EXPECT_EQ(got.f2, want.f2) << e;
                // The fence is the subdivision's own; the rest of the flags follow the faces.
                EXPECT_EQ(got.flags & ~DWORD(MN_EDGE_NOCROSS), want.flags) << e;
            }
            for (int f = 0; f < c.mesh.FNum(); ++f)
                for (int k = 0; k < c.mesh.F(f)->deg; ++k)
                    EXPECT_EQ(c.mesh.FaceEdge(f, k), refilled.FaceEdge(f, k));
        }
    }
}

TEST_F(PolygonMesh, SubdivisionRefusesAnOffsetTable) {
    MNMesh mm = QuadCube();
    Tab<Point3> offsets;
    EXPECT_THROW(mm.CubicNURMS(NULL, &offsets, 0), UnsupportedHostCall);
    EXPECT_EQ(mm.FNum(), 6);
}

// ---- back to triangles ---------------------------------------------------------------------------------

// The subdivided cube as triangles is still a closed solid facing out; quads are cut along their shorter
// diagonal, the cut hidden and the border as the polygon had it, unless a corner has two edges only: the
// cut then runs through it, so that its two faces do not cut off the same triangle.
TEST_F(PolygonMesh, OutToTriGivesAClosedTriangleMesh) {
    for (int levels = 0; levels < 3; ++levels) {
        MNMesh mm = QuadCube();
        for (int l = 0; l < levels; ++l) mm.CubicNURMS();
        Mesh out;
        mm.OutToTri(out);
        EXPECT_EQ(out.getNumVerts(), mm.VNum());
        EXPECT_EQ(out.getNumFaces(), 2 * mm.FNum());
        EXPECT_EQ(SolidProblem(out), "") << levels;
        for (int f = 0; f < out.getNumFaces(); ++f) {
            EXPECT_GT(out.FaceNormal(f).Length(), 0.0f);
        }
    }
    // A skew quad closed by four triangles to a point below, so that each of its corners has three edges.
    MNMesh skew;
    for (const Point3& p :
         {Point3(0, 0, 0), Point3(4, 0, 0), Point3(5, 1, 0), Point3(0, 1, 0), Point3(2, 0, -3)})
        skew.NewVert(p);
    const int q[4] = {0, 1, 2, 3};
    skew.NewFace(4, q);
    for (int k = 0; k < 4; ++k) {
        const int side[3] = {(k + 1) % 4, k, 4};
        skew.NewFace(3, side);
    }
    skew.F(0)->smGroup = 2;
    skew.SetFaceEdgeVis(0, 1, false);
    Mesh out;
    skew.OutToTri(out);
    ASSERT_EQ(out.getNumFaces(), 6);
    EXPECT_EQ(SolidProblem(out), "");
    // Diagonal 1-3 (length sqrt 17) is shorter than 0-2 (sqrt 26).
    EXPECT_EQ(out.faces[0].v[0], 1u);
    EXPECT_EQ(out.faces[0].v[2], 3u);
    EXPECT_EQ(out.faces[0].getEdgeVis(0), EDGE_INVIS);  // the polygon's hidden side 1-2
    EXPECT_EQ(out.faces[0].getEdgeVis(1), EDGE_VIS);
    EXPECT_EQ(out.faces[0].getEdgeVis(2), EDGE_INVIS);
    EXPECT_EQ(out.faces[1].v[0], 1u);  // 1, 3, 0
    EXPECT_EQ(out.faces[1].getEdgeVis(0), EDGE_INVIS);
    EXPECT_EQ(out.faces[1].getEdgeVis(1), EDGE_VIS);
    EXPECT_EQ(out.faces[1].smGroup, 2u);

    // Two quads sharing both edges of vertex 1 (its only ones), closed into a solid by triangles: each quad
    // is cut through vertex 1.
    MNMesh pinch;
    for (const Point3& p :
         {Point3(0, 0, 0), Point3(1, 0, 1), Point3(2, 0, 0), Point3(1, 1, 0), Point3(1, -1, 0)})
        pinch.NewVert(p);
    const int upper[4] = {0, 1, 2, 3}, lower[4] = {2, 1, 0, 4}, back[3] = {0, 3, 4}, front[3] = {2, 4, 3};
    for (const int* f : {upper, lower}) pinch.NewFace(4, f);
    pinch.NewFace(3, back);
    pinch.NewFace(3, front);
    pinch.OutToTri(out);
    EXPECT_EQ(SolidProblem(out), "");
    EXPECT_EQ(out.faces[0].v[0], 1u);
    EXPECT_EQ(out.faces[2].v[0], 1u);
}

// ---- threads and call forms ----------------------------------------------------------------------------

TEST_F(PolygonMesh, ResultsDoNotDependOnThreads) {
    Mesh source = testsupport::BoxSurface(12, 0.2f);
    for (int f = 0; f < source.numFaces; ++f) source.faces[f].setEdgeVisFlags(1, 1, f % 3 != 0);
    Mesh out[2];
    for (int i = 0; i < 2; ++i) {
        standin::SetMaxThreads(i == 0 ? 1 : 8);
        MNMesh mm = FromTri(source);
        mm.MakePolyMesh();
        mm.CubicNURMS();
        mm.OutToTri(out[i]);
    }
    EXPECT_TRUE(testsupport::SameMesh(out[0], out[1]));
    EXPECT_EQ(SolidProblem(out[0]), "");
}

// Only the calls a caller makes are recorded, in the release's forms.
TEST_F(PolygonMesh, CallsAreRecordedAsMade) {
    Mesh tri = TriCube();
    MNMesh mm;
    mm.Init();
    mm.AddTri(tri);
    mm.FillInMesh();
    mm.MakePolyMesh(0, TRUE);
    mm.EliminateBadVerts(0);
    mm.SplitFacesUsingBothSidesOfEdge(0);
    mm.TargetVertsBySelection(MNM_SL_OBJECT);
    mm.CubicNURMS(NULL, NULL, 1);
    mm.OutToTri(tri);
    const std::vector<std::string> expected = {"Init()",
                                               "AddTri(mesh)",
                                               "FillInMesh()",
                                               "MakePolyMesh(0, 1)",
                                               "EliminateBadVerts(0)",
                                               "SplitFacesUsingBothSidesOfEdge(0)",
                                               "TargetVertsBySelection(0)",
                                               "CubicNURMS(NULL, NULL, 1)",
                                               "OutToTri(mesh)"};
    EXPECT_EQ(standin::MeshOpCalls(), expected);
#if FROSTMANTLE_HOST_RELEASE >= 2024
    standin::ResetMeshOpCalls();
    MNMesh made(tri);
    made.SplitFacesUsingBothSidesOfEdge(0, 2);
    EXPECT_EQ(standin::MeshOpCalls(),
              (std::vector<std::string>{"MNMesh(mesh)", "SplitFacesUsingBothSidesOfEdge(0, 2)"}));
    EXPECT_THROW(made.SplitFacesUsingBothSidesOfEdge(0, 3), MaxSDK::Util::OutOfRangeException);
#endif
}

}  // namespace

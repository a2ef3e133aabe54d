// The quick-snow slab: its rules on pinned cases, the whole slab against a literal, serial rendering of the
// build's steps 7 to 15 (on one and eight threads), the solid it makes on several sources before and after
// subdivision, and the host calls it makes in the release's forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/mesh_op_calls.h"
#include "base/relax_calls.h"
#include "base/threads.h"
#include "objects/FastSnowSlab.h"
#include "support/manifold.h"
#include "support/meshes.h"
#include "support/obj_files.h"
#include "support/paths.h"

namespace {

using testsupport::AddQuad;
using testsupport::FaceList;
using testsupport::MakeMesh;
using testsupport::SameMesh;
using testsupport::SolidProblem;

class Slab : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetMeshOpCalls();
        standin::ResetRelaxCalls();
    }
    void TearDown() override {
        standin::SetMaxThreads(0);
        standin::ResetMeshOpCalls();
        standin::ResetRelaxCalls();
    }
};

constexpr SnowSlabSmoothing kRaw = {0, 0, 0, false};

Mesh Slabbed(Mesh m, SnowSlabShape shape, SnowSlabSmoothing smoothing = kRaw) {
    BuildSnowSlab(m, shape, smoothing);
    return m;
}

// A level plane of two triangles, side 100, at height z (facing down with `down`).
Mesh Plane(float z = 0.0f, bool down = false) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, 0, 0, 100, 100, z, down);
    Mesh m = MakeMesh(v, f);
    m.faces[0].setEdgeVisFlags(1, 1, 0);
    m.faces[1].setEdgeVisFlags(0, 1, 1);
    return m;
}

// ---- the literal steps 7 to 15 --------------------------------------------------------------------------

Mesh LiteralSlab(const Mesh& source, const SnowSlabShape& s) {
    const int nv0 = source.getNumVerts();
    // 7, 8: the faces whose unit normal's z reaches the threshold, with those normals.
    std::vector<Face> faces;
    std::vector<Point3> normals;
    for (int i = 0; i < source.getNumFaces(); ++i) {
        const Face& f = source.faces[i];
        if (f.v[0] >= DWORD(nv0) || f.v[1] >= DWORD(nv0) || f.v[2] >= DWORD(nv0)) continue;
        const Point3 n = FNormalize(source.FaceNormal(i));
        if (s.angleThreshold > n.z || std::isnan(n.z)) continue;
        faces.push_back(f);
        normals.push_back(n);
    }
    // 9: the vertices that dropped faces alone used go; the ones no face ever used stay.
    std::vector<int> usedBefore(nv0, 0), usedAfter(nv0, 0);
    for (int i = 0; i < source.getNumFaces(); ++i)
        for (DWORD v : source.faces[i].v)
            if (v < DWORD(nv0)) usedBefore[v] = 1;
    for (const Face& f : faces)
        for (DWORD v : f.v) usedAfter[v] = 1;
    std::vector<DWORD> renumber(nv0);
    std::vector<Point3> verts;
    for (int v = 0; v < nv0; ++v) {
        if (usedBefore[v] && !usedAfter[v]) continue;
        renumber[v] = DWORD(verts.size());
        verts.push_back(source.verts[v]);
    }
    for (Face& f : faces)
        for (DWORD& v : f.v) v = renumber[v];
    const int n = int(verts.size()), nf = int(faces.size());
    // 10: edges in the order the faces meet them; open ones have one face.
    std::vector<std::pair<DWORD, DWORD>> edges;
    std::vector<int> firstFace, faceCount;
    std::map<std::pair<DWORD, DWORD>, int> index;
    for (int j = 0; j < nf; ++j)
        for (int k = 0; k < 3; ++k) {
            const DWORD a = faces[j].v[k], b = faces[j].v[(k + 1) % 3];
            const auto key = std::minmax(a, b);
            auto [it, added] = index.emplace(key, int(edges.size()));
            if (added) {
                edges.emplace_back(a, b);
                firstFace.push_back(j);
                faceCount.push_back(0);
            }
            ++faceCount[it->second];
        }
    // 11, 13: unweighted vertex normals, the top.
    std::vector<Point3> sum(n, Point3(0.0f, 0.0f, 0.0f));
    for (int j = 0; j < nf; ++j)
        for (DWORD v : faces[j].v) sum[v] += normals[j];
    const float k = 1.0f - s.melt;
    for (int j = 0; j < n; ++j) {
        const Point3 N = FNormalize(sum[j]);
        const float g = (1.0f - N.z) * k + N.z;
        const Point3 p = verts[j];
        verts.push_back(Point3(((N.x * s.thickness) * g) + p.x, ((N.y * s.thickness) * g) + p.y,
                               ((N.z * s.thickness) * g) + p.z));
    }
    // 14: top over each face, then the face turned over.
    std::vector<Face> out = faces;
    for (int j = 0; j < nf; ++j) {
        Face top;
        top.setVerts(faces[j].v[0] + n, faces[j].v[1] + n, faces[j].v[2] + n);
        top.smGroup = 1;
        top.setEdgeVisFlags(faces[j].getEdgeVis(0), faces[j].getEdgeVis(1), faces[j].getEdgeVis(2));
        out.push_back(top);
        Face& bottom = out[j];
        bottom.smGroup = 1;
        bottom.setVerts(faces[j].v[0], faces[j].v[2], faces[j].v[1]);
        bottom.setEdgeVisFlags(faces[j].getEdgeVis(2), faces[j].getEdgeVis(1), faces[j].getEdgeVis(0));
    }
    // 15: two walls per open edge.
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (faceCount[e] != 1) continue;
        DWORD a = edges[e].first, b = edges[e].second;
        if (out[firstFace[e]].Direction(a, b) > 0) std::swap(a, b);
        Face w0, w1;
        w0.setVerts(a, b, a + n);
        w0.setEdgeVisFlags(1, 0, 1);
        w0.smGroup = 1;
        w1.setVerts(b, b + n, a + n);
        w1.setEdgeVisFlags(1, 1, 0);
        w1.smGroup = 1;
        out.push_back(w0);
        out.push_back(w1);
    }
    Mesh m;
    m.setNumVerts(int(verts.size()));
    std::copy(verts.begin(), verts.end(), m.verts);
    m.setNumFaces(int(out.size()));
    std::copy(out.begin(), out.end(), m.faces);
    return m;
}

// ---- the rules on pinned cases --------------------------------------------------------------------------

// The plane: 8 vertices, 12 faces; the top 10 above, the plane turned over below, two walls per open edge
// running against their neighbours.
TEST_F(Slab, LevelPlane) {
    const Mesh m = Slabbed(Plane(), {10.0f, 0.2f, 0.2f});
    ASSERT_EQ(m.getNumVerts(), 8);
    ASSERT_EQ(m.getNumFaces(), 12);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m.verts[j].z, 0.0f);
        EXPECT_EQ(m.verts[4 + j], m.verts[j] + Point3(0.0f, 0.0f, 10.0f));
    }
    for (int f = 0; f < 12; ++f) {
        const Point3 n = m.FaceNormal(f, true);
        // The underside, the top, the walls.
        EXPECT_EQ(n.z, f < 2 ? -1.0f : f < 4 ? 1.0f : 0.0f) << f;
        EXPECT_EQ(m.faces[f].smGroup, 1u);
        EXPECT_EQ(m.faces[f].getMatID(), 0);
    }
    // The underside keeps each edge's visibility on its reversed edges; the walls hide their diagonals.
    EXPECT_EQ(m.faces[0].getEdgeVis(0), EDGE_INVIS);
    EXPECT_EQ(m.faces[0].getEdgeVis(2), EDGE_VIS);
    EXPECT_EQ(m.faces[2].getEdgeVis(2), EDGE_INVIS);
    EXPECT_EQ(m.faces[4].getEdgeVis(1), EDGE_INVIS);
    EXPECT_EQ(m.faces[5].getEdgeVis(2), EDGE_INVIS);
    EXPECT_EQ(SolidProblem(m), "");
}

// A face exactly at the threshold stays, one just below goes; at 0 everything not facing down stays.
TEST_F(Slab, ThresholdKeepsEquality) {
    // A plane tilted about the x axis so that its unit normal's z is exactly 0.6 (rise 4 over run 3).
    std::vector<Point3> v = {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 3, 4), Point3(0, 3, 4)};
    const Mesh tilt = MakeMesh(v, {{0, 1, 2}, {0, 2, 3}});
    ASSERT_EQ(FNormalize(tilt.FaceNormal(0)).z, 0.6f);
    struct Case {
        float threshold;
        int faces;
    } cases[] = {{0.6f, 12}, {std::nextafter(0.6f, 1.0f), 0}, {0.0f, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(Slabbed(tilt, {1.0f, c.threshold, 0.0f}).getNumFaces(), c.faces) << c.threshold;
    // A vertical wall stays at threshold 0; a plane facing down goes whatever the threshold.
    v = {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 0, 5)};
    EXPECT_EQ(Slabbed(MakeMesh(v, {{0, 1, 2}}), {1.0f, 0.0f, 0.0f}).getNumFaces(), 8);
    for (const float threshold : {0.0f, 0.2f}) {
        const Mesh down = Slabbed(Plane(0.0f, true), {10.0f, threshold, 0.2f}, {1, 2, 1, false});
        EXPECT_EQ(down.getNumVerts(), 0);
        EXPECT_EQ(down.getNumFaces(), 0);
    }
}

// melt 0 lifts by the full thickness along the normal; melt 1 by the thickness times the normal's z.
TEST_F(Slab, MeltThinsSlopes) {
    // One face leaning 60 degrees from level: its unit normal's z is 0.5.
    const float c = std::cos(3.14159265f / 3.0f), s = std::sin(3.14159265f / 3.0f);
    const std::vector<Point3> v = {Point3(0, 0, 0), Point3(0, 10, 0), Point3(-10.0f * c, 0.0f, 10.0f * s)};
    const Mesh face = MakeMesh(v, {{0, 1, 2}});
    const Point3 n = FNormalize(face.FaceNormal(0));
    ASSERT_NEAR(n.z, 0.5f, 1e-6f);
    for (const float melt : {0.0f, 1.0f}) {
        const Mesh m = Slabbed(face, {10.0f, 0.2f, melt});
        const float expected = melt == 0.0f ? 10.0f : 10.0f * n.z;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR((m.verts[3 + j] - m.verts[j]).Length(), expected, 1e-4f) << melt;
    }
}

// A closed box keeps its top only: the sides and bottom go, with the bottom's vertices, while the top's
// corners, shared with the sides, stay; the walls stand on the top's rim.
TEST_F(Slab, BoxKeepsItsTop) {
    const Mesh box = testsupport::BoxSurface(1);
    const Mesh m = Slabbed(box, {5.0f, 0.2f, 0.0f});
    ASSERT_EQ(m.getNumVerts(), 8);
    ASSERT_EQ(m.getNumFaces(), 12);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m.verts[j].z, 1.0f);
        EXPECT_EQ(m.verts[4 + j].z, 6.0f);
    }
    for (int f = 4; f < 12; ++f)
        for (DWORD v : m.faces[f].v) EXPECT_TRUE(m.verts[v].z == 1.0f || m.verts[v].z == 6.0f);
    EXPECT_EQ(SolidProblem(m), "");
}

// A vertex used only by dropped faces goes; one that a kept face also uses stays; one no face used stays.
TEST_F(Slab, VerticesFollowTheirFaces) {
    std::vector<Point3> v = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 0, -5),
                             Point3(7, 7, 7)};
    // Face 1 hangs straight down from the kept face's edge 0-1.
    const Mesh m = Slabbed(MakeMesh(v, {{0, 1, 2}, {0, 3, 1}}), {1.0f, 0.2f, 0.0f});
    ASSERT_EQ(m.getNumVerts(), 8);
    EXPECT_EQ(m.verts[3], Point3(7, 7, 7));
    EXPECT_EQ(m.verts[7], Point3(7, 7, 7));  // no normal: the top copy sits on it
    EXPECT_EQ(m.getNumFaces(), 8);
}

// ---- smoothing --------------------------------------------------------------------------------------------

// subdivide 0 builds no polygon mesh; RelaxMesh is called for the pre and post passes whatever they are.
TEST_F(Slab, NoSubdivisionBuildsNoPolygonMesh) {
    const Mesh m = Slabbed(Plane(), {10.0f, 0.2f, 0.2f}, {0, 0, 0, false});
    EXPECT_EQ(m.getNumFaces(), 12);
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const std::vector<std::string> expected = {"AdjEdgeList(mesh, 0)"};
#else
    const std::vector<std::string> expected = {"AdjEdgeList(mesh)"};
#endif
    EXPECT_EQ(standin::MeshOpCalls(), expected);
    const std::vector<standin::RelaxCall> relax = standin::RelaxCalls();
    ASSERT_EQ(relax.size(), 2u);
    for (const standin::RelaxCall& c : relax) {
        EXPECT_EQ(c.relax, 1.0f);
        EXPECT_EQ(c.iterations, 0);
        EXPECT_EQ(c.boundary, FALSE);
        EXPECT_EQ(c.saddle, FALSE);
    }
}

// The polygon-mesh steps in order, in the call forms of the host release, once per subdivision level.
TEST_F(Slab, SubdivisionCallsInTheReleaseForms) {
    const Mesh m = Slabbed(Plane(), {10.0f, 0.2f, 0.2f}, {2, 2, 3, false});
    std::vector<std::string> expected = {
#if FROSTMANTLE_HOST_RELEASE >= 2022
        "AdjEdgeList(mesh, 0)",
#else
        "AdjEdgeList(mesh)",
#endif
#if FROSTMANTLE_HOST_RELEASE >= 2024
        "MNMesh(mesh)",
#else
        "Init()",
        "Clear()",
        "AddTri(mesh)",
        "FillInMesh()",
#endif
        "MakePolyMesh(0, 1)",
#if FROSTMANTLE_HOST_RELEASE >= 2020
        "EliminateBadVerts(0, true)",
#else
        "EliminateBadVerts(0)",
#endif
#if FROSTMANTLE_HOST_RELEASE >= 2024
        "SplitFacesUsingBothSidesOfEdge(0, 2)",
#else
        "SplitFacesUsingBothSidesOfEdge(0)",
#endif
        "SetMapSeamFlags()",
        "FenceOneSidedEdges()",
        "TargetVertsBySelection(0)",
        "CubicNURMS(NULL, NULL, 1)",
        "CubicNURMS(NULL, NULL, 1)",
        "OutToTri(mesh)"
    };
    EXPECT_EQ(standin::MeshOpCalls(), expected);
    // The plane's slab is a box of six quads: two levels give 96 quads, 192 triangles.
    EXPECT_EQ(m.getNumFaces(), 192);
    const std::vector<standin::RelaxCall> relax = standin::RelaxCalls();
    ASSERT_EQ(relax.size(), 2u);
    EXPECT_EQ(relax[0].iterations, 2);
    EXPECT_EQ(relax[0].numFaces, 12);
    EXPECT_EQ(relax[1].iterations, 3);
    EXPECT_EQ(relax[1].numFaces, 192);
}

TEST_F(Slab, ClearSmoothingGroups) {
    for (const bool clear : {false, true}) {
        const Mesh m = Slabbed(Plane(), {10.0f, 0.2f, 0.2f}, {1, 1, 1, clear});
        ASSERT_GT(m.getNumFaces(), 12);
        for (int f = 0; f < m.getNumFaces(); ++f) EXPECT_EQ(m.faces[f].smGroup, clear ? 0u : 1u) << f;
    }
}

// ---- against the literal steps, and the solid it makes ---------------------------------------------------

// A grid of 8 x 8 cells over a swell with a hole of 2 x 2 cells and a missing corner cell.
Mesh HoledSwell() {
    Mesh m = testsupport::Swell(8);
    BitArray drop(m.numFaces);
    for (int cell : {2 * 8 + 2, 2 * 8 + 3, 3 * 8 + 2, 3 * 8 + 3, 7 * 8 + 7})
        for (int half = 0; half < 2; ++half) drop.Set(2 * cell + half);
    m.DeleteFaceSet(drop);
    return m;
}

Mesh PorchRoof() {
    const testsupport::ObjFile obj =
        testsupport::ReadObj(std::string(testsupport::SourceDir()) + "/examples/meshes/roof_porch.obj");
    Mesh m = MakeMesh(obj.verts, obj.faces);
    for (int f = 0; f < m.numFaces; ++f) m.faces[f].setEdgeVisFlags(1, 1, 1);
    return m;
}

struct Source {
    const char* name;
    Mesh (*make)();
};

const Source kSources[] = {
    {"plane", [] { return Plane(); }},
    {"box top", [] { return testsupport::BoxSurface(3, 0.05f); }},
    {"porch roof", PorchRoof},
    {"holed swell", HoledSwell},
};

TEST_F(Slab, MatchesTheLiteralSteps) {
    const SnowSlabShape shape = {7.5f, 0.3f, 0.4f};
    for (const Source& s : kSources) {
        const Mesh source = s.make();
        const Mesh expected = LiteralSlab(source, shape);
        for (const int threads : {1, 8}) {
            standin::SetMaxThreads(threads);
            EXPECT_TRUE(SameMesh(Slabbed(source, shape), expected))
                << s.name << ", " << threads << " threads";
        }
    }
}

// The slab is a closed 2-manifold facing out on every source, raw and after one and two levels of
// subdivision with relaxation, and the same on one and eight threads.
TEST_F(Slab, ClosedAndFacingOut) {
    const SnowSlabShape shape = {4.0f, 0.2f, 0.2f};
    for (const Source& s : kSources) {
        for (const SnowSlabSmoothing smoothing :
             {kRaw, SnowSlabSmoothing{1, 1, 1, false}, SnowSlabSmoothing{1, 2, 1, true}}) {
            SCOPED_TRACE(testing::Message() << s.name << ", subdivide " << smoothing.subdivide);
            Mesh results[2];
            for (int i = 0; i < 2; ++i) {
                standin::SetMaxThreads(i == 0 ? 1 : 8);
                results[i] = Slabbed(s.make(), shape, smoothing);
            }
            ASSERT_GT(results[0].getNumFaces(), 0);
            EXPECT_EQ(SolidProblem(results[0]), "");
            EXPECT_TRUE(SameMesh(results[0], results[1]));
        }
    }
}

// Faces naming a vertex outside the mesh, or with coordinates that are not finite, get no snow.
TEST_F(Slab, BadFacesGetNoSnow) {
    Mesh m = Plane();
    const int base = m.numVerts;
    m.setNumVerts(base + 3, TRUE);
    m.verts[base] = Point3(0.0f, 0.0f, std::numeric_limits<float>::infinity());
    m.verts[base + 1] = Point3(1, 0, 0);
    m.verts[base + 2] = Point3(0, 1, 0);
    m.setNumFaces(4, TRUE);
    m.faces[2].setVerts(DWORD(base), DWORD(base + 1), DWORD(base + 2));
    m.faces[3].setVerts(0, 1, 99);
    const Mesh slab = Slabbed(m, {10.0f, 0.2f, 0.2f});
    EXPECT_EQ(slab.getNumFaces(), 12);
    EXPECT_EQ(slab.getNumVerts(), 8);
}

}  // namespace

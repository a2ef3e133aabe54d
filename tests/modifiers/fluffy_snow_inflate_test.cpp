// The fluffy-snow inflate and weighted relax on their own: the links each vertex gathers over, the normals
// and weights, the inflation in both modes, the relax step, and a result equal to a plain serial sweep
// over the faces for any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/threads.h"
#include "modifiers/FluffySnowInflate.h"
#include "support/meshes.h"

namespace {

using testsupport::Verts;

// Every edge of every face visible, as a mesh read from a file has them.
void ShowAllEdges(Mesh& m) {
    for (int f = 0; f < m.getNumFaces(); ++f) m.faces[f].setEdgeVisFlags(1, 1, 1);
}

// Positions after the whole deformation.
std::vector<Point3> Deformed(const Mesh& in, float inflate, int relax, bool directional) {
    Mesh m = in;
    FluffyInflateAndRelax(m, inflate, relax, directional);
    return Verts(m);
}

// The deformation written as one serial sweep: face normals scattered into per-vertex sums in face order,
// then per relax step neighbour sums scattered edge by edge in face order, every vertex moved from the
// sums of the positions before the step.
std::vector<Point3> SerialDeformed(const Mesh& in, float inflate, int relax, bool directional) {
    std::vector<Point3> p = Verts(in);
    const std::size_t n = p.size();
    auto valid = [n](DWORD v) { return v < n; };
    std::vector<Point3> normals(n);
    for (int f = 0; f < in.getNumFaces(); ++f) {
        const DWORD* c = in.faces[f].v;
        if (!valid(c[0]) || !valid(c[1]) || !valid(c[2])) continue;
        const Point3 fn = Normalize(CrossProd(p[c[0]] - p[c[1]], p[c[2]] - p[c[1]]));
        for (int k = 0; k < 3; ++k) normals[c[k]] += fn;
    }
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point3 nv = -Normalize(normals[i]);
        w[i] = nv.z > 0.0f ? nv.z : 0.0f;
        if (w[i] == 0.0f) continue;
        if (directional)
            p[i].z += nv.z * w[i] * inflate;
        else
            p[i] += nv * w[i] * inflate;
    }
    for (int step = 0; step < relax; ++step) {
        std::vector<Point3> sums(n);
        std::vector<int> counts(n);
        for (int f = 0; f < in.getNumFaces(); ++f) {
            const Face& face = in.faces[f];
            for (int e = 0; e < 3; ++e) {
                if (face.getEdgeVis(e) != EDGE_VIS) continue;
                const DWORD a = face.v[e], b = face.v[(e + 1) % 3];
                if (!valid(a) || !valid(b)) continue;
                sums[a] += p[b];
                sums[b] += p[a];
                ++counts[a];
                ++counts[b];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (counts[i] == 0 || w[i] == 0.0f) continue;
            const Point3 mean = sums[i] * (1.0f / static_cast<float>(counts[i]));
            p[i] = p[i] + (mean - p[i]) * w[i];
        }
    }
    return p;
}

bool SameBytes(const std::vector<Point3>& a, const std::vector<Point3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3)) == 0;
}

// A swell of mixed edge visibility with the awkward cases mixed in: faces turned upside down, a face with
// a repeated corner, one with a corner outside the vertices, and a vertex no face uses.
Mesh MixedSwell(int cells) {
    Mesh m = testsupport::Swell(cells);
    const int nf = m.getNumFaces();
    for (int f = 0; f < nf; ++f) {
        Face& face = m.faces[f];
        face.setEdgeVisFlags(f % 3 != 0, f % 5 != 1, f % 2 == 0);
        if (f % 17 == 3) std::swap(face.v[1], face.v[2]);
    }
    const int nv = m.getNumVerts();
    m.setNumVerts(nv + 1, TRUE);
    m.setVert(nv, Point3(-3.0f, -3.0f, 1.0f));
    m.setNumFaces(nf + 2, TRUE);
    m.faces[nf].setVerts(5, 5, 6);
    m.faces[nf].setEdgeVisFlags(1, 1, 1);
    m.faces[nf + 1].setVerts(7, DWORD(nv + 50), 8);
    m.faces[nf + 1].setEdgeVisFlags(1, 1, 1);
    return m;
}

class FluffySnowInflate : public ::testing::Test {
  protected:
    void TearDown() override { standin::SetMaxThreads(0); }
};

// ---- links -------------------------------------------------------------------------------------------

// Each row in the order a sweep over the faces meets it: faces ascending, edges v0-v1, v1-v2, v2-v0; a
// hidden diagonal links nothing, a shared visible edge links twice, a bad corner belongs to no vertex.
TEST_F(FluffySnowInflate, LinksFollowTheFaceSweep) {
    // A unit square split along 0-2 (hidden), then a third face reusing edge 2-3 and a bad corner.
    std::vector<Point3> v = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                             Point3(0, 2, 0)};
    Mesh m = testsupport::MakeMesh(v, {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}, {4, 9, 3}});
    m.faces[0].setEdgeVisFlags(1, 1, 0);
    m.faces[1].setEdgeVisFlags(0, 1, 1);
    m.faces[2].setEdgeVisFlags(1, 0, 0);
    m.faces[3].setEdgeVisFlags(1, 1, 1);
    const FluffyLinks links(m);
    ASSERT_EQ(links.NumVerts(), 5u);
    using Row = std::vector<std::uint32_t>;
    auto faces = [&](std::size_t i) { return Row(links.Faces(i).begin(), links.Faces(i).end()); };
    auto near = [&](std::size_t i) { return Row(links.Neighbours(i).begin(), links.Neighbours(i).end()); };
    EXPECT_EQ(faces(0), (Row{0, 1}));
    EXPECT_EQ(faces(3), (Row{1, 2, 3}));
    EXPECT_EQ(faces(4), (Row{2, 3}));
    EXPECT_EQ(near(0), (Row{1, 3}));
    EXPECT_EQ(near(1), (Row{0, 2}));
    EXPECT_EQ(near(2), (Row{1, 3, 3}));
    EXPECT_EQ(near(3), (Row{2, 0, 2, 4}));  // 3-4 only through face 3's edge v2-v0
    EXPECT_EQ(near(4), (Row{3}));

    // A face naming a vertex twice is listed once in its row; its degenerate edge links the vertex to
    // itself from both ends.
    Mesh d = testsupport::MakeMesh(v, {{1, 1, 2}});
    d.faces[0].setEdgeVisFlags(1, 0, 0);
    const FluffyLinks dl(d);
    EXPECT_EQ(Row(dl.Faces(1).begin(), dl.Faces(1).end()), (Row{0}));
    EXPECT_EQ(Row(dl.Neighbours(1).begin(), dl.Neighbours(1).end()), (Row{1, 1}));
}

// ---- inflate -----------------------------------------------------------------------------------------

// A flat grid facing up rises by exactly the inflate distance, in either mode; x and y stay.
TEST_F(FluffySnowInflate, FlatGridRisesByTheInflateDistance) {
    const Mesh in = testsupport::Grid(6, 1.5f);
    for (bool directional : {false, true}) {
        SCOPED_TRACE(directional ? "directional" : "along the normal");
        const std::vector<Point3> out = Deformed(in, 2.0f, 0, directional);
        for (int i = 0; i < in.getNumVerts(); ++i) {
            const Point3 p = in.getVert(i);
            EXPECT_EQ(out[static_cast<std::size_t>(i)], Point3(p.x, p.y, 3.5f)) << i;
        }
    }
}

// A face turned upside down gets weight 0: it moves neither in the inflation nor in the relax, while an
// upright face beside it does; a vertex of no face stays too.
TEST_F(FluffySnowInflate, DownFacingAndLoneVerticesNeverMove) {
    std::vector<Point3> v;
    testsupport::FaceList f;
    testsupport::AddQuad(v, f, 0, 0, 1, 1, 0, /*down=*/true);
    v.push_back(Point3(5, 5, 5));
    Mesh m = testsupport::MakeMesh(v, f);
    ShowAllEdges(m);
    for (bool directional : {false, true}) {
        EXPECT_EQ(Deformed(m, 3.0f, 4, directional), v);
        Mesh w = m;
        const FluffyLinks links(w);
        std::vector<float> weights(links.NumVerts(), -1.0f);
        FluffyInflate(w, links, 3.0f, directional, weights);
        EXPECT_EQ(weights, std::vector<float>(5, 0.0f));
    }
}

// A face tilted so that its outward normal has n.z = 0.6: along the normal a corner moves by
// n x 0.6 x inflate; with the directional switch it rises by 0.36 x inflate and keeps x and y.
TEST_F(FluffySnowInflate, TiltedNormalInBothModes) {
    // Spanned by (0, 2, 0) and 2 x (-0.6, 0, 0.8), counter-clockwise seen from n = (0.8, 0, 0.6).
    const std::vector<Point3> v = {Point3(1, 1, 1), Point3(1, 3, 1), Point3(-0.2f, 1.0f, 2.6f)};
    const Mesh m = testsupport::MakeMesh(v, {{0, 1, 2}});
    const float inflate = 2.5f;
    const std::vector<Point3> along = Deformed(m, inflate, 0, false);
    const std::vector<Point3> up = Deformed(m, inflate, 0, true);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Point3 moved = along[i] - v[i];
        EXPECT_NEAR(moved.x, 0.8f * 0.6f * inflate, 1e-5f);
        EXPECT_NEAR(moved.y, 0.0f, 1e-6f);
        EXPECT_NEAR(moved.z, 0.6f * 0.6f * inflate, 1e-5f);
        EXPECT_EQ(up[i].x, v[i].x);
        EXPECT_EQ(up[i].y, v[i].y);
        EXPECT_NEAR(up[i].z - v[i].z, 0.36f * inflate, 1e-5f);
    }
}

// ---- relax -------------------------------------------------------------------------------------------

// Each vertex moves toward the mean of its neighbours as they were before the step, by its own weight.
TEST_F(FluffySnowInflate, RelaxStepMovesEachVertexByItsWeight) {
    const std::vector<Point3> v = {Point3(0, 0, 0), Point3(4, 0, 2), Point3(4, 4, 0), Point3(0, 4, 6)};
    Mesh m = testsupport::MakeMesh(v, {{0, 1, 2}, {0, 2, 3}});
    m.faces[0].setEdgeVisFlags(1, 1, 0);
    m.faces[1].setEdgeVisFlags(0, 1, 1);
    const FluffyLinks links(m);
    const std::vector<float> weights = {1.0f, 0.0f, 0.5f, 0.25f};
    std::vector<Point3> out(4);
    FluffyRelaxStep(links, weights, v.data(), out.data());
    EXPECT_EQ(out[0], Point3(2, 2, 4));                          // onto the mean of 1 and 3
    EXPECT_EQ(out[1], v[1]);                                     // weight 0
    EXPECT_EQ(out[2], Point3(3, 3, 2));                          // half way to (2, 2, 4)
    EXPECT_EQ(out[3], v[3] + (Point3(2, 2, 0) - v[3]) * 0.25f);  // a quarter way to (2, 2, 0)
    EXPECT_THROW(FluffyRelaxStep(links, std::vector<float>(3), v.data(), out.data()), std::invalid_argument);
}

// With every edge hidden the weighted relax links nothing: any number of steps leaves the inflation.
TEST_F(FluffySnowInflate, HiddenEdgesRelaxNothing) {
    const Mesh hidden = testsupport::Swell(12);  // faces start with no visible edge
    const std::vector<Point3> inflated = Deformed(hidden, 0.7f, 0, false);
    EXPECT_NE(inflated, Verts(hidden));
    EXPECT_EQ(Deformed(hidden, 0.7f, 6, false), inflated);
    Mesh shown = hidden;
    ShowAllEdges(shown);
    EXPECT_NE(Deformed(shown, 0.7f, 6, false), inflated);
}

// ---- the whole pass ----------------------------------------------------------------------------------

// The gathering passes give exactly the serial sweep's result, byte for byte on 1 and 8 threads, in both
// modes and with the awkward faces mixed in.
TEST_F(FluffySnowInflate, EqualsTheSerialSweepOnAnyNumberOfThreads) {
    const Mesh in = MixedSwell(120);
    for (bool directional : {false, true}) {
        SCOPED_TRACE(directional ? "directional" : "along the normal");
        const std::vector<Point3> serial = SerialDeformed(in, 1.3f, 5, directional);
        EXPECT_NE(serial, SerialDeformed(in, 1.3f, 0, directional));
        standin::SetMaxThreads(1);
        const std::vector<Point3> one = Deformed(in, 1.3f, 5, directional);
        standin::SetMaxThreads(8);
        const std::vector<Point3> eight = Deformed(in, 1.3f, 5, directional);
        EXPECT_TRUE(SameBytes(one, eight));
        EXPECT_TRUE(SameBytes(eight, Deformed(in, 1.3f, 5, directional)));
        EXPECT_EQ(one, serial);
    }
}

// Zero steps leave only the inflation; an empty mesh is left as it is.
TEST_F(FluffySnowInflate, NoStepsAndNoVertices) {
    const Mesh in = MixedSwell(20);
    EXPECT_EQ(Deformed(in, 0.9f, 0, false), SerialDeformed(in, 0.9f, 0, false));
    EXPECT_EQ(Deformed(in, 0.9f, -3, false), Deformed(in, 0.9f, 0, false));
    Mesh empty;
    FluffyInflateAndRelax(empty, 1.0f, 10, false);
    EXPECT_EQ(empty.getNumVerts(), 0);
    EXPECT_EQ(empty.getNumFaces(), 0);
}

}  // namespace

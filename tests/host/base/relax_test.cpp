// The host's mesh relaxation and its call record.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "base/relax_calls.h"
#include "base/threads.h"
#include "sdk/meshrelax.h"
#include "support/meshes.h"

namespace {

using testsupport::BoxSurface;
using testsupport::Grid;
using testsupport::MakeMesh;

class Relax : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetRelaxCalls(); }
    void TearDown() override {
        standin::SetMaxThreads(0);
        standin::ResetRelaxCalls();
    }
};

std::vector<Point3> Positions(const Mesh& m) {
    return {m.verts, m.verts + m.numVerts};
}

bool SameBits(const Mesh& a, const Mesh& b) {
    return a.numVerts == b.numVerts &&
           std::memcmp(a.verts, b.verts, sizeof(Point3) * static_cast<std::size_t>(a.numVerts)) == 0;
}

bool OnGridBorder(int i, int n) {
    const int x = i % n, y = i / n;
    return x == 0 || y == 0 || x == n - 1 || y == n - 1;
}

// ---- the relaxation step ---------------------------------------------------------------------------

TEST_F(Relax, FlatGridStaysExactlyFlat) {
    // 0.3 is not a binary fraction: a float mean of several copies would drift off the plane.
    for (BOOL boundary : {FALSE, TRUE}) {
        Mesh m = Grid(9, 0.3f);
        RelaxMesh(m, 0.5f, 6, boundary, FALSE);
        for (int i = 0; i < m.numVerts; ++i) EXPECT_EQ(m.verts[i].z, 0.3f) << "vertex " << i;
    }
}

TEST_F(Relax, RegularGridWithFixedBorderDoesNotMove) {
    // Every inner vertex of this grid sits at the mean of its six neighbours.
    Mesh m = Grid(8);
    const std::vector<Point3> before = Positions(m);
    RelaxMesh(m, 1.0f, 4, TRUE, FALSE);
    EXPECT_EQ(Positions(m), before);
}

TEST_F(Relax, BumpedVertexMovesTowardsItsNeighboursByTheAmount) {
    const int n = 5, centre = 2 * n + 2;
    Mesh m = Grid(n);
    m.verts[centre].z = 1.0f;
    RelaxMesh(m, 0.25f, 1, TRUE, FALSE);
    // The centre's six neighbours lie at height 0; each of them has six neighbours, the centre among them.
    const std::vector<int> ring = {centre - 1, centre + 1,     centre - n,
                                   centre + n, centre - n - 1, centre + n + 1};
    EXPECT_FLOAT_EQ(m.verts[centre].z, 0.75f);
    EXPECT_EQ(m.verts[centre].x, 2.0f);
    for (int i = 0; i < m.numVerts; ++i) {
        if (i == centre) continue;
        const bool inRing = std::find(ring.begin(), ring.end(), i) != ring.end();
        EXPECT_FLOAT_EQ(m.verts[i].z, inRing ? 0.25f / 6.0f : 0.0f) << "vertex " << i;
    }
}

TEST_F(Relax, EachEdgeCountsOnceHoweverManyFacesShareIt) {
    // Vertex 0's neighbours are 1, 2 and 3; the diagonal 0-2 belongs to both faces.
    Mesh m = MakeMesh({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{0, 1, 2}, {0, 2, 3}});
    RelaxMesh(m, 1.0f, 1, FALSE, FALSE);
    EXPECT_FLOAT_EQ(m.verts[0].x, 8.0f / 3.0f);
    EXPECT_FLOAT_EQ(m.verts[0].y, 8.0f / 3.0f);
}

TEST_F(Relax, EveryVertexReadsThePreviousIteration) {
    // Each corner of a lone triangle goes to the midpoint of the other two, all at once.
    struct Case {
        int iterations;
        std::vector<Point3> expected;
    };
    const Case cases[] = {
        {1, {{2, 4, 0}, {0, 4, 0}, {2, 0, 0}}},
        {2, {{1, 2, 0}, {2, 2, 0}, {1, 4, 0}}},
        {3, {{1.5f, 3.0f, 0.0f}, {1.0f, 3.0f, 0.0f}, {1.5f, 2.0f, 0.0f}}},
    };
    for (const Case& c : cases) {
        Mesh m = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 8, 0}}, {{0, 1, 2}});
        RelaxMesh(m, 1.0f, c.iterations, FALSE, FALSE);
        EXPECT_EQ(Positions(m), c.expected) << c.iterations << " iterations";
    }
}

TEST_F(Relax, NoIterationsChangeNothing) {
    for (int iterations : {0, -1, INT_MIN}) {
        Mesh m = BoxSurface(3, 0.2f);
        const std::vector<Point3> before = Positions(m);
        RelaxMesh(m, 1.0f, iterations, FALSE, FALSE);
        EXPECT_EQ(Positions(m), before) << iterations;
    }
}

TEST_F(Relax, EmptyVertexOnlyAndIsolatedVerticesStay) {
    Mesh empty;
    RelaxMesh(empty, 1.0f, 3, FALSE, FALSE);
    EXPECT_EQ(empty.numVerts, 0);
    EXPECT_EQ(empty.verts, nullptr);

    Mesh facesOnly;
    facesOnly.setNumFaces(2);  // faces without vertices: their indices lie outside
    RelaxMesh(facesOnly, 1.0f, 3, FALSE, FALSE);

    Mesh pointsOnly = MakeMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {});
    RelaxMesh(pointsOnly, 1.0f, 3, FALSE, FALSE);
    EXPECT_EQ(Positions(pointsOnly), (std::vector<Point3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));

    Mesh withLoose = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 8, 0}, {5, 5, 5}}, {{0, 1, 2}});
    RelaxMesh(withLoose, 1.0f, 1, FALSE, FALSE);
    EXPECT_EQ(withLoose.verts[3], Point3(5, 5, 5));
    EXPECT_EQ(withLoose.verts[0], Point3(2, 4, 0));
}

TEST_F(Relax, BadAndDegenerateFacesJoinOnlyValidDistinctVertices) {
    // The extra faces add only the edge 0-1 (already there) and nothing else.
    Mesh plain = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 8, 0}, {5, 5, 5}}, {{0, 1, 2}});
    Mesh bad = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 8, 0}, {5, 5, 5}},
                        {{0, 1, 2}, {0, 1, 99}, {3, 3, 3}, {0xFFFFFFFFu, 3, 0xFFFFFFFFu}, {2, 2, 0}});
    RelaxMesh(plain, 0.5f, 2, FALSE, FALSE);
    RelaxMesh(bad, 0.5f, 2, FALSE, FALSE);
    EXPECT_EQ(Positions(bad), Positions(plain));
    EXPECT_EQ(bad.faces[1].v[2], 99u);
}

// ---- fixed vertices --------------------------------------------------------------------------------

TEST_F(Relax, BoundaryOptionFixesTheOpenBorderOnly) {
    const int n = 7;
    Mesh free = Grid(n);
    for (int i = 0; i < free.numVerts; ++i) free.verts[i].z = float((i % n + i / n) % 2);  // off every mean
    Mesh fixed(free);
    const std::vector<Point3> before = Positions(free);
    RelaxMesh(free, 0.5f, 1, FALSE, FALSE);
    RelaxMesh(fixed, 0.5f, 1, TRUE, FALSE);
    int movedInside = 0, movedBorderFree = 0;
    for (int i = 0; i < n * n; ++i) {
        if (OnGridBorder(i, n)) {
            EXPECT_EQ(fixed.verts[i], before[i]) << "border vertex " << i;
            movedBorderFree += free.verts[i] != before[i];
        } else {
            movedInside += fixed.verts[i] != before[i];
        }
    }
    EXPECT_EQ(movedBorderFree, 4 * (n - 1));
    EXPECT_EQ(movedInside, (n - 2) * (n - 2));

    // A closed surface has no open edge: the option changes nothing there.
    Mesh closedFree = BoxSurface(6, 0.3f), closedFixed = BoxSurface(6, 0.3f);
    RelaxMesh(closedFree, 0.5f, 3, FALSE, FALSE);
    RelaxMesh(closedFixed, 0.5f, 3, TRUE, FALSE);
    EXPECT_TRUE(SameBits(closedFree, closedFixed));
}

TEST_F(Relax, SaddleOptionFixesVerticesWithNeighboursOnBothSides) {
    // A fan of four triangles around vertex 0, slightly off the mean of its ring so that it would move.
    const testsupport::FaceList fan = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
    const Point3 centre(0.2f, 0.1f, 0.0f);
    struct Case {
        const char* name;
        std::vector<float> ringHeights;
        BOOL saddle;
        bool centreFixed;
    };
    const Case cases[] = {
        {"saddle kept", {1, -1, 1, -1}, TRUE, true},
        {"saddle relaxed", {1, -1, 1, -1}, FALSE, false},
        {"peak", {-1, -1, -1, -1}, TRUE, false},
        {"flat", {0, 0, 0, 0}, TRUE, false},
        {"one side and the plane", {0, -1, 0, -1}, TRUE, false},
    };
    for (const Case& c : cases) {
        const std::vector<float>& h = c.ringHeights;
        Mesh m = MakeMesh(
            {centre, {1.0f, 0.0f, h[0]}, {0.0f, 1.0f, h[1]}, {-1.0f, 0.0f, h[2]}, {0.0f, -1.0f, h[3]}}, fan);
        RelaxMesh(m, 0.5f, 10, FALSE, c.saddle);
        EXPECT_EQ(m.verts[0] == centre, c.centreFixed) << c.name;
    }
}

// ---- threads ---------------------------------------------------------------------------------------

TEST_F(Relax, ResultDoesNotDependOnTheThreadCount) {
    const Mesh original = BoxSurface(120, 0.35f, 7);  // 86402 vertices
    struct Option {
        BOOL boundary, saddle;
    };
    for (Option o : {Option{FALSE, FALSE}, Option{TRUE, TRUE}}) {
        Mesh one(original), many(original);
        standin::SetMaxThreads(1);
        RelaxMesh(one, 0.7f, 3, o.boundary, o.saddle);
        standin::SetMaxThreads(8);
        RelaxMesh(many, 0.7f, 3, o.boundary, o.saddle);
        EXPECT_TRUE(SameBits(one, many)) << "boundary " << o.boundary << " saddle " << o.saddle;
        EXPECT_FALSE(SameBits(one, original));
    }
}

// One relaxation step written out plainly: each vertex's distinct neighbours in order of first
// appearance, going through the faces in order and taking each corner's next vertex before its previous;
// with `boundary`, a vertex with a neighbour met once stays.
std::vector<Point3> PlainStep(const Mesh& m, float relax, bool boundary) {
    const DWORD n = static_cast<DWORD>(m.numVerts);
    std::vector<std::vector<DWORD>> near(n);
    std::vector<std::map<DWORD, int>> met(n);
    for (int f = 0; f < m.numFaces; ++f) {
        const DWORD* c = m.faces[f].v;
        for (int k = 0; k < 3; ++k) {
            if (c[k] >= n) continue;
            for (DWORD u : {c[(k + 1) % 3], c[(k + 2) % 3]})
                if (u < n && u != c[k] && ++met[c[k]][u] == 1) near[c[k]].push_back(u);
        }
    }
    std::vector<Point3> out(m.verts, m.verts + n);
    for (DWORD v = 0; v < n; ++v) {
        const bool open =
            std::any_of(met[v].begin(), met[v].end(), [](const auto& e) { return e.second == 1; });
        if (near[v].empty() || (boundary && open)) continue;
        double x = 0, y = 0, z = 0;
        for (DWORD u : near[v]) x += m.verts[u].x, y += m.verts[u].y, z += m.verts[u].z;
        const double r = relax, count = static_cast<double>(near[v].size());
        const Point3 p = m.verts[v];
        out[v] =
            Point3(p.x + r * (x / count - p.x), p.y + r * (y / count - p.y), p.z + r * (z / count - p.z));
    }
    return out;
}

TEST_F(Relax, MatchesThePlainStepOnAnyThreadCountAndFaceOrder) {
    // Large enough to be split over threads; the holes leave open borders, and the appended faces have
    // corners outside the vertices or repeated. Shuffled, every block of faces reaches every vertex range.
    const Mesh box = BoxSurface(100, 0.35f, 5);  // 60002 vertices
    testsupport::FaceList inOrder;
    for (int f = 0; f < box.numFaces; ++f)
        if (f % 97 != 3) inOrder.push_back({box.faces[f].v[0], box.faces[f].v[1], box.faces[f].v[2]});
    const DWORD n = static_cast<DWORD>(box.numVerts);
    inOrder.push_back({5, n, 6});
    inOrder.push_back({7, 7, 40000});
    inOrder.push_back({100, 59000, 100});
    // Triangles that touch the surface at one corner only, in every vertex range: those vertices have more
    // neighbours than any fan of their faces would give.
    for (DWORD hub : {200u, 25000u, 45000u})
        for (DWORD j = 1; j <= 3; ++j)
            inOrder.push_back({hub, (hub + 10007 * j) % n, (hub + 10007 * j + 500) % n});
    testsupport::FaceList shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    const std::vector<Point3> verts(box.verts, box.verts + box.numVerts);

    for (const auto* faces : {&inOrder, &shuffled}) {
        const Mesh original = MakeMesh(verts, *faces);
        for (BOOL boundary : {FALSE, TRUE}) {
            const std::vector<Point3> expected = PlainStep(original, 0.6f, boundary);
            for (int threads : {1, 8}) {
                standin::SetMaxThreads(threads);
                Mesh m(original);
                RelaxMesh(m, 0.6f, 1, boundary, FALSE);
                EXPECT_EQ(std::memcmp(m.verts, expected.data(), sizeof(Point3) * expected.size()), 0)
                    << (faces == &shuffled ? "shuffled" : "in order") << ", boundary " << boundary << ", "
                    << threads << " threads";
            }
        }
    }
}

// ---- the record ------------------------------------------------------------------------------------

TEST_F(Relax, EveryCallIsRecordedAndRelaxationCanBeSwitchedOff) {
    Mesh m = BoxSurface(2, 0.2f);
    RelaxMesh(m, 1.0f, 2, FALSE, FALSE);
    Mesh empty;
    RelaxMesh(empty, 0.5f, -3, TRUE, TRUE);

    standin::SetRelaxEnabled(false);
    Mesh kept = BoxSurface(2, 0.2f);
    const std::vector<Point3> before = Positions(kept);
    RelaxMesh(kept, 1.0f, 4, FALSE, TRUE);
    EXPECT_EQ(Positions(kept), before);

    const std::vector<standin::RelaxCall> expected = {
        {1.0f, 2, FALSE, FALSE, 26, 48},
        {0.5f, -3, TRUE, TRUE, 0, 0},
        {1.0f, 4, FALSE, TRUE, 26, 48},
    };
    EXPECT_EQ(standin::RelaxCalls(), expected);
    EXPECT_EQ(standin::RelaxCallCount(), 3u);

    standin::ResetRelaxCalls();
    EXPECT_TRUE(standin::RelaxCalls().empty());
    EXPECT_EQ(standin::RelaxCallCount(), 0u);
    EXPECT_TRUE(standin::RelaxEnabled());
}

}  // namespace

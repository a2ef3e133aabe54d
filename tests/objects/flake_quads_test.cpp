// The flake quad builder: its layout (corners, texture corners, edge visibility, smoothing group, material
// ids) on small pinned cases, then the whole mesh against a plain serial version of its rules on many
// flakes, byte for byte, with one and with eight threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "base/threads.h"
#include "objects/FlakeQuads.h"
#include "sdk/noise.h"

namespace {

// ---- the literal rules ---------------------------------------------------------------------------------

void LiteralQuads(Mesh& mesh, const std::vector<Point3>& positions, const std::vector<int>& ids,
                  const FlakeQuadSettings& s) {
    const int n = static_cast<int>(positions.size());
    mesh.setNumVerts(4 * n);
    mesh.setNumFaces(2 * n);
    mesh.setMapSupport(1);
    mesh.Map(1).setNumVerts(4 * n);
    mesh.Map(1).setNumFaces(2 * n);
    for (int j = 0; j < n; ++j) {
        const Point3 p = positions[static_cast<size_t>(j)];
        const int i = ids[static_cast<size_t>(j)];
        const float f = static_cast<float>(i);
        const float q1 = noise1(f * 11.7382f), q2 = noise1(f * 7.4675f), q3 = noise1(f * 3.2465f);
        Matrix3 o;
        if (s.lookAt) {
            o.SetFromToUp(p, s.target, Point3(q1, q2, q3));
        } else {
            o.RotateZ(static_cast<float>(static_cast<double>(q1 * 4.0f) * PI));
            o.RotateY(static_cast<float>(static_cast<double>(q2 * 4.0f) * PI));
            o.RotateX(static_cast<float>(static_cast<double>(q3 * 4.0f) * PI));
        }
        const float h =
            (noise1(static_cast<float>(Perm(static_cast<int>(f))) * 382.5837f) * s.variation + 0.5f) * 0.1f *
            s.size;
        const Point3 a = o.GetRow(0) * h, b = o.GetRow(1) * h;
        mesh.verts[4 * j] = p - a - b;
        mesh.verts[4 * j + 1] = p - a + b;
        mesh.verts[4 * j + 2] = p + a + b;
        mesh.verts[4 * j + 3] = p + a - b;
        MeshMap& uv = mesh.Map(1);
        uv.tv[4 * j] = UVVert(0, 0, 0);
        uv.tv[4 * j + 1] = UVVert(0, 1, 0);
        uv.tv[4 * j + 2] = UVVert(1, 1, 0);
        uv.tv[4 * j + 3] = UVVert(1, 0, 0);
        const DWORD v = static_cast<DWORD>(4 * j);
        Face& f0 = mesh.faces[2 * j];
        Face& f1 = mesh.faces[2 * j + 1];
        f0.setVerts(v, v + 1, v + 2);
        f1.setVerts(v, v + 2, v + 3);
        f0.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
        f1.setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
        f0.setSmGroup(1);
        f1.setSmGroup(1);
        uv.tf[2 * j].setTVerts(v, v + 1, v + 2);
        uv.tf[2 * j + 1].setTVerts(v, v + 2, v + 3);
        if (s.matIdCount > 1) {
            const auto mid = static_cast<MtlID>(static_cast<int>(
                static_cast<float>(Perm(i)) * (1.0f / 512.0f) * static_cast<float>(s.matIdCount)));
            f0.setMatID(mid);
            f1.setMatID(mid);
        }
    }
}

template <class T>
bool SameBytes(const T* a, const T* b, int n) {
    return n == 0 || std::memcmp(a, b, sizeof(T) * static_cast<size_t>(n)) == 0;
}

void ExpectSameMesh(const Mesh& got, const Mesh& want) {
    ASSERT_EQ(got.getNumVerts(), want.getNumVerts());
    ASSERT_EQ(got.getNumFaces(), want.getNumFaces());
    EXPECT_TRUE(SameBytes(got.verts, want.verts, got.getNumVerts()));
    EXPECT_TRUE(SameBytes(got.faces, want.faces, got.getNumFaces()));
    ASSERT_TRUE(got.mapSupport(1));
    ASSERT_EQ(got.Map(1).getNumVerts(), want.Map(1).getNumVerts());
    ASSERT_EQ(got.Map(1).getNumFaces(), want.Map(1).getNumFaces());
    EXPECT_TRUE(SameBytes(got.Map(1).tv, want.Map(1).tv, got.Map(1).getNumVerts()));
    EXPECT_TRUE(SameBytes(got.Map(1).tf, want.Map(1).tf, got.Map(1).getNumFaces()));
}

class FlakeQuads : public ::testing::Test {
  protected:
    void TearDown() override { standin::SetMaxThreads(0); }

    static Mesh Build(const std::vector<Point3>& p, const std::vector<int>& ids, const FlakeQuadSettings& s) {
        Mesh m;
        BuildFlakeQuads(m, p, ids, s);
        return m;
    }
};

TEST_F(FlakeQuads, NoFlakesGiveAnEmptyMeshWithChannelOneOn) {
    Mesh m;
    m.setNumVerts(5);
    m.setNumFaces(3);
    BuildFlakeQuads(m, {}, {}, FlakeQuadSettings{});
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    ASSERT_TRUE(m.mapSupport(1));
    EXPECT_EQ(m.Map(1).getNumVerts(), 0);
    EXPECT_EQ(m.Map(1).getNumFaces(), 0);
}

// The corners, texture corners, visibility and smoothing group of every quad, and its facing: an unturned
// quad (identity orientation) faces down; any quad's faces point along -(A ^ B).
TEST_F(FlakeQuads, EachQuadHasItsCornersTextureAndVisibleOutline) {
    const std::vector<Point3> p = {{1, 2, 3}, {-4, 0, 7}, {0, 0, 0}};
    const std::vector<int> ids = {0, 17, 4242};
    FlakeQuadSettings s;
    s.size = 10.0f;
    s.variation = 0.5f;
    const Mesh m = Build(p, ids, s);
    ASSERT_EQ(m.getNumVerts(), 12);
    ASSERT_EQ(m.getNumFaces(), 6);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const DWORD v = static_cast<DWORD>(4 * j);
        const Face& f0 = m.faces[2 * j];
        const Face& f1 = m.faces[2 * j + 1];
        EXPECT_EQ(f0.v[0], v);
        EXPECT_EQ(f0.v[1], v + 1);
        EXPECT_EQ(f0.v[2], v + 2);
        EXPECT_EQ(f1.v[0], v);
        EXPECT_EQ(f1.v[1], v + 2);
        EXPECT_EQ(f1.v[2], v + 3);
        EXPECT_EQ(f0.getEdgeVis(0), EDGE_VIS);
        EXPECT_EQ(f0.getEdgeVis(1), EDGE_VIS);
        EXPECT_EQ(f0.getEdgeVis(2), EDGE_INVIS);
        EXPECT_EQ(f1.getEdgeVis(0), EDGE_INVIS);
        EXPECT_EQ(f1.getEdgeVis(1), EDGE_VIS);
        EXPECT_EQ(f1.getEdgeVis(2), EDGE_VIS);
        EXPECT_EQ(f0.getSmGroup(), 1u);
        EXPECT_EQ(f1.getSmGroup(), 1u);
        EXPECT_EQ(f0.getMatID(), 0);
        const MeshMap& uv = m.Map(1);
        EXPECT_EQ(uv.tv[v], UVVert(0, 0, 0));
        EXPECT_EQ(uv.tv[v + 1], UVVert(0, 1, 0));
        EXPECT_EQ(uv.tv[v + 2], UVVert(1, 1, 0));
        EXPECT_EQ(uv.tv[v + 3], UVVert(1, 0, 0));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(uv.tf[2 * j].t[k], f0.v[k]);
            EXPECT_EQ(uv.tf[2 * j + 1].t[k], f1.v[k]);
        }
        // The centre is the position; the faces point along -(A ^ B) of this flake.
        const Point3 centre = (m.verts[v] + m.verts[v + 2]) * 0.5f;
        EXPECT_NEAR(Length(centre - p[static_cast<size_t>(j)]), 0.0f, 1e-5f);
        Point3 a0, a1;
        FlakeAxes(ids[static_cast<size_t>(j)], p[static_cast<size_t>(j)], s, a0, a1);
        const Point3 normal = (m.verts[v + 1] - m.verts[v]) ^ (m.verts[v + 2] - m.verts[v + 1]);
        EXPECT_LT(DotProd(normal, a0 ^ a1), 0.0f);
    }
}

// Variation 0: every quad's side is 0.1 x size; with variation, two flakes of one id have one size and,
// turned by noise, one orientation wherever they stand.
TEST_F(FlakeQuads, SizeAndTurnFollowTheIdAlone) {
    FlakeQuadSettings s;
    s.size = 20.0f;
    const std::vector<Point3> p = {{0, 0, 0}, {50, -3, 9}, {1, 1, 1}};
    const std::vector<int> ids = {3, 3, 999};
    const Mesh flat = Build(p, ids, s);
    for (int j = 0; j < 3; ++j) {
        const int v = 4 * j;
        EXPECT_NEAR(Length(flat.verts[v + 1] - flat.verts[v]), 2.0f, 1e-5f);
        EXPECT_NEAR(Length(flat.verts[v + 3] - flat.verts[v]), 2.0f, 1e-5f);
    }
    s.variation = 1.0f;
    const Mesh varied = Build(p, ids, s);
    for (int k = 0; k < 4; ++k) {
        const Point3 d = (varied.verts[k] - p[0]) - (varied.verts[4 + k] - p[1]);
        EXPECT_LT(Length(d), 1e-4f) << k;  // the same quad, up to the rounding of its position
    }
    EXPECT_NE(FlakeHalfSize(3, s), FlakeHalfSize(999, s));
}

// Look-at: the quads face the target, so their orientation depends on where they stand and moving the target
// turns them; their size stays that of their id.
TEST_F(FlakeQuads, LookAtTurnsEveryQuadTowardTheTarget) {
    FlakeQuadSettings s;
    s.size = 10.0f;
    s.variation = 0.7f;
    s.lookAt = true;
    s.target = Point3(0, -100, 0);
    const std::vector<Point3> p = {{0, 0, 0}, {30, 0, 20}};
    const std::vector<int> ids = {5, 5};
    const Mesh m = Build(p, ids, s);
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        const int v = 4 * j;
        const Point3 normal = Normalize((m.verts[v + 1] - m.verts[v]) ^ (m.verts[v + 2] - m.verts[v + 1]));
        const Point3 toTarget = Normalize(s.target - p[static_cast<size_t>(j)]);
        EXPECT_NEAR(std::fabs(DotProd(normal, toTarget)), 1.0f, 1e-4f);
        EXPECT_NEAR(Length(m.verts[v + 2] - m.verts[v]), Length(m.verts[2] - m.verts[0]), 1e-4f);
    }
    EXPECT_NE(m.verts[0] - p[0], m.verts[4] - p[1]);
    s.target = Point3(100, 0, 0);
    const Mesh moved = Build(p, ids, s);
    EXPECT_NE(moved.verts[0], m.verts[0]);
    const Point3 normal = Normalize((moved.verts[1] - moved.verts[0]) ^ (moved.verts[2] - moved.verts[1]));
    EXPECT_NEAR(std::fabs(normal.x), 1.0f, 1e-4f);
}

// M = 1 writes no material id; M > 1 gives both faces of a quad one id from its flake id, and over 512
// consecutive ids every id from 0 to M - 1 occurs.
TEST_F(FlakeQuads, MaterialIdsReachEveryIdBelowTheCount) {
    std::vector<Point3> p(512);
    std::vector<int> ids(512);
    for (int i = 0; i < 512; ++i) ids[static_cast<size_t>(i)] = 1000 + i;
    for (int count : {1, 2, 7, 20}) {
        SCOPED_TRACE(count);
        FlakeQuadSettings s;
        s.matIdCount = count;
        const Mesh m = Build(p, ids, s);
        std::set<int> seen;
        for (int j = 0; j < 512; ++j) {
            const int mid = m.faces[2 * j].getMatID();
            EXPECT_EQ(m.faces[2 * j + 1].getMatID(), mid);
            EXPECT_EQ(mid, count > 1 ? FlakeMaterialId(ids[static_cast<size_t>(j)], count) : 0);
            EXPECT_EQ(m.faces[2 * j].getEdgeVis(0), EDGE_VIS);  // the id leaves the edge bits alone
            seen.insert(mid);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), count);
        EXPECT_EQ(*seen.rbegin(), count - 1);
    }
}

// The whole mesh equals the literal rules, byte for byte, with one and with eight threads.
TEST_F(FlakeQuads, MatchesTheLiteralRulesOnOneAndEightThreads) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
    std::uniform_int_distribution<int> id(0, 1 << 22);
    std::vector<Point3> p(20000);
    std::vector<int> ids(p.size());
    for (size_t j = 0; j < p.size(); ++j) {
        p[j] = Point3(coord(rng), coord(rng), coord(rng));
        ids[j] = j % 10 == 0 ? 12345 : id(rng);
    }
    for (const bool lookAt : {false, true}) {
        FlakeQuadSettings s;
        s.size = 3.5f;
        s.variation = 0.9f;
        s.matIdCount = lookAt ? 13 : 1;
        s.lookAt = lookAt;
        s.target = Point3(10, 20, 300);
        Mesh want;
        LiteralQuads(want, p, ids, s);
        for (int threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "look-at " << lookAt << ", threads " << threads);
            standin::SetMaxThreads(threads);
            ExpectSameMesh(Build(p, ids, s), want);
        }
    }
}

}  // namespace

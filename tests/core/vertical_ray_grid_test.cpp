// The vertical-ray grid: the documented cases on small meshes, failure roads, and the fast queries
// against a literal reference (the binning rule with its margins, coverage and heights from the vertices
// on every query) over random meshes, slivers and points on edges and corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/threads.h"
#include "core/VerticalRayGrid.h"
#include "sdk/mesh.h"
#include "support/meshes.h"

namespace {

using testsupport::AddQuad;
using testsupport::MakeMesh;

struct Built {
    Mesh mesh;
    VerticalRayGrid grid;
    Built(Mesh m, int res) : mesh(std::move(m)) {
        grid.Init(res);
        grid.Build(mesh);
        grid.BinFaces();
    }
};

std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// ---- literal reference ---------------------------------------------------------------------------
// The grid as the behaviour is defined: cell lists by the margin rule, and for every query the
// coverage test and plane height evaluated from the vertex positions. With `allFaces` a query tests every
// face of the mesh (brute force) instead of its cell's list; the cell still decides whether there is one.
class Reference {
  public:
    Reference(const Mesh& m, int res) : res_(res) {
        bounds_.Init();
        for (int i = 0; i < m.numVerts; ++i) {
            verts_.push_back(m.verts[i]);
            bounds_ += m.verts[i];
        }
        for (int i = 0; i < m.numFaces; ++i) {
            faces_.push_back(m.faces[i]);
            const Point3 &p0 = P(i, 0), &p1 = P(i, 1), &p2 = P(i, 2);
            normals_.push_back(Normalize(CrossProd(p0 - p1, p2 - p1)));
        }
        float d = 0.001f * (bounds_.pmin - bounds_.pmax).Length();
        if (d < FLT_MIN) d = 0.001f;
        bounds_.EnlargeBy(d);
        cw_ = (bounds_.pmax.x - bounds_.pmin.x) / static_cast<float>(res);
        ch_ = (bounds_.pmax.y - bounds_.pmin.y) / static_cast<float>(res);
        icw_ = 1.0f / cw_;
        ich_ = 1.0f / ch_;
        cells_.assign(static_cast<std::size_t>(res) * res, {});
        for (int f = 0; f < static_cast<int>(faces_.size()); ++f) {
            const Point3 &a = P(f, 0), &b = P(f, 1), &c = P(f, 2);
            const float minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
            const float minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
            const int x0 = static_cast<int>(std::max(0.0f, (minX - bounds_.pmin.x - 0.0001f) * icw_ - 1.0f));
            const int x1 = std::min(res, static_cast<int>((maxX - bounds_.pmin.x + 0.0001f) * icw_ + 2.0f));
            const int y0 = static_cast<int>(std::max(0.0f, (minY - bounds_.pmin.y - 0.0001f) * ich_ - 1.0f));
            const int y1 = std::min(res, static_cast<int>((maxY - bounds_.pmin.y + 0.0001f) * ich_ + 2.0f));
            for (int ix = x0; ix < x1; ++ix)
                for (int iy = y0; iy < y1; ++iy) cells_[static_cast<std::size_t>(ix * res + iy)].push_back(f);
        }
    }

    const std::vector<int>* Cell(const Point3& p) const {
        const float fx = (p.x - bounds_.pmin.x) * icw_, fy = (p.y - bounds_.pmin.y) * ich_;
        if (!(fx > -2.0f && fx < 1e9f && fy > -2.0f && fy < 1e9f)) return nullptr;  // keeps the cast defined
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        if (ix < 0 || iy < 0 || ix >= res_ || iy >= res_) return nullptr;
        const std::vector<int>& list = cells_[static_cast<std::size_t>(ix * res_ + iy)];
        return list.empty() ? nullptr : &list;
    }
    const std::vector<int>& CellAt(int ix, int iy) const {
        return cells_[static_cast<std::size_t>(ix * res_ + iy)];
    }

    bool HighestHit(const Point3& p, float& t, bool allFaces) const {
        const std::vector<int>* cell = Cell(p);
        if (!cell) return false;
        t = -999999.0f;
        bool hit = false;
        ForCandidates(*cell, allFaces, [&](int f) {
            if (normals_[f].z == 0.0f || !Covers(f, p)) return;
            hit = true;
            t = std::max(t, Height(f, p));
        });
        return hit;
    }
    std::vector<Point3> CollectUpwardHits(const Point3& p, bool allFaces) const {
        std::vector<Point3> hits;
        const std::vector<int>* cell = Cell(p);
        if (!cell) return hits;
        ForCandidates(*cell, allFaces, [&](int f) {
            if (normals_[f].z < 0.0f && Covers(f, p)) hits.emplace_back(p.x, p.y, p.z + Height(f, p));
        });
        return hits;
    }
    Point3 DropToSurface(Point3 p, bool allFaces) const {
        const std::vector<int>* cell = Cell(p);
        if (!cell) return p;
        float best = 9999999.0f;
        bool found = false;
        ForCandidates(*cell, allFaces, [&](int f) {
            if (normals_[f].z == 0.0f || !Covers(f, p)) return;
            const float h = Height(f, p);
            if (h < best && h < 0.0f) best = h, found = true;
        });
        if (found) p.z = p.z + best;
        return p;
    }

  private:
    const Point3& P(int f, int k) const { return verts_[faces_[static_cast<std::size_t>(f)].v[k]]; }
    template <class Visit>
    void ForCandidates(const std::vector<int>& cell, bool allFaces, Visit visit) const {
        if (!allFaces) {
            for (int f : cell) visit(f);
        } else {
            for (int f = 0; f < static_cast<int>(faces_.size()); ++f) visit(f);
        }
    }
    bool Covers(int f, const Point3& p) const {
        const Point3 &p0 = P(f, 0), &p1 = P(f, 1), &p2 = P(f, 2);
        const float d = (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
        const float inv = 1.0f / d;
        const float u = ((p.x - p0.x) * (p2.y - p0.y) - (p.y - p0.y) * (p2.x - p0.x)) * inv;
        const float v = ((p.y - p0.y) * (p1.x - p0.x) - (p.x - p0.x) * (p1.y - p0.y)) * inv;
        const float w = 1.0f - u - v;
        const float tol = -1.1920929e-07f;
        return u >= tol && v >= tol && w >= tol;
    }
    float Height(int f, const Point3& p) const {
        const Point3& p0 = P(f, 0);
        const Point3& n = normals_[static_cast<std::size_t>(f)];
        return ((p0.x - p.x) * n.x + (p0.y - p.y) * n.y + (p0.z - p.z) * n.z) / n.z;
    }

    int res_;
    Box3 bounds_;
    std::vector<Point3> verts_;
    std::vector<Face> faces_;
    std::vector<Point3> normals_;
    float cw_, ch_, icw_, ich_;
    std::vector<std::vector<int>> cells_;
};

// ---- documented cases ----------------------------------------------------------------------------

class GridResolutions : public ::testing::TestWithParam<int> {};

TEST_P(GridResolutions, FlatQuadFacingUp) {
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    AddQuad(v, f, 0, 0, 10, 10, 5);
    Built b(MakeMesh(v, f), GetParam());

    // Upward faces store a downward normal.
    EXPECT_EQ(b.grid.FaceNormal(0), Point3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(b.grid.FaceNormal(1), Point3(0.0f, 0.0f, -1.0f));

    float t = 0;
    EXPECT_TRUE(b.grid.HighestHit(Point3(3.0f, 7.0f, 0.0f), t));
    EXPECT_EQ(t, 5.0f);

    Tab<Point3> hits;
    b.grid.CollectUpwardHits(Point3(3.0f, 7.0f, 0.0f), hits);
    ASSERT_EQ(hits.Count(), 1);
    EXPECT_EQ(hits[0], Point3(3.0f, 7.0f, 5.0f));
    // On the shared diagonal both faces cover the point; the array is appended to, not replaced.
    b.grid.CollectUpwardHits(Point3(4.0f, 4.0f, 0.0f), hits);
    ASSERT_EQ(hits.Count(), 3);
    EXPECT_EQ(hits[1], Point3(4.0f, 4.0f, 5.0f));
    EXPECT_EQ(hits[2], Point3(4.0f, 4.0f, 5.0f));

    Point3 below(3.0f, 7.0f, 0.0f), above(3.0f, 7.0f, 8.0f);
    b.grid.DropToSurface(below);
    b.grid.DropToSurface(above);
    EXPECT_EQ(below, Point3(3.0f, 7.0f, 0.0f));
    EXPECT_EQ(above, Point3(3.0f, 7.0f, 5.0f));
}

TEST_P(GridResolutions, FlatQuadFacingDown) {
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    AddQuad(v, f, 0, 0, 10, 10, 5, /*down=*/true);
    Built b(MakeMesh(v, f), GetParam());

    EXPECT_EQ(b.grid.FaceNormal(0), Point3(0.0f, 0.0f, 1.0f));
    float t = 0;
    EXPECT_TRUE(b.grid.HighestHit(Point3(3.0f, 7.0f, 0.0f), t));
    EXPECT_EQ(t, 5.0f);
    Tab<Point3> hits;
    b.grid.CollectUpwardHits(Point3(3.0f, 7.0f, 0.0f), hits);
    EXPECT_EQ(hits.Count(), 0);
    Point3 above(3.0f, 7.0f, 8.0f);
    b.grid.DropToSurface(above);
    EXPECT_EQ(above.z, 5.0f);
}

TEST_P(GridResolutions, StackedPlanes) {
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    AddQuad(v, f, 0, 0, 10, 10, 2);
    AddQuad(v, f, 0, 0, 10, 10, 7);
    Built b(MakeMesh(v, f), GetParam());

    Point3 p(6.0f, 1.5f, 10.0f);
    float t = 0;
    EXPECT_TRUE(b.grid.HighestHit(p, t));
    EXPECT_EQ(t, -3.0f);
    // The lowest plane below, not the nearest.
    Point3 dropped = p;
    b.grid.DropToSurface(dropped);
    EXPECT_EQ(dropped.z, 2.0f);
    // Between the planes only the lower one lies below.
    Point3 between(6.0f, 1.5f, 4.0f);
    b.grid.DropToSurface(between);
    EXPECT_EQ(between.z, 2.0f);
    // One hit per plane, in face order.
    Tab<Point3> hits;
    b.grid.CollectUpwardHits(p, hits);
    ASSERT_EQ(hits.Count(), 2);
    EXPECT_EQ(hits[0].z, 2.0f);
    EXPECT_EQ(hits[1].z, 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Res, GridResolutions, ::testing::Values(1, 2, 7, 64));

TEST(VerticalRayGrid, MeshWithoutFacesFindsNothing) {
    for (bool withVerts : {false, true}) {
        std::vector<Point3> v;
        if (withVerts) v = {Point3(0, 0, 0), Point3(10, 10, 3)};
        Built b(MakeMesh(v, {}), 8);
        float t = 42.0f;
        EXPECT_FALSE(b.grid.HighestHit(Point3(5, 5, 0), t));
        EXPECT_EQ(t, 42.0f);  // no cell holds a list: t untouched
        Tab<Point3> hits;
        b.grid.CollectUpwardHits(Point3(5, 5, 0), hits);
        EXPECT_EQ(hits.Count(), 0);
        Point3 p(5, 5, 9);
        b.grid.DropToSurface(p);
        EXPECT_EQ(p, Point3(5, 5, 9));
    }
}

TEST(VerticalRayGrid, VerticalFaceIsNeverHit) {
    // A wall in the plane y = 5 and a zero-area face: stored normal z is 0 for both.
    Built b(MakeMesh({Point3(0, 5, 0), Point3(10, 5, 0), Point3(10, 5, 10), Point3(3, 3, 3)},
                     {{0, 1, 2}, {3, 3, 3}}),
            4);
    EXPECT_EQ(b.grid.FaceNormal(0).z, 0.0f);
    EXPECT_EQ(b.grid.FaceNormal(1), Point3(0.0f, 0.0f, 0.0f));
    for (const Point3& p : {Point3(5, 5, -1), Point3(9, 5, 20), Point3(3, 3, 0), Point3(0, 5, 0)}) {
        float t = 42.0f;
        EXPECT_FALSE(b.grid.HighestHit(p, t));
        EXPECT_EQ(t, -999999.0f);  // the cell holds a list, none of it covers
        Tab<Point3> hits;
        b.grid.CollectUpwardHits(p, hits);
        EXPECT_EQ(hits.Count(), 0);
        Point3 q = p;
        b.grid.DropToSurface(q);
        EXPECT_EQ(q, p);
    }
}

TEST(VerticalRayGrid, PointsOutsideTheBoxFindNothing) {
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    AddQuad(v, f, 0, 0, 10, 10, 5);
    Built b(MakeMesh(v, f), 4);
    // The box is enlarged by 0.001 x its diagonal on every side.
    const float d = 0.001f * std::sqrt(200.0f);
    EXPECT_FLOAT_EQ(b.grid.bounds.pmin.x, -d);
    EXPECT_FLOAT_EQ(b.grid.bounds.pmax.y, 10.0f + d);
    EXPECT_FLOAT_EQ(b.grid.bounds.pmin.z, 5.0f - d);
    for (const Point3& p :
         {Point3(-5, 5, 0), Point3(15, 5, 0), Point3(5, -5, 0), Point3(5, 15, 0), Point3(-0.5f, 5.0f, 0.0f),
          Point3(5.0f, 10.5f, 0.0f), Point3(NAN, 5.0f, 0.0f), Point3(5.0f, INFINITY, 0.0f)}) {
        float t = 42.0f;
        EXPECT_FALSE(b.grid.HighestHit(p, t)) << p.x << ", " << p.y;
        Tab<Point3> hits;
        b.grid.CollectUpwardHits(p, hits);
        EXPECT_EQ(hits.Count(), 0);
        Point3 q(p.x, p.y, 9.0f);
        b.grid.DropToSurface(q);
        EXPECT_EQ(q.z, 9.0f);
    }
    // Far outside there is no cell at all, and t keeps its value.
    float t = 42.0f;
    EXPECT_FALSE(b.grid.HighestHit(Point3(-5, 5, 0), t));
    EXPECT_EQ(t, 42.0f);
}

TEST(VerticalRayGrid, EdgesAndCornersCountForEveryFaceSharingThem) {
    // A fan of four upward triangles around the centre (5, 5).
    Built b(
        MakeMesh({Point3(5, 5, 1), Point3(0, 0, 1), Point3(10, 0, 1), Point3(10, 10, 1), Point3(0, 10, 1)},
                 {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}),
        3);
    auto count = [&](Point3 p) {
        Tab<Point3> hits;
        b.grid.CollectUpwardHits(p, hits);
        return hits.Count();
    };
    EXPECT_EQ(count(Point3(5, 5, 0)), 4);           // the shared corner
    EXPECT_EQ(count(Point3(7.5f, 7.5f, 0.0f)), 2);  // an inner edge
    EXPECT_EQ(count(Point3(10, 10, 0)), 2);         // an outer corner
    EXPECT_EQ(count(Point3(10, 4, 0)), 1);          // an outer edge
    EXPECT_EQ(count(Point3(6, 3, 0)), 1);           // inside one face
}

TEST(VerticalRayGrid, ResultsDoNotDependOnTheResolution) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 20.0f);
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    for (int i = 0; i < 60; ++i) {
        const DWORD base = static_cast<DWORD>(v.size());
        for (int k = 0; k < 3; ++k) v.emplace_back(u(rng), u(rng), u(rng) - 10.0f);
        f.push_back({base, base + 1, base + 2});
    }
    const Mesh mesh = MakeMesh(v, f);
    Built one(mesh, 1), many(mesh, 37);
    for (int i = 0; i < 2000; ++i) {
        const Point3 p(u(rng), u(rng), u(rng) - 10.0f);
        float t1 = 0, t2 = 0;
        const bool h1 = one.grid.HighestHit(p, t1), h2 = many.grid.HighestHit(p, t2);
        ASSERT_EQ(h1, h2);
        if (h1) {
            ASSERT_EQ(Bits(t1), Bits(t2));
        }
        Tab<Point3> a, c;
        one.grid.CollectUpwardHits(p, a);
        many.grid.CollectUpwardHits(p, c);
        ASSERT_EQ(a.Count(), c.Count());
        for (int k = 0; k < a.Count(); ++k) ASSERT_EQ(a[k], c[k]);
        Point3 d1 = p, d2 = p;
        one.grid.DropToSurface(d1);
        many.grid.DropToSurface(d2);
        ASSERT_EQ(Bits(d1.z), Bits(d2.z));
    }
}

TEST(VerticalRayGrid, FaceIndexOutsideTheVerticesThrows) {
    for (DWORD bad : {DWORD(3), DWORD(1000), DWORD(0x80000000u), DWORD(0xFFFFFFFFu)}) {
        const Mesh mesh =
            MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {{0, 1, 2}, {0, bad, 2}});
        VerticalRayGrid grid;
        grid.Init(4);
        EXPECT_THROW(grid.Build(mesh), MaxSDK::Util::TabOutOfRangeException) << "index " << bad;
    }
}

TEST(VerticalRayGrid, InitRefusesResolutionsOutsideTheCellCount) {
    VerticalRayGrid grid;
    EXPECT_THROW(grid.Init(0), std::invalid_argument);
    EXPECT_THROW(grid.Init(-3), std::invalid_argument);
    EXPECT_THROW(grid.Init(VerticalRayGrid::kMaxRes + 1), std::bad_alloc);
    grid.Init(3);
    EXPECT_EQ(grid.res, 3);
    EXPECT_EQ(grid.cellCount, 9);
}

TEST(VerticalRayGrid, CallingOrderAndClear) {
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    AddQuad(v, f, 0, 0, 10, 10, 5);
    const Mesh mesh = MakeMesh(v, f);

    // Build before Init works the same.
    VerticalRayGrid grid;
    grid.Build(mesh);
    grid.Init(5);
    grid.BinFaces();
    float t = 0;
    EXPECT_TRUE(grid.HighestHit(Point3(2, 2, 1), t));
    EXPECT_EQ(t, 4.0f);

    // After Clear the cells are empty: nothing is found and t stays.
    grid.Clear();
    t = 42.0f;
    EXPECT_FALSE(grid.HighestHit(Point3(2, 2, 1), t));
    EXPECT_EQ(t, 42.0f);
    EXPECT_EQ(grid.cellCount, 25);

    // Queries on a grid that was never binned find nothing.
    VerticalRayGrid unbinned;
    EXPECT_FALSE(unbinned.HighestHit(Point3(0, 0, 0), t));
    unbinned.Init(2);
    unbinned.Build(mesh);
    EXPECT_FALSE(unbinned.HighestHit(Point3(2, 2, 1), t));
}

TEST(VerticalRayGrid, NonFiniteVerticesAreHarmless) {
    // A face with a NaN vertex covers nothing; a finite face elsewhere still works.
    {
        std::vector<Point3> v;
        std::vector<std::array<DWORD, 3>> f;
        AddQuad(v, f, 0, 0, 10, 10, 5);
        v.emplace_back(NAN, 3.0f, 1.0f);
        f.push_back({0, 1, 4});
        Built b(MakeMesh(v, f), 6);
        float t = 0;
        EXPECT_TRUE(b.grid.HighestHit(Point3(3, 7, 0), t));
        EXPECT_EQ(t, 5.0f);
    }
    // An infinite vertex makes the box infinite: nothing is found, nothing breaks.
    {
        std::vector<Point3> v;
        std::vector<std::array<DWORD, 3>> f;
        AddQuad(v, f, 0, 0, 10, 10, 5);
        v.emplace_back(INFINITY, 3.0f, 1.0f);
        f.push_back({0, 1, 4});
        Built b(MakeMesh(v, f), 6);
        float t = 42.0f;
        EXPECT_FALSE(b.grid.HighestHit(Point3(3, 7, 0), t));
        Point3 p(3, 7, 9);
        b.grid.DropToSurface(p);
        EXPECT_EQ(p.z, 9.0f);
    }
}

TEST(VerticalRayGrid, BuildGivesTheSameGridOnOneAndManyThreads) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::vector<Point3> v(3000);
    for (Point3& p : v) p = Point3(u(rng), u(rng), u(rng));
    std::vector<std::array<DWORD, 3>> f;
    for (DWORD i = 0; i + 2 < 3000; i += 3) f.push_back({i, i + 1, i + 2});
    const Mesh mesh = MakeMesh(v, f);
    standin::SetMaxThreads(1);
    Built one(mesh, 20);
    standin::SetMaxThreads(8);
    Built many(mesh, 20);
    standin::SetMaxThreads(0);
    for (int i = 0; i < one.grid.FaceCount(); ++i) ASSERT_EQ(one.grid.FaceNormal(i), many.grid.FaceNormal(i));
    for (int ix = 0; ix < 20; ++ix) {
        for (int iy = 0; iy < 20; ++iy) {
            const auto a = one.grid.CellFaces(ix, iy), b = many.grid.CellFaces(ix, iy);
            ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        }
    }
}

// ---- against the reference -----------------------------------------------------------------------

// Random triangles of every size from far below a cell to the whole box, with slivers (a corner close
// to the line through the other two), zero-area and vertical faces, over an offset origin.
Mesh RandomSoup(std::mt19937& rng, int faces, float offset) {
    std::uniform_real_distribution<float> pos(0.0f, 100.0f), unit(-1.0f, 1.0f), zed(-20.0f, 20.0f);
    std::uniform_real_distribution<float> logSize(-4.0f, 2.0f);
    std::uniform_int_distribution<int> kind(0, 19);
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    for (int i = 0; i < faces; ++i) {
        const float size = std::pow(10.0f, logSize(rng));
        const Point3 a(offset + pos(rng), offset + pos(rng), zed(rng));
        Point3 b = a + Point3(unit(rng), unit(rng), unit(rng)) * size;
        Point3 c = a + Point3(unit(rng), unit(rng), unit(rng)) * size;
        switch (kind(rng)) {
            case 0:  // sliver
                c = a + (b - a) * (1.0f + unit(rng)) + Point3(unit(rng), unit(rng), 0.0f) * (size * 1e-6f);
                break;
            case 1:  // vertical
                c = Point3(b.x, b.y, b.z + size);
                break;
            case 2:  // zero area
                c = b;
                break;
            default:
                break;
        }
        const DWORD base = static_cast<DWORD>(v.size());
        v.insert(v.end(), {a, b, c});
        f.push_back({base, base + 1, base + 2});
    }
    return MakeMesh(v, f);
}

// A terrain of n x n quads (random diagonals) with a second, partial storey above it; shared vertices.
Mesh RandomTerrain(std::mt19937& rng, int n) {
    std::uniform_real_distribution<float> h(0.0f, 3.0f);
    std::bernoulli_distribution flip(0.5);
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    for (int storey = 0; storey < 2; ++storey) {
        const int m = storey == 0 ? n : n / 2;
        const DWORD base = static_cast<DWORD>(v.size());
        for (int y = 0; y <= m; ++y)
            for (int x = 0; x <= m; ++x)
                v.emplace_back(x * 0.7f + storey * 3.1f, y * 0.7f, h(rng) + storey * 10.0f);
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                const DWORD a = base + static_cast<DWORD>(y * (m + 1) + x), b = a + 1,
                            c = a + static_cast<DWORD>(m + 1), d = c + 1;
                if (flip(rng)) {
                    f.push_back({a, b, d});
                    f.push_back({a, d, c});
                } else {
                    f.push_back({a, b, c});
                    f.push_back({b, d, c});
                }
            }
    }
    return MakeMesh(v, f);
}

// Query points: uniform over the box and a margin, every vertex, points on edges and next to them.
std::vector<Point3> QueryPoints(std::mt19937& rng, const Mesh& m, int uniform) {
    const Box3 box = m.getBoundingBox();
    const Point3 ext = box.pmax - box.pmin;
    std::uniform_real_distribution<float> u(-0.05f, 1.05f), zed(box.pmin.z - 1.0f, box.pmax.z + 1.0f);
    std::vector<Point3> pts;
    for (int i = 0; i < uniform; ++i)
        pts.emplace_back(box.pmin.x + ext.x * u(rng), box.pmin.y + ext.y * u(rng), zed(rng));
    std::uniform_real_distribution<float> along(0.0f, 1.0f);
    for (int i = 0; i < m.numFaces; ++i) {
        const Face& face = m.faces[i];
        for (int k = 0; k < 3; ++k) {
            const Point3 a = m.verts[face.v[k]], b = m.verts[face.v[(k + 1) % 3]];
            const Point3 e = a + (b - a) * along(rng);
            pts.emplace_back(a.x, a.y, zed(rng));
            pts.emplace_back(e.x, e.y, zed(rng));
            pts.emplace_back(std::nextafter(e.x, INFINITY), std::nextafter(e.y, -INFINITY), zed(rng));
            pts.emplace_back(e.x + ext.x * 1e-7f, e.y - ext.y * 1e-7f, zed(rng));
        }
    }
    return pts;
}

void ExpectSameAsReference(const Mesh& mesh, int res, const std::vector<Point3>& pts, bool bruteForceToo) {
    Built b(mesh, res);
    const Reference ref(mesh, res);

    // Listing: the same cells hold lists, and the faces kept are among those listed, ascending.
    for (int ix = 0; ix < res; ++ix) {
        for (int iy = 0; iy < res; ++iy) {
            const std::vector<int>& listed = ref.CellAt(ix, iy);
            ASSERT_EQ(b.grid.CellHoldsList(ix, iy), !listed.empty()) << ix << ", " << iy;
            const auto kept = b.grid.CellFaces(ix, iy);
            ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
            ASSERT_TRUE(std::includes(listed.begin(), listed.end(), kept.begin(), kept.end()));
        }
    }

    int hits = 0;
    for (const Point3& p : pts) {
        for (bool all : {false, true}) {
            if (all && !bruteForceToo) continue;
            float t = 123.0f, rt = 123.0f;
            const bool h = b.grid.HighestHit(p, t), rh = ref.HighestHit(p, rt, all);
            ASSERT_EQ(h, rh) << p.x << ", " << p.y << ", " << p.z << (all ? " (all faces)" : "");
            ASSERT_EQ(Bits(t), Bits(rt)) << p.x << ", " << p.y;
            hits += h ? 1 : 0;

            Tab<Point3> got;
            b.grid.CollectUpwardHits(p, got);
            const std::vector<Point3> want = ref.CollectUpwardHits(p, all);
            ASSERT_EQ(got.Count(), static_cast<int>(want.size())) << p.x << ", " << p.y;
            for (int k = 0; k < got.Count(); ++k) {
                ASSERT_EQ(Bits(got[k].x), Bits(want[k].x));
                ASSERT_EQ(Bits(got[k].y), Bits(want[k].y));
                ASSERT_EQ(Bits(got[k].z), Bits(want[k].z));
            }

            Point3 d = p;
            b.grid.DropToSurface(d);
            const Point3 rd = ref.DropToSurface(p, all);
            ASSERT_EQ(Bits(d.z), Bits(rd.z)) << p.x << ", " << p.y;
        }
    }
    EXPECT_GT(hits, static_cast<int>(pts.size()) / 10);  // the comparison is not vacuous
}

TEST(VerticalRayGridReference, RandomSoups) {
    std::mt19937 rng(11);
    for (float offset : {0.0f, -250.0f, 1.0e5f}) {
        for (int res : {1, 3, 16, 90}) {
            const Mesh mesh = RandomSoup(rng, 300, offset);
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " res " << res);
            // Brute force over all faces agrees except where a sliver's rounding reaches beyond its
            // listed cells, which random slivers rarely do; the cell lists decide.
            ExpectSameAsReference(mesh, res, QueryPoints(rng, mesh, 3000), false);
        }
    }
}

TEST(VerticalRayGridReference, RandomTerrainsAgainstBruteForce) {
    std::mt19937 rng(5);
    for (int res : {1, 7, 24, 150}) {
        const Mesh mesh = RandomTerrain(rng, 16);
        SCOPED_TRACE(::testing::Message() << "res " << res);
        ExpectSameAsReference(mesh, res, QueryPoints(rng, mesh, 2000), true);
    }
}

TEST(VerticalRayGridReference, SmallFacesInLargeCellsAndLargeFacesInSmallCells) {
    std::mt19937 rng(9);
    std::vector<Point3> v;
    std::vector<std::array<DWORD, 3>> f;
    AddQuad(v, f, 0, 0, 100, 100, 0);
    for (int i = 0; i < 200; ++i) {
        const float x = static_cast<float>(rng() % 1000) * 0.1f, y = static_cast<float>(rng() % 1000) * 0.1f;
        AddQuad(v, f, x, y, x + 1e-3f, y + 2e-3f, 1.0f + static_cast<float>(i % 7), i % 2 == 1);
    }
    const Mesh mesh = MakeMesh(v, f);
    for (int res : {2, 50, 400}) ExpectSameAsReference(mesh, res, QueryPoints(rng, mesh, 2000), true);
}

// Faces whose sides stop just short of a cell boundary, probed from just across it: the coverage tolerance
// reaches a few millionths past a face's exact side (2^-23 of its width), into a cell its extent does not
// touch. And faces within the binning tolerance (0.0001) of a boundary, listed one cell further.
TEST(VerticalRayGridReference, FacesEndingAtCellBoundariesProbedFromAcross) {
    constexpr int kRes = 10;
    // Two loose vertices fix the box, so the boundaries are known before the faces are placed.
    std::vector<Point3> v = {Point3(-50, -50, 0), Point3(50, 50, 10)};
    std::vector<std::array<DWORD, 3>> f;
    const Built frame(MakeMesh(v, f), kRes);
    // The first coordinate whose query index (truncated as the queries do) reaches `cell`, by bisection.
    auto boundary = [](float origin, float inv, int cell) {
        auto reaches = [&](float c) { return static_cast<int>((c - origin) * inv) >= cell; };
        float lo = origin + static_cast<float>(cell) / inv - 0.01f, hi = lo + 0.02f;
        EXPECT_TRUE(!reaches(lo) && reaches(hi));
        for (float mid = lo + (hi - lo) / 2; mid != lo && mid != hi; mid = lo + (hi - lo) / 2)
            (reaches(mid) ? hi : lo) = mid;
        return hi;
    };
    const VerticalRayGrid& g = frame.grid;
    const float ox = g.bounds.pmin.x, oy = g.bounds.pmin.y;
    const float bx = boundary(ox, g.invCellWidth, 5), by = boundary(oy, g.invCellHeight, 5);  // near 0
    // Each face's first vertex lies on the side that stops 2e-6 short of the boundary; the faces along x
    // lie at y 5 to 45, those along y at x 5 to 45, so that no other face covers a probe of a side.
    constexpr float kGap = 2e-6f;
    AddQuad(v, f, bx - kGap, 5.0f, -45.0f, 45.0f, 1.0f, true);
    AddQuad(v, f, bx + kGap, 5.0f, 45.0f, 45.0f, 2.0f);
    AddQuad(v, f, 5.0f, by - kGap, 45.0f, -45.0f, 3.0f, true);
    AddQuad(v, f, 5.0f, by + kGap, 45.0f, 45.0f, 4.0f);
    // Within the binning tolerance past boundaries 8 (from above) and 2 (from below).
    const float bx8 = boundary(ox, g.invCellWidth, 8), by8 = boundary(oy, g.invCellHeight, 8);
    AddQuad(v, f, bx8 + 0.00004f, by8 + 0.00004f, bx8 + 0.5f, by8 + 0.5f, 5.0f);
    const float bx2 = boundary(ox, g.invCellWidth, 2), by2 = boundary(oy, g.invCellHeight, 2);
    AddQuad(v, f, bx2 - 0.5f, by2 - 0.5f, bx2 - 0.00004f, by2 - 0.00004f, 6.0f);
    const Mesh mesh = MakeMesh(v, f);
    ASSERT_EQ(Built(mesh, kRes).grid.bounds, g.bounds);

    // Up to 5e-6 past each of the four sides, in the cell across the boundary; some are covered.
    struct Side {
        float boundary;
        bool alongX;
        float away;  // the direction from the face across the boundary
    };
    const Reference ref(mesh, kRes);
    std::vector<Point3> probes;
    for (const Side& side :
         {Side{bx, true, 1.0f}, Side{bx, true, -1.0f}, Side{by, false, 1.0f}, Side{by, false, -1.0f}}) {
        SCOPED_TRACE(::testing::Message() << (side.alongX ? "x " : "y ") << side.away);
        int covered = 0;
        for (float beyond : {0.0f, 1e-6f, 2e-6f, 3e-6f}) {
            const float c =
                side.away > 0.0f ? side.boundary + beyond : std::nextafter(side.boundary, -INFINITY) - beyond;
            for (float across : {10.0f, 25.5f, 40.0f}) {
                const Point3 p = side.alongX ? Point3(c, across, 0.0f) : Point3(across, c, 0.0f);
                float t = 0.0f;
                covered += ref.HighestHit(p, t, true) ? 1 : 0;
                probes.push_back(p);
                probes.emplace_back(p.x, p.y, 10.0f);
            }
        }
        ASSERT_GT(covered, 0) << "no probe is covered: the fixture misses its boundary";
    }
    ExpectSameAsReference(mesh, kRes, probes, true);
}

}  // namespace

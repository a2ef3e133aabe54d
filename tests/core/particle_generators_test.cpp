// The two particle generators: the lattice and grid-resolution rules, the jitter drawn from the platform
// sequence in each generator's order, where particles land (flat, stacked, closed and two-storey
// sources), independence from the thread count, the prompt texts, and the degenerate and oversized
// inputs.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/threads.h"
#include "core/ParticleGenerators.h"
#include "core/VerticalRayGrid.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "support/meshes.h"

namespace {

using testsupport::Verts;

using testsupport::AddQuad;
using testsupport::FaceList;
using testsupport::MakeMesh;

Mesh Plane(float width, float depth, float z) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, 0.0f, 0.0f, width, depth, z);
    return MakeMesh(v, f);
}

// A closed box [0, 10] x [0, 6] x [1, 4], faces counter-clockwise seen from outside.
Mesh ClosedBox() {
    const std::vector<Point3> v = {Point3(0, 0, 1), Point3(10, 0, 1), Point3(10, 6, 1), Point3(0, 6, 1),
                                   Point3(0, 0, 4), Point3(10, 0, 4), Point3(10, 6, 4), Point3(0, 6, 4)};
    const FaceList f = {{0, 2, 1}, {0, 3, 2},  // bottom, facing down
                        {4, 5, 6}, {4, 6, 7},  // top, facing up
                        {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                        {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    return MakeMesh(v, f);
}

// Rolling ground with a floating roof over part of it: many faces, overlapping storeys.
Mesh Terrain(int n) {
    std::vector<Point3> v;
    FaceList f;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            v.emplace_back(static_cast<float>(x), static_cast<float>(y),
                           std::sin(x * 0.3f) + std::cos(y * 0.2f));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const DWORD a = static_cast<DWORD>(y * (n + 1) + x), b = a + 1, c = a + static_cast<DWORD>(n + 1),
                        d = c + 1;
            f.push_back({a, b, d});
            f.push_back({a, d, c});
        }
    AddQuad(v, f, n * 0.2f, n * 0.3f, n * 0.7f, n * 0.6f, 5.0f);
    AddQuad(v, f, n * 0.2f, n * 0.3f, n * 0.7f, n * 0.6f, 4.5f, /*down=*/true);
    return MakeMesh(v, f);
}

std::vector<std::wstring> Pushed() {
    return standin::TheInterface().PromptTexts(standin::PromptAction::Push);
}

const std::vector<std::wstring> kFivePrompts = {L"Generating Particles", L"Building Accelerator",
                                                L"Calculating positions", L"Generating Mesh",
                                                L"Generated Particles"};

// ---- what the generators should give, from the rules ----------------------------------------------

struct Expected {
    float cell = 0;
    int nx = 0, ny = 0;
    std::vector<Point3> occluded, layered;
};

// The lattice over the source's box, jittered with the platform sequence after srand(1) (x then y per
// point for the occluded generator, y then x for the layered one), every point queried through a grid
// over the source; the grid's own answers are tested on their own.
Expected FromRules(const Mesh& source, int resolution) {
    Expected e;
    const Box3 box = source.getBoundingBox();
    const Point3 ext = box.pmax - box.pmin;
    e.cell = std::max(ext.x, ext.y) / static_cast<float>(resolution);
    e.nx = static_cast<int>(ext.x / e.cell + 1.0f);
    e.ny = static_cast<int>(ext.y / e.cell + 1.0f);
    VerticalRayGrid grid;
    grid.Init(13);
    grid.Build(source);
    grid.BinFaces();
    const float scale = 0.75f * e.cell;
    auto jitter = [scale](int r) { return (static_cast<float>(r) / 32767.0f - 0.5f) * scale; };
    auto query = [&](int row, int col, float jx, float jy) {
        return Point3(static_cast<float>(col) * e.cell + box.pmin.x + jx,
                      static_cast<float>(row) * e.cell + box.pmin.y + jy, box.pmin.z);
    };
    for (bool layered : {false, true}) {
        srand(1);
        Tab<Point3> hits;
        for (int k = 0; k < e.nx * e.ny; ++k) {
            const int first = rand(), second = rand();
            const int row = k / e.nx, col = k % e.nx;
            if (layered) {
                grid.CollectUpwardHits(query(row, col, jitter(second), jitter(first)), hits);
            } else {
                const Point3 q = query(row, col, jitter(first), jitter(second));
                float t;
                if (grid.HighestHit(q, t)) e.occluded.emplace_back(q.x, q.y, t + box.pmin.z);
            }
        }
        if (layered) e.layered.assign(hits.begin(), hits.end());
    }
    return e;
}

class ParticleGenerators : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override {
        standin::SetMaxThreads(0);
        standin::ResetHost();
    }
};

// ---- lattice and grid resolution -----------------------------------------------------------------

TEST(ParticleLattice, DocumentedExample) {
    const ParticleLattice lat = MakeParticleLattice(Box3(Point3(0, 0, 2), Point3(100, 50, 9)), 64);
    EXPECT_EQ(lat.cell, 1.5625f);
    EXPECT_EQ(lat.nx, 65);
    EXPECT_EQ(lat.ny, 33);
    EXPECT_EQ(lat.count, 2145);
    EXPECT_EQ(lat.origin, Point3(0, 0, 2));
}

TEST(ParticleLattice, Shapes) {
    struct Case {
        Point3 lo, hi;
        int resolution, nx, ny;
    };
    const Case cases[] = {
        {Point3(0, 0, 0), Point3(10, 10, 0), 10, 11, 11},                  // exact: both sides edge to edge
        {Point3(-5.0f, 3.0f, 0.0f), Point3(5.0f, 3.5f, 0.0f), 16, 17, 1},  // the short side gets truncated
        {Point3(0, 0, 0), Point3(0, 40, 7), 8, 1, 9},                      // no extent along x: one column
        {Point3(0, 0, 0), Point3(0, 0, 7), 8, 0, 0},                       // no XY extent: no lattice
        {Point3(1, 1, 1), Point3(1, 1, 1), 64, 0, 0},                      // a single point
        {Point3(0, 0, 0), Point3(10, 10, 0), 0, 0, 0},                     // resolution below 1
        {Point3(0, 0, 0), Point3(10, 10, 0), -4, 0, 0},
    };
    for (const Case& c : cases) {
        const ParticleLattice lat = MakeParticleLattice(Box3(c.lo, c.hi), c.resolution);
        EXPECT_EQ(lat.nx, c.nx) << c.hi.x << " x " << c.hi.y << " at " << c.resolution;
        EXPECT_EQ(lat.ny, c.ny);
        EXPECT_EQ(lat.count, c.nx * c.ny);
    }
    Box3 empty;  // a mesh without vertices
    EXPECT_EQ(MakeParticleLattice(empty, 64).count, 0);
}

TEST(ParticleLattice, CountsBeyond32BitsAreRefused) {
    const Box3 square(Point3(0, 0, 0), Point3(46339, 46339, 0));
    EXPECT_EQ(MakeParticleLattice(square, 46339).count, 46340 * 46340);
    EXPECT_THROW(MakeParticleLattice(square, 46341), std::bad_alloc);  // about 46342^2 > 2^31 - 1
    EXPECT_THROW(MakeParticleLattice(square, INT_MAX), std::bad_alloc);
    const Box3 strip(Point3(0, 0, 0), Point3(1000000, 0, 0));
    EXPECT_EQ(MakeParticleLattice(strip, 1000000).count, 1000001);
    EXPECT_THROW(MakeParticleLattice(strip, INT_MAX), std::bad_alloc);  // nx alone passes 2^31 - 1
}

TEST(ParticleLattice, GridResolutionRule) {
    struct Case {
        int resolution, faces, r;
    };
    const Case cases[] = {
        {64, 0, 64},
        {64, 3200000, 64},   // sqrt(4000) = 63.2: the resolution wins
        {64, 8000000, 100},  // sqrt(10000): the face count wins
        {1024, 0, 1024},
        {1025, 0, 1024},  // 1 x 0.3 + 1024 truncates back
        {2000, 0, 1316},
        {10000, 0, 3716},        // (r - 1024) x 0.3 + 1024
        {16, 2000000000, 1191},  // sqrt(2.5e6) = 1581, compressed
        {0, 0, 1},
        {-7, 0, 1},  // no lattice, but the grid needs a cell
    };
    for (const Case& c : cases) EXPECT_EQ(ParticleGridResolution(c.resolution, c.faces), c.r) << c.resolution;
    EXPECT_THROW(ParticleGridResolution(200000, 0), std::bad_alloc);  // 60716 cells per side
    EXPECT_THROW(ParticleGridResolution(INT_MAX, 0), std::bad_alloc);
}

// ---- particles -----------------------------------------------------------------------------------

TEST_F(ParticleGenerators, FlatSourcesFollowTheJitteredLattice) {
    struct Case {
        float width, depth;
        int resolution;
    };
    // Different column counts: lattice index k = nx is row 1, column 0 whatever nx is.
    const Case cases[] = {{100, 50, 64}, {37, 91, 20}, {10, 10, 1}, {3, 1, 7}, {1, 13, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.depth << " at " << c.resolution);
        Mesh source = Plane(c.width, c.depth, 5.0f);
        const Expected e = FromRules(source, c.resolution);
        Mesh occluded, layered;
        GenerateParticlesOccluded(&occluded, &source, c.resolution);
        GenerateParticlesLayered(&layered, &source, c.resolution);
        EXPECT_EQ(Verts(occluded), e.occluded);
        EXPECT_EQ(Verts(layered), e.layered);
        EXPECT_EQ(occluded.numFaces, 0);
        EXPECT_EQ(layered.numFaces, 0);
        // Every lattice point off the border hits, and only the plane is hit.
        EXPECT_GE(occluded.numVerts, std::max(0, e.nx - 2) * std::max(0, e.ny - 2));
        for (const Point3& p : Verts(occluded)) EXPECT_EQ(p.z, 5.0f);
    }
    // The documented example, and the two draw orders give different lattices.
    const Expected e = FromRules(Plane(100, 50, 5.0f), 64);
    EXPECT_EQ(e.nx, 65);
    EXPECT_EQ(e.ny, 33);
    EXPECT_NE(e.occluded, e.layered);
}

TEST_F(ParticleGenerators, JitterComesFromThePlatformSequenceAfterSrand1) {
    srand(1);
    const int sequence[] = {41, 18467, 6334, 26500, 19169, 15724};
    for (int value : sequence) ASSERT_EQ(rand(), value);

    // 100 x 100 at resolution 10: cell 10. Lattice point 0 (draws 41, 18467) is pushed off the plane in
    // x by both generators; the occluded one's first particle is point 1 with x from 6334, y from 26500.
    Mesh source = Plane(100, 100, 5.0f);
    const float scale = 7.5f;
    Mesh out;
    GenerateParticlesOccluded(&out, &source, 10);
    ASSERT_GT(out.numVerts, 0);
    EXPECT_EQ(out.verts[0], Point3(10.0f + (6334.0f / 32767.0f - 0.5f) * scale,
                                   (26500.0f / 32767.0f - 0.5f) * scale, 5.0f));
    // The generator is left after the last of the 2 x 121 draws.
    const int next = rand();
    srand(1);
    for (int i = 0; i < 2 * 121; ++i) rand();
    EXPECT_EQ(next, rand());

    // The layered one draws y first: points 0 and 1 (y from 41, 6334) fall short of the plane; point 2
    // takes y from 19169 and x from 15724.
    GenerateParticlesLayered(&out, &source, 10);
    ASSERT_GT(out.numVerts, 0);
    EXPECT_EQ(out.verts[0], Point3(20.0f + (15724.0f / 32767.0f - 0.5f) * scale,
                                   (19169.0f / 32767.0f - 0.5f) * scale, 5.0f));
}

TEST_F(ParticleGenerators, JitterStaysWithinThreeEighthsOfACell) {
    Mesh source = Plane(100, 50, 0.0f);
    const float cell = 1.5625f, bound = 0.375f * cell * (1.0f + 1e-5f);
    for (bool layered : {false, true}) {
        Mesh out;
        if (layered) {
            GenerateParticlesLayered(&out, &source, 64);
        } else {
            GenerateParticlesOccluded(&out, &source, 64);
        }
        ASSERT_GT(out.numVerts, 2000);
        float largest = 0.0f;
        for (const Point3& p : Verts(out)) {
            const float dx = std::fabs(p.x - std::round(p.x / cell) * cell),
                        dy = std::fabs(p.y - std::round(p.y / cell) * cell);
            EXPECT_LE(dx, bound);
            EXPECT_LE(dy, bound);
            largest = std::max({largest, dx, dy});
        }
        EXPECT_GT(largest, 0.37f * cell);  // the bound is reached, not just respected
    }
}

TEST_F(ParticleGenerators, StackedPlates) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, 0, 0, 20, 20, 2.0f);  // faces 0, 1
    AddQuad(v, f, 0, 0, 20, 20, 7.0f);  // faces 2, 3
    Mesh source = MakeMesh(v, f);
    Mesh occluded, layered;
    GenerateParticlesOccluded(&occluded, &source, 16);
    GenerateParticlesLayered(&layered, &source, 16);
    ASSERT_GT(occluded.numVerts, 0);
    for (const Point3& p : Verts(occluded)) EXPECT_EQ(p.z, 7.0f);
    // Two particles per lattice point that hits, the lower plate (lower face indices) first.
    ASSERT_EQ(layered.numVerts % 2, 0);
    ASSERT_GT(layered.numVerts, 0);
    for (int i = 0; i < layered.numVerts; i += 2) {
        EXPECT_EQ(layered.verts[i], Point3(layered.verts[i + 1].x, layered.verts[i + 1].y, 2.0f));
        EXPECT_EQ(layered.verts[i + 1].z, 7.0f);
    }
}

TEST_F(ParticleGenerators, ClosedBoxGetsSnowOnItsTopOnly) {
    Mesh source = ClosedBox();
    for (bool layered : {false, true}) {
        Mesh out;
        if (layered) {
            GenerateParticlesLayered(&out, &source, 32);
        } else {
            GenerateParticlesOccluded(&out, &source, 32);
        }
        ASSERT_GT(out.numVerts, 100);
        for (const Point3& p : Verts(out)) EXPECT_FLOAT_EQ(p.z, 4.0f) << (layered ? "layered" : "occluded");
    }
}

TEST_F(ParticleGenerators, OccludedKeepsTheUpperStoreyLayeredBoth) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, 0, 0, 30, 30, 0.0f);                   // ground
    AddQuad(v, f, 10, 10, 20, 20, 3.0f, /*down=*/true);  // ceiling under the roof
    AddQuad(v, f, 10, 10, 20, 20, 3.2f);                 // roof
    Mesh source = MakeMesh(v, f);
    Mesh occluded, layered;
    GenerateParticlesOccluded(&occluded, &source, 30);
    GenerateParticlesLayered(&layered, &source, 30);
    auto under = [](const Point3& p) { return p.x > 10.5f && p.x < 19.5f && p.y > 10.5f && p.y < 19.5f; };
    int roofO = 0, groundUnderO = 0, roofL = 0, groundUnderL = 0;
    for (const Point3& p : Verts(occluded)) {
        roofO += p.z == 3.2f;
        groundUnderO += p.z == 0.0f && under(p);
    }
    for (const Point3& p : Verts(layered)) {
        roofL += p.z == 3.2f;
        groundUnderL += p.z == 0.0f && under(p);
        EXPECT_NE(p.z, 3.0f);  // the ceiling faces down
    }
    EXPECT_GT(roofO, 50);
    EXPECT_EQ(groundUnderO, 0);
    EXPECT_GT(roofL, 50);
    EXPECT_GT(groundUnderL, 50);
}

TEST_F(ParticleGenerators, RepeatableAndIndependentOfTheThreadCount) {
    Mesh source = Terrain(60);
    for (bool layered : {false, true}) {
        std::vector<std::vector<Point3>> runs;
        for (int threads : {1, 8, 8, 3}) {
            standin::SetMaxThreads(threads);
            Mesh out;
            if (layered) {
                GenerateParticlesLayered(&out, &source, 300);
            } else {
                GenerateParticlesOccluded(&out, &source, 300);
            }
            runs.push_back(Verts(out));
        }
        ASSERT_GT(runs[0].size(), 80000u);
        for (std::size_t i = 1; i < runs.size(); ++i)
            EXPECT_EQ(runs[i], runs[0]) << (layered ? "layered" : "occluded");
    }
    // And both as the rules say.
    standin::SetMaxThreads(8);
    const Expected e = FromRules(source, 300);
    Mesh out;
    GenerateParticlesOccluded(&out, &source, 300);
    EXPECT_EQ(Verts(out), e.occluded);
    GenerateParticlesLayered(&out, &source, 300);
    EXPECT_EQ(Verts(out), e.layered);
}

// ---- prompts and failures ------------------------------------------------------------------------

TEST_F(ParticleGenerators, FivePromptsPushedNonePopped) {
    Mesh source = Plane(10, 10, 1.0f), out;
    GenerateParticlesOccluded(&out, &source, 16);
    EXPECT_EQ(Pushed(), kFivePrompts);
    standin::ResetHost();
    GenerateParticlesLayered(&out, &source, 16);
    EXPECT_EQ(Pushed(), kFivePrompts);
    EXPECT_TRUE(standin::TheInterface().PromptTexts(standin::PromptAction::Pop).empty());
    EXPECT_EQ(standin::TheInterface().PromptStack().back(), L"Generated Particles");
}

TEST_F(ParticleGenerators, NullMeshesOnlyPushTheFirstPrompt) {
    Mesh source = Plane(10, 10, 1.0f);
    Mesh out = Plane(3, 3, 3.0f);
    for (auto generate : {&GenerateParticlesOccluded, &GenerateParticlesLayered}) {
        standin::ResetHost();
        generate(&out, nullptr, 16);
        generate(nullptr, &source, 16);
        EXPECT_EQ(Pushed(), std::vector<std::wstring>(2, L"Generating Particles"));
        EXPECT_EQ(out.numVerts, 4);
        EXPECT_EQ(out.numFaces, 2);
    }
}

TEST_F(ParticleGenerators, DegenerateSourcesGiveAnEmptyMesh) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, 0, 0, 10, 0, 3.0f);  // zero area
    struct Case {
        const char* name;
        Mesh source;
    };
    Case cases[] = {
        {"vertical line",
         MakeMesh({Point3(2, 3, 0), Point3(2, 3, 5), Point3(2, 3, 9)}, {{0, 1, 2}, {2, 1, 0}})},
        {"single point", MakeMesh({Point3(1, 1, 1)}, {{0, 0, 0}})},
        {"no vertices", Mesh()},
        {"no faces", MakeMesh({Point3(0, 0, 0), Point3(50, 20, 1)}, {})},
        {"vertical faces", MakeMesh({Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 0, 5), Point3(10, 8, 5)},
                                    {{0, 1, 2}, {1, 3, 2}})},
        {"zero-area faces", MakeMesh(v, f)},
    };
    for (Case& c : cases) {
        for (auto generate : {&GenerateParticlesOccluded, &GenerateParticlesLayered}) {
            standin::ResetHost();
            Mesh out = Plane(3, 3, 3.0f);
            generate(&out, &c.source, 64);
            EXPECT_EQ(out.numVerts, 0) << c.name;
            EXPECT_EQ(out.numFaces, 0) << c.name;
            EXPECT_EQ(Pushed(), kFivePrompts) << c.name;
        }
    }
    // A resolution below 1 samples nothing either.
    Mesh source = Plane(10, 10, 1.0f), out = Plane(3, 3, 3.0f);
    GenerateParticlesOccluded(&out, &source, 0);
    EXPECT_EQ(out.numVerts, 0);
    out = Plane(3, 3, 3.0f);
    GenerateParticlesLayered(&out, &source, -5);
    EXPECT_EQ(out.numVerts, 0);
}

TEST_F(ParticleGenerators, OversizedLatticeIsRefusedBeforeTheOutputIsTouched) {
    Mesh square = Plane(10, 10, 1.0f);
    Mesh strip = MakeMesh({Point3(0, 0, 0), Point3(10, 0, 0), Point3(5, 0, 1)}, {{0, 1, 2}});
    for (auto generate : {&GenerateParticlesOccluded, &GenerateParticlesLayered}) {
        standin::ResetHost();
        Mesh out = Plane(3, 3, 3.0f);
        EXPECT_THROW(generate(&out, &square, 50000), std::bad_alloc);   // 50001^2 lattice points
        EXPECT_THROW(generate(&out, &strip, 1000000), std::bad_alloc);  // fits, but the grid would not
        EXPECT_EQ(out.numVerts, 4);
        EXPECT_EQ(Pushed(), std::vector<std::wstring>(
                                {L"Generating Particles", L"Generating Particles", L"Building Accelerator"}));
    }
}

TEST_F(ParticleGenerators, BadFaceIndexPropagatesAndLeavesTheOutput) {
    Mesh source = MakeMesh({Point3(0, 0, 0), Point3(10, 0, 0), Point3(0, 10, 0)}, {{0, 1, 2}, {0, 7, 2}});
    for (auto generate : {&GenerateParticlesOccluded, &GenerateParticlesLayered}) {
        Mesh out = Plane(3, 3, 3.0f);
        EXPECT_THROW(generate(&out, &source, 16), MaxSDK::Util::TabOutOfRangeException);
        EXPECT_EQ(out.numVerts, 4);
    }
}

}  // namespace

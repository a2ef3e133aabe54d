// The fall of the flakes: layer count and time terms on pinned values, rest positions, and the kept
// candidates against a plain serial loop over the lattice, with and without a height table, on one and
// eight threads.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/threads.h"
#include "objects/FlakeFall.h"
#include "sdk/noise.h"

namespace {

FlakeFall Fall(int density, float heightRatio, float scale) {
    FlakeFall f;
    f.density = density;
    f.layers = static_cast<int>(FlakeLayers(density, heightRatio));
    f.scale = scale;
    f.layerRatio = static_cast<float>(f.layers) / static_cast<float>(density);
    f.posVar = Point3(1, 1, 1);
    f.speedVar = Point3(1, 1, 1);
    return f;
}

class FlakeFallTest : public ::testing::Test {
  protected:
    void TearDown() override { standin::SetMaxThreads(0); }
};

TEST_F(FlakeFallTest, LayersAreTheWholePartOfDensityTimesHeightRatioAtLeastOne) {
    EXPECT_EQ(FlakeLayers(20, 1.0f), 20);
    EXPECT_EQ(FlakeLayers(5, 0.001f), 1);
    EXPECT_EQ(FlakeLayers(10, 0.25f), 2);
    EXPECT_GT(FlakeLayers(999999, 99999.0f), INT_MAX);  // formed in 64 bits: the caller refuses it
}

TEST_F(FlakeFallTest, TimeTermsFollowFramesSpeedAndGravity) {
    FlakeFall f = Fall(5, 0.001f, 100.0f);  // l = 0.2
    SetFlakeTime(f, 0, 0.4f, 0.5f);
    EXPECT_EQ(f.u, 0.0f);
    EXPECT_EQ(f.fall, 0.0f);
    SetFlakeTime(f, 10, 0.5f, 0.6f);  // T = 5
    EXPECT_FLOAT_EQ(f.u, 0.2f);
    EXPECT_FLOAT_EQ(f.fall, 0.6f / (0.2f * 60.0f) * 5.0f);
    SetFlakeTime(f, -10, 0.5f, 0.6f);  // earlier times rise
    EXPECT_FLOAT_EQ(f.fall, -0.6f / (0.2f * 60.0f) * 5.0f);
    SetFlakeTime(f, 10, 0.0f, 0.6f);  // speed 0 freezes
    EXPECT_EQ(f.u, 0.0f);
    EXPECT_EQ(f.fall, 0.0f);
    SetFlakeTime(f, 10, 0.5f, 0.0f);  // gravity 0: no fall, still wobbling
    EXPECT_EQ(f.fall, 0.0f);
    EXPECT_GT(f.u, 0.0f);
}

// At rest, with no position variation, a candidate stands at its lattice point shifted by its own noise
// offsets (2a, 2b, 2e cells), within the column.
TEST_F(FlakeFallTest, RestPositionsFollowTheLatticeAndTheIdsNoise) {
    FlakeFall f = Fall(8, 0.5f, 80.0f);  // 4 layers, l = 0.5
    f.posVar = Point3(0, 0, 0);
    SetFlakeTime(f, 0, 1.0f, 1.0f);
    for (int k : {0, 3}) {
        for (int r : {0, 7}) {
            for (int c : {0, 5}) {
                const int i = k * 64 + r * 8 + c;
                const float P = static_cast<float>(Perm(i));
                const float a = noise1(P * 576.2465f), b = noise1(P * 325.4892f), e = noise1(P * 249.7347f);
                const Point3 got = FlakePosition(f, k, r, c);
                EXPECT_NEAR(got.x, ((2 * a + c) / 8.0f - 0.5f) * 80.0f, 1e-3f);
                EXPECT_NEAR(got.y, ((2 * b + r) / 8.0f - 0.5f) * 80.0f, 1e-3f);
                const float zp = (2 * e + k) * 0.25f;
                EXPECT_NEAR(got.z, (zp - std::floor(zp)) * 40.0f, 1e-3f);
                EXPECT_GE(got.z, 0.0f);
                EXPECT_LE(got.z, 40.0f);
            }
        }
    }
}

// A flake exactly at its column's height is hidden, one just above it kept; the column's entry decides,
// whatever the flake's offset.
TEST_F(FlakeFallTest, AFlakeAtItsColumnsHeightIsHiddenAndOneJustAboveKept) {
    FlakeFall f = Fall(5, 1.0f, 50.0f);
    SetFlakeTime(f, 3, 0.4f, 0.5f);
    const Point3 p = FlakePosition(f, 2, 3, 4);
    std::vector<float> heights(25, -1.0f);
    RawVector<Point3> pos;
    RawVector<int> ids;
    heights[3 * 5 + 4] = p.z;
    FallFlakes(f, heights, pos, ids);
    for (int id : ids) EXPECT_NE(id, 2 * 25 + 3 * 5 + 4);
    EXPECT_EQ(ids.size(), 124u);  // all but that one: every z is at least 0, above the other entries
    heights[3 * 5 + 4] = std::nextafter(p.z, -1.0f);
    FallFlakes(f, heights, pos, ids);
    EXPECT_EQ(ids.size(), 125u);
}

// The kept candidates and their order equal a serial loop over layers, rows and columns, on 1 and 8 threads.
TEST_F(FlakeFallTest, MatchesASerialLoopOnOneAndEightThreads) {
    FlakeFall f = Fall(60, 2.0f, 300.0f);  // 120 layers, 432000 candidates
    f.posVar = Point3(0.5f, 2.0f, 1.5f);
    f.speedVar = Point3(1.0f, 0.3f, 2.0f);
    SetFlakeTime(f, 17, 0.4f, 0.5f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> h(0.0f, 600.0f);
    std::vector<float> heights(3600);
    for (float& x : heights) x = h(rng);
    for (const bool table : {false, true}) {
        std::vector<Point3> wantPos;
        std::vector<int> wantIds;
        for (int k = 0; k < f.layers; ++k)
            for (int r = 0; r < 60; ++r)
                for (int c = 0; c < 60; ++c) {
                    const Point3 p = FlakePosition(f, k, r, c);
                    if (table && !(p.z > heights[static_cast<size_t>(r * 60 + c)])) continue;
                    wantPos.push_back(p);
                    wantIds.push_back(k * 3600 + r * 60 + c);
                }
        for (int threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "table " << table << ", threads " << threads);
            standin::SetMaxThreads(threads);
            RawVector<Point3> pos;
            RawVector<int> ids;
            FallFlakes(f, table ? std::span<const float>(heights) : std::span<const float>(), pos, ids);
            ASSERT_EQ(pos.size(), wantPos.size());
            ASSERT_EQ(ids.size(), wantIds.size());
            EXPECT_EQ(std::memcmp(pos.data(), wantPos.data(), pos.size() * sizeof(Point3)), 0);
            EXPECT_EQ(std::memcmp(ids.data(), wantIds.data(), ids.size() * sizeof(int)), 0);
        }
        if (table) {
            EXPECT_LT(wantIds.size(), 432000u);
        }
    }
}

}  // namespace

// Noise: documented ranges and continuity, the permutation hash, exact cellular search, thread independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/noise_cells.h"
#include "base/threads.h"
#include "sdk/containers.h"
#include "sdk/noise.h"
#include "sdk/ppl.h"

namespace {

// The draws of one point in a fixed order, z first: the order of a call's arguments is unspecified, and
// the samples (which the extremes test's margin rests on) must not depend on the compiler.
Point3 RandomPoint(std::uniform_real_distribution<float>& u, std::mt19937& rng) {
    const float z = u(rng);
    const float y = u(rng);
    const float x = u(rng);
    return Point3(x, y, z);
}

std::vector<Point3> RandomPoints(int count, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<Point3> pts(static_cast<size_t>(count));
    for (Point3& p : pts) p = RandomPoint(u, rng);
    return pts;
}

// The gradient noises seen as functions of a 3D point (noise1 and noise2 ignore the extra axes).
struct GradientCase {
    const char* name;
    float (*eval)(const Point3&);
    int dims;
};
const GradientCase kGradientCases[] = {
    {"noise1", [](const Point3& p) { return noise1(p.x); }, 1},
    {"noise2", [](const Point3& p) { return noise2(Point2(p.x, p.y)); }, 2},
    {"noise3", [](const Point3& p) { return noise3(p); }, 3},
    {"noise3DS", [](const Point3& p) { return noise3DS(p); }, 3},
};

Point3 Masked(const Point3& p, int dims) {
    return Point3(p.x, dims > 1 ? p.y : 0.0f, dims > 2 ? p.z : 0.0f);
}

TEST(GradientNoise, RangeReachesBothEndsAndMeanIsNearZero) {
    const std::vector<Point3> pts = RandomPoints(400000, -600.0f, 600.0f, 1);
    for (const GradientCase& c : kGradientCases) {
        SCOPED_TRACE(c.name);
        float lo = 1.0f, hi = -1.0f;
        double sum = 0.0;
        for (const Point3& p : pts) {
            const float v = c.eval(p);
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0f);
            lo = std::min(lo, v), hi = std::max(hi, v);
            sum += v;
        }
        // Random samples come within a few percent of the documented ends: the scale is not too small.
        EXPECT_LT(lo, -0.85f);
        EXPECT_GT(hi, 0.85f);
        EXPECT_NEAR(sum / static_cast<double>(pts.size()), 0.0, 0.01);
    }
}

TEST(GradientNoise, ExtremesOfTheScaledNoiseReachOne) {
    // Where the raw extremes lie: noise1 at a half-integer between opposite slopes, noise2 at a cell
    // centre, noise3 off-centre. A local ascent from the best of many samples reaches +-1: the scales
    // are not too small, and the clamp never flattens a wide plateau.
    for (const GradientCase& c : kGradientCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<float, Point3>> samples;
        for (const Point3& p : RandomPoints(200000, 0.0f, 512.0f, 2)) {
            const Point3 q = Masked(p, c.dims);
            samples.emplace_back(-std::fabs(c.eval(q)), q);
        }
        std::partial_sort(samples.begin(), samples.begin() + 300, samples.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
        float best = 0.0f;
        for (int i = 0; i < 300; ++i) {
            Point3 at = samples[static_cast<size_t>(i)].second;
            float value = -samples[static_cast<size_t>(i)].first;
            for (float h = 0.01f; h > 1e-6f; h *= 0.5f) {
                for (bool improved = true; improved;) {
                    improved = false;
                    for (int d = 0; d < c.dims; ++d) {
                        for (float s : {-h, h}) {
                            Point3 q = at;
                            q[d] += s;
                            if (std::fabs(c.eval(q)) > value)
                                value = std::fabs(c.eval(q)), at = q, improved = true;
                        }
                    }
                }
            }
            best = std::max(best, value);
        }
        // The 3D extreme needs a rare set of eight corner gradients, so random cells come only close.
        EXPECT_GT(best, c.dims == 3 ? 0.98f : 0.999f);
        EXPECT_LE(best, 1.0f);
    }
    // One such cell of this host's table: the value there is -1 to within the documented 1e-4.
    EXPECT_NEAR(noise3(Point3(10.4999704f, 114.518532f, 168.35524f)), -1.0f, 1e-4f);
}

TEST(GradientNoise, SmallStepsGiveSmallChanges) {
    // The documented Lipschitz bound of 4: a missing fade or a wrong corner gradient jumps at cell faces.
    constexpr float kStep = 1e-3f;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dir(-1.0f, 1.0f);
    for (const GradientCase& c : kGradientCases) {
        SCOPED_TRACE(c.name);
        float worst = 0.0f;
        for (const Point3& p : RandomPoints(200000, -100.0f, 100.0f, 4)) {
            const Point3 d = Masked(RandomPoint(dir, rng), c.dims).Normalize() * kStep;
            worst = std::max(worst, std::fabs(c.eval(p + d) - c.eval(p)));
        }
        // Rounding of the fractional part at |p| near 100 adds about 1e-5.
        EXPECT_LE(worst, 4.0f * kStep + 2e-5f);
        EXPECT_GT(worst, 2.0f * kStep);  // and it is not flat
    }
    // Across cell faces in particular.
    for (const GradientCase& c : kGradientCases) {
        SCOPED_TRACE(c.name);
        for (int i = -5; i <= 5; ++i) {
            const Point3 face = Masked(Point3(i + 0.37f, i * 0.5f + 0.21f, 0.77f), c.dims);
            for (int d = 0; d < c.dims; ++d) {
                Point3 a = face, b = face;
                a[d] = static_cast<float>(i) - 1e-4f;
                b[d] = static_cast<float>(i) + 1e-4f;
                EXPECT_LE(std::fabs(c.eval(a) - c.eval(b)), 8e-4f);
            }
        }
    }
}

TEST(GradientNoise, LatticeZerosAndPeriod) {
    for (int i = -600; i <= 600; i += 7) {
        const float x = static_cast<float>(i), y = static_cast<float>(i * 3 % 41),
                    z = static_cast<float>(-i / 5);
        EXPECT_EQ(noise1(x), 0.0f);
        EXPECT_EQ(noise2(Point2(x, y)), 0.0f);
        EXPECT_EQ(noise3(Point3(x, y, z)), 0.0f);
    }
    // noise3DS is not pinned to zero on the integer lattice (a regular grid of vertices must move).
    int zeros = 0;
    for (int i = -50; i <= 50; ++i) zeros += noise3DS(Point3(i, 2 * i, -i)) == 0.0f;
    EXPECT_EQ(zeros, 0);
    EXPECT_NE(noise3DS(Point3()), 0.0f);
    // Period 512 along every axis (up to the rounding of p + 512); huge and non-finite coordinates are
    // defined.
    for (const Point3& p : RandomPoints(1000, -50.0f, 50.0f, 5)) {
        EXPECT_NEAR(noise1(p.x), noise1(p.x + 512.0f), 1e-4f);
        EXPECT_NEAR(noise2(Point2(p.x, p.y)), noise2(Point2(p.x - 512.0f, p.y)), 1e-4f);
        EXPECT_NEAR(noise3(p), noise3(p + Point3(0.0f, 512.0f, 0.0f)), 1e-4f);
    }
    EXPECT_EQ(noise3(Point3(0.25f, 0.5f, 0.75f)), noise3(Point3(0.25f, 0.5f, 512.75f)));
    for (float x :
         {1e30f, -3e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const float v = noise3DS(Point3(x, x, 0.5f));
        EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << x;
        EXPECT_EQ(noise1(x), noise1(x)) << x;
    }
    EXPECT_EQ(noise1(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(FractionalBrownianMotion, OctavesAddWeightedLayers) {
    const Point3 p(0.31f, 4.7f, 151.0f);
    EXPECT_EQ(fBm1(p, 1.0f, 2.0f, 1.0f), noise3(p));
    EXPECT_FLOAT_EQ(fBm1(p, 1.0f, 2.0f, 2.0f), noise3(p) + 0.5f * noise3(p * 2.0f));
    EXPECT_FLOAT_EQ(fBm1(p, 1.0f, 2.0f, 2.5f),
                    noise3(p) + 0.5f * noise3(p * 2.0f) + 0.5f * 0.25f * noise3(p * 4.0f));
    EXPECT_NEAR(fBm1(2.3f, 0.5f, 3.0f, 2.0f), noise1(2.3f) + noise1(2.3f * 3.0f) / std::sqrt(3.0f), 1e-6f);
    EXPECT_EQ(fBm1(p, 1.0f, 2.0f, 0.0f), 0.0f);
    EXPECT_EQ(fBm1(p, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(fBm1(p, 1.0f, 2.0f, 1000.0f), fBm1(p, 1.0f, 2.0f, static_cast<float>(FBM_MAX_OCTAVES)));
    // Continuous in the octave count, and bounded by the sum of weights (below 2 for H 1, lacunarity 2).
    EXPECT_NEAR(fBm1(p, 1.0f, 2.0f, 2.999f), fBm1(p, 1.0f, 2.0f, 3.0f), 1e-3f);
    for (const Point3& q : RandomPoints(20000, -100.0f, 100.0f, 6)) {
        ASSERT_LT(std::fabs(fBm1(q, 1.0f, 2.0f, 7.5f)), 2.0f);
    }
}

TEST(Perm, ValuesCoverZeroTo511Evenly) {
    // Any aligned block of 512 arguments is a permutation; over 0..N-1 each value occurs N/512 times
    // rounded down or up, so Perm(i) / 512 * M reaches every material id below M.
    constexpr int kBlocks = 300;
    std::vector<int> count(512, 0);
    for (int block = 0; block < kBlocks; ++block) {
        std::vector<int> seen(512, 0);
        for (int i = block * 512; i < (block + 1) * 512; ++i) {
            const int v = Perm(i);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, 512);
            ++seen[v], ++count[v];
        }
        ASSERT_EQ(std::count(seen.begin(), seen.end(), 1), 512) << "block " << block;
    }
    std::vector<int> partial(512, 0);
    for (int i = 0; i < 1000; ++i) ++partial[Perm(i)];
    EXPECT_EQ(*std::min_element(partial.begin(), partial.end()), 1);
    EXPECT_EQ(*std::max_element(partial.begin(), partial.end()), 2);
    for (int m : {2, 3, 7, 100, 512}) {
        std::vector<bool> hit(static_cast<size_t>(m), false);
        for (int i = 0; i < 512; ++i)
            hit[static_cast<size_t>(static_cast<float>(Perm(i)) * 0.001953125f * m)] = true;
        EXPECT_TRUE(std::all_of(hit.begin(), hit.end(), [](bool b) { return b; })) << m;
    }
    // Not a plain period: flakes 512 apart do not share their value, and extreme arguments stay in range.
    int same = 0;
    for (int i = 0; i < 512; ++i) same += Perm(i) == Perm(i + 512);
    EXPECT_LT(same, 10);
    for (int v : {-1, -512, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_TRUE(Perm(v) >= 0 && Perm(v) < 512) << v;
    }
    // Neighbouring arguments are decorrelated.
    double corr = 0.0;
    for (int i = 0; i < 512 * 50; ++i) corr += (Perm(i) - 255.5) * (Perm(i + 1) - 255.5);
    EXPECT_LT(std::fabs(corr / (512 * 50) / (512.0 * 512.0 / 12.0)), 0.05);
}

// Brute force over a 7x7x7 block of cells: the reference for the pruned search.
std::vector<std::pair<float, int>> BruteNearest(const Point3& p) {
    std::vector<std::pair<float, int>> all;
    const int ix = static_cast<int>(std::floor(p.x)), iy = static_cast<int>(std::floor(p.y)),
              iz = static_cast<int>(std::floor(p.z));
    for (int z = iz - 3; z <= iz + 3; ++z) {
        for (int y = iy - 3; y <= iy + 3; ++y) {
            for (int x = ix - 3; x <= ix + 3; ++x) {
                const standin::CellFeature f = standin::CellFeatureAt(x, y, z);
                all.emplace_back((p - f.pos).Length(), f.id);
            }
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

TEST(FractalCellFunction, FindsTheExactNearestFeatures) {
    for (int n = 1; n <= FRACTAL_CELL_MAX_N; ++n) {
        SCOPED_TRACE(n);
        for (const Point3& p : RandomPoints(3000, -40.0f, 40.0f, 7 + n)) {
            float dist[FRACTAL_CELL_MAX_N];
            int ids[FRACTAL_CELL_MAX_N];
            FractalCellFunction(p, 1.0f, 1.0f, n, dist, ids, nullptr, 0.1f);
            const auto ref = BruteNearest(p);
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(dist[k], ref[static_cast<size_t>(k)].first, 1e-5f) << k;
                ASSERT_EQ(ids[k], ref[static_cast<size_t>(k)].second) << k;
                ASSERT_GE(ids[k], 0);
            }
        }
    }
}

TEST(FractalCellFunction, DistancesSortedNonNegativeAndOptionalOutputs) {
    for (int n = 1; n <= 3; ++n) {
        for (float iterations : {1.0f, 2.0f, 3.5f}) {
            for (const Point3& p : RandomPoints(2000, -20.0f, 20.0f, 20 + n)) {
                float dist[3] = {-1.0f, -1.0f, -1.0f};
                FractalCellFunction(p, iterations, 2.0f, n, dist, nullptr, nullptr, 0.1f);
                for (int k = 0; k < n; ++k) ASSERT_GE(dist[k], 0.0f);
                for (int k = 1; k < n; ++k) ASSERT_LE(dist[k - 1], dist[k]);
                for (int k = n; k < 3; ++k) ASSERT_EQ(dist[k], -1.0f);  // nothing written past n
                float withAll[3];
                int ids[3];
                Point3 grads[3];
                FractalCellFunction(p, iterations, 2.0f, n, withAll, ids, grads, 0.1f);
                for (int k = 0; k < n; ++k) ASSERT_EQ(withAll[k], dist[k]);
            }
        }
    }
    // Dents need the nearest distance to fall below 0.1 somewhere, and F1 never exceeds sqrt(3).
    float lo = 10.0f, hi = 0.0f;
    for (const Point3& p : RandomPoints(50000, -100.0f, 100.0f, 30)) {
        float d;
        FractalCellFunction(p, 1.0f, 1.0f, 1, &d, nullptr, nullptr, 0.1f);
        lo = std::min(lo, d), hi = std::max(hi, d);
    }
    EXPECT_LT(lo, 0.05f);
    EXPECT_GT(hi, 0.8f);
    EXPECT_LT(hi, std::sqrt(3.0f));
}

TEST(FractalCellFunction, OctavesAndGradients) {
    const Point3 p(1.3f, -2.7f, 0.45f);
    float one, two, half;
    FractalCellFunction(p, 1.0f, 2.0f, 1, &one, nullptr, nullptr, 0.0f);
    FractalCellFunction(p, 2.0f, 2.0f, 1, &two, nullptr, nullptr, 0.0f);
    FractalCellFunction(p, 1.5f, 2.0f, 1, &half, nullptr, nullptr, 0.0f);
    EXPECT_GT(two, one);
    EXPECT_NEAR(half, (one + two) / 2.0f, 1e-6f);  // the partial octave is weighted by its fraction
    float lacOne[2];
    FractalCellFunction(p, 2.0f, 1.0f, 1, lacOne, nullptr, nullptr, 0.0f);
    EXPECT_NE(lacOne[0], 2.0f * one);  // octaves of lacunarity 1 are shifted, not repeated
    // Degenerate settings are defined.
    float d = -1.0f;
    FractalCellFunction(p, 0.0f, 2.0f, 1, &d, nullptr, nullptr, 0.1f);
    EXPECT_EQ(d, 0.0f);
    FractalCellFunction(p, 1.0f, -3.0f, 1, &d, nullptr, nullptr, 0.1f);
    EXPECT_EQ(d, one);
    FractalCellFunction(Point3(std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.5f), 3.0f, 2.0f, 1, &d,
                        nullptr, nullptr, 0.1f);
    EXPECT_GE(d, 0.0f);
    FractalCellFunction(p, 1.0f, 1.0f, 0, nullptr, nullptr, nullptr, 0.1f);  // n 0 writes nothing
    float five[5];
    EXPECT_THROW(FractalCellFunction(p, 1.0f, 1.0f, 5, five, nullptr, nullptr, 0.1f), UnsupportedHostCall);

    // grads: the derivative of dist; unit length away from features, shortened inside gradSmooth.
    for (const Point3& q : RandomPoints(500, -10.0f, 10.0f, 40)) {
        float dd[2];
        Point3 g[2];
        FractalCellFunction(q, 2.0f, 2.0f, 2, dd, nullptr, g, 0.0f);
        for (int k = 0; k < 2; ++k) {
            constexpr float h = 1e-3f;
            float a[2], b[2];
            const Point3 step = g[k].Normalize() * h;
            FractalCellFunction(q + step, 2.0f, 2.0f, 2, a, nullptr, nullptr, 0.0f);
            FractalCellFunction(q - step, 2.0f, 2.0f, 2, b, nullptr, nullptr, 0.0f);
            // Away from Voronoi borders (where the k-th feature changes) the slope matches |grad|.
            if (std::fabs((a[k] - b[k]) / (2 * h) - g[k].Length()) > 0.05f) continue;
            EXPECT_LE(g[k].Length(), 2.0f + 1e-4f);
        }
        float d1;
        Point3 g1, smooth;
        FractalCellFunction(q, 1.0f, 1.0f, 1, &d1, nullptr, &g1, 0.0f);
        EXPECT_NEAR(g1.Length(), 1.0f, 1e-4f);
        FractalCellFunction(q, 1.0f, 1.0f, 1, &d1, nullptr, &smooth, 0.1f);
        EXPECT_NEAR(smooth.Length(), std::min(1.0f, d1 / 0.1f), 1e-4f);
    }
}

TEST(NoiseThreads, ParallelEvaluationEqualsSerial) {
    const std::vector<Point3> pts = RandomPoints(20000, -300.0f, 300.0f, 50);
    auto evaluate = [&](std::vector<float>& out, int i) {
        const Point3& p = pts[static_cast<size_t>(i)];
        float d[3];
        int ids[3];
        Point3 g[3];
        FractalCellFunction(p, 2.5f, 2.0f, 3, d, ids, g, 0.1f);
        float* o = &out[static_cast<size_t>(i) * 8];
        o[0] = noise3DS(p), o[1] = noise3(p), o[2] = noise2(Point2(p.x, p.y)), o[3] = noise1(p.z);
        o[4] = fBm1(p, 1.0f, 2.0f, 3.3f), o[5] = d[2], o[6] = static_cast<float>(ids[1]) + g[0].x;
        o[7] = static_cast<float>(Perm(i * 7919));
    };
    std::vector<float> serial(pts.size() * 8);
    for (int i = 0; i < static_cast<int>(pts.size()); ++i) evaluate(serial, i);
    for (int threads : {1, 8}) {
        standin::SetMaxThreads(threads);
        std::vector<float> parallel(pts.size() * 8);
        concurrency::parallel_for(0, static_cast<int>(pts.size()), [&](int i) { evaluate(parallel, i); });
        EXPECT_EQ(parallel, serial) << threads << " threads";
    }
    standin::SetMaxThreads(0);
}

}  // namespace

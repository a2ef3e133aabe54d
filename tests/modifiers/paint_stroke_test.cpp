// One drag event of the paint brush: the keys' actions, the resize, painting by rays through the brush
// disc and erasing under it, in a stand-in Top view (2 pixels per world unit, the origin at pixel
// (320, 240), world +y up the screen).
#include "modifiers/PaintStroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "base/threads.h"
#include "runtime/viewport/viewport_runtime.h"
#include "sdk/object.h"
#include "support/meshes.h"
#include "support/top_view.h"

namespace {

using testsupport::TopPixel;

class ThreadLimit {
  public:
    explicit ThreadLimit(int n) { standin::SetMaxThreads(n); }
    ~ThreadLimit() { standin::SetMaxThreads(0); }
};

// A stand-in viewport that records the pixels rays are asked for and can project chosen points to chosen
// screen positions (as a wild camera would: NaN, far off screen).
class ProbeView : public standin::Viewport {
  public:
    explicit ProbeView(const standin::Camera& camera = standin::Camera()) : Viewport(L"Probe", camera) {}
    void MapScreenToWorldRay(float sx, float sy, Ray& ray) override {
        pixels.push_back(Point2(sx, sy));
        Viewport::MapScreenToWorldRay(sx, sy, ray);
    }
    Point2 ViewToScreen(Point3 p) override {
        return forced && p.z == forcedDepth ? *forced : Viewport::ViewToScreen(p);
    }
    std::vector<Point2> pixels;
    // View-space points at this depth land at `forced`.
    std::optional<Point2> forced;
    float forcedDepth = 0.0f;
};

// The next `n` values of rand, leaving the sequence where they end.
std::vector<int> Draws(int n) {
    std::vector<int> d;
    for (int i = 0; i < n; ++i) d.push_back(rand());
    return d;
}

// The stroke exactly as written, one sample after the other on this thread.
std::vector<Point3> SerialPaint(ViewExp& vp, Mesh& mesh, int k, float R, IPoint2 m) {
    std::vector<Point3> out;
    for (int i = 0; i < k; ++i) {
        float u = sqrtf(rand() / 32767.0f);
        float r = u * R;
        float a = (rand() / 32767.0f) * 2;
        a = a * 3.1415927f;
        const int px = int(cosf(a) * r + m.x), py = int(sinf(a) * r + m.y);
        Ray ray;
        vp.MapScreenToWorldRay(float(px), float(py), ray);
        float t = 0.0f;
        Point3 n;
        if (mesh.IntersectRay(ray, t, n)) {
            out.push_back(Point3(ray.dir.x * t + ray.p.x, ray.dir.y * t + ray.p.y, ray.dir.z * t + ray.p.z));
        }
    }
    return out;
}

float Ripple(float x, float y) {
    return 1.5f * std::sin(0.2f * x) * std::cos(0.15f * y);
}

void ExpectSamePoints(const std::vector<Point3>& got, const std::vector<Point3>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].z, want[i].z) << i;
    }
}

// ---- keys and resize --------------------------------------------------------------------------------

TEST(PaintStrokeKeys, EveryCombinationOfShiftCtrlAltExtraBitsIgnored) {
    constexpr int S = MOUSE_SHIFT, C = MOUSE_CTRL, A = MOUSE_ALT;
    const struct {
        int flags;
        PaintAction action;
    } rows[] = {
        {0, PaintAction::kPaint},     {S, PaintAction::kPaint},          {A, PaintAction::kPaint},
        {S | A, PaintAction::kPaint}, {C, PaintAction::kErase},          {S | C, PaintAction::kErase},
        {C | A, PaintAction::kErase}, {S | C | A, PaintAction::kResize},
    };
    for (const auto& row : rows) {
        for (int extra : {0, 1 << 3, 1 << 8, 0x7FFFFFF8, static_cast<int>(0x80000000u)}) {
            EXPECT_EQ(PaintActionForKeys(row.flags | extra), row.action) << row.flags << " + " << extra;
        }
    }
}

TEST(PaintStrokeResize, UpGrowsDownShrinksSidewaysKeeps) {
    const struct {
        float radius;
        int dy;
        float want;
    } rows[] = {
        {100.0f, -1, 100.0f * 1.1f},  {100.0f, -400, 100.0f * 1.1f}, {100.0f, 1, 100.0f * 0.9f},
        {100.0f, 250, 100.0f * 0.9f}, {100.0f, 0, 100.0f},           {210.0f, 0, 210.0f},
        {7.3f, -1, 7.3f * 1.1f},      {7.3f, 1, 7.3f * 0.9f},
    };
    for (const auto& row : rows) EXPECT_EQ(ResizedBrushRadius(row.radius, row.dy), row.want) << row.dy;
    EXPECT_NEAR(ResizedBrushRadius(100.0f, -1), 110.0f, 1e-4f);
    EXPECT_NEAR(ResizedBrushRadius(100.0f, 1), 90.0f, 1e-4f);
    // Factors apply per event, so up then down does not return to the start.
    EXPECT_NEAR(ResizedBrushRadius(ResizedBrushRadius(100.0f, -3), 3), 99.0f, 1e-4f);
}

// ---- paint ------------------------------------------------------------------------------------------

class PaintStrokePaint : public ::testing::Test {
  protected:
    ProbeView view;
    std::vector<Point3> points;
};

TEST_F(PaintStrokePaint, ADiscOnTheMeshAddsDensityPointsOnItsSurfaceUnderTheDisc) {
    Mesh mesh = testsupport::SquareMesh(0.0f, 50.0f, 5.0f);  // 200 x 200 pixels about the centre
    const IPoint2 m = TopPixel(10.0f, -8.0f);
    const float radius = 30.0f;
    points = {Point3(1, 2, 3)};
    srand(7);
    PaintBrushSamples(view, mesh, 20, radius, m, points);
    ASSERT_EQ(points.size(), 21u);
    EXPECT_EQ(points[0], Point3(1, 2, 3));
    ASSERT_EQ(view.pixels.size(), 20u);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point3& p = points[i];
        EXPECT_FLOAT_EQ(p.z, 5.0f);
        // The pixel the ray went through, and the disc it came from (truncation moves it under 1 pixel).
        const Point2 px = view.pixels[i - 1];
        EXPECT_EQ(px.x, std::trunc(px.x));
        EXPECT_EQ(px.y, std::trunc(px.y));
        EXPECT_LE(std::hypot(px.x - m.x, px.y - m.y), radius + 1.5f);
        EXPECT_NEAR(320.0f + 2.0f * p.x, px.x, 1e-3f);
        EXPECT_NEAR(240.0f - 2.0f * p.y, px.y, 1e-3f);
    }
}

TEST_F(PaintStrokePaint, NothingIsAddedOffTheMeshOnAnEmptyMeshOrWithoutDensity) {
    Mesh square = testsupport::SquareMesh(0.0f, 10.0f);
    Mesh empty;
    const struct {
        const char* name;
        Mesh* mesh;
        int density;
        IPoint2 m;
        int draws;
    } rows[] = {
        {"brush beside the mesh", &square, 20, TopPixel(60.0f, 0.0f), 40},
        {"empty mesh", &empty, 20, TopPixel(0.0f, 0.0f), 40},
        {"density 0", &square, 0, TopPixel(0.0f, 0.0f), 0},
        {"negative density", &square, -5, TopPixel(0.0f, 0.0f), 0},
    };
    for (const auto& row : rows) {
        points = {Point3(4, 5, 6)};
        srand(11);
        const std::vector<int> expectedNext = Draws(row.draws + 1);
        srand(11);
        PaintBrushSamples(view, *row.mesh, row.density, 20.0f, row.m, points);
        EXPECT_EQ(points.size(), 1u) << row.name;
        // The sequence continues after exactly two draws per sample.
        EXPECT_EQ(rand(), expectedNext.back()) << row.name;
    }
}

// Painting matches the stroke done one sample at a time, bit for bit, on 1 and 8 threads, and leaves the
// random sequence where that one does.
TEST_F(PaintStrokePaint, MatchesTheSerialStrokeOnOneAndEightThreads) {
    Mesh grid = testsupport::Grid(121, 101, Ripple);  // x 0..120, y 0..100
    const standin::Camera top =
        standin::Camera::Orthographic(Point3(60, 50, 500), Point3(60, 50, 0), Point3(0, 1, 0), 160.0f);
    const standin::Camera persp =
        standin::Camera::Perspective(Point3(60, -60, 120), Point3(60, 50, 0), Point3(0, 0, 1), 0.9f);
    const struct {
        const char* name;
        standin::Camera camera;
        int density;
        float radius;
        IPoint2 m;
    } rows[] = {
        {"top, inside", top, 20, 40.0f, IPoint2(320, 240)},
        {"top, over the edge", top, 64, 90.0f, IPoint2(40, 60)},
        {"top, one sample", top, 1, 25.0f, IPoint2(300, 200)},
        {"perspective", persp, 200, 150.0f, IPoint2(330, 250)},
    };
    for (const auto& row : rows) {
        ProbeView vp(row.camera);
        srand(12345);
        const std::vector<Point3> want = SerialPaint(vp, grid, row.density, row.radius, row.m);
        const int next = rand();
        EXPECT_FALSE(want.empty()) << row.name;
        for (int threads : {1, 8}) {
            ThreadLimit limit(threads);
            srand(12345);
            std::vector<Point3> got;
            PaintBrushSamples(vp, grid, row.density, row.radius, row.m, got);
            ExpectSamePoints(got, want);
            EXPECT_EQ(rand(), next) << row.name << ", " << threads << " threads";
        }
    }
}

// A brush grown beyond any int, or with no size at all, still draws its samples and casts no ray through
// an undefined pixel.
TEST_F(PaintStrokePaint, HugeOrNaNRadiusKeepsThePixelsDefined) {
    Mesh mesh = testsupport::SquareMesh(0.0f, 10.0f);
    constexpr float kMaxPixel = 2147483648.0f;  // the float of the largest int
    srand(3);
    PaintBrushSamples(view, mesh, 50, 1e30f, TopPixel(0, 0), points);
    ASSERT_EQ(view.pixels.size(), 50u);
    for (const Point2& p : view.pixels) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_LE(std::abs(p.x), kMaxPixel);
        EXPECT_LE(std::abs(p.y), kMaxPixel);
    }
    EXPECT_TRUE(points.empty());  // every sample lands far off the small square

    view.pixels.clear();
    srand(3);
    const int next = Draws(41).back();
    srand(3);
    PaintBrushSamples(view, mesh, 20, std::numeric_limits<float>::quiet_NaN(), TopPixel(0, 0), points);
    EXPECT_TRUE(view.pixels.empty());
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(rand(), next);
}

// ---- erase ------------------------------------------------------------------------------------------

// The world point whose Top-view projection lies (dx, dy) pixels from the brush centre `m`.
Point3 AtOffset(IPoint2 m, float dx, float dy) {
    return Point3((m.x + dx - 320.0f) / 2.0f, (240.0f - (m.y + dy)) / 2.0f, 0.0f);
}

// A seed whose first draw is the largest value, 32767.
unsigned SeedDrawingMax() {
    for (unsigned seed = 1;; ++seed) {
        srand(seed);
        if (rand() == 32767) return seed;
    }
}

class PaintStrokeErase : public ::testing::Test {
  protected:
    ProbeView view;
    const IPoint2 m = TopPixel(-20.0f, 15.0f);
};

TEST_F(PaintStrokeErase, FullStrengthRemovesExactlyThePointsStrictlyInsideTheIntegerDisc) {
    // Radius 10.7: Ri = 10. Offsets are truncated toward zero before the test.
    const struct {
        float dx, dy;
        bool inside;
    } rows[] = {
        {0, 0, true},    {9, 0, true},       {0, -9, true},    {9.9f, 0, true},    {10, 0, false},
        {0, -10, false}, {-10.5f, 0, false}, {6, 8, false},    {-6, -8, false},    {8, -6, false},
        {6, 7, true},    {7, 7, true},       {8, 7, false},    {7.9f, 7.9f, true}, {-9, -4, true},
        {9, 5, false},   {30, 2, false},     {-200, 0, false},
    };
    std::vector<Point3> points;
    int inside = 0;
    for (const auto& row : rows) {
        points.push_back(AtOffset(m, row.dx, row.dy));
        inside += row.inside;
    }
    srand(5);
    const std::vector<int> draws = Draws(inside + 1);
    for (int i = 0; i < inside; ++i) ASSERT_NE(draws[i], 32767);
    srand(5);
    EraseBrushPoints(view, 10.7f, 1.0f, m, points);
    std::vector<Point3> want;
    for (const auto& row : rows) {
        if (!row.inside) want.push_back(AtOffset(m, row.dx, row.dy));
    }
    ExpectSamePoints(points, want);
    EXPECT_EQ(rand(), draws.back());  // one draw per point inside, none for the others
}

TEST_F(PaintStrokeErase, TheLargestDrawSparesAPointAtFullStrength) {
    const unsigned seed = SeedDrawingMax();
    std::vector<Point3> points = {AtOffset(m, 1, 1), AtOffset(m, 2, -3)};
    srand(seed);
    const std::vector<int> draws = Draws(2);
    ASSERT_EQ(draws[0], 32767);
    ASSERT_NE(draws[1], 32767);
    srand(seed);
    EraseBrushPoints(view, 10.0f, 1.0f, m, points);
    ExpectSamePoints(points, {AtOffset(m, 1, 1)});
}

TEST_F(PaintStrokeErase, StrengthDecidesPerDrawAndSurvivorsKeepTheirOrder) {
    std::vector<Point3> points;
    for (int i = 0; i < 40; ++i) {
        // Every third point lies outside the disc; the others inside, at varying offsets.
        points.push_back(i % 3 == 0 ? AtOffset(m, 50.0f + i, 0)
                                    : AtOffset(m, float(i % 7) - 3, float(i % 5) - 2));
    }
    for (float strength : {0.0f, 0.5f, 0.9f}) {
        srand(99);
        const std::vector<int> draws = Draws(40);
        std::vector<Point3> want;
        int next = 0;
        for (int i = 0; i < 40; ++i) {
            if (i % 3 != 0 && strength > draws[next++] / 32767.0f) continue;
            want.push_back(points[i]);
        }
        srand(99);
        std::vector<Point3> got = points;
        EraseBrushPoints(view, 12.0f, strength, m, got);
        ExpectSamePoints(got, want);
        if (strength == 0.0f) {
            EXPECT_EQ(got.size(), points.size());
        }
        EXPECT_EQ(rand(), draws[next]) << strength;
    }
}

// A grown brush, a NaN brush and wild projections: no overflow, NaN never inside.
TEST_F(PaintStrokeErase, GuardsAgainstHugeRadiiAndWildProjections) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Radii beyond int, or whose square is beyond 32 bits: every point listed is inside.
    const std::vector<Point3> near = {AtOffset(m, 0, 0), AtOffset(m, 3000, -2000),
                                      AtOffset(m, -70000, 90000)};
    std::vector<Point3> far = near;
    far.push_back(Point3(1e8f, -1e8f, 0.0f));  // 2e8 pixels off on each axis
    const struct {
        float radius;
        const std::vector<Point3>& points;
    } grown[] = {{1e20f, far}, {3e9f, far}, {115000.0f, near}};
    for (const auto& row : grown) {
        std::vector<Point3> points = row.points;
        srand(8);
        const std::vector<int> draws = Draws(static_cast<int>(points.size()) + 1);
        for (std::size_t i = 0; i < points.size(); ++i) ASSERT_NE(draws[i], 32767);
        srand(8);
        EraseBrushPoints(view, row.radius, 1.0f, m, points);
        EXPECT_TRUE(points.empty()) << row.radius;
        EXPECT_EQ(rand(), draws.back()) << row.radius;
    }
    // No radius: nothing is inside and nothing is drawn.
    {
        std::vector<Point3> points = far;
        srand(8);
        const int next = rand();
        srand(8);
        EraseBrushPoints(view, kNaN, 1.0f, m, points);
        EXPECT_EQ(points.size(), far.size());
        EXPECT_EQ(rand(), next);
    }
    // A point whose projection is NaN or beyond any int stays, without a draw, even under the largest
    // brush. Points at height 7 (view depth 7 - eye height) are sent there.
    const float depth = Point3(0, 0, 7).z - standin::Camera().Eye().z;
    for (Point2 wild : {Point2(kNaN, 240), Point2(320, kNaN), Point2(kNaN, kNaN), Point2(-3e10f, 240),
                        Point2(320, 5e9f), Point2(-std::numeric_limits<float>::infinity(), 0)}) {
        view.forced = wild;
        view.forcedDepth = depth;
        std::vector<Point3> points = {Point3(0, 0, 7), AtOffset(m, 1, 1), Point3(2, 2, 7)};
        srand(21);
        const std::vector<int> draws = Draws(2);
        ASSERT_NE(draws[0], 32767);
        srand(21);
        EraseBrushPoints(view, 1e20f, 1.0f, m, points);
        ExpectSamePoints(points, {Point3(0, 0, 7), Point3(2, 2, 7)});
        EXPECT_EQ(rand(), draws[1]);
    }
}

}  // namespace

// One application of the sculpt brush on its own: the keys' actions, the resize, the turned square
// footprint and its front-facing test, adding along the average normal, erasing by the stamp's weights, and
// the same displacements on 1 and 8 threads as the stroke done literally, one vertex after the other. The
// view is the stand-in's default Top view (2 pixels per world unit, the world origin at pixel (320, 240),
// world +y up the screen, the viewer on +z).
#include "modifiers/SculptStroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/threads.h"
#include "modifiers/BrushAlphaTable.h"
#include "runtime/viewport/viewport_runtime.h"
#include "sdk/object.h"
#include "support/top_view.h"

namespace {

using testsupport::TopPixel;

constexpr float kHalfPi = 1.5707964f;
const Point3 kUp(0.0f, 0.0f, 1.0f);

class ThreadLimit {
  public:
    explicit ThreadLimit(int n) { standin::SetMaxThreads(n); }
    ~ThreadLimit() { standin::SetMaxThreads(0); }
};

// World point at pixel offset (dx, dy) from pixel m of the Top view.
Point3 AtOffset(IPoint2 m, int dx, int dy) {
    return Point3((m.x + dx - 320) / 2.0f, (240 - (m.y + dy)) / 2.0f, 0.0f);
}

class SculptStroke : public ::testing::Test {
  protected:
    // One vertex per offset, facing up, with displacement `d0`.
    void Place(const std::vector<IPoint2>& offsets, Point3 d0 = Point3(0, 0, 1)) {
        world.clear();
        normals.assign(offsets.size(), kUp);
        displacements.assign(offsets.size(), d0);
        for (const IPoint2& o : offsets) world.push_back(AtOffset(m, o.x, o.y));
    }
    void Apply(int flags = 0) {
        const SculptSurface surface{world, normals};
        ApplySculptStroke(view, surface, settings, flags, m, last, radius, scratch, displacements);
    }

    standin::Viewport view{L"Top"};
    IPoint2 m = TopPixel(0, 0);
    IPoint2 last = IPoint2(m.x - 5, m.y);  // moving right
    float radius = 20.0f;
    SculptSettings settings;
    SculptScratch scratch;
    std::vector<Point3> world, normals, displacements;
};

TEST(SculptStrokeAngle, FollowsTheMouseAndKeepsThePreviousWhenItHasNotMoved) {
    const struct {
        IPoint2 last, m;
        float previous, want;
    } rows[] = {{{0, 0}, {7, 0}, 1.0f, 0.0f},        {{0, 0}, {0, 3}, 0.0f, kHalfPi},
                {{5, 5}, {5, 1}, 0.0f, -kHalfPi},    {{4, 0}, {1, 0}, 0.0f, 3.1415927f},
                {{0, 0}, {2, 2}, 0.0f, kHalfPi / 2}, {{9, 9}, {9, 9}, 0.75f, 0.75f},
                {{0, 0}, {0, 0}, 0.0f, 0.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.last.x << "," << r.last.y << " -> " << r.m.x << "," << r.m.y);
        EXPECT_FLOAT_EQ(SculptStrokeAngle(r.last, r.m, r.previous), r.want);
    }
}

// Which action the keys choose, seen through what changes: the radius, a displacement under the brush.
TEST_F(SculptStroke, KeysChooseAddNegativeEraseOrResize) {
    constexpr int S = MOUSE_SHIFT, C = MOUSE_CTRL, A = MOUSE_ALT;
    settings.stamp = kAlphaSquare;
    settings.eraseStrength = 1.0f;  // with the Square stamp: halves
    const struct {
        int flags;
        float wantZ;       // the displacement's z afterwards, from 1
        float wantRadius;  // from 20, the mouse moving 3 pixels up
    } rows[] = {{0, 1.05f, 20.0f}, {S, 1.05f, 20.0f},    {A, 0.95f, 20.0f},    {S | A, 0.95f, 20.0f},
                {C, 0.5f, 20.0f},  {S | C, 0.5f, 20.0f}, {C | A, 0.5f, 20.0f}, {S | C | A, 1.0f, 22.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.flags);
        Place({{0, 0}});
        radius = 20.0f;
        last = IPoint2(m.x, m.y + 3);
        Apply(r.flags);
        EXPECT_FLOAT_EQ(displacements[0].z, r.wantZ);
        EXPECT_FLOAT_EQ(radius, r.wantRadius);
    }
}

TEST_F(SculptStroke, ResizeFollowsTheVerticalMoveOnlyAndChangesNoDisplacement) {
    constexpr int all = MOUSE_SHIFT | MOUSE_CTRL | MOUSE_ALT;
    Place({{0, 0}, {3, 4}});
    const std::vector<Point3> before = displacements;
    const struct {
        int dx, dy;
        float factor;
    } rows[] = {{0, -1, 1.1f}, {4, -20, 1.1f}, {0, 2, 0.9f}, {-3, 9, 0.9f}, {7, 0, 1.0f}};
    for (const auto& r : rows) {
        radius = 40.0f;
        last = IPoint2(m.x - r.dx, m.y - r.dy);
        Apply(all);
        EXPECT_EQ(radius, 40.0f * r.factor) << r.dx << "," << r.dy;
    }
    EXPECT_EQ(displacements, before);
}

// With the "Square" stamp and a surface facing the viewer squarely, each application moves every vertex
// under the brush half the brush strength along the normal; the edge of the square is outside.
TEST_F(SculptStroke, SquareAddMovesHalfTheStrengthInsideTheStrictSquare) {
    settings.stamp = kAlphaSquare;
    settings.brushStrength = 0.1f;
    const std::vector<IPoint2> inside = {{0, 0}, {19, 0}, {-19, 19}, {19, -19}, {7, -3}};
    const std::vector<IPoint2> outside = {{20, 0}, {0, 20}, {-20, 5}, {0, -20}, {25, 25}};
    std::vector<IPoint2> all = inside;
    all.insert(all.end(), outside.begin(), outside.end());
    for (int flags : {0, MOUSE_ALT}) {
        SCOPED_TRACE(flags);
        Place(all, Point3(0, 0, 0));
        Apply(flags);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const float want = i < inside.size() ? (flags ? -0.05f : 0.05f) : 0.0f;
            EXPECT_EQ(displacements[i], Point3(0.0f, 0.0f, want)) << all[i].x << "," << all[i].y;
        }
        EXPECT_EQ(scratch.footprint, (std::vector<int>{0, 1, 2, 3, 4}));
    }
}

// Every vertex moves along the average normal, scaled by how squarely it faces the viewer; vertices facing
// away (or without a normal) stay.
TEST_F(SculptStroke, AddMovesAlongTheAverageNormalOfTheVerticesThatFaceTheViewer) {
    settings.stamp = kAlphaSquare;
    settings.brushStrength = 1.0f;
    Place({{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}}, Point3(0, 0, 0));
    const Point3 tilted = Normalize(Point3(1, 0, 1));
    normals = {tilted, kUp, Point3(0, 0, -1), Point3(1, 0, 0), Point3(0, 0, 0)};
    Apply();
    const Point3 n = FNormalize(tilted + kUp);
    const Point3 want = n * DotProd(n, kUp) * 0.5f;
    for (int i : {0, 1}) {
        EXPECT_FLOAT_EQ(displacements[i].x, want.x) << i;
        EXPECT_FLOAT_EQ(displacements[i].z, want.z) << i;
    }
    for (int i : {2, 3, 4}) EXPECT_EQ(displacements[i], Point3(0, 0, 0)) << i;
    EXPECT_EQ(scratch.footprint, (std::vector<int>{0, 1}));
}

TEST_F(SculptStroke, EraseScalesByTheStampsWeightTimesTheStrength) {
    const struct {
        const char* name;
        int stamp;
        float strength;
        IPoint2 offset;
        float factor;
    } rows[] = {
        {"square", kAlphaSquare, 0.25f, {3, 3}, 0.875f},
        {"square, no strength", kAlphaSquare, 0.0f, {3, 3}, 1.0f},
        {"square, full strength", kAlphaSquare, 1.0f, {3, 3}, 0.5f},
        // Radius 32 makes the cells the pixel offsets + 32; the groove's negative cells erase by magnitude.
        {"tire groove",
         kAlphaTireMark,
         1.0f,
         {0, 12 - 32},
         1.0f - std::fabs(BrushAlpha(kAlphaTireMark, 12, 32))},
        {"tire flat", kAlphaTireMark, 1.0f, {0, 0}, 1.0f - BrushAlpha(kAlphaTireMark, 32, 32)},
    };
    radius = 32.0f;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        settings.stamp = r.stamp;
        settings.eraseStrength = r.strength;
        Place({r.offset}, Point3(2, -4, 8));
        Apply(MOUSE_CTRL);
        EXPECT_EQ(displacements[0], Point3(2, -4, 8) * r.factor);
    }
    // Where the weight times the strength reaches 1 the displacement becomes zero.
    settings.stamp = kAlphaSquare;
    settings.eraseStrength = 1.0f;
    Place({{1, 1}}, Point3(3, 3, 3));
    for (int i = 0; i < 3; ++i) Apply(MOUSE_CTRL);
    EXPECT_EQ(displacements[0], Point3(3, 3, 3) * 0.125f);
}

// The stamp lies with its columns along the stroke: moving right, a vertex straight below the mouse reads
// the stamp's row under it; moving down, the same vertex lies along the stroke and reads the middle row.
// With no movement the previous direction stays.
TEST_F(SculptStroke, TheStampTurnsWithTheStrokeDirection) {
    settings.stamp = kAlphaTireMark;
    settings.eraseStrength = 1.0f;
    radius = 32.0f;
    const IPoint2 below = {0, 12 - 32};  // row 12 across a rightward stroke: in a groove
    const struct {
        const char* name;
        IPoint2 from;
        int row, column;
    } rows[] = {
        {"right", {-5, 0}, 12, 32},
        {"left", {5, 0}, 63 - 12 + 1, 32},  // turned half round: y' = -dy
        {"down", {0, -5}, 32, 12},          // x' = dy, y' = -dx
        {"still, after down", {0, 0}, 32, 12},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        last = IPoint2(m.x + r.from.x, m.y + r.from.y);
        Place({below}, Point3(1, 1, 1));
        Apply(MOUSE_CTRL);
        const float factor = 1.0f - std::min(1.0f, std::fabs(BrushAlpha(kAlphaTireMark, r.row, r.column)));
        EXPECT_EQ(displacements[0], Point3(1, 1, 1) * factor);
    }
}

TEST_F(SculptStroke, NothingChangesWithoutABrushOrDisplacementsOrCachedVertices) {
    settings.stamp = kAlphaSquare;
    const struct {
        const char* name;
        float radius;
        std::size_t cached;  // vertices with a world position and a normal
    } rows[] = {
        {"radius below a pixel", 0.9f, 3},
        {"radius 0", 0.0f, 3},
        {"negative radius", -30.0f, 3},
        {"radius not a number", std::numeric_limits<float>::quiet_NaN(), 3},
        {"nothing cached", 20.0f, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Place({{0, 0}, {1, 1}, {2, 2}});
        world.resize(r.cached);
        normals.resize(r.cached);
        radius = r.radius;
        Apply();
        EXPECT_EQ(displacements, std::vector<Point3>(3, Point3(0, 0, 1)));
        EXPECT_TRUE(scratch.footprint.empty());
    }
    // No displacements: nothing to do, whatever is cached.
    Place({{0, 0}});
    displacements.clear();
    radius = 20.0f;
    Apply();
    EXPECT_TRUE(displacements.empty());
}

// Displacements beyond the cached positions or normals (another context's data) stay out of the brush.
TEST_F(SculptStroke, OnlyVerticesWithAPositionAndANormalAreUnderTheBrush) {
    settings.stamp = kAlphaSquare;
    Place({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, Point3(0, 0, 0));
    world.resize(3);
    normals.resize(2);
    Apply();
    EXPECT_EQ(scratch.footprint, (std::vector<int>{0, 1}));
    EXPECT_EQ(displacements[2], Point3(0, 0, 0));
    EXPECT_EQ(displacements[3], Point3(0, 0, 0));
}

// A brush of millions of pixels takes every vertex and still reads cells inside the stamp.
TEST_F(SculptStroke, AHugeBrushCoversEverythingWithCellsClampedToTheStamp) {
    settings.stamp = kAlphaSquare;
    for (float r : {3.0e9f, 1.0e7f}) {
        Place({{0, 0}, {-300, 200}, {600, -400}}, Point3(0, 0, 0));
        radius = r;
        Apply();
        EXPECT_EQ(scratch.footprint.size(), 3u);
        for (const Point3& d : displacements) EXPECT_FLOAT_EQ(d.z, 0.05f);
    }
}

// ---- threads ------------------------------------------------------------------------------------------

// The stroke exactly as written, one vertex after the other.
void SerialStroke(ViewExp& vp, const std::vector<Point3>& world, const std::vector<Point3>& normals,
                  int stamp, float brushStrength, float eraseStrength, int flags, IPoint2 m, IPoint2 last,
                  float& angle, float radius, std::vector<Point3>& disp) {
    const int R = int(radius);
    Matrix3 tm;
    const Matrix3 affine = vp.GetAffineTM(tm);
    const Point3 viewZ = Inverse(affine).GetRow(2);
    const int count = int(disp.size());
    if (m.x != last.x || m.y != last.y) {
        const Point2 e = Point2(float(m.x - last.x), float(m.y - last.y)).Normalize();
        angle = atan2f(e.y, e.x);
    }
    const float c = cosf(-angle), s = sinf(-angle);
    std::vector<IPoint2> offsets(count);
    for (int i = 0; i < count; ++i) {
        const Point2 q = vp.ViewToScreen(world[i] * affine);
        const int dx = int(q.x - m.x), dy = int(q.y - m.y);
        offsets[i] = IPoint2(int(dx * c - dy * s), int(dx * s + dy * c));
    }
    std::vector<int> footprint;
    Point3 S(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        if (std::abs(offsets[i].x) < R && std::abs(offsets[i].y) < R && DotProd(normals[i], viewZ) > 0) {
            footprint.push_back(i);
            S += normals[i];
        }
    }
    const float invDiam = 1.0f / float(2 * R);
    auto alpha = [&](int i) {
        const int column = int(float(offsets[i].x + R) * 64 * invDiam);
        const int row = int(float(offsets[i].y + R) * 64 * invDiam);
        return BrushAlphaTable()[stamp * 4096 + row * 64 + column];
    };
    if (flags & MOUSE_CTRL) {
        for (int i : footprint) disp[i] = disp[i] * (1 - std::min(1.0f, std::fabs(alpha(i)) * eraseStrength));
        return;
    }
    const Point3 n = FNormalize(S);
    const Point3 dir = n * DotProd(n, viewZ);
    const float strength = (flags & MOUSE_ALT) ? -brushStrength : brushStrength;
    for (int i : footprint) {
        const float a = alpha(i);
        disp[i].x += strength * dir.x * a;
        disp[i].y += strength * dir.y * a;
        disp[i].z += strength * dir.z * a;
    }
}

float Wave(float x, float y) {
    return 4.0f * std::sin(0.05f * x) * std::cos(0.04f * y);
}

TEST(SculptStrokeThreads, MatchesTheSerialStrokeOnOneAndEightThreads) {
    // A rolling 160 x 120 surface with normals of every tilt, seen from above and from an angle.
    std::vector<Point3> world, normals;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            world.push_back(Point3(float(x), float(y), Wave(float(x), float(y))));
            normals.push_back(FNormalize(Point3(-0.2f * std::cos(0.05f * x), 0.16f * std::sin(0.04f * y),
                                                0.5f + std::sin(0.03f * float(x + y)))));
        }
    }
    const standin::Camera top =
        standin::Camera::Orthographic(Point3(80, 60, 500), Point3(80, 60, 0), Point3(0, 1, 0), 200.0f);
    const standin::Camera persp =
        standin::Camera::Perspective(Point3(80, -80, 140), Point3(80, 60, 0), Point3(0, 0, 1), 0.9f);
    const struct {
        int stamp, flags;
        IPoint2 last, m;
        float radius;
    } events[] = {
        {kAlphaCircle, 0, {300, 240}, {320, 240}, 60.0f},
        {kAlphaNoisy, 0, {320, 240}, {330, 260}, 45.5f},
        {kAlphaTireMark, MOUSE_ALT, {330, 260}, {330, 260}, 80.0f},
        {kAlphaPathway, MOUSE_CTRL, {330, 260}, {310, 230}, 70.0f},
        {kAlphaSquare, MOUSE_SHIFT, {310, 230}, {250, 200}, 33.0f},
    };
    for (const standin::Camera& camera : {top, persp}) {
        standin::Viewport view(L"View", camera);
        std::vector<Point3> want(world.size(), Point3(0.01f, -0.02f, 0.5f));
        float wantAngle = 0.0f;
        for (const auto& e : events)
            SerialStroke(view, world, normals, e.stamp, 0.3f, 0.6f, e.flags, e.m, e.last, wantAngle, e.radius,
                         want);
        for (int threads : {1, 8}) {
            SCOPED_TRACE(threads);
            ThreadLimit limit(threads);
            std::vector<Point3> got(world.size(), Point3(0.01f, -0.02f, 0.5f));
            SculptScratch scratch;
            for (const auto& e : events) {
                float radius = e.radius;
                const SculptSettings settings{e.stamp, 0.3f, 0.6f};
                ApplySculptStroke(view, SculptSurface{world, normals}, settings, e.flags, e.m, e.last, radius,
                                  scratch, got);
            }
            EXPECT_EQ(scratch.angle, wantAngle);
            std::size_t moved = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i], want[i]) << i;
                moved += got[i] != Point3(0.01f, -0.02f, 0.5f) ? 1 : 0;
            }
            EXPECT_GT(moved, 500u);  // the strokes did reach the surface
        }
    }
}

}  // namespace

// The software rasteriser: coverage rules, depth, clipping, lines, markers, shading and PNG.
#include "runtime/viewport/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/threads.h"

namespace {

using standin::Canvas;
using standin::DepthMode;
using standin::Rgb8;

// Colours used as fills and as expected pixel values; a new canvas starts with every pixel kBlack,
// as the size test checks.
constexpr Rgb8 kBlack{0, 0, 0};
constexpr Rgb8 kRed{255, 0, 0};
constexpr Rgb8 kGreen{0, 255, 0};
constexpr Rgb8 kBlue{0, 0, 255};
constexpr Rgb8 kWhite{255, 255, 255};
// kInf is the depth an empty depth buffer holds, so a triangle at any finite depth passes the
// depth test against it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using PixelSet = std::set<std::pair<int, int>>;

// Builds a point from three floats as an ordinary call, so corners using named float constants
// such as kNaN or 1e30f can sit inside braced case tables.
constexpr Point3 P(float x, float y, float z) {
    return Point3(x, y, z);
}

// Scans the canvas row by row and collects the coordinates of every pixel exactly equal to the
// colour. Because the result is a sorted set, a whole drawing can be compared with an expected set
// regardless of draw order.
PixelSet PixelsOf(const Canvas& c, Rgb8 colour) {
    PixelSet s;
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            if (c.Pixel(x, y) == colour) s.insert({x, y});
        }
    }
    return s;
}

// ---- sizes -----------------------------------------------------------------------------------------

TEST(CanvasSize, RefusesSidesOutsideOneToTheMaximum) {
    // Sides must lie in 1..kMaxSide: zero, negative and INT_MIN sides, one pixel beyond the
    // maximum on either side, and INT_MAX squared (whose area would overflow an int) are all
    // refused.
    const std::pair<int, int> bad[] = {{0, 1},     {1, 0},     {-1, 5},           {5, INT_MIN},
                                       {16385, 1}, {1, 16385}, {INT_MAX, INT_MAX}};
    for (auto [w, h] : bad) {
        EXPECT_THROW(Canvas(w, h), std::invalid_argument) << w << " x " << h;
    }
    // The largest side is accepted, and RgbBytes holds three bytes per pixel: a 1 x kMaxSide
    // canvas has 3 x kMaxSide bytes.
    const Canvas tall(1, Canvas::kMaxSide);
    EXPECT_EQ(tall.Height(), Canvas::kMaxSide);
    EXPECT_EQ(tall.RgbBytes().size(), std::size_t{3} * Canvas::kMaxSide);
}

TEST(CanvasSize, PixelOutsideThrows) {
    // Pixel and Depth check bounds on both axes. Column 4 and row 3 are one past the end of a 4 x
    // 3 canvas, and -1 is before the start.
    const Canvas c(4, 3);
    EXPECT_THROW(c.Pixel(4, 0), std::out_of_range);
    EXPECT_THROW(c.Pixel(0, -1), std::out_of_range);
    EXPECT_THROW(c.Depth(0, 3), std::out_of_range);
    EXPECT_EQ(c.Pixel(3, 2), kBlack);
    EXPECT_EQ(c.Depth(3, 2), kInf);
}

TEST(CanvasClear, GradientRunsFromTopRowToBottomRowAndEmptiesDepth) {
    // The triangle is drawn first so that the depth check after ClearGradient shows the gradient
    // also resets depth to infinity.
    Canvas c(5, 11);
    c.FillTriangle({0, 0, 1}, {5, 0, 1}, {0, 11, 1}, kRed);
    c.ClearGradient({0, 100, 200}, {100, 200, 0});
    EXPECT_EQ(c.Pixel(4, 0), (Rgb8{0, 100, 200}));
    // Row 5 of 11 lies halfway from row 0 to row 10, so each channel is the mean of the two
    // colours: (0+100)/2, (100+200)/2, (200+0)/2.
    EXPECT_EQ(c.Pixel(0, 5), (Rgb8{50, 150, 100}));
    EXPECT_EQ(c.Pixel(2, 10), (Rgb8{100, 200, 0}));
    EXPECT_EQ(c.Depth(0, 0), kInf);
    c.Clear(kBlue);
    EXPECT_EQ(c.CountPixelsDifferentFrom(kBlue), 0u);
}

// ---- triangles -------------------------------------------------------------------------------------

class Triangles : public ::testing::Test {
  protected:
    // Shared by all triangle tests; its rows and columns are read by Pixel after each draw.
    Canvas c{64, 48};
    // Each triangle nearer than the last, so that any pixel covered twice is written twice.
    float z = 100.0f;
    // Overwrites the corners' depths with the current z and then lowers it by one. Each later
    // triangle is therefore strictly nearer and passes the depth test, so Writes counts every
    // coverage, and double coverage shows up as extra writes.
    void Fill(Point3 a, Point3 b, Point3 d, Rgb8 colour = kWhite) {
        a.z = b.z = d.z = z;
        z -= 1.0f;
        c.FillTriangle(a, b, d, colour);
    }
};

TEST_F(Triangles, QuadOnPixelCentresCoversItsTopLeftPixelsOnce) {
    // Edges through pixel centres: the top and left ones belong to the quad, the bottom and right ones
    // do not, and the diagonal goes to exactly one of the halves.
    for (bool flipped : {false, true}) {
        c.Clear(kBlack);
        // Writes is cumulative over the canvas's life, so only the difference from here counts
        // this iteration's triangles.
        const std::uint64_t before = c.Writes();
        const Point3 p0(2.5f, 3.5f, 0.f), p1(20.5f, 3.5f, 0.f), p2(20.5f, 21.5f, 0.f), p3(2.5f, 21.5f, 0.f);
        if (flipped) {
            Fill(p0, p1, p2);
            Fill(p3, p2, p0);  // the other winding
        } else {
            Fill(p1, p2, p3);
            Fill(p3, p0, p1);
        }
        // Centres x + 0.5 in [2.5, 20.5) and y + 0.5 in [3.5, 21.5) give columns 2..19 and rows
        // 3..20, 18 x 18 = 324 pixels.
        PixelSet expected;
        for (int y = 3; y <= 20; ++y) {
            for (int x = 2; x <= 19; ++x) expected.insert({x, y});
        }
        EXPECT_EQ(PixelsOf(c, kWhite), expected) << flipped;
        // Equal counts prove the shared diagonal is written by only one of the two triangles.
        EXPECT_EQ(c.Writes() - before, expected.size()) << flipped;
    }
}

TEST_F(Triangles, SnappingRoundsHalfWaysAwayFromZero) {
    // Corners half a snapping step off the grid (k + 1/2 in 1/256 pixel) go to the step away from zero;
    // each case's pixel centre then lies inside the triangle or on an edge it does not own, where
    // rounding up or to even would give the other answer. Drawn alone and among others in bands.
    constexpr float kTie = 0.5f / 256.0f;
    const struct {
        Point3 a, b, d;
        int x, y;
        bool drawn;
    } cases[] = {
        {P(0.5f, 0, 0), P(-8, 10.5f + kTie, 0), P(8, 10.5f + kTie, 0), 0, 10, true},  // bottom edge below
        {P(0, 0, 0), P(3.5f + kTie, 0, 0), P(3.5f + kTie, 8, 0), 3, 0, true},         // right edge beside
        {P(-5 * kTie, -6 * kTie, 0), P(1, 1, 0), P(1, -1, 0), 0, 0, true},            // onto an owned edge
        {P(-5 * kTie, -6 * kTie, 0), P(1, 1, 0), P(-1, 1, 0), 0, 0, false},  // onto an edge it does not own
    };
    for (const auto& k : cases) {
        c.Clear(kBlack);
        Fill(k.a, k.b, k.d);
        EXPECT_EQ(c.Pixel(k.x, k.y) == kWhite, k.drawn) << k.a.x << "," << k.a.y;
        // The same case is repeated through FillTriangles with one and eight threads, so the
        // banded path must snap ties the same way as the single call.
        for (int threads : {1, 8}) {
            standin::SetMaxThreads(threads);
            Canvas batched(c.Width(), c.Height());
            // Two small red triangles far from the tested pixel surround the case's triangle,
            // which is placed in the middle slot.
            std::vector<standin::CanvasTriangle> triangles(
                3, {P(40, 40, 0), P(41, 40, 0), P(40, 41, 0), kRed, kRed, kRed});
            triangles[1] = {k.a, k.b, k.d, kWhite, kWhite, kWhite};
            batched.FillTriangles(triangles);
            // The thread limit is set back to 0 before checking, so a failing expectation does not
            // leave the limit set for later tests.
            standin::SetMaxThreads(0);
            EXPECT_EQ(batched.Pixel(k.x, k.y) == kWhite, k.drawn) << k.a.x << "," << k.a.y << " " << threads;
        }
    }
}

// Each fan triangle is nearer than the previous one, so a pixel shared along a spoke would be
// written twice. Alternating windings also checks that orientation does not change coverage.
TEST_F(Triangles, FanLeavesNoGapAndNoPixelTwice) {
    // An irregular convex ring around an off-centre point, vertices off the pixel grid.
    const double cx = 31.3, cy = 22.7;
    std::vector<Point3> ring;
    const int n = 13;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / n + 0.1;
        // The radius varies between 14.9 and 21.1, so the spokes have different lengths and
        // slopes.
        const double r = 18.0 + 3.1 * std::sin(3.0 * i);
        ring.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a), 0.0);
    }
    for (int i = 0; i < n; ++i) {
        const Point3 centre(cx, cy, 0.0);
        if (i % 2) {
            Fill(centre, ring[i], ring[(i + 1) % n]);
        } else {
            Fill(ring[(i + 1) % n], ring[i], centre);
        }
    }
    const std::size_t covered = c.CountPixelsDifferentFrom(kBlack);
    // One write per covered pixel means no pixel was claimed by two neighbouring triangles along a
    // spoke.
    EXPECT_EQ(c.Writes(), covered);
    // Every pixel whose centre lies clearly inside the ring is covered; none clearly outside is.
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            bool inside = false;
            double nearest = 1e9;
            for (int i = 0; i < n; ++i) {
                const Point3& a = ring[i];
                const Point3& b = ring[(i + 1) % n];
                // Even-odd crossing test: the ray from the centre towards +x toggles inside at
                // each ring edge it crosses.
                if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) {
                    inside = !inside;
                }
                const double ex = b.x - a.x, ey = b.y - a.y;
                // Projects the centre onto the edge segment, clamping the parameter to 0..1, to
                // find its distance to the nearest point of the ring.
                const double t =
                    std::clamp(((px - a.x) * ex + (py - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
                nearest = std::min(nearest, std::hypot(a.x + t * ex - px, a.y + t * ey - py));
            }
            // Centres within 1e-3 of the ring are left out, because edge ownership rather than
            // inside/outside decides them.
            if (nearest > 1e-3) {
                EXPECT_EQ(c.Pixel(x, y), inside ? kWhite : kBlack) << x << "," << y;
            }
        }
    }
}

TEST_F(Triangles, NearerWinsWhicheverIsDrawnFirst) {
    for (bool nearFirst : {false, true}) {
        c.Clear(kBlack);
        // Smaller depth is nearer: the red triangle at depth 2 must hide the green one at depth 5
        // in either draw order.
        const auto nearTri = [&] { c.FillTriangle({0, 0, 2}, {40, 0, 2}, {0, 40, 2}, kRed); };
        const auto farTri = [&] { c.FillTriangle({10, 10, 5}, {60, 10, 5}, {10, 45, 5}, kGreen); };
        if (nearFirst) {
            nearTri(), farTri();
        } else {
            farTri(), nearTri();
        }
        EXPECT_EQ(c.Pixel(15, 15), kRed) << nearFirst;  // both cover it
        EXPECT_EQ(c.Depth(15, 15), 2.0f) << nearFirst;
        // (45,15) lies beyond the red hypotenuse x + y = 40, so only the green triangle covers it.
        EXPECT_EQ(c.Pixel(45, 15), kGreen) << nearFirst;  // only the far one
        EXPECT_EQ(c.Pixel(5, 5), kRed) << nearFirst;
    }
}

TEST_F(Triangles, DepthAndColourFollowTheVertices) {
    // Depth and colour are interpolated at pixel centres. Depth runs from 0 at x = 0 to 64 at x =
    // 64, so it equals the centre x: (10,3) gives 10.5.
    c.FillTriangle({0, 0, 0}, {64, 0, 64}, {0, 64, 0}, kRed, kGreen, kRed);
    EXPECT_FLOAT_EQ(c.Depth(10, 3), 10.5f);
    EXPECT_FLOAT_EQ(c.Depth(40, 20), 40.5f);
    // At centre x 0.5, green is 255 x 0.5/64 = 1.99 and red is 255 x 63.5/64 = 253.0, which round
    // to 2 and 253. At 62.5 the values are 249.02 and 5.98, giving 249 and 6, so channels round to
    // nearest.
    EXPECT_EQ(c.Pixel(0, 0), (Rgb8{253, 2, 0}));
    EXPECT_EQ(c.Pixel(62, 0), (Rgb8{6, 249, 0}));
    EXPECT_EQ(c.Pixel(32, 10), (Rgb8{126, 129, 0}));  // centre x 32.5 of 64: 255 x 31.5/64, 255 x 32.5/64
}

TEST_F(Triangles, ClippedToTheCanvas) {
    struct Case {
        const char* name;
        Point3 a, b, d;
        // Expected pixel count for a case; cases marked -1 are checked pixel by pixel further
        // down.
        long pixels;  // -1: not counted
    };
    const Case cases[] = {
        {"covers the canvas", {-1000, -1000, 1}, {5000, -1000, 1}, {-1000, 5000, 1}, 64 * 48},
        {"beyond the guard band", P(-1e30f, -1e30f, 1), P(1e30f, -1e30f, 1), P(0, 1e30f, 1), 64 * 48},
        {"half beyond the left", {-10, 0, 1}, {10, 0, 1}, {-10, 48, 1}, -1},
        {"wholly left", {-10, 0, 1}, {-1, 0, 1}, {-10, 48, 1}, 0},
        {"wholly below", {0, 48, 1}, {64, 48, 1}, P(0, 1e9f, 1), 0},
        {"wholly above, huge", P(-1e20f, -1e20f, 1), P(1e20f, -1e20f, 1), P(0, -0.6f, 1), 0},
    };
    for (const Case& k : cases) {
        c.Clear(kBlack);
        const std::uint64_t before = c.Writes();
        c.FillTriangle(k.a, k.b, k.d, kWhite);
        const std::size_t covered = c.CountPixelsDifferentFrom(kBlack);
        // In every case the write count equals the number of changed pixels, so clipping never
        // writes off the canvas or writes a pixel twice.
        EXPECT_EQ(c.Writes() - before, covered) << k.name;
        if (k.pixels >= 0) {
            EXPECT_EQ(covered, std::size_t(k.pixels)) << k.name;
        }
    }
    // Half beyond the left edge: the pixels of x + 0.5 < 10 - 20 (y + 0.5) / 48 in the visible part.
    c.Clear(kBlack);
    c.FillTriangle({-10, 0, 1}, {10, 0, 1}, {-10, 48, 1}, kWhite);
    EXPECT_EQ(c.Pixel(0, 0), kWhite);
    EXPECT_EQ(c.Pixel(9, 0), kWhite);
    EXPECT_EQ(c.Pixel(10, 0), kBlack);
    EXPECT_EQ(c.Pixel(0, 23), kBlack);
    EXPECT_EQ(c.Pixel(0, 22), kWhite);
}

TEST_F(Triangles, ClippingAtTheGuardBandKeepsTheEdges) {
    // The same half-planes from vertices inside and far outside the guard band draw the same pixels.
    const float scales[] = {1e5f, 3e6f, 1e7f};  // integers with room for + 20 in a float
    Canvas::Bytes first;
    for (float s : scales) {
        c.Clear(kBlack);
        c.FillTriangle(P(-s, -s, 1), P(s, s, 1), P(-s, s, 1), kWhite);
        // The red triangle is nearer (depth 0) and covers the side above y = x + 20 towards the
        // top right, overlapping the white lower-left half.
        c.FillTriangle(P(-s, -s + 20, 0), P(s, s + 20, 0), P(s, -s, 0), kRed);
        if (first.empty()) {
            first = c.RgbBytes();
            EXPECT_EQ(c.Pixel(5, 5), kRed);
            EXPECT_EQ(c.Pixel(5, 30), kWhite);
            EXPECT_EQ(c.Pixel(30, 5), kRed);
            EXPECT_EQ(c.Pixel(5, 25), kRed);  // on y = x + 20, a left edge of the red one
        } else {
            // Byte-identical images at every scale show that clipping huge triangles moves no edge
            // by even one pixel.
            EXPECT_TRUE(c.RgbBytes() == first) << s;
        }
    }
}

TEST_F(Triangles, AFarVertexKeepsTheNearEdges) {
    // Two near corners and one 1e30 pixels away: a strip between parallels through the near corners,
    // beyond the near edge. Clipping must not lose the near corners to cancellation.
    struct Case {
        // dir points from the near corners towards the far vertex placed 1e30 pixels away.
        Point3 a, b, dir;
    };
    const Case cases[] = {
        {P(5, 5, 1), P(60, 20, 1), P(0, 1, 0)},       {P(5, 40, 1), P(60, 30, 1), P(0, -1, 0)},
        {P(5, 5, 1), P(40, 5, 1), P(1, 1, 0)},        {P(50, 40, 1), P(20, 45, 1), P(-1, -1, 0)},
        {P(10, 40, 1), P(10, 10, 1), P(1, -0.5f, 0)},
    };
    for (const Case& k : cases) {
        c.Clear(kBlack);
        c.FillTriangle(k.a, k.b, k.a + k.dir * 1e30f, kWhite);
        // Signed perpendicular distance of (x, y) from the line through `from` along d.
        const auto side = [](Point3 from, Point3 d, double x, double y) {
            return (d.x * (y - from.y) - d.y * (x - from.x)) / std::hypot(d.x, d.y);
        };
        int inside = 0;
        for (int y = 0; y < c.Height(); ++y) {
            for (int x = 0; x < c.Width(); ++x) {
                const double px = x + 0.5, py = y + 0.5;
                // Signed distances, positive towards the strip's inside.
                const double sa = side(k.a, k.dir, px, py) * side(k.a, k.dir, k.b.x, k.b.y);
                const double sb = side(k.b, k.dir, px, py) * side(k.b, k.dir, k.a.x, k.a.y);
                const double sab =
                    side(k.a, k.b - k.a, px, py) * side(k.a, k.b - k.a, k.a.x + k.dir.x, k.a.y + k.dir.y);
                const double margin = std::min({std::fabs(sa), std::fabs(sb), std::fabs(sab)});
                // Centres within 0.01 pixel of a boundary are skipped, since edge ownership
                // decides them.
                if (margin < 1e-2) continue;
                const bool in = sa > 0 && sb > 0 && sab > 0;
                inside += in;
                ASSERT_EQ(c.Pixel(x, y), in ? kWhite : kBlack) << x << "," << y;
            }
        }
        // Requiring more than 100 inside pixels keeps the comparison from passing on an empty
        // strip.
        EXPECT_GT(inside, 100);
    }
}

TEST_F(Triangles, BadCoordinatesDrawNothingOrStayBounded) {
    const Point3 ok(10, 10, 1);
    const Point3 bad[] = {P(kNaN, 0.f, 1.f),  P(0.f, kNaN, 1.f),    P(kInf, 0.f, 1.f),
                          P(0.f, -kInf, 1.f), P(3e38f, 3e38f, 1.f), P(-3e38f, 3e38f, 1.f)};
    for (const Point3& p : bad) {
        c.Clear(kBlack);
        const std::uint64_t before = c.Writes();
        // Triangles with a bad corner may draw nothing or be clipped, but can write each pixel at
        // most once, 64 x 48 writes. A triangle made of one bad point repeated three times is also
        // tried.
        c.FillTriangle(ok, {50, 10, 1}, p, kWhite);
        c.FillTriangle(p, p, p, kWhite);
        EXPECT_LE(c.Writes() - before, 64u * 48u) << p.x << "," << p.y;
    }
    // Degenerate and NaN-depth triangles draw nothing.
    c.Clear(kBlack);
    // Three collinear corners enclose no area; the next triangle has finite corners but NaN depth.
    c.FillTriangle({1, 1, 1}, {30, 30, 1}, {60, 60, 1}, kWhite);
    c.FillTriangle(P(1, 1, kNaN), P(30, 1, kNaN), P(1, 30, kNaN), kWhite);
    EXPECT_EQ(c.CountPixelsDifferentFrom(kBlack), 0u);
}

// ---- lines -----------------------------------------------------------------------------------------

class Lines : public ::testing::Test {
  protected:
    Canvas c{40, 30};
    // Clears before each line, so the returned set holds only that line's pixels.
    PixelSet Draw(Point3 a, Point3 b) {
        c.Clear(kBlack);
        c.DrawLine(a, b, kWhite);
        return PixelsOf(c, kWhite);
    }
};

TEST_F(Lines, SetTheExpectedPixelsInEitherDirection) {
    struct Case {
        const char* name;
        Point3 a, b;
        PixelSet pixels;
    };
    // The pixel of an endpoint is the one containing it (7.99 lies in column 7, 4.2 in row 4), and
    // both endpoints are drawn. In the shallow and steep cases, a step exactly halfway between two
    // rows or columns goes to the higher one in both directions.
    const Case cases[] = {
        {"horizontal", {2, 5, 0}, {6, 5, 0}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"vertical", P(7, 1.9f, 0), P(7.99f, 4.2f, 0), {{7, 1}, {7, 2}, {7, 3}, {7, 4}}},
        {"diagonal", {0, 0, 0}, {3, 3, 0}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"shallow", {0, 0, 0}, {4, 2, 0}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"steep upwards", {1, 4, 0}, {2, 0, 0}, {{1, 4}, {1, 3}, {2, 2}, {2, 1}, {2, 0}}},
        {"one pixel", P(9.2f, 9.7f, 0), P(9.9f, 9.1f, 0), {{9, 9}}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Draw(k.a, k.b), k.pixels) << k.name;
        EXPECT_EQ(Draw(k.b, k.a), k.pixels) << k.name << " reversed";
    }
}

TEST_F(Lines, ClippingCostsOnlyTheVisiblePixelsAndMovesNone) {
    const float far = 1073741824.0f;  // 2^30
    c.DrawLine(P(-far, 5, 0), P(far, 5, 0), kWhite);
    // The fixture canvas is untouched so far, so Writes counts only this line. A 2^30-long line
    // costs just its 40 visible pixels.
    EXPECT_EQ(c.Writes(), 40u);
    EXPECT_EQ(c.CountPixelsDifferentFrom(kBlack), 40u);

    // The visible part of a line crossing the canvas equals that window of the same line drawn whole.
    Canvas big(200, 200);
    const Point3 a = P(-37.2f, -11.9f, 0), b = P(90.4f, 60.1f, 0);
    // The whole line, shifted by 50 on both axes, fits inside the 200 x 200 canvas without
    // clipping. Its window x 50..89, y 50..79 is the reference.
    big.DrawLine(a + P(50, 50, 0), b + P(50, 50, 0), kWhite);
    c.Clear(kBlack);
    const std::uint64_t before = c.Writes();
    c.DrawLine(a, b, kWhite);
    PixelSet window;
    for (auto [x, y] : PixelsOf(big, kWhite)) {
        if (x >= 50 && x < 90 && y >= 50 && y < 80) window.insert({x - 50, y - 50});
    }
    EXPECT_FALSE(window.empty());
    EXPECT_EQ(PixelsOf(c, kWhite), window);
    EXPECT_EQ(c.Writes() - before, window.size());
}

TEST_F(Lines, AFarEndKeepsTheNearOne) {
    const float far = 1e30f;
    struct Case {
        Point3 a, b;
        PixelSet pixels;
    };
    // The far end lies along the direction (1,1) from (20,10), so the visible part is y = x - 10
    // from row 0 to the endpoint.
    PixelSet diagonal;
    for (int x = 10; x <= 20; ++x) diagonal.insert({x, x - 10});
    PixelSet column;
    // The last column, from row 12 down to the bottom row 29.
    for (int y = 12; y < 30; ++y) column.insert({39, y});
    const Case cases[] = {
        {P(-far, -far, 0), P(20, 10, 0), diagonal},
        {P(39, far, 0), P(39, 12, 0), column},
        {P(39, 12, 0), P(39 + 1e-10f, far, 0), column},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Draw(k.a, k.b), k.pixels);
        EXPECT_EQ(Draw(k.b, k.a), k.pixels);
    }
}

TEST_F(Lines, OutsideOrBadLinesDrawNothing) {
    const std::pair<Point3, Point3> cases[] = {
        {{-5, -5, 0}, {-1, 30, 0}},  {{41, 0, 0}, P(1e30f, 1e30f, 0)}, {P(0, -1e30f, 0), P(39, -0.01f, 0)},
        {P(kNaN, 3, 0), {10, 3, 0}}, {{5, 3, 0}, P(kInf, 3, 0)},       {P(-3e38f, 31, 0), P(3e38f, 31, 0)},
    };
    for (const auto& [a, b] : cases) {
        const std::uint64_t before = c.Writes();
        c.DrawLine(a, b, kWhite);
        EXPECT_EQ(c.Writes(), before) << a.x << "," << a.y << " " << b.x << "," << b.y;
    }
}

TEST_F(Lines, DepthTestSeesFacesButNotThroughThem) {
    c.FillTriangle({0, 0, 10}, {40, 0, 10}, {0, 30, 10}, kRed);
    // The line lies at the same depth as the face and still wins there.
    c.DrawLine({0, 2, 10}, {20, 2, 10}, kWhite);  // on the face: kept visible by the bias
    c.DrawLine({0, 4, 11}, {20, 4, 11}, kGreen);  // behind it
    c.DrawLine({0, 6, 11}, {20, 6, 11}, kBlue, DepthMode::Always);
    EXPECT_EQ(c.Pixel(10, 2), kWhite);
    EXPECT_EQ(c.Pixel(10, 4), kRed);
    EXPECT_EQ(c.Pixel(10, 6), kBlue);
    // The blue line was drawn over the face with Always, yet the depth at its pixel is still the
    // face's 10.
    EXPECT_EQ(c.Depth(10, 6), 10.0f);  // lines leave the depth buffer alone
}

TEST_F(Lines, ColoursRunFromEndToEnd) {
    c.DrawLine({0, 0, 0}, {10, 0, 0}, kRed, kBlue);
    EXPECT_EQ(c.Pixel(0, 0), kRed);
    EXPECT_EQ(c.Pixel(10, 0), kBlue);
    // Pixel 5 is halfway from 0 to 10: 255 x 0.5 = 127.5 rounds to 128.
    EXPECT_EQ(c.Pixel(5, 0), (Rgb8{128, 0, 128}));
}

TEST_F(Lines, PolylineOpenClosedAndSegmentFlags) {
    const Point3 square[] = {{2, 2, 0}, {12, 2, 0}, {12, 12, 0}, {2, 12, 0}};
    // es holds one flag per segment; a null pointer draws every segment.
    const auto pixels = [&](bool closed, const int* es) {
        c.Clear(kBlack);
        c.DrawPolyline(square, 4, closed, es, kWhite);
        return PixelsOf(c, kWhite);
    };
    const PixelSet open = pixels(false, nullptr);
    // The open outline has no closing segment from (2,12) back to (2,2), so (2,11) stays black
    // while the last vertex (2,12) is drawn.
    EXPECT_TRUE(open.count({2, 11}) == 0 && open.count({2, 12}) && open.count({12, 7}));
    const PixelSet closed = pixels(true, nullptr);
    // The four sides of an 11-pixel square share their corners: 4 x 11 - 4 = 40 pixels.
    EXPECT_EQ(closed.size(), 40u);  // the outline of an 11 x 11 square
    EXPECT_TRUE(closed.count({2, 7}));
    // A zero flag skips the segment from vertex 1 to vertex 2, the right side at x = 12.
    const int skipSecond[] = {1, 0, 1, 1};
    const PixelSet skipped = pixels(true, skipSecond);
    EXPECT_FALSE(skipped.count({12, 7}));
    EXPECT_TRUE(skipped.count({2, 7}) && skipped.count({7, 2}) && skipped.count({7, 12}));

    const Rgb8 colours[] = {kRed, kGreen, kBlue, kWhite};
    c.Clear(kBlack);
    // The overload with one colour per vertex interpolates each segment between the colours of its
    // ends.
    c.DrawPolyline(square, colours, 4, false, nullptr);
    EXPECT_EQ(c.Pixel(2, 2), kRed);
    EXPECT_EQ(c.Pixel(12, 12), kBlue);  // the later segment starts there
    EXPECT_EQ(c.Pixel(2, 12), kWhite);

    // A negative count, null points or null colours with a nonzero count are refused; null points
    // with count 0 draw nothing without throwing.
    EXPECT_THROW(c.DrawPolyline(square, -1, false, nullptr, kWhite), std::invalid_argument);
    EXPECT_THROW(c.DrawPolyline(nullptr, 2, false, nullptr, kWhite), std::invalid_argument);
    EXPECT_THROW(c.DrawPolyline(square, nullptr, 2, false, nullptr), std::invalid_argument);
    c.DrawPolyline(nullptr, 0, true, nullptr, kWhite);
}

// ---- markers ---------------------------------------------------------------------------------------

TEST(CanvasMarkers, ShapesAndClipping) {
    Canvas c(20, 20);
    const auto shape = [&](MarkerType type, Point3 p) {
        c.Clear(kBlack);
        c.DrawMarker(type, p, kWhite);
        return PixelsOf(c, kWhite);
    };
    // A point marker sets only the pixel containing the position.
    EXPECT_EQ(shape(POINT_MRKR, P(5.7f, 6.2f, 0)), (PixelSet{{5, 6}}));
    PixelSet dot;
    for (int y = 5; y <= 7; ++y) {
        for (int x = 4; x <= 6; ++x) dot.insert({x, y});
    }
    // A small dot is the 3 x 3 block centred on the position's pixel.
    EXPECT_EQ(shape(SM_DOT_MRKR, {5, 6, 0}), dot);
    EXPECT_EQ(
        shape(static_cast<MarkerType>(3), {10, 10, 0}),
        (PixelSet{{8, 10}, {9, 10}, {10, 10}, {11, 10}, {12, 10}, {10, 8}, {10, 9}, {10, 11}, {10, 12}}));
    // At the bottom-left corner the dot is clipped to the 2 x 2 pixels that remain on the canvas.
    EXPECT_EQ(shape(SM_DOT_MRKR, P(0, 19.5f, 0)), (PixelSet{{0, 18}, {1, 18}, {0, 19}, {1, 19}}));
    // A centre in column -3 puts the whole 3 x 3 block in columns -4..-2, off the canvas.
    EXPECT_TRUE(shape(SM_DOT_MRKR, P(-2.5f, 3, 0)).empty());
    EXPECT_TRUE(shape(SM_DOT_MRKR, P(kNaN, 3, 0)).empty());
    EXPECT_TRUE(shape(SM_DOT_MRKR, P(3e38f, -3e38f, 0)).empty());

    c.Clear(kBlack);
    c.FillTriangle({0, 0, 1}, {20, 0, 1}, {0, 20, 1}, kRed);
    // Markers are depth-tested: the dot at depth 5 is hidden behind the triangle at depth 1 unless
    // Always is given.
    c.DrawMarker(SM_DOT_MRKR, {3, 3, 5}, kWhite);
    EXPECT_EQ(c.Pixel(3, 3), kRed);
    c.DrawMarker(SM_DOT_MRKR, {3, 3, 5}, kWhite, DepthMode::Always);
    EXPECT_EQ(c.Pixel(3, 3), kWhite);
}

// ---- drawing many at once -----------------------------------------------------------------------------

// Triangles and markers drawn in bands of rows on many threads: every pixel, depth and the write count must
// be those of the single calls one after another. The fixture has what makes order visible (overlaps at
// equal depth, where the first drawn wins; markers tested against the depth the triangles left), triangles
// and markers across band edges and the canvas's edges, clipped ones, and NaN corners.
TEST(CanvasBatches, DrawExactlyAsTheSingleCallsOnAnyThreadCount) {
    // 101 rows are not a multiple of the band height, so the last band has fewer rows.
    constexpr int kW = 150, kH = 101;  // the last band is partial
    // A fixed seed makes the fixture the same on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(-20.0f, kW + 20.0f), y(-20.0f, kH + 20.0f), step(-12.0f, 12.0f);
    std::uniform_int_distribution<int> byte(0, 255), depth(0, 3);
    const auto colour = [&] {
        return Rgb8{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng))};
    };
    std::vector<standin::CanvasTriangle> triangles;
    for (int i = 0; i < 3000; ++i) {
        const Point3 a(x(rng), y(rng), float(depth(rng)));  // few depths: many ties
        const Point3 b = a + Point3(step(rng), step(rng), float(depth(rng)));
        const Point3 c = a + Point3(step(rng), step(rng), float(depth(rng)));
        const Rgb8 flat = colour();
        // Odd-numbered triangles use one colour at all corners; even-numbered ones use three.
        triangles.push_back(i % 2 ? standin::CanvasTriangle{a, b, c, flat, flat, flat}
                                  : standin::CanvasTriangle{a, b, c, colour(), colour(), colour()});
    }
    // Corners on pixel centres: rows reached only by an edge the triangle owns, at band edges too.
    std::uniform_int_distribution<int> col(0, kW - 1), row(-2, kH + 1), reach(-6, 6);
    // Rows -2..kH+1 place corners just off the canvas too, and integer offsets keep every corner
    // on a pixel centre.
    for (int i = 0; i < 1000; ++i) {
        const Point3 a(col(rng) + 0.5f, row(rng) + 0.5f, float(depth(rng)));
        const Point3 b = a + Point3(float(reach(rng)), float(reach(rng)), float(depth(rng)));
        const Point3 c = a + Point3(float(reach(rng)), float(reach(rng)), float(depth(rng)));
        const Rgb8 flat = colour();
        triangles.push_back({a, b, c, flat, flat, flat});
    }
    // The first triangle reaches beyond the guard band and the second is clipped vertically; the
    // last two have a NaN corner, NaN depth or an infinite coordinate.
    triangles.push_back({P(-1e30f, 30, 1), P(1e30f, 31, 1), P(70, 1e30f, 1), kRed, kGreen, kBlue});
    triangles.push_back({P(10, -3e6f, 0), P(140, 50, 0), P(20, 3e6f, 0), kWhite, kWhite, kWhite});
    triangles.push_back({P(10, kNaN, 0), P(40, 50, 0), P(20, 60, 0), kWhite, kWhite, kWhite});
    triangles.push_back({P(10, 10, 0), P(40, 50, kNaN), P(kInf, 60, 0), kWhite, kWhite, kWhite});
    std::vector<Point3> points;
    for (int i = 0; i < 2000; ++i) points.push_back(P(x(rng), y(rng), float(depth(rng))));
    points.push_back(P(5, -2.5f, 0));
    points.push_back(P(5, kH + 1.5f, 0));
    points.push_back(P(5, kNaN, 0));
    const MarkerType types[] = {SM_DOT_MRKR, POINT_MRKR, static_cast<MarkerType>(3)};

    Canvas single(kW, kH);
    single.ClearGradient(kBlack, kWhite);
    // The reference is drawn with the single calls in the batch's order, with markers after all
    // triangles, so it sees the depth the triangles left.
    for (const standin::CanvasTriangle& t : triangles) single.FillTriangle(t.a, t.b, t.c, t.ca, t.cb, t.cc);
    for (MarkerType type : types) {
        for (const Point3& p : points) single.DrawMarker(type, p, kRed);
        for (const Point3& p : points) single.DrawMarker(type, p, kBlue, DepthMode::Always);
    }
    for (int threads : {1, 8}) {
        standin::SetMaxThreads(threads);
        Canvas batched(kW, kH);
        batched.ClearGradient(kBlack, kWhite);
        batched.FillTriangles(triangles);
        for (MarkerType type : types) {
            batched.DrawMarkers(type, points, kRed);
            batched.DrawMarkers(type, points, kBlue, DepthMode::Always);
        }
        standin::SetMaxThreads(0);
        // Depths are compared bit by bit with memcmp, so NaN or signed-zero differences also
        // count.
        EXPECT_EQ(batched.RgbBytes(), single.RgbBytes()) << threads << " threads";
        EXPECT_EQ(batched.Writes(), single.Writes()) << threads << " threads";
        int depthsDiffering = 0;
        for (int j = 0; j < kH; ++j) {
            for (int i = 0; i < kW; ++i) {
                const float a = batched.Depth(i, j), b = single.Depth(i, j);
                depthsDiffering += std::memcmp(&a, &b, sizeof a) != 0;
            }
        }
        EXPECT_EQ(depthsDiffering, 0) << threads << " threads";
    }
    // Over three writes per pixel on average shows the fixture really overdraws; otherwise order
    // would not be visible.
    EXPECT_GT(single.Writes(), std::uint64_t(3 * kW * kH));  // the fixture overdraws a lot
}

// ---- shading ---------------------------------------------------------------------------------------

TEST(CanvasShading, LambertWithAmbient) {
    const Rgb8 base{200, 100, 40};
    // The normal need not be unit length, and a normal facing away is shaded like one facing the
    // light.
    EXPECT_EQ(standin::ShadeLambert({0, 0, 3}, base), base);                // facing the headlight
    EXPECT_EQ(standin::ShadeLambert({0, 0, -1}, base), base);               // both sides alike
    // Edge-on, zero and NaN normals leave only the ambient term, a quarter of each channel: 200,
    // 100, 40 become 50, 25, 10.
    EXPECT_EQ(standin::ShadeLambert({1, 0, 0}, base), (Rgb8{50, 25, 10}));  // edge-on: ambient only
    EXPECT_EQ(standin::ShadeLambert({0, 0, 0}, base), (Rgb8{50, 25, 10}));
    EXPECT_EQ(standin::ShadeLambert(P(kNaN, 0, 1), base), (Rgb8{50, 25, 10}));
    const Rgb8 tilted = standin::ShadeLambert({0, 1, 1}, base);  // 45 degrees
    // 200 x (0.25 + 0.75 x 0.7071) = 156.07, which rounds to 156.
    EXPECT_EQ(tilted.r, 156);                                    // 200 x (0.25 + 0.75 x 0.7071)
    // A light direction and zero ambient can be passed: a normal along the light gives the full
    // colour, and a perpendicular one gives black.
    EXPECT_EQ(standin::ShadeLambert({1, 0, 0}, base, {1, 0, 0}, 0.0f), base);
    EXPECT_EQ(standin::ShadeLambert({0, 1, 0}, base, {1, 0, 0}, 0.0f), kBlack);
    // Channels in 0..1 are scaled to bytes and rounded (0.5 gives 128); 2.0 is clamped to 255 and
    // NaN becomes 0.
    EXPECT_EQ(standin::ToRgb8(P(0.5f, 2.0f, kNaN)), (Rgb8{128, 255, 0}));
}

// ---- PNG -------------------------------------------------------------------------------------------

Canvas Picture() {
    Canvas c(37, 23);
    c.ClearGradient({10, 20, 30}, {200, 210, 220});
    c.FillTriangle({3, 2, 1}, {30, 5, 1}, {8, 20, 1}, kRed, kGreen, kBlue);
    c.DrawLine({0, 22, 0}, {36, 0, 0}, kWhite, DepthMode::Always);
    return c;
}

TEST(CanvasPng, EncodeDecodeRoundTrip) {
    const Canvas c = Picture();
    const std::vector<std::uint8_t> png = c.EncodePng();
    const Canvas back = Canvas::DecodePng(png);
    EXPECT_EQ(back.Width(), 37);
    EXPECT_EQ(back.Height(), 23);
    // The PNG round trip must reproduce every RGB byte exactly.
    EXPECT_TRUE(back.RgbBytes() == c.RgbBytes());
}

TEST(CanvasPng, WritesAFileAndNamesAPathItCannotWrite) {
    const Canvas c = Picture();
    // The process id in the name keeps concurrent runs from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("canvas_test_" + std::to_string(::getpid()) + ".png");
    c.WritePng(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    in.close();
    // The file is removed before the check, so a failed comparison does not leave it behind.
    std::filesystem::remove(path);
    EXPECT_TRUE(Canvas::DecodePng(bytes).RgbBytes() == c.RgbBytes());

    const std::string bad = "/nonexistent-dir/sub/picture.png";
    try {
        c.WritePng(bad);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // WritePng reports a path it cannot write as runtime_error, and the message must name that
        // path.
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
}

TEST(CanvasPng, RefusesBytesThatAreNoPng) {
    std::vector<std::uint8_t> png = Picture().EncodePng();
    // An empty input, a GIF signature, only the first 40 bytes, and half of a valid file must all
    // be rejected.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
        std::vector<std::uint8_t>(png.begin(), png.begin() + 40),  // header only
        std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
    };
    for (const auto& b : bad) EXPECT_THROW(Canvas::DecodePng(b), std::runtime_error) << b.size();

    // A header claiming a picture wider than a canvas may be is refused before decoding.
    std::vector<std::uint8_t> wide(png.begin(), png.begin() + 33);
    wide[16] = 0, wide[17] = 0, wide[18] = 0x4E, wide[19] = 0x20;  // width 20000
    // The oversized width is refused with invalid_argument, the same exception type the
    // constructor throws for a bad side.
    EXPECT_THROW(Canvas::DecodePng(wide), std::invalid_argument);
}

}  // namespace

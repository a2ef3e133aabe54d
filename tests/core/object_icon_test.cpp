// The badge tables: the fixed frame and letters point for point, the traced letters and mark within their
// boxes, every outline closed and simple, holes inside their letters; and the scale and offset arithmetic
// at its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/ObjectIcon.h"

// Found by argument lookup, so that failures print points.
void PrintTo(const IconPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

// Copies the polyline's points into a vector so that EXPECT_EQ can compare it with a literal table
// and print both sides through PrintTo.
std::vector<IconPoint> Points(IconPolyline p) {
    return {p.begin(), p.end()};
}

// Inclusive bounding box of a polyline: x0 and y0 are the smallest coordinates, x1 and y1 the
// largest.
struct Extent {
    int x0, x1, y0, y1;
};

// Seeds the box from the first point, so the polyline must not be empty. Each caller either
// asserts a size first or reads a table whose size it has checked.
Extent ExtentOf(IconPolyline p) {
    Extent e{p[0].x, p[0].x, p[0].y, p[0].y};
    for (const IconPoint& q : p) {
        e.x0 = std::min(e.x0, q.x);
        e.x1 = std::max(e.x1, q.x);
        e.y0 = std::min(e.y0, q.y);
        e.y1 = std::max(e.y1, q.y);
    }
    return e;
}

// Twice the signed area of triangle abc, widened to 64 bits so that the products cannot overflow
// int. For example, a(0,0), b(1,0), c(0,1) gives 1; it is zero exactly when the three points are
// collinear.
std::int64_t Orient(IconPoint a, IconPoint b, IconPoint c) {
    return std::int64_t(b.x - a.x) * (c.y - a.y) - std::int64_t(b.y - a.y) * (c.x - a.x);
}

// Only a bounding-box test, so it means "c lies on ab" only when c is already known to be
// collinear. SegmentsMeet calls it only after an Orient result of zero.
bool OnSegment(IconPoint a, IconPoint b, IconPoint c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
}

// Whether segments ab and cd share any point (touching counts).
bool SegmentsMeet(IconPoint a, IconPoint b, IconPoint c, IconPoint d) {
    // d1 and d2 place a and b against line cd; d3 and d4 place c and d against line ab.
    const std::int64_t d1 = Orient(c, d, a), d2 = Orient(c, d, b), d3 = Orient(a, b, c), d4 = Orient(a, b, d);
    // A proper crossing: each segment's endpoints lie strictly on opposite sides of the other
    // segment.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // Otherwise the segments meet only where an endpoint lies on the other segment. This catches
    // T-junctions, shared endpoints and collinear overlaps.
    return (d1 == 0 && OnSegment(c, d, a)) || (d2 == 0 && OnSegment(c, d, b)) ||
           (d3 == 0 && OnSegment(a, b, c)) || (d4 == 0 && OnSegment(a, b, d));
}

// The first pair of non-adjacent segments of a closed outline that meet, as "i/j", or "".
std::string SelfIntersection(IconPolyline p) {
    // A closed outline repeats its first point at the end, so n + 1 points make n segments, and
    // segment i runs from p[i] to p[i + 1].
    const std::size_t n = p.size() - 1;  // segments
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Neighbouring segments always share a vertex, so they are skipped. Segments 0 and n -
            // 1 share the closing point. For a triangle (4 points, n = 3) every pair is skipped,
            // and only the fold pass below checks it.
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;
            if (SegmentsMeet(p[i], p[i + 1], p[j], p[j + 1]))
                return std::to_string(i) + "/" + std::to_string(j);
        }
    }
    // Adjacent segments must not fold back onto each other.
    for (std::size_t i = 0; i < n; ++i) {
        // For i = n - 1, (i + 2) % n is 1, the point after the closing point, so the joint at p[0]
        // is checked as well. For i = n - 2 the index wraps to 0, which equals p[n].
        const IconPoint a = p[i], b = p[i + 1], c = p[(i + 2) % n];
        const std::int64_t dot =
            std::int64_t(b.x - a.x) * (c.x - b.x) + std::int64_t(b.y - a.y) * (c.y - b.y);
        // The points are collinear and the dot product is negative, so the second segment turns
        // back along the first. A straight continuation has a positive dot product and passes.
        if (Orient(a, b, c) == 0 && dot < 0) return "fold at " + std::to_string(i + 1);
    }
    return "";
}

// Compares every segment of a with every segment of b, so touching anywhere counts as meeting.
bool OutlinesMeet(IconPolyline a, IconPolyline b) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        for (std::size_t j = 0; j + 1 < b.size(); ++j)
            if (SegmentsMeet(a[i], a[i + 1], b[j], b[j + 1])) return true;
    return false;
}

// Even-odd test for a point not on the outline.
bool Inside(IconPoint q, IconPolyline p) {
    // Casts a ray from q towards +x and flips the result at each edge it crosses.
    bool in = false;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const IconPoint a = p[i], b = p[i + 1];
        // Half-open straddle test: an edge counts only when exactly one endpoint is above q.y.
        // Horizontal edges are therefore never counted, which also keeps the division below away
        // from zero. A vertex shared by two edges counts once.
        if ((a.y > q.y) != (b.y > q.y)) {
            // The x at which the edge crosses the horizontal line through q.
            const double x = a.x + double(q.y - a.y) * (b.x - a.x) / double(b.y - a.y);
            if (q.x < x) in = !in;
        }
    }
    return in;
}

// What a glyph polyline is: a letter with its x extent, or the hole of the letter before it.
struct Glyph {
    // Letter, or a hole when hole is set. x0 and x1 bound the polyline's x extent, not its exact
    // ends.
    char letter;
    bool hole;
    int x0, x1;
};

// Expectations for one label. The glyph counts add up with the five outline polylines, for example
// MESHER: 7 glyphs + 5 = 12.
struct Word {
    IconLabel label;
    const char* name;
    int polylines;  // the whole badge's, outline included
    std::vector<Glyph> glyphs;
};

// Built once. Glyphs are listed in the same order as ObjectIconGlyph returns them, with each hole
// directly after its letter; LettersFillTheLowerBandWithinTheirExtents relies on that.
const std::vector<Word>& Words() {
    static const std::vector<Word> words = {
        {IconLabel::Mesher,
         "MESHER",
         12,
         {{'M', false, -125, -84},
          {'E', false, -64, -43},
          {'S', false, -27, -4},
          {'H', false, 12, 40},
          {'E', false, 59, 80},
          {'R', false, 99, 125},
          {'R', true, 106, 116}}},
        {IconLabel::Particles,
         "PARTICLES",
         17,
         {{'P', false, -135, -111},
          {'P', true, -128, -119},
          {'A', false, -104, -72},
          {'A', true, -93, -85},
          {'R', false, -64, -37},
          {'R', true, -56, -47},
          {'T', false, -32, -4},
          {'I', false, 3, 10},
          {'C', false, 20, 46},
          {'L', false, 55, 75},
          {'E', false, 83, 104},
          {'S', false, 112, 135}}},
        {IconLabel::Icicle,
         "ICICLE",
         11,
         {{'I', false, -96, -89},
          {'C', false, -71, -45},
          {'I', false, -28, -20},
          {'C', false, -3, 23},
          {'L', false, 39, 59},
          {'E', false, 75, 96}}},
        {IconLabel::FastSnow,
         "FAST",
         10,
         {{'F', false, -72, -53},
          {'A', false, -37, -6},
          {'A', true, -26, -18},
          {'S', false, 8, 31},
          {'T', false, 45, 72}}},
        {IconLabel::Flakes,
         "FLAKES",
         12,
         {{'F', false, -110, -90},
          {'L', false, -73, -53},
          {'A', false, -40, -8},
          {'A', true, -28, -21},
          {'K', false, 8, 33},
          {'E', false, 50, 71},
          {'S', false, 87, 110}}},
    };
    return words;
}

// Every polyline of a badge: the outline, then the word.
std::vector<IconPolyline> Badge(IconLabel label) {
    // The outline comes first, so badge index 0 is the frame, 1 to 4 are the mark, and the glyphs
    // start at 5.
    std::vector<IconPolyline> all(ObjectIconOutline().begin(), ObjectIconOutline().end());
    for (IconPolyline p : ObjectIconGlyph(label)) all.push_back(p);
    return all;
}

// ---- fixed shapes ------------------------------------------------------------------------------------

TEST(ObjectIconTables, FrameIsTheRoundedRectanglePointForPoint) {
    const std::vector<IconPoint> frame = {
        {106, 120},   {-106, 120},  {-117, 119},  {-127, 116},  {-136, 111},  {-144, 105}, {-150, 97},
        {-155, 88},   {-158, 78},   {-160, 67},   {-160, -67},  {-158, -78},  {-155, -88}, {-150, -97},
        {-144, -105}, {-136, -111}, {-127, -116}, {-117, -119}, {-106, -120}, {106, -120}, {117, -119},
        {127, -116},  {136, -111},  {144, -105},  {150, -97},   {155, -88},   {158, -78},  {160, -67},
        {160, 67},    {158, 78},    {155, 88},    {150, 97},    {144, 105},   {136, 111},  {127, 116},
        {117, 119},   {106, 120}};
    // The frame plus the four mark polylines.
    ASSERT_EQ(ObjectIconOutline().size(), 5u);
    EXPECT_EQ(Points(ObjectIconOutline()[0]), frame);
}

TEST(ObjectIconTables, FixedLettersPointForPoint) {
    const std::vector<IconPoint> icicleI = {{-89, 93}, {-92, 94}, {-96, 92}, {-96, 60}, {-92, 58},
                                            {-89, 60}, {-89, 70}, {-89, 79}, {-89, 93}};
    const std::vector<IconPoint> fastT = {{72, 61}, {70, 64}, {66, 64}, {62, 67}, {62, 91}, {60, 94},
                                          {56, 94}, {55, 90}, {55, 66}, {51, 64}, {47, 64}, {45, 61},
                                          {48, 59}, {68, 59}, {72, 60}, {72, 61}};
    const std::vector<IconPoint> fastAHole = {{-22, 65}, {-26, 77}, {-24, 80}, {-22, 80},
                                              {-20, 80}, {-18, 77}, {-22, 65}};
    EXPECT_EQ(Points(ObjectIconGlyph(IconLabel::Icicle)[0]), icicleI);
    EXPECT_EQ(Points(ObjectIconGlyph(IconLabel::FastSnow)[4]), fastT);
    // Index 2 of FAST is the A's hole: F, A, hole.
    EXPECT_EQ(Points(ObjectIconGlyph(IconLabel::FastSnow)[2]), fastAHole);
}

// ---- traced shapes -----------------------------------------------------------------------------------

TEST(ObjectIconTables, EachBadgeHasItsPolylineCount) {
    for (const Word& w : Words()) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(Badge(w.label).size(), static_cast<std::size_t>(w.polylines));
        EXPECT_EQ(ObjectIconGlyph(w.label).size(), w.glyphs.size());
    }
}

TEST(ObjectIconTables, EveryOutlineIsClosedSimpleAndInsideTheIconArea) {
    for (const Word& w : Words()) {
        const std::vector<IconPolyline> badge = Badge(w.label);
        for (std::size_t i = 0; i < badge.size(); ++i) {
            SCOPED_TRACE(std::string(w.name) + " polyline " + std::to_string(i));
            const IconPolyline p = badge[i];
            // Needed before ExtentOf, which reads p[0], and before SelfIntersection, which assumes
            // at least three segments.
            ASSERT_GE(p.size(), 4u);  // three corners and the repeated first point at least
            EXPECT_EQ(p.front(), p.back());
            // A zero-length segment would be collinear with everything, so the intersection and
            // fold checks would misreport it.
            for (std::size_t j = 0; j + 1 < p.size(); ++j)
                EXPECT_FALSE(p[j] == p[j + 1]) << "repeated point " << j;
            const Extent e = ExtentOf(p);
            // The icon area is the frame's own extent, ±160 by ±120.
            EXPECT_GE(e.x0, -160);
            EXPECT_LE(e.x1, 160);
            EXPECT_GE(e.y0, -120);
            EXPECT_LE(e.y1, 120);
            EXPECT_EQ(SelfIntersection(p), "");
        }
    }
}

TEST(ObjectIconTables, MarkLettersAndCrossStayInTheirBoxes) {
    const IconTable outline = ObjectIconOutline();
    // The first two entries are equal because polyline 2 is the hole of polyline 1.
    const Extent boxes[] = {
        {-127, -11, -96, 40}, {-127, -11, -96, 40}, {-5, 95, -61, 42}, {83, 134, -99, -48}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("mark polyline " + std::to_string(i + 1));
        const Extent e = ExtentOf(outline[i + 1]);
        EXPECT_GE(e.x0, boxes[i].x0);
        EXPECT_LE(e.x1, boxes[i].x1);
        EXPECT_GE(e.y0, boxes[i].y0);
        EXPECT_LE(e.y1, boxes[i].y1);
    }
    // The second polyline is the hole of the first letter.
    for (const IconPoint& q : outline[2]) EXPECT_TRUE(Inside(q, outline[1]));
    EXPECT_FALSE(OutlinesMeet(outline[1], outline[2]));
}

TEST(ObjectIconTables, LettersFillTheLowerBandWithinTheirExtents) {
    for (const Word& w : Words()) {
        const IconTable glyph = ObjectIconGlyph(w.label);
        ASSERT_EQ(glyph.size(), w.glyphs.size()) << w.name;
        for (std::size_t i = 0; i < w.glyphs.size(); ++i) {
            const Glyph& g = w.glyphs[i];
            SCOPED_TRACE(std::string(w.name) + " " + (g.hole ? "hole of " : "") + g.letter);
            const Extent e = ExtentOf(glyph[i]);
            EXPECT_GE(e.x0, g.x0);
            EXPECT_LE(e.x1, g.x1);
            if (g.hole) {
                // Inside the letter drawn just before it, touching nothing of it.
                ASSERT_GT(i, 0u);
                // A hole must follow a letter, never another hole.
                EXPECT_FALSE(w.glyphs[i - 1].hole);
                for (const IconPoint& q : glyph[i]) EXPECT_TRUE(Inside(q, glyph[i - 1]));
                EXPECT_FALSE(OutlinesMeet(glyph[i], glyph[i - 1]));
            } else {
                // Capitals about 36 units high: tops at 58 or 59, bottoms at 94 or 95; no narrower than an I.
                EXPECT_TRUE(e.y0 == 58 || e.y0 == 59) << e.y0;
                EXPECT_TRUE(e.y1 == 94 || e.y1 == 95) << e.y1;
                // Seven is the width of ICICLE's first I, which spans -96 to -89.
                EXPECT_GE(e.x1 - e.x0, 7);
            }
        }
    }
}

// Each pair is tested once. This covers frame against letters and letter against hole, not just
// neighbouring letters.
TEST(ObjectIconTables, NoTwoOutlinesOfABadgeMeet) {
    for (const Word& w : Words()) {
        const std::vector<IconPolyline> badge = Badge(w.label);
        for (std::size_t i = 0; i < badge.size(); ++i)
            for (std::size_t j = i + 1; j < badge.size(); ++j)
                EXPECT_FALSE(OutlinesMeet(badge[i], badge[j]))
                    << w.name << " polylines " << i << " and " << j;
    }
}

// ---- scale and offsets -------------------------------------------------------------------------------

TEST(ObjectIconScale, SmallerWindowSideOverWorldWidth) {
    // The expected value uses the same float operations in the same order, so EXPECT_EQ can demand
    // an exact match. Here 400 is the smaller side of 800 x 400.
    const float c = ((20.0f * 0.00312f) / 50.0f) * 400.0f;
    EXPECT_EQ(ObjectIconScale(20.0f, 50.0f, 800, 400), c);
    // Swapping width and height changes nothing, because only the smaller side is used.
    EXPECT_EQ(ObjectIconScale(20.0f, 50.0f, 400, 800), c);
    // Halving and doubling round differently from c, so these lines compare within a few ulps.
    EXPECT_FLOAT_EQ(ObjectIconScale(20.0f, 100.0f, 800, 400), c / 2);
    EXPECT_FLOAT_EQ(ObjectIconScale(40.0f, 50.0f, 800, 400), c * 2);
    EXPECT_EQ(ObjectIconScale(0.0f, 50.0f, 800, 400), 0.0f);
}

TEST(ObjectIconScale, WorldWidthWithoutSizeCollapsesTheBadge) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero, negative zero, negative, NaN and negative-infinite world widths all give 0 rather than
    // infinity, NaN or a negative scale.
    for (float w : {0.0f, -0.0f, -5.0f, nan, -inf}) EXPECT_EQ(ObjectIconScale(20.0f, w, 640, 480), 0.0f) << w;
    EXPECT_EQ(ObjectIconScale(20.0f, inf, 640, 480), 0.0f);
}

TEST(ObjectIconScale, OffsetsTruncateTowardZeroAndStayInRange) {
    // 1.5 × 3 = 4.5 truncates to 4. The mirrored case gives -4, not -5, and -0.99 goes to 0.
    EXPECT_EQ(ObjectIconOffset(1.5f, 3), 4);
    EXPECT_EQ(ObjectIconOffset(1.5f, -3), -4);
    EXPECT_EQ(ObjectIconOffset(0.99f, -1), 0);
    EXPECT_EQ(ObjectIconOffset(0.0f, 160), 0);

    const float inf = std::numeric_limits<float>::infinity();
    const float huge = 1e30f;
    // 1e30 × 160 cannot fit in an int, so it is clamped to kIconPixelLimit with the sign kept.
    EXPECT_EQ(ObjectIconOffset(huge, 160), kIconPixelLimit);
    EXPECT_EQ(ObjectIconOffset(huge, -160), -kIconPixelLimit);
    EXPECT_EQ(ObjectIconOffset(inf, 1), kIconPixelLimit);
    EXPECT_EQ(ObjectIconOffset(inf, 0), 0);  // inf * 0 is not a number
    // NaN becomes 0, -3.7 truncates toward zero to -3, and negative infinity is clamped to the
    // negative limit.
    EXPECT_EQ(ClampToIconPixels(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(ClampToIconPixels(-3.7f), -3);
    EXPECT_EQ(ClampToIconPixels(-inf), -kIconPixelLimit);
}

}  // namespace

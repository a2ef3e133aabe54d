#include "runtime/viewport/canvas.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <utility>

#include <stb_image.h>
#include <stb_image_write.h>

#include "base/threads.h"
#include "sdk/ppl.h"

namespace standin {

namespace {

constexpr float kEmptyDepth = std::numeric_limits<float>::infinity();

// Triangle vertices snap to 1/256 pixel. Inside the guard band coordinates stay within 2^28 units, so
// every edge function at a pixel of the canvas stays below 2^60 and int64 holds it exactly.
constexpr int kSubBits = 8;
constexpr std::int64_t kSub = std::int64_t{1} << kSubBits;
constexpr std::int64_t kHalf = kSub / 2;
constexpr double kGuard = Canvas::kGuardBand;
// Lines are clipped to this band before their ends become integers: 2 x 2^25 x 2^25 fits int64 easily.
constexpr double kLineGuard = 16777216.0;  // 2^24

std::uint8_t ToByte(double v) {
    if (v >= 1.0) return 255;
    if (v > 0.0) return static_cast<std::uint8_t>(v * 255.0 + 0.5);
    return 0;  // also NaN
}

std::uint8_t Channel(double v) {  // v in 0 to 255
    if (v >= 255.0) return 255;
    if (v > 0.0) return static_cast<std::uint8_t>(v + 0.5);
    return 0;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return -FloorDiv(-a, b);
}

// A coordinate in 1/256 pixels, rounded half away from zero as std::llround does, without its call: it
// is on the path of every triangle. Exact while the result fits int64 (within the guard band by far).
std::int64_t Snap(double v) {
    const double s = v * double(kSub);
    const auto whole = static_cast<std::int64_t>(s);  // towards zero
    const double part = s - double(whole);            // exact
    return whole + (part >= 0.5) - (part <= -0.5);
}

// Beyond the float range a depth becomes infinite rather than undefined.
float ToDepth(double z) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (z > kMax) return std::numeric_limits<float>::infinity();
    if (z < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(z);  // also NaN
}

// The row holding y, clamped to the canvas's rows (NaN gives row 0).
std::uint16_t RowOf(double y, int height) {
    if (!(y >= 0.0)) return 0;
    return static_cast<std::uint16_t>(std::min(y, double(height - 1)));
}

// Rows per band of the parallel drawing: a few bands per thread, so that the threads share out the rows
// where items crowd, but not thinner than this, since an item across a band edge is set up in each band.
// One thread draws the canvas as one band.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 8;
int BandRows(int height) {
    const int threads = ThreadsInUse();
    if (threads == 1) return height;
    const int bands = std::min(kBandsPerThread * threads, (height + kMinBandRows - 1) / kMinBandRows);
    return (height + bands - 1) / bands;
}

bool Finite2(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A line end and its parameter along the original line (for depth and colour).
struct LineEnd {
    double x, y, t;
};

// Moves the ends of a segment that lie beyond the square band [-band, band]^2 onto it (Cohen-Sutherland);
// false when the segment misses the band. A new end is computed from whichever end is nearer the
// boundary, so that a far end (1e30) does not swamp a near one by cancellation.
bool ClipToBand(LineEnd& p, LineEnd& q, double band) {
    const auto code = [band](const LineEnd& v) {
        return (v.x < -band ? 1 : v.x > band ? 2 : 0) | (v.y < -band ? 4 : v.y > band ? 8 : 0);
    };
    for (int step = 0; step < 8; ++step) {
        const int cp = code(p), cq = code(q);
        if ((cp | cq) == 0) return true;
        if (cp & cq) return false;
        LineEnd& v = cp ? p : q;  // the end to move
        const LineEnd& w = cp ? q : p;
        const int c = cp ? cp : cq;
        const bool onX = (c & 3) != 0;
        const double bound = onX ? (c & 1 ? -band : band) : (c & 4 ? -band : band);
        const double vd = (onX ? v.x : v.y) - bound, wd = (onX ? w.x : w.y) - bound;
        const bool fromV = std::fabs(vd) <= std::fabs(wd);
        const LineEnd& s0 = fromV ? v : w;
        const LineEnd& s1 = fromV ? w : v;
        const double f = fromV ? vd / (vd - wd) : wd / (wd - vd);  // the part of s0 -> s1 before the boundary
        LineEnd r{s0.x + f * (s1.x - s0.x), s0.y + f * (s1.y - s0.y), s0.t + f * (s1.t - s0.t)};
        (onX ? r.x : r.y) = bound;
        v = r;
    }
    // Rounding kept an end a hair outside: it is on the boundary.
    for (LineEnd* e : {&p, &q}) e->x = std::clamp(e->x, -band, band), e->y = std::clamp(e->y, -band, band);
    return true;
}

// The first i in [lo, hi + 1] where `pred` holds, for a predicate false then true over [lo, hi].
template <class Pred>
std::int64_t FirstTrue(std::int64_t lo, std::int64_t hi, Pred pred) {
    std::int64_t a = lo, b = hi + 1;
    while (a < b) {
        const std::int64_t m = a + (b - a) / 2;
        if (pred(m)) {
            b = m;
        } else {
            a = m + 1;
        }
    }
    return a;
}

}  // namespace

Rgb8 ToRgb8(const Point3& c) {
    return {ToByte(c.x), ToByte(c.y), ToByte(c.z)};
}

Rgb8 ShadeLambert(const Point3& viewNormal, Rgb8 base, const Point3& toLight, float ambient) {
    double amb = ambient;
    if (!(amb >= 0.0)) amb = 0.0;
    if (amb > 1.0) amb = 1.0;
    const double nx = viewNormal.x, ny = viewNormal.y, nz = viewNormal.z;
    const double lx = toLight.x, ly = toLight.y, lz = toLight.z;
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz) * std::sqrt(lx * lx + ly * ly + lz * lz);
    double intensity = amb;
    if (nl > 0.0 && std::isfinite(nl)) {
        const double cosine = std::min(1.0, std::fabs(nx * lx + ny * ly + nz * lz) / nl);
        if (std::isfinite(cosine)) intensity += (1.0 - amb) * cosine;
    }
    return {Channel(base.r * intensity), Channel(base.g * intensity), Channel(base.b * intensity)};
}

template <class Rows, class Draw>
void Canvas::ForBands(std::size_t n, const Rows& rowsOf, const Draw& draw) {
    const int rows = BandRows(height_);
    if (rows >= height_) {
        Band band = AllRows();
        for (std::size_t i = 0; i < n; ++i) draw(i, band);
        writes_ += band.writes;
        return;
    }
    const ScratchArray<std::uint16_t> first(n), last(n);
    concurrency::parallel_for(std::size_t(0), n, [&](std::size_t i) {
        const RowSpan span = rowsOf(i);
        first[i] = span.first, last[i] = span.last;
    });
    // Each item is listed once per band it meets, by blocks of items: every block counts its items per
    // band, then writes them at its place in each band's list, so a band's list keeps the items' order.
    constexpr std::size_t kBlock = 4096;
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    const auto bands = static_cast<std::size_t>((height_ + rows - 1) / rows);
    const auto forBlock = [&](std::size_t k, auto&& visit) {
        for (std::size_t i = k * kBlock; i < std::min(n, (k + 1) * kBlock); ++i) {
            if (first[i] > last[i]) continue;
            for (int b = first[i] / rows; b <= last[i] / rows; ++b) visit(static_cast<std::size_t>(b), i);
        }
    };
    // at[b * blocks + k]: where block k's items in band b start, in `items`.
    std::vector<std::size_t> at(bands * blocks + 1, 0);
    concurrency::parallel_for(std::size_t(0), blocks, [&](std::size_t k) {
        forBlock(k, [&](std::size_t b, std::size_t) { ++at[b * blocks + k]; });
    });
    std::size_t total = 0;
    for (std::size_t& a : at) total += std::exchange(a, total);
    const ScratchArray<std::size_t> items(total);
    concurrency::parallel_for(std::size_t(0), blocks, [&](std::size_t k) {
        std::vector<std::size_t> next(bands);
        for (std::size_t b = 0; b < bands; ++b) next[b] = at[b * blocks + k];
        forBlock(k, [&](std::size_t b, std::size_t i) { items[next[b]++] = i; });
    });
    std::vector<std::uint64_t> writes(bands);
    concurrency::parallel_for(std::size_t(0), bands, [&](std::size_t b) {
        Band band{int(b) * rows, std::min(height_, int(b + 1) * rows) - 1};
        for (std::size_t j = at[b * blocks]; j < at[(b + 1) * blocks]; ++j) draw(items[j], band);
        writes[b] = band.writes;
    });
    for (std::uint64_t w : writes) writes_ += w;
}

Canvas::Canvas(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        throw std::invalid_argument("canvas size " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is outside 1 to " + std::to_string(kMaxSide) + " per side");
    }
    width_ = width, height_ = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    rgb_.assign(pixels * 3, 0);
    depth_.assign(pixels, kEmptyDepth);
}

void Canvas::Clear(Rgb8 background) {
    for (std::size_t i = 0; i < rgb_.size(); i += 3) {
        rgb_[i] = background.r, rgb_[i + 1] = background.g, rgb_[i + 2] = background.b;
    }
    std::fill(depth_.begin(), depth_.end(), kEmptyDepth);
}

void Canvas::ClearGradient(Rgb8 top, Rgb8 bottom) {
    for (int y = 0; y < height_; ++y) {
        const double t = height_ > 1 ? double(y) / (height_ - 1) : 0.0;
        const Rgb8 c{Channel(top.r + t * (bottom.r - top.r)), Channel(top.g + t * (bottom.g - top.g)),
                     Channel(top.b + t * (bottom.b - top.b))};
        std::uint8_t* row = &rgb_[static_cast<std::size_t>(y) * width_ * 3];
        for (int x = 0; x < width_; ++x) row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
    }
    std::fill(depth_.begin(), depth_.end(), kEmptyDepth);
}

// ---- triangles -------------------------------------------------------------------------------------

void Canvas::FillTriangle(const Point3& a, const Point3& b, const Point3& c, Rgb8 colour) {
    FillTriangle(a, b, c, colour, colour, colour);
}

void Canvas::FillTriangle(const Point3& a, const Point3& b, const Point3& c, Rgb8 ca, Rgb8 cb, Rgb8 cc) {
    Band band = AllRows();
    Fill(a, b, c, ca, cb, cc, band);
    writes_ += band.writes;
}

void Canvas::FillTriangles(std::span<const CanvasTriangle> triangles) {
    const auto rowsOf = [&](std::size_t i) -> RowSpan {
        const CanvasTriangle& t = triangles[i];
        if (!Finite2(t.a) || !Finite2(t.b) || !Finite2(t.c)) return {};
        const double xs[3] = {t.a.x, t.b.x, t.c.x}, ys[3] = {t.a.y, t.b.y, t.c.y};
        const double lo = std::min({ys[0], ys[1], ys[2]}), hi = std::max({ys[0], ys[1], ys[2]});
        if (std::max({std::fabs(xs[0]), std::fabs(xs[1]), std::fabs(xs[2]), -lo, hi}) > kGuard) {
            // To be clipped: a row more each way covers the clipping.
            if (hi + 1.0 < 0.0) return {};
            return {RowOf(lo - 1.0, height_), RowOf(hi + 1.0, height_)};
        }
        // The rows whose centres the snapped corners span, as FillSnapped finds them: many triangles of a
        // dense mesh span none and need no band at all.
        const std::int64_t Y[3] = {Snap(ys[0]), Snap(ys[1]), Snap(ys[2])};
        const std::int64_t rowLo =
            std::max<std::int64_t>(0, CeilDiv(std::min({Y[0], Y[1], Y[2]}) - kHalf, kSub));
        const std::int64_t rowHi =
            std::min<std::int64_t>(height_ - 1, FloorDiv(std::max({Y[0], Y[1], Y[2]}) - kHalf, kSub));
        if (rowLo > rowHi) return {};
        return {static_cast<std::uint16_t>(rowLo), static_cast<std::uint16_t>(rowHi)};
    };
    ForBands(triangles.size(), rowsOf, [&](std::size_t i, Band& band) {
        const CanvasTriangle& t = triangles[i];
        Fill(t.a, t.b, t.c, t.ca, t.cb, t.cc, band);
    });
}

void Canvas::Fill(const Point3& a, const Point3& b, const Point3& c, Rgb8 ca, Rgb8 cb, Rgb8 cc, Band& band) {
    if (!Finite2(a) || !Finite2(b) || !Finite2(c)) return;
    const Vertex v[3] = {{a.x, a.y, a.z, double(ca.r), double(ca.g), double(ca.b)},
                         {b.x, b.y, b.z, double(cb.r), double(cb.g), double(cb.b)},
                         {c.x, c.y, c.z, double(cc.r), double(cc.g), double(cc.b)}};
    const bool flat = ca == cb && cb == cc;
    bool inside = true;
    for (const Vertex& p : v) inside = inside && std::fabs(p.x) <= kGuard && std::fabs(p.y) <= kGuard;
    if (inside) {
        FillSnapped(v[0], v[1], v[2], flat, band);
        return;
    }
    // Wholly beside the canvas: nothing to clip.
    const auto allBeyond = [&](auto test) { return test(v[0]) && test(v[1]) && test(v[2]); };
    if (allBeyond([](const Vertex& p) { return p.x < 0; }) ||
        allBeyond([](const Vertex& p) { return p.y < 0; }) ||
        allBeyond([&](const Vertex& p) { return p.x > width_; }) ||
        allBeyond([&](const Vertex& p) { return p.y > height_; })) {
        return;
    }
    FillClipped(v, flat, band);
}

// Clips the triangle to the guard band (Sutherland-Hodgman, at most 7 corners) and fills it as a fan.
void Canvas::FillClipped(const Vertex* v, bool flat, Band& band) {
    Vertex bufA[8], bufB[8];
    int n = 3;
    std::copy(v, v + 3, bufA);
    Vertex* in = bufA;
    Vertex* out = bufB;
    for (int plane = 0; plane < 4; ++plane) {
        const bool useY = plane >= 2;
        const double sign = plane % 2 == 0 ? 1.0 : -1.0;  // keeps sign * coord >= -kGuard
        const auto dist = [&](const Vertex& p) { return sign * (useY ? p.y : p.x) + kGuard; };
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const Vertex& p = in[i];
            const Vertex& q = in[(i + 1) % n];
            const double dp = dist(p), dq = dist(q);
            if (dp >= 0) out[m++] = p;
            if ((dp >= 0) != (dq >= 0)) {
                // From the corner nearer the boundary, so that a far one (1e30) is not swamped.
                const bool fromP = std::fabs(dp) <= std::fabs(dq);
                const Vertex& s0 = fromP ? p : q;
                const Vertex& s1 = fromP ? q : p;
                const double t = fromP ? dp / (dp - dq) : dq / (dq - dp);
                Vertex r{s0.x + t * (s1.x - s0.x), s0.y + t * (s1.y - s0.y), s0.z + t * (s1.z - s0.z),
                         s0.r + t * (s1.r - s0.r), s0.g + t * (s1.g - s0.g), s0.b + t * (s1.b - s0.b)};
                (useY ? r.y : r.x) = -sign * kGuard;
                out[m++] = r;
            }
        }
        n = m;
        std::swap(in, out);
        if (n < 3) return;
    }
    for (int i = 1; i + 1 < n; ++i) FillSnapped(in[0], in[i], in[i + 1], flat, band);
}

void Canvas::FillSnapped(const Vertex& v0, const Vertex& w1, const Vertex& w2, bool flat, Band& band) {
    const Vertex* p[3] = {&v0, &w1, &w2};
    std::int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = Snap(p[i]->x);
        Y[i] = Snap(p[i]->y);
    }
    std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if (area < 0) {  // make the winding clockwise on screen (y down), which the top-left test assumes
        std::swap(p[1], p[2]), std::swap(X[1], X[2]), std::swap(Y[1], Y[2]);
        area = -area;
    }

    const int rowLo =
        int(std::max<std::int64_t>(band.lo, CeilDiv(std::min({Y[0], Y[1], Y[2]}) - kHalf, kSub)));
    const int rowHi =
        int(std::min<std::int64_t>(band.hi, FloorDiv(std::max({Y[0], Y[1], Y[2]}) - kHalf, kSub)));
    const int colLo = int(std::max<std::int64_t>(0, CeilDiv(std::min({X[0], X[1], X[2]}) - kHalf, kSub)));
    const int colHi =
        int(std::min<std::int64_t>(width_ - 1, FloorDiv(std::max({X[0], X[1], X[2]}) - kHalf, kSub)));
    if (rowLo > rowHi || colLo > colHi) return;

    // Edge e runs from vertex e + 1 to e + 2; its function is vertex e's barycentric weight times area.
    // E(p) = dx (p.y - a.y) - dy (p.x - a.x).
    std::int64_t DX[3], DY[3], A[3], bias[3];
    for (int e = 0; e < 3; ++e) {
        const int a = (e + 1) % 3, b = (e + 2) % 3;
        const std::int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        DX[e] = dx, DY[e] = dy;
        A[e] = -dy * kSub;  // per pixel to the right
        // Top-left rule: pixels on a top or left edge belong to the triangle, on the others they do not.
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        bias[e] = topLeft ? 0 : -1;
    }

    const double inv = 1.0 / double(area);
    const double z0 = p[0]->z, dz1 = p[1]->z - z0, dz2 = p[2]->z - z0;
    const double r0 = p[0]->r, dr1 = p[1]->r - r0, dr2 = p[2]->r - r0;
    const double g0 = p[0]->g, dg1 = p[1]->g - g0, dg2 = p[2]->g - g0;
    const double b0 = p[0]->b, db1 = p[1]->b - b0, db2 = p[2]->b - b0;
    const Rgb8 flatColour{Channel(r0), Channel(g0), Channel(b0)};
    const std::int64_t px0 = std::int64_t{colLo} * kSub + kHalf;

    for (int y = rowLo; y <= rowHi; ++y) {
        const std::int64_t py = std::int64_t{y} * kSub + kHalf;
        std::int64_t E[3];
        std::int64_t kLo = 0, kHi = colHi - colLo;
        for (int e = 0; e < 3; ++e) {
            const int a = (e + 1) % 3;
            E[e] = DX[e] * (py - Y[a]) - DY[e] * (px0 - X[a]);
            const std::int64_t c = E[e] + bias[e];  // inside where c + A k >= 0
            if (A[e] > 0) {
                kLo = std::max(kLo, CeilDiv(-c, A[e]));
            } else if (A[e] < 0) {
                kHi = std::min(kHi, FloorDiv(c, -A[e]));
            } else if (c < 0) {
                kHi = -1;
            }
        }
        if (kLo > kHi) continue;
        const std::size_t rowBase = static_cast<std::size_t>(y) * width_;
        for (std::int64_t k = kLo; k <= kHi; ++k) {
            const double l1 = double(E[1] + A[1] * k) * inv;
            const double l2 = double(E[2] + A[2] * k) * inv;
            const float z = ToDepth(z0 + l1 * dz1 + l2 * dz2);
            const std::size_t idx = rowBase + static_cast<std::size_t>(colLo + k);
            if (!(z < depth_[idx])) continue;
            depth_[idx] = z;
            std::uint8_t* px = &rgb_[idx * 3];
            if (flat) {
                px[0] = flatColour.r, px[1] = flatColour.g, px[2] = flatColour.b;
            } else {
                px[0] = Channel(r0 + l1 * dr1 + l2 * dr2);
                px[1] = Channel(g0 + l1 * dg1 + l2 * dg2);
                px[2] = Channel(b0 + l1 * db1 + l2 * db2);
            }
            ++band.writes;
        }
    }
}

// ---- lines and markers -----------------------------------------------------------------------------

void Canvas::Plot(int x, int y, float z, Rgb8 c, DepthMode mode, std::uint64_t& writes) {
    const std::size_t idx = static_cast<std::size_t>(y) * width_ + x;
    if (mode == DepthMode::Test) {
        const float stored = depth_[idx];
        if (!(z <= stored + kLineDepthBias * std::max(1.0f, std::fabs(stored)))) return;
    }
    std::uint8_t* px = &rgb_[idx * 3];
    px[0] = c.r, px[1] = c.g, px[2] = c.b;
    ++writes;
}

void Canvas::DrawLine(const Point3& a, const Point3& b, Rgb8 colour, DepthMode mode) {
    Line(a, b, colour, colour, mode);
}

void Canvas::DrawLine(const Point3& a, const Point3& b, Rgb8 ca, Rgb8 cb, DepthMode mode) {
    Line(a, b, ca, cb, mode);
}

void Canvas::Line(const Point3& a, const Point3& b, Rgb8 ca, Rgb8 cb, DepthMode mode) {
    if (!Finite2(a) || !Finite2(b)) return;
    LineEnd ua{a.x, a.y, 0.0}, ub{b.x, b.y, 1.0};
    if (!ClipToBand(ua, ub, kLineGuard)) return;

    struct End {
        double x, y, z, r, g, b;
    };
    const auto at = [&](const LineEnd& e) {
        const double t = e.t;
        return End{e.x,
                   e.y,
                   t == 0.0   ? a.z
                   : t == 1.0 ? b.z
                              : a.z + t * (double(b.z) - a.z),
                   ca.r + t * (cb.r - ca.r),
                   ca.g + t * (cb.g - ca.g),
                   ca.b + t * (cb.b - ca.b)};
    };
    End e0 = at(ua), e1 = at(ub);

    std::int64_t P0[2] = {std::int64_t(std::floor(e0.x)), std::int64_t(std::floor(e0.y))};
    std::int64_t P1[2] = {std::int64_t(std::floor(e1.x)), std::int64_t(std::floor(e1.y))};
    // Walk the major axis from its smaller end, so that a line and its reverse set the same pixels.
    const int major = std::llabs(P1[0] - P0[0]) >= std::llabs(P1[1] - P0[1]) ? 0 : 1;
    const int minor = 1 - major;
    if (P1[major] < P0[major]) std::swap(P0, P1), std::swap(e0, e1);
    const std::int64_t dMajor = P1[major] - P0[major];
    const std::int64_t dMinor = P1[minor] - P0[minor];
    const std::int64_t limit[2] = {width_ - 1, height_ - 1};

    const auto minorAt = [&](std::int64_t i) {
        return dMajor == 0 ? P0[minor] : P0[minor] + FloorDiv(2 * i * dMinor + dMajor, 2 * dMajor);
    };
    std::int64_t lo = std::max<std::int64_t>(0, -P0[major]);
    std::int64_t hi = std::min<std::int64_t>(dMajor, limit[major] - P0[major]);
    if (lo > hi) return;
    if (dMinor >= 0) {
        const std::int64_t first = FirstTrue(lo, hi, [&](std::int64_t i) { return minorAt(i) >= 0; });
        hi = FirstTrue(lo, hi, [&](std::int64_t i) { return minorAt(i) > limit[minor]; }) - 1;
        lo = first;
    } else {
        const std::int64_t first =
            FirstTrue(lo, hi, [&](std::int64_t i) { return minorAt(i) <= limit[minor]; });
        hi = FirstTrue(lo, hi, [&](std::int64_t i) { return minorAt(i) < 0; }) - 1;
        lo = first;
    }
    const bool flat = ca == cb;
    for (std::int64_t i = lo; i <= hi; ++i) {
        const double t = dMajor == 0 ? 0.0 : double(i) / double(dMajor);
        std::int64_t q[2];
        q[major] = P0[major] + i;
        q[minor] = minorAt(i);
        const Rgb8 c = flat ? ca
                            : Rgb8{Channel(e0.r + t * (e1.r - e0.r)), Channel(e0.g + t * (e1.g - e0.g)),
                                   Channel(e0.b + t * (e1.b - e0.b))};
        Plot(int(q[0]), int(q[1]), ToDepth(e0.z + t * (e1.z - e0.z)), c, mode, writes_);
    }
}

void Canvas::DrawPolyline(const Point3* points, int count, bool closed, const int* segmentOn, Rgb8 colour,
                          DepthMode mode) {
    if (count < 0) throw std::invalid_argument("polyline with a negative count");
    if (count > 0 && points == nullptr) throw std::invalid_argument("polyline without points");
    const int segments = closed ? count : count - 1;
    for (int s = 0; s < segments; ++s) {
        if (segmentOn && !segmentOn[s]) continue;
        Line(points[s], points[(s + 1) % count], colour, colour, mode);
    }
}

void Canvas::DrawPolyline(const Point3* points, const Rgb8* colours, int count, bool closed,
                          const int* segmentOn, DepthMode mode) {
    if (count < 0) throw std::invalid_argument("polyline with a negative count");
    if (count > 0 && (points == nullptr || colours == nullptr)) {
        throw std::invalid_argument("polyline without points or colours");
    }
    const int segments = closed ? count : count - 1;
    for (int s = 0; s < segments; ++s) {
        if (segmentOn && !segmentOn[s]) continue;
        const int next = (s + 1) % count;
        Line(points[s], points[next], colours[s], colours[next], mode);
    }
}

void Canvas::DrawMarker(MarkerType type, const Point3& p, Rgb8 colour, DepthMode mode) {
    Band band = AllRows();
    Marker(type, p, colour, mode, band);
    writes_ += band.writes;
}

void Canvas::DrawMarkers(MarkerType type, std::span<const Point3> points, Rgb8 colour, DepthMode mode) {
    const auto rowsOf = [&](std::size_t i) -> RowSpan {
        const double y = std::floor(double(points[i].y));  // a marker reaches 2 rows from its centre
        if (std::isnan(y) || y + 2.0 < 0.0) return {};
        return {RowOf(y - 2.0, height_), RowOf(y + 2.0, height_)};
    };
    ForBands(points.size(), rowsOf,
             [&](std::size_t i, Band& band) { Marker(type, points[i], colour, mode, band); });
}

void Canvas::Marker(MarkerType type, const Point3& p, Rgb8 colour, DepthMode mode, Band& band) {
    if (!Finite2(p)) return;
    const double fx = std::floor(double(p.x)), fy = std::floor(double(p.y));
    if (fx < -2.0 || fy < -2.0 || fx > width_ + 2.0 || fy > height_ + 2.0) return;
    const int cx = int(fx), cy = int(fy);
    // The centre comes first, so a point marker is the first offset alone.
    static constexpr int kDot[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                       {1, 0}, {-1, 1},  {0, 1},  {1, 1}};
    static constexpr int kCross[9][2] = {{0, 0},  {-2, 0}, {-1, 0}, {1, 0}, {2, 0},
                                         {0, -2}, {0, -1}, {0, 1},  {0, 2}};
    const int(*shape)[2] = type == SM_DOT_MRKR ? kDot : kCross;
    const int n = type == POINT_MRKR ? 1 : 9;
    for (int i = 0; i < n; ++i) {
        const int x = cx + shape[i][0], y = cy + shape[i][1];
        if (x >= 0 && y >= band.lo && x < width_ && y <= band.hi) Plot(x, y, p.z, colour, mode, band.writes);
    }
}

// ---- reading back ----------------------------------------------------------------------------------

Rgb8 Canvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the canvas");
    }
    const std::uint8_t* px = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {px[0], px[1], px[2]};
}

float Canvas::Depth(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the canvas");
    }
    return depth_[static_cast<std::size_t>(y) * width_ + x];
}

std::size_t Canvas::CountPixelsDifferentFrom(Rgb8 colour) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rgb_.size(); i += 3) {
        n += rgb_[i] != colour.r || rgb_[i + 1] != colour.g || rgb_[i + 2] != colour.b;
    }
    return n;
}

// ---- PNG -------------------------------------------------------------------------------------------

namespace {
struct PngSink {
    std::vector<std::uint8_t> bytes;
    bool failed = false;
};
// Called from C: an exception must not pass through it.
void AppendPng(void* context, void* data, int size) {
    auto* sink = static_cast<PngSink*>(context);
    if (sink->failed || size <= 0) return;
    try {
        const auto* p = static_cast<const std::uint8_t*>(data);
        sink->bytes.insert(sink->bytes.end(), p, p + size);
    } catch (...) {
        sink->failed = true;
    }
}
}  // namespace

std::vector<std::uint8_t> Canvas::EncodePng() const {
    PngSink sink;
    const int ok = stbi_write_png_to_func(&AppendPng, &sink, width_, height_, 3, rgb_.data(), width_ * 3);
    if (!ok || sink.failed) throw std::runtime_error("cannot encode the canvas as PNG (out of memory)");
    return std::move(sink.bytes);
}

void Canvas::WritePng(const std::string& path) const {
    const std::vector<std::uint8_t> bytes = EncodePng();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write the PNG file '" + path + "': " + std::strerror(errno));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write the PNG file '" + path + "'");
}

Canvas Canvas::DecodePng(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
        throw std::runtime_error("not a PNG (no PNG signature)");
    }
    if (png.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("PNG too large to read");
    const int len = static_cast<int>(png.size());
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(png.data(), len, &w, &h, &n)) {
        throw std::runtime_error(std::string("cannot read the PNG: ") + stbi_failure_reason());
    }
    Canvas canvas(w, h);  // refuses sizes a canvas cannot have before decoding allocates them
    unsigned char* pixels = stbi_load_from_memory(png.data(), len, &w, &h, &n, 3);
    if (!pixels) throw std::runtime_error(std::string("cannot decode the PNG: ") + stbi_failure_reason());
    std::copy(pixels, pixels + canvas.rgb_.size(), canvas.rgb_.begin());
    stbi_image_free(pixels);
    return canvas;
}

}  // namespace standin

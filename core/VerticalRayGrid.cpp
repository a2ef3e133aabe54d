#include "core/VerticalRayGrid.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "sdk/ppl.h"

namespace {

constexpr float kCoverTolerance = -FLT_EPSILON;  // -2^-23: admits points on edges and corners
constexpr float kBinTolerance = 0.0001f;
constexpr float kNoHeight = -999999.0f;
constexpr float kNoDrop = 9999999.0f;

// The barycentric weights of (dx, dy) = p - P0 in the face's XY projection are each at least the
// tolerance. Same operations, in the same order, as the definition: u is P1's weight, v P2's.
template <class FaceRecord>
inline bool Covers(const FaceRecord& a, float dx, float dy) {
    const float u = (dx * a.e2y - dy * a.e2x) * a.invD;
    const float v = (dy * a.e1x - dx * a.e1y) * a.invD;
    const float w = 1.0f - u - v;
    return u >= kCoverTolerance && v >= kCoverTolerance && w >= kCoverTolerance;
}

// ((P0.x - p.x) n.x + (P0.y - p.y) n.y + (P0.z - p.z) n.z) / n.z; P0.x - p.x is exactly -dx.
template <class FaceRecord>
inline float PlaneHeight(const FaceRecord& b, float dx, float dy, float pz) {
    return ((-dx) * b.nx + (-dy) * b.ny + (b.z0 - pz) * b.nz) / b.nz;
}

// The column (or row) a query coordinate falls into, as the queries compute it, clamped to [-1, res]
// (NaN counts as beyond). Monotone in c, which is what lets BinFaces bound it at an extent's ends.
int QueryIndex(float c, float origin, float inv, int res) {
    const float f = (c - origin) * inv;
    if (f <= -1.0f) return -1;
    if (!(f < static_cast<float>(res))) return res;
    return static_cast<int>(f);  // toward zero: (-1, 0) is column 0
}

// The cells [lo, hi) along one axis that the binning rule lists a face extent [mn, mx] in: one cell
// below, up to two above, and the tolerance. Empty when the arithmetic gives no number.
void MarginRange(float mn, float mx, float origin, float inv, int res, int& lo, int& hi) {
    const float a = (mn - origin - kBinTolerance) * inv - 1.0f;
    const float b = (mx - origin + kBinTolerance) * inv + 2.0f;
    lo = hi = 0;
    if (std::isnan(a) || std::isnan(b)) return;
    const float fres = static_cast<float>(res);
    lo = a <= 0.0f ? 0 : (a >= fres ? res : static_cast<int>(a));
    hi = b >= fres ? res : (b <= 0.0f ? 0 : static_cast<int>(b));
}

float FloatAtOrBelow(double x) {
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = std::nextafter(f, -INFINITY);
    return f;
}

float FloatAtOrAbove(double x) {
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = std::nextafter(f, INFINITY);
    return f;
}

struct CellRange {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// A face's listed and kept cells; res <= 46340 fits 16 bits.
struct FaceCells {
    std::uint16_t lx0, lx1, ly0, ly1;  // listed
    std::uint16_t kx0, kx1, ky0, ky1;  // kept for testing
};

// Entries per parallel task of the passes over cells.
constexpr std::size_t kCellBlock = std::size_t{1} << 16;
// Column slabs BinFaces works on in parallel: each scans all faces, so a few per worker.
constexpr int kSlabs = 32;

}  // namespace

VerticalRayGrid::~VerticalRayGrid() = default;

void VerticalRayGrid::ZeroCells() {
    if (!cellStart_) return;
    const std::size_t n = static_cast<std::size_t>(cellCount) + 1;
    std::uint32_t* c = cellStart_.get();
    const std::size_t blocks = (n - 1) / kCellBlock + 1;
    concurrency::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
        std::fill(c + b * kCellBlock, c + std::min(n, (b + 1) * kCellBlock), 0u);
    });
}

void VerticalRayGrid::Init(int cellsPerSide) {
    if (cellsPerSide < 1) throw std::invalid_argument("VerticalRayGrid::Init: res must be at least 1");
    if (cellsPerSide > kMaxRes) throw std::bad_alloc();
    const std::size_t cells = static_cast<std::size_t>(cellsPerSide) * static_cast<std::size_t>(cellsPerSide);
    cellStart_ = MakeRawArray<std::uint32_t>(cells + 1);
    cellFaces_.reset();
    res = cellsPerSide;
    cellCount = static_cast<int>(cells);
    ZeroCells();
}

void VerticalRayGrid::Build(const Mesh& mesh) {
    if (cellFaces_) Clear();  // lists of an earlier mesh would name faces that are gone
    faces_.reset();
    faceCount_ = 0;

    bounds.Init();
    const int nv = mesh.getNumVerts();
    const Point3* v = mesh.verts;
    for (int i = 0; i < nv; ++i) bounds += v[i];  // every vertex counts, also one no face uses

    const int nf = mesh.getNumFaces();
    // Left uninitialised: each record is written, and its page first touched, by its own iteration.
    RawArray<FaceRecord> records = MakeRawArray<FaceRecord>(static_cast<std::size_t>(nf));
    const Face* src = mesh.faces;
    concurrency::parallel_for(0, nf, [&](int i) {
        const Face& face = src[i];
        for (DWORD index : face.v) {
            // As an int an index of 2^31 or more is negative, as in the host's bounds-tested arrays.
            if (index >= static_cast<DWORD>(nv)) ThrowTabOutOfRange(static_cast<int>(index), nv);
        }
        const Point3& p0 = v[face.v[0]];
        const Point3& p1 = v[face.v[1]];
        const Point3& p2 = v[face.v[2]];
        const Point3 n = Normalize(CrossProd(p0 - p1, p2 - p1));

        FaceRecord& r = records[static_cast<std::size_t>(i)];
        r.x0 = p0.x;
        r.y0 = p0.y;
        r.e1x = p1.x - p0.x;
        r.e1y = p1.y - p0.y;
        r.e2x = p2.x - p0.x;
        r.e2y = p2.y - p0.y;
        r.invD = 1.0f / (r.e2y * r.e1x - r.e2x * r.e1y);
        r.nx = n.x;
        r.ny = n.y;
        r.nz = n.z;
        r.z0 = p0.z;
        r.minX = std::min({p0.x, p1.x, p2.x});
        r.maxX = std::max({p0.x, p1.x, p2.x});
        r.minY = std::min({p0.y, p1.y, p2.y});
        r.maxY = std::max({p0.y, p1.y, p2.y});
    });
    faces_ = std::move(records);
    faceCount_ = nf;

    const float diagonal = (bounds.pmin - bounds.pmax).Length();
    float d = 0.001f * diagonal;
    if (d < FLT_MIN) d = 0.001f;
    bounds.EnlargeBy(d);
}

namespace {

// Bounds, in coordinates, of where a query landing in the listed cells can find face `a` covering it.
// The coverage test is carried out in float; its result on a point p can differ from the exact
// barycentric weights of the face (P0 and the float edges e1, e2) by at most E, bounded from the
// rounding of each operation (relative 2^-24 per operation, the cancellation in D measured by `cond`)
// over points within rx, ry of P0. Covered then means every exact weight is at least
// -mu = -(2^-23 + E), which keeps p within 2 mu x the face's extent of its box on each axis; mu is
// doubled for margin. Returns false (keep every listed cell) for faces too cancelled for the bound to
// be worth trusting.
template <class FaceRecord>
bool CoveredBox(const FaceRecord& a, double rx, double ry, double box[4]) {
    constexpr double kU = 0x1p-24;
    const float dF = a.e2y * a.e1x - a.e2x * a.e1y;
    if (!std::isfinite(a.x0) || !std::isfinite(a.y0) || !std::isfinite(a.e1x) || !std::isfinite(a.e1y) ||
        !std::isfinite(a.e2x) || !std::isfinite(a.e2y) || !std::isfinite(dF) || !std::isfinite(a.invD)) {
        return false;
    }
    const double absD = std::fabs(static_cast<double>(dF));
    if (absD < 1e-30) return false;
    const double e1x = a.e1x, e1y = a.e1y, e2x = a.e2x, e2y = a.e2y;
    const double cond = (std::fabs(e2y * e1x) + std::fabs(e2x * e1y)) / absD;
    if (cond > 1024.0) return false;
    const double lambda =
        (rx * (std::fabs(e2y) + std::fabs(e1y)) + ry * (std::fabs(e2x) + std::fabs(e1x))) / absD;
    const double kappa = kU * (8.0 + 4.0 * cond);
    const double err = lambda * (kappa + 3.0 * kU) + 3.0 * kU + 1e-12;
    const double mu = 2.0 * (0x1p-23 + err);

    const double x0 = a.x0, y0 = a.y0;
    const double minX = std::min({x0, x0 + e1x, x0 + e2x}), maxX = std::max({x0, x0 + e1x, x0 + e2x});
    const double minY = std::min({y0, y0 + e1y, y0 + e2y}), maxY = std::max({y0, y0 + e1y, y0 + e2y});
    const double spanX = maxX - minX, spanY = maxY - minY;
    const double slackX = 2.0 * mu * spanX + 1e-12 * (std::fabs(x0) + spanX);
    const double slackY = 2.0 * mu * spanY + 1e-12 * (std::fabs(y0) + spanY);
    box[0] = minX - slackX;
    box[1] = maxX + slackX;
    box[2] = minY - slackY;
    box[3] = maxY + slackY;
    return true;
}

}  // namespace

void VerticalRayGrid::BinFaces() {
    const float fres = static_cast<float>(res);
    cellWidth = (bounds.pmax.x - bounds.pmin.x) / fres;
    cellHeight = (bounds.pmax.y - bounds.pmin.y) / fres;
    invCellWidth = 1.0f / cellWidth;
    invCellHeight = 1.0f / cellHeight;
    if (!cellStart_) return;  // no Init: no cells to list faces in
    if (cellFaces_) Clear();  // cells are otherwise still as Init or Clear left them: empty
    try {
        ListFaces();
    } catch (...) {
        Clear();
        throw;
    }
}

void VerticalRayGrid::ListFaces() {
    const int nf = faceCount_;
    const float ox = bounds.pmin.x, oy = bounds.pmin.y;
    const bool sizesFinite = std::isfinite(cellWidth) && std::isfinite(cellHeight) && cellWidth > 0.0f &&
                             cellHeight > 0.0f && std::isfinite(invCellWidth) && std::isfinite(invCellHeight);
    const std::size_t stride = static_cast<std::size_t>(res);
    const std::size_t cells = static_cast<std::size_t>(cellCount);
    std::uint32_t* const start = cellStart_.get();

    // Per face, in parallel: the cells it is listed in and those kept for testing.
    RawArray<FaceCells> ranges = MakeRawArray<FaceCells>(static_cast<std::size_t>(nf));
    concurrency::parallel_for(0, nf, [&](int f) {
        const FaceRecord& a = faces_[static_cast<std::size_t>(f)];
        FaceCells& out = ranges[static_cast<std::size_t>(f)];
        out = FaceCells{};
        // A coordinate that is not finite gives no number to bin by; such a face covers no point.
        if (!std::isfinite(a.minX) || !std::isfinite(a.maxX) || !std::isfinite(a.minY) ||
            !std::isfinite(a.maxY)) {
            return;
        }
        CellRange listed;
        MarginRange(a.minX, a.maxX, ox, invCellWidth, res, listed.x0, listed.x1);
        MarginRange(a.minY, a.maxY, oy, invCellHeight, res, listed.y0, listed.y1);
        if (listed.Empty()) return;
        out.lx0 = static_cast<std::uint16_t>(listed.x0);
        out.lx1 = static_cast<std::uint16_t>(listed.x1);
        out.ly0 = static_cast<std::uint16_t>(listed.y0);
        out.ly1 = static_cast<std::uint16_t>(listed.y1);

        // Faces no query can hit: stored normal z of 0 (every query skips them), or a reciprocal of D
        // that is infinite or NaN (some weight is then NaN or infinite of the wrong sign).
        if (a.nz == 0.0f || std::isinf(a.invD) || std::isnan(a.invD)) return;
        CellRange k = listed;
        double box[4];
        const double rx = (listed.x1 - listed.x0 + 2) * static_cast<double>(cellWidth) * 1.01;
        const double ry = (listed.y1 - listed.y0 + 2) * static_cast<double>(cellHeight) * 1.01;
        if (sizesFinite && CoveredBox(a, rx, ry, box)) {
            k.x0 = std::max(k.x0, QueryIndex(FloatAtOrBelow(box[0]), ox, invCellWidth, res));
            k.x1 = std::min(k.x1, QueryIndex(FloatAtOrAbove(box[1]), ox, invCellWidth, res) + 1);
            k.y0 = std::max(k.y0, QueryIndex(FloatAtOrBelow(box[2]), oy, invCellHeight, res));
            k.y1 = std::min(k.y1, QueryIndex(FloatAtOrAbove(box[3]), oy, invCellHeight, res) + 1);
        }
        if (k.Empty()) return;
        out.kx0 = static_cast<std::uint16_t>(k.x0);
        out.kx1 = static_cast<std::uint16_t>(k.x1);
        out.ky0 = static_cast<std::uint16_t>(k.y0);
        out.ky1 = static_cast<std::uint16_t>(k.y1);
    });

    // The rest runs per slab of columns, in parallel: each slab scans every face in index order and
    // touches only its own cells, so each list ascends and no two tasks write the same entry. Cells are
    // x-major, so a slab's cells are one contiguous run.
    const int slabs = std::min(res, kSlabs);
    auto slabColumns = [this, slabs](int s, int& c0, int& c1) {
        c0 = static_cast<int>(static_cast<std::int64_t>(res) * s / slabs);
        c1 = static_cast<int>(static_cast<std::int64_t>(res) * (s + 1) / slabs);
    };
    std::vector<std::uint64_t> slabEntries(static_cast<std::size_t>(slabs) + 1, 0);
    concurrency::parallel_for(0, slabs, [&](int s) {
        int c0, c1;
        slabColumns(s, c0, c1);
        // Cells holding a list: per column, the listed row ranges as differences (modulo 2^32),
        // summed along the column; a positive count holds a list.
        for (int f = 0; f < nf; ++f) {
            const FaceCells& r = ranges[static_cast<std::size_t>(f)];
            const int x0 = std::max<int>(r.lx0, c0), x1 = std::min<int>(r.lx1, c1);
            if (x0 >= x1 || r.ly0 >= r.ly1) continue;
            for (int ix = x0; ix < x1; ++ix) {
                std::uint32_t* column = start + static_cast<std::size_t>(ix) * stride;
                column[r.ly0] += 1u;
                if (r.ly1 < res) column[r.ly1] -= 1u;
            }
        }
        for (int ix = c0; ix < c1; ++ix) {
            std::uint32_t* column = start + static_cast<std::size_t>(ix) * stride;
            std::uint32_t sum = 0;
            for (std::size_t iy = 0; iy < stride; ++iy) {
                sum += column[iy];
                column[iy] = sum != 0 ? kHoldsList : 0u;
            }
        }
        // Faces kept per cell.
        std::uint64_t entries = 0;
        for (int f = 0; f < nf; ++f) {
            const FaceCells& r = ranges[static_cast<std::size_t>(f)];
            const int x0 = std::max<int>(r.kx0, c0), x1 = std::min<int>(r.kx1, c1);
            if (x0 >= x1 || r.ky0 >= r.ky1) continue;
            for (int ix = x0; ix < x1; ++ix) {
                std::uint32_t* column = start + static_cast<std::size_t>(ix) * stride;
                for (std::size_t iy = r.ky0; iy < r.ky1; ++iy) ++column[iy];
            }
            entries += static_cast<std::uint64_t>(x1 - x0) * (r.ky1 - r.ky0);
        }
        slabEntries[static_cast<std::size_t>(s) + 1] = entries;
    });

    // Where each slab's entries begin; the total must fit the 31 offset bits.
    for (int s = 0; s < slabs; ++s) slabEntries[s + 1] += slabEntries[s];
    const std::uint64_t total = slabEntries[static_cast<std::size_t>(slabs)];
    if (total > kOffsetMask) throw std::bad_alloc();
    // Left uninitialised: every entry is written below, by the slab that owns it.
    cellFaces_ = MakeRawArray<std::uint32_t>(static_cast<std::size_t>(total));
    start[cells] = static_cast<std::uint32_t>(total);

    std::uint32_t* const list = cellFaces_.get();
    concurrency::parallel_for(0, slabs, [&](int s) {
        int c0, c1;
        slabColumns(s, c0, c1);
        const std::size_t first = static_cast<std::size_t>(c0) * stride,
                          last = static_cast<std::size_t>(c1) * stride;
        // Counts to offsets.
        std::uint32_t offset = static_cast<std::uint32_t>(slabEntries[static_cast<std::size_t>(s)]);
        for (std::size_t c = first; c < last; ++c) {
            const std::uint32_t n = start[c] & kOffsetMask;
            start[c] = (start[c] & kHoldsList) | offset;
            offset += n;
        }
        // Faces in index order. Each start advances as its cell fills and ends at the next cell's
        // start; the starts are shifted back afterwards.
        for (int f = 0; f < nf; ++f) {
            const FaceCells& r = ranges[static_cast<std::size_t>(f)];
            const int x0 = std::max<int>(r.kx0, c0), x1 = std::min<int>(r.kx1, c1);
            if (x0 >= x1 || r.ky0 >= r.ky1) continue;
            for (int ix = x0; ix < x1; ++ix) {
                std::uint32_t* column = start + static_cast<std::size_t>(ix) * stride;
                for (std::size_t iy = r.ky0; iy < r.ky1; ++iy) {
                    list[column[iy]++ & kOffsetMask] = static_cast<std::uint32_t>(f);
                }
            }
        }
        for (std::size_t c = last - 1; c > first; --c)
            start[c] = (start[c] & kHoldsList) | (start[c - 1] & kOffsetMask);
        start[first] = (start[first] & kHoldsList) |
                       static_cast<std::uint32_t>(slabEntries[static_cast<std::size_t>(s)]);
    });
}

inline bool VerticalRayGrid::FindCell(const Point3& p, std::uint32_t& begin, std::uint32_t& end) const {
    if (!cellStart_) return false;
    const float fx = (p.x - bounds.pmin.x) * invCellWidth;
    const float fy = (p.y - bounds.pmin.y) * invCellHeight;
    const float fres = static_cast<float>(res);
    // Truncation toward zero puts (-1, 0) into column 0; NaN fails every test.
    if (!(fx > -1.0f && fx < fres && fy > -1.0f && fy < fres)) return false;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const std::size_t c = static_cast<std::size_t>(ix * res + iy);
    const std::uint32_t s = cellStart_[c];
    if (!(s & kHoldsList)) return false;
    begin = s & kOffsetMask;
    end = cellStart_[c + 1] & kOffsetMask;
    return true;
}

template <class Fn>
bool VerticalRayGrid::ForEachCoveringFace(const Point3& p, Fn&& fn) const {
    std::uint32_t begin, end;
    if (!FindCell(p, begin, end)) return false;
    const std::uint32_t* list = cellFaces_.get();
    const FaceRecord* faces = faces_.get();
    for (std::uint32_t k = begin; k < end; ++k) {
        const FaceRecord& a = faces[list[k]];
        const float dx = p.x - a.x0, dy = p.y - a.y0;
        if (Covers(a, dx, dy)) fn(a, PlaneHeight(a, dx, dy, p.z));
    }
    return true;
}

bool VerticalRayGrid::HighestHit(const Point3& p, float& t) const {
    float best = kNoHeight;
    bool hit = false;
    const bool listed = ForEachCoveringFace(p, [&](const FaceRecord&, float h) {
        hit = true;
        if (h > best) best = h;  // max(t, h): t stays on ties and when h is NaN
    });
    if (!listed) return false;
    t = best;
    return hit;
}

void VerticalRayGrid::CollectUpwardHits(const Point3& p, Tab<Point3>& hits) const {
    ForEachCoveringFace(p, [&](const FaceRecord& a, float h) {
        if (!(a.nz < 0.0f)) return;
        const Point3 hitPoint(p.x, p.y, p.z + h);
        if (hits.Count() == INT_MAX) throw std::bad_alloc();
        hits.Append(1, &hitPoint);
    });
}

void VerticalRayGrid::DropToSurface(Point3& p) const {
    float best = kNoDrop;
    bool found = false;
    ForEachCoveringFace(p, [&](const FaceRecord&, float h) {
        if (h < best && h < 0.0f) {
            best = h;
            found = true;
        }
    });
    if (found) p.z = p.z + best;
}

void VerticalRayGrid::Clear() {
    ZeroCells();
    cellFaces_.reset();
}

Point3 VerticalRayGrid::FaceNormal(int f) const {
    if (f < 0 || f >= faceCount_) ThrowTabOutOfRange(f, faceCount_);
    const FaceRecord& r = faces_[static_cast<std::size_t>(f)];
    return Point3(r.nx, r.ny, r.nz);
}

bool VerticalRayGrid::CellHoldsList(int ix, int iy) const {
    if (ix < 0 || iy < 0 || ix >= res || iy >= res || !cellStart_) return false;
    const std::size_t c =
        static_cast<std::size_t>(ix) * static_cast<std::size_t>(res) + static_cast<std::size_t>(iy);
    return (cellStart_[c] & kHoldsList) != 0;
}

std::span<const std::uint32_t> VerticalRayGrid::CellFaces(int ix, int iy) const {
    if (!CellHoldsList(ix, iy)) return {};
    const std::size_t c =
        static_cast<std::size_t>(ix) * static_cast<std::size_t>(res) + static_cast<std::size_t>(iy);
    const std::uint32_t begin = cellStart_[c] & kOffsetMask, end = cellStart_[c + 1] & kOffsetMask;
    return {cellFaces_.get() + begin, cellFaces_.get() + end};
}

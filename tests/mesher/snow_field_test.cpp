// The snow field's stages against a plain, literal implementation of their rules (one voxel at a time,
// serial, a 27-point blur into a second array, a full-size index map), on pinned cases and on random
// clouds, with one and with eight threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/threads.h"
#include "mesher/SnowField.h"

namespace {

// ---- the literal rules -------------------------------------------------------------------------------

struct Lattice {
    // Lattice dimensions in voxels; slice is nx * ny, the index stride from one z layer to the
    // next.
    int nx, ny, nz;
    int64_t slice;
    // x runs fastest, then y, then z, and the products are taken in 64 bits so large lattices
    // cannot overflow int; with nx = ny = 52, voxel (1, 2, 3) is 1 + 2 * 52 + 3 * 2704 = 8217.
    int64_t Index(int x, int y, int z) const { return x + int64_t(y) * nx + int64_t(z) * slice; }
    // True on any of the six outer faces; no reference stage writes there, and NonZeroBorder
    // checks that the field keeps these voxels 0 after every stage.
    bool Border(int x, int y, int z) const {
        return x == 0 || y == 0 || z == 0 || x == nx - 1 || y == ny - 1 || z == nz - 1;
    }
};

// The slice size is computed in 64 bits from the field's own dimensions.
Lattice LatticeOf(const SnowField& f) {
    return {f.nx, f.ny, f.nz, int64_t(f.nx) * f.ny};
}

// The stamping rule written out literally: every finite point writes 72 into each voxel of a
// capsule around its voxel, and later points overwrite earlier ones with the same value.
std::vector<int32_t> RefStamp(const SnowField& f, const std::vector<Point3>& points) {
    const Lattice l = LatticeOf(f);
    std::vector<int32_t> v(static_cast<size_t>(f.cellCount), 0);
    const int s = f.size, t = f.thickness;
    struct Step {
        int dx, dy, dz;
    };
    // The capsule holds the lattice offsets strictly inside the ball of radius s, with the lower
    // half kept, the upper half lifted by t and the equator repeated on layers 0 to t. With s = 2
    // and t = 1 that is 9 + 18 + 9 = 36 voxels on four layers, and size 0 gives an empty capsule
    // that stamps nothing.
    std::vector<Step> capsule;
    for (int dz = -s; dz <= s; ++dz)
        for (int dy = -s; dy <= s; ++dy)
            for (int dx = -s; dx <= s; ++dx) {
                if (dx * dx + dy * dy + dz * dz >= s * s) continue;
                if (dz < 0) capsule.push_back({dx, dy, dz});
                if (dz > 0) capsule.push_back({dx, dy, dz + t});
                if (dz == 0)
                    for (int k = 0; k <= t; ++k) capsule.push_back({dx, dy, k});
            }
    // A voxel off the border, the only place a stamp may write.
    auto interior = [&](int x, int y, int z) {
        return x >= 1 && y >= 1 && z >= 1 && x <= l.nx - 2 && y <= l.ny - 2 && z <= l.nz - 2;
    };
    const float inv = 1.0f / f.cellSize;
    for (const Point3& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        // x and y round to the nearest voxel while z truncates, so a point is stamped from the
        // layer at or below it: a point exactly on layer 8 starts there, one a float below starts
        // at 7.
        int xi = (int)((p.x - f.origin.x) * inv + 0.5f);
        int yi = (int)((p.y - f.origin.y) * inv + 0.5f);
        int zi = (int)((p.z - f.origin.z) * inv);
        const Box3& b = f.box;
        // Points within the field's box are always stamped after clamping; points outside it are
        // stamped only when the whole capsule lands on interior voxels, and are skipped otherwise.
        if (p.x >= b.pmin.x && p.x <= b.pmax.x && p.y >= b.pmin.y && p.y <= b.pmax.y && p.z >= b.pmin.z &&
            p.z <= b.pmax.z) {
            // Clamped: the capsule starts no lower than the first interior layer, and its centre lies no
            // higher than exact arithmetic puts any point of the box.
            xi = std::clamp(xi, s, l.nx - s - 5);
            yi = std::clamp(yi, s, l.ny - s - 5);
            zi = std::clamp(zi, s, l.nz - s - t - 6);
        } else {
            bool inside = true;
            for (const Step& d : capsule) inside = inside && interior(xi + d.dx, yi + d.dy, zi + d.dz);
            if (!inside) continue;
        }
        // at() checks the index, so a capsule leaving the vector throws instead of writing past
        // it.
        for (const Step& d : capsule)
            v.at(static_cast<size_t>(l.Index(xi + d.dx, yi + d.dy, zi + d.dz))) = 72;
    }
    return v;
}

// One literal blur pass. Each interior voxel becomes the weighted sum of its 27 neighbours divided
// by 72, read from the values before the pass because results go into a second array. The weights
// are 16 for the centre, 4 per face neighbour, 2 per edge and 1 per corner, and they add up to 72,
// so a voxel surrounded by 72s stays 72.
void RefBlurPass(const SnowField& f, std::vector<int32_t>& v) {
    const Lattice l = LatticeOf(f);
    std::vector<int32_t> next(v.size(), 0);
    for (int z = 1; z < l.nz - 1; ++z)
        for (int y = 1; y < l.ny - 1; ++y)
            for (int x = 1; x < l.nx - 1; ++x) {
                int sum = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // Counts the non-zero offsets: 0 at the centre, 1 for a face
                            // neighbour, 2 for an edge, 3 for a corner.
                            const int away = (dx != 0) + (dy != 0) + (dz != 0);
                            const int weight = away == 0 ? 16 : away == 1 ? 4 : away == 2 ? 2 : 1;
                            sum += weight * v[static_cast<size_t>(l.Index(x + dx, y + dy, z + dz))];
                        }
                // Integer division truncates, which is how pinned values such as 35 come out
                // exactly.
                next[static_cast<size_t>(l.Index(x, y, z))] = sum / 72;
            }
    // Only interior voxels are copied back; the border keeps what it held before the pass.
    for (int z = 1; z < l.nz - 1; ++z)
        for (int y = 1; y < l.ny - 1; ++y)
            for (int x = 1; x < l.nx - 1; ++x) {
                const size_t i = static_cast<size_t>(l.Index(x, y, z));
                v[i] = next[i];
            }
}

// Interior voxels at or above the threshold become 1 and the rest 0; the border is left untouched.
void RefThreshold(const SnowField& f, std::vector<int32_t>& v) {
    const Lattice l = LatticeOf(f);
    for (int z = 1; z < l.nz - 1; ++z)
        for (int y = 1; y < l.ny - 1; ++y)
            for (int x = 1; x < l.nx - 1; ++x) {
                int32_t& e = v[static_cast<size_t>(l.Index(x, y, z))];
                e = e >= f.threshold ? 1 : 0;
            }
}

// Holds the voxels chosen to carry a vertex, each one's lattice position in world units, and the
// vertex and face totals.
struct RefSurface {
    std::vector<int32_t> voxels;
    std::vector<Point3> corners;
    int vertexCount = 0;
    int faceCount = 0;
};

// A voxel is kept when its 2 x 2 x 2 cube toward lower coordinates mixes solid and empty, or when
// it is solid with an empty neighbour at +x, +y or +z. Any solid voxel with an empty face
// neighbour passes one of these tests, since a lower neighbour falls in its own cube, so faceCount
// counts every open side. The neighbour sums assume the voxels are already 0 or 1, so this runs
// after thresholding.
RefSurface RefCollect(const SnowField& f, const std::vector<int32_t>& v) {
    const Lattice l = LatticeOf(f);
    RefSurface r;
    auto at = [&](int64_t i) { return v[static_cast<size_t>(i)]; };
    for (int z = 1; z < l.nz - 1; ++z)
        for (int y = 1; y < l.ny - 1; ++y)
            for (int x = 1; x < l.nx - 1; ++x) {
                const int64_t i = l.Index(x, y, z);
                bool solid = false, empty = false;
                for (int dz = -1; dz <= 0; ++dz)
                    for (int dy = -1; dy <= 0; ++dy)
                        for (int dx = -1; dx <= 0; ++dx)
                            (at(l.Index(x + dx, y + dy, z + dz)) ? solid : empty) = true;
                const bool self = at(i) != 0;
                const bool upperOpen = !at(i + 1) || !at(i + l.nx) || !at(i + l.slice);
                if (!(solid && empty) && !(self && upperOpen)) continue;
                if (self) {
                    // h is the number of empty face neighbours, and each open side gives two
                    // triangles; a lone solid voxel has h = 6 and gives 12 faces.
                    const int h = 6 - (at(i + 1) + at(i - 1) + at(i + l.nx) + at(i - l.nx) + at(i + l.slice) +
                                       at(i - l.slice));
                    r.faceCount += 2 * h;
                }
                r.voxels.push_back(static_cast<int32_t>(i));
                // Computed in float as x * cellSize + origin, in this order, because the corners
                // are compared bit for bit against the field's.
                r.corners.emplace_back((float)x * f.cellSize + f.origin.x, (float)y * f.cellSize + f.origin.y,
                                       (float)z * f.cellSize + f.origin.z);
                ++r.vertexCount;
            }
    return r;
}

// A triangle as the reference builds it: three vertex numbers, a smoothing group and edge flags.
struct RefFace {
    DWORD v[3];
    DWORD smGroup;
    DWORD flags;
};

struct RefMesh {
    std::vector<Point3> verts;
    std::vector<RefFace> faces;
};

// The mesh rule: one vertex per kept voxel, at its corner moved half a cell down on every axis. A
// full-size map gives each voxel's vertex number, or -1 where there is none. Each solid kept voxel
// gets two triangles on every side whose neighbour that way is empty.
RefMesh RefGenerate(const SnowField& f, const std::vector<int32_t>& v, const RefSurface& s) {
    const Lattice l = LatticeOf(f);
    RefMesh m;
    std::vector<int32_t> map(v.size(), -1);
    for (int k = 0; k < s.vertexCount; ++k) {
        const Point3& c = s.corners[static_cast<size_t>(k)];
        m.verts.push_back(c + Point3(-f.cellSize / 2, -f.cellSize / 2, -f.cellSize / 2));
        map[static_cast<size_t>(s.voxels[static_cast<size_t>(k)])] = k;
    }
    struct Corner {
        int dx, dy, dz;
    };
    struct SideRule {
        Corner step;
        Corner a[3], b[3];
    };
    // Each rule gives the neighbour step for one side and both triangles' corners as offsets of 0
    // or 1 per axis, so every face vertex belongs to the voxel itself or to a neighbour above it
    // on some axes.
    const SideRule rules[6] = {
        {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 1, 1}, {1, 1, 0}}},
        {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {{1, 0, 1}, {1, 1, 0}, {1, 1, 1}}},
        {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 1}, {1, 0, 1}, {1, 1, 1}}},
        {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {1, 0, 1}}},
        {{-1, 0, 0}, {{0, 0, 1}, {0, 1, 1}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}}},
        {{0, 0, -1}, {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}}},
    };
    auto off = [&](const Corner& c) { return c.dx + int64_t(c.dy) * l.nx + int64_t(c.dz) * l.slice; };
    for (int k = 0; k < s.vertexCount; ++k) {
        const int64_t i = s.voxels[static_cast<size_t>(k)];
        // Empty kept voxels carry a vertex but make no faces.
        if (!v[static_cast<size_t>(i)]) continue;
        for (const SideRule& r : rules) {
            // A solid neighbour on this side means there is no face between the two.
            if (v[static_cast<size_t>(i + off(r.step))]) continue;
            RefFace fa{}, fb{};
            for (int j = 0; j < 3; ++j) {
                const int32_t va = map[static_cast<size_t>(i + off(r.a[j]))];
                const int32_t vb = map[static_cast<size_t>(i + off(r.b[j]))];
                // Every corner must map to a kept voxel; a negative entry would show the collect
                // rule missed one.
                EXPECT_GE(va, 0);
                EXPECT_GE(vb, 0);
                fa.v[j] = DWORD(va);
                fb.v[j] = DWORD(vb);
            }
            // Both triangles take the field's smoothing group, which FieldOn sets to 1.
            fa.smGroup = fb.smGroup = DWORD(f.smoothingGroup);
            // Each triangle's flags leave hidden the quad's diagonal, which it shares with its
            // partner: that diagonal is edge B of the first triangle and edge A of the second.
            fa.flags = EDGE_A | EDGE_C;
            fb.flags = EDGE_B | EDGE_C;
            m.faces.push_back(fa);
            m.faces.push_back(fb);
        }
    }
    // Isolated vertices go; the others keep their order.
    std::vector<char> used(m.verts.size(), 0);
    // Marks every vertex that some face uses; vertices of empty kept voxels that touch no face
    // stay unmarked.
    for (const RefFace& face : m.faces)
        for (DWORD x : face.v) used[x] = 1;
    std::vector<DWORD> renumber(m.verts.size(), 0);
    std::vector<Point3> kept;
    for (size_t k = 0; k < m.verts.size(); ++k)
        if (used[k]) renumber[k] = DWORD(kept.size()), kept.push_back(m.verts[k]);
    for (RefFace& face : m.faces)
        for (DWORD& x : face.v) x = renumber[x];
    m.verts = kept;
    return m;
}

// ---- helpers -----------------------------------------------------------------------------------------

Mesh PointMesh(const std::vector<Point3>& points) {
    // Vertices only, no faces, as the point input Evaluate takes.
    Mesh m;
    m.setNumVerts(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) m.verts[i] = points[i];
    return m;
}

// Non-finite points are left out so they cannot stretch the field's box; an empty or wholly
// non-finite list gives a default Box3, which the field turns into the five-unit cube about the
// origin.
Box3 BoxOf(const std::vector<Point3>& points) {
    Box3 b;
    for (const Point3& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) b += p;
    return b;
}

// Copied out so the field's voxels compare directly with the reference's std::vector.
std::vector<int32_t> Voxels(const SnowField& f) {
    return {f.voxels.begin(), f.voxels.end()};
}

// Compares the raw bits, so any difference in float arithmetic shows, even one that == would hide,
// such as 0 against -0.
bool SameBits(const Point3& a, const Point3& b) {
    return std::memcmp(&a, &b, sizeof(Point3)) == 0;
}

// Border voxels of the field that are not 0.
int NonZeroBorder(const SnowField& f) {
    const Lattice l = LatticeOf(f);
    int bad = 0;
    for (int z = 0; z < l.nz; ++z)
        for (int y = 0; y < l.ny; ++y)
            for (int x = 0; x < l.nx; ++x)
                if (l.Border(x, y, z) && f.voxels[static_cast<size_t>(l.Index(x, y, z))] != 0) ++bad;
    return bad;
}

// Sets the worker thread limit for one scope and sets it back to 0 when the scope ends, so one
// iteration's limit does not carry into later code.
class ThreadLimit {
  public:
    explicit ThreadLimit(int n) { standin::SetMaxThreads(n); }
    ~ThreadLimit() { standin::SetMaxThreads(0); }
};

// The order matters: cases are brace-initialised as {resolution, thickness, size, gaussian,
// threshold}.
struct Settings {
    int resolution, thickness, size, gaussian, threshold;
};

// A field set up on the points with the settings, its voxels allocated.
struct FieldOn {
    SnowField field;
    Mesh points;
    // The field is built from the box and the three lattice settings, then gaussian and threshold
    // are set and Allocate runs, so every FieldOn is ready for Evaluate.
    FieldOn(const std::vector<Point3>& pts, const Settings& s)
        : field(BoxOf(pts), s.resolution, s.thickness, s.size), points(PointMesh(pts)) {
        field.gaussian = s.gaussian;
        field.threshold = s.threshold;
        // Non-zero so generated faces show that the group came from the field, whose default is 0.
        field.smoothingGroup = 1;
        field.Allocate();
    }
};

// ---- set-up --------------------------------------------------------------------------------------------

TEST(SnowFieldSetUp, CloseCloudGetsTheFiveUnitCubeAboutItsCentre) {
    // The points are at most 0.75 apart, below five on every side, so the box grows to the
    // five-unit cube about their centre, and resolution 40 gives cells of 0.125.
    const std::vector<Point3> pts = {{10.0f, 20.0f, 30.0f}, {10.5f, 20.25f, 30.75f}};
    SnowField f(BoxOf(pts), 40, 1, 2);
    const Point3 c = (Point3(10.0f, 20.0f, 30.0f) + Point3(10.5f, 20.25f, 30.75f)) * 0.5f;
    EXPECT_EQ(f.box.pmin, Point3(c.x - 2.5f, c.y - 2.5f, c.z - 2.5f));
    EXPECT_EQ(f.box.pmax, Point3(c.x + 2.5f, c.y + 2.5f, c.z + 2.5f));
    EXPECT_FLOAT_EQ(f.cellSize, 5.0f / 40.0f);
    // With size 2 and thickness 1 the lattice is the resolution plus 12 cells across and one more
    // upward.
    EXPECT_EQ(f.nx, 40 + 12);
    EXPECT_EQ(f.ny, 40 + 12);
    EXPECT_EQ(f.nz, 40 + 12 + 1);
    EXPECT_EQ(f.gaussian, 1);
    EXPECT_EQ(f.threshold, 18);
    EXPECT_EQ(f.smoothingGroup, 0);
    EXPECT_EQ(f.vertexCount, 0);
    EXPECT_EQ(f.faceCount, 0);
}

TEST(SnowFieldSetUp, EmptyBoxGetsTheFiveUnitCubeAboutTheOrigin) {
    // The empty box gets the same cube about the origin, so resolution 10 gives cells of 0.5.
    SnowField f(Box3(), 10, 0, 1);
    EXPECT_EQ(f.box.pmin, Point3(-2.5f, -2.5f, -2.5f));
    EXPECT_EQ(f.box.pmax, Point3(2.5f, 2.5f, 2.5f));
    EXPECT_EQ(f.cellSize, 0.5f);
}

// Only a largest side below 5 grows the box: at exactly 5 the flat box is kept, and so is its lattice.
TEST(SnowFieldSetUp, BoxGrowsOnlyWhenItsLargestSideIsBelowFive) {
    struct Case {
        float largest;
        bool grows;
    };
    // Uses the float just below 5, 5 itself and the float just above, pinning the comparison as
    // strictly below.
    for (const Case& c : {Case{std::nextafter(5.0f, 0.0f), true}, Case{5.0f, false},
                          Case{std::nextafter(5.0f, 6.0f), false}}) {
        SCOPED_TRACE(testing::Message() << c.largest);
        const Box3 b(Point3(0.0f, 0.0f, 0.0f), Point3(c.largest, 1.0f, 0.5f));
        SnowField f(b, 10, 1, 2);
        if (c.grows) {
            const Point3 mid = (b.pmin + b.pmax) * 0.5f;
            EXPECT_EQ(f.box.pmin, Point3(mid.x - 2.5f, mid.y - 2.5f, mid.z - 2.5f));
            EXPECT_EQ(f.box.pmax, Point3(mid.x + 2.5f, mid.y + 2.5f, mid.z + 2.5f));
            EXPECT_EQ(f.ny, 10 + 12);
        } else {
            EXPECT_EQ(f.box.pmin, b.pmin);
            EXPECT_EQ(f.box.pmax, b.pmax);
            EXPECT_EQ(f.extent, b.pmax - b.pmin);
            EXPECT_EQ(f.ny, 2 + 12);  // one unit at a cell of about 0.5
            EXPECT_EQ(f.nz, 1 + 12 + 1);
        }
    }
}

TEST(SnowFieldSetUp, LongCloudSpansTheResolutionAlongItsLongestSide) {
    // The longest side sets the cell at 100 / 64; the shorter sides of 10 need 6.4 cells and get
    // 7, so counts round up.
    SnowField f(Box3(Point3(0, 0, 0), Point3(100, 10, 10)), 64, 1, 2);
    EXPECT_EQ(f.cellSize, 100.0f / 64.0f);
    EXPECT_EQ(f.nx, 64 + 12);
    EXPECT_EQ(f.ny, 7 + 12);
    EXPECT_EQ(f.nz, 7 + 12 + 1);
    EXPECT_EQ(f.sliceSize, f.nx * f.ny);
    EXPECT_EQ(f.cellCount, f.nx * f.ny * f.nz);
    EXPECT_EQ(f.extent, Point3(100, 10, 10));
    // The origin sits four and a half cells below the box's corner on each axis.
    EXPECT_EQ(f.origin, Point3(-4.5f * f.cellSize, -4.5f * f.cellSize, -4.5f * f.cellSize));
}

TEST(SnowFieldSetUp, VoxelCountPastTheInt32RangeIsFlaggedWithoutWrapping) {
    struct Case {
        int resolution, thickness, size;
        bool fits;
    };
    // A box of 8 with size 2 and thickness 1 gives r + 12 across and r + 13 upward. At 1277 that
    // is 1289 * 1289 * 1290 = 2143362090 cells, inside the int32 range; at 1278 it is 1290 * 1290
    // * 1291 = 2148353100, past it. The last case would wrap in 32-bit arithmetic.
    const Case cases[] = {{1277, 1, 2, true},
                          {1278, 1, 2, false},
                          {64, 1, 608, true},
                          {64, 1, 609, false},
                          {10000, 10000, 10000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " " << c.thickness << " " << c.size);
        SnowField f(Box3(Point3(0, 0, 0), Point3(8, 8, 8)), c.resolution, c.thickness, c.size);
        // Counted in 64 bits here too, to compare with CellCount64.
        const int64_t n = int64_t(f.nx) * f.ny * f.nz;
        EXPECT_EQ(f.CellCount64(), n);
        EXPECT_EQ(f.Fits(), c.fits);
        // A count that does not fit is stored as 0, and Allocate then throws std::bad_alloc.
        EXPECT_EQ(f.cellCount, c.fits ? n : 0);
        if (!c.fits) {
            EXPECT_THROW(f.Allocate(), std::bad_alloc);
        }
    }
}

TEST(SnowFieldSetUp, UnrepresentableBoxIsTooLarge) {
    const float big = std::numeric_limits<float>::max();
    // The x extent, twice the largest float, is not representable, so the field reports that it
    // does not fit.
    SnowField f(Box3(Point3(-big, 0.0f, 0.0f), Point3(big, 1.0f, 1.0f)), 64, 1, 2);
    EXPECT_FALSE(f.Fits());
    EXPECT_EQ(f.cellCount, 0);
    EXPECT_THROW(f.Allocate(), std::bad_alloc);
}

// ---- stamping ------------------------------------------------------------------------------------------

// One point at the origin; with resolution 10 the lattice is exact (cell 0.5, origin -4.75 with size 2):
// the point goes to voxel (10, 10, 9).
class SinglePoint : public testing::Test {
  protected:
    // The point's x and y become (0 + 4.75) / 0.5 + 0.5 = 10, while z = 9.5 truncates to 9.
    static constexpr int kX = 10, kY = 10, kZ = 9;
    FieldOn Make(int gaussian, int threshold = 18) {
        return FieldOn({Point3(0, 0, 0)}, {10, 1, 2, gaussian, threshold});
    }
    static int32_t At(const SnowField& f, int x, int y, int z) {
        return f.voxels[static_cast<size_t>(LatticeOf(f).Index(x, y, z))];
    }
};

// For size 2 and thickness 1 the capsule is 9 voxels below, 9 on each of the two equator layers
// and 9 above: 36 on layers 8 to 11, each layer a 3 x 3 square.
TEST_F(SinglePoint, StampsThirtySixVoxelsInFourLayers) {
    FieldOn s = Make(0);
    ASSERT_EQ(s.field.origin, Point3(-4.75f, -4.75f, -4.75f));
    s.field.Evaluate(s.points);
    int stamped = 0;
    for (int32_t v : s.field.voxels) stamped += v == 72;
    EXPECT_EQ(stamped, 36);
    for (int z = kZ - 1; z <= kZ + 2; ++z)
        for (int y = kY - 1; y <= kY + 1; ++y)
            for (int x = kX - 1; x <= kX + 1; ++x) EXPECT_EQ(At(s.field, x, y, z), 72);
    s.field.Smooth();  // gaussian 0: unchanged
    stamped = 0;
    for (int32_t v : s.field.voxels) stamped += v == 72;
    EXPECT_EQ(stamped, 36);
    // Without blur every stamped voxel holds 72, so any threshold up to 70 keeps exactly those 36,
    // and Filter leaves them as 1s, hence the sum.
    for (int thr = 2; thr <= 70; ++thr) {
        FieldOn t = Make(0, thr);
        t.field.Evaluate(t.points);
        t.field.Filter();
        int solid = 0;
        for (int32_t v : t.field.voxels) solid += v;
        EXPECT_EQ(solid, 36) << thr;
    }
}

TEST_F(SinglePoint, OneBlurPassGivesThePinnedValues) {
    FieldOn s = Make(1);
    s.field.Evaluate(s.points);
    s.field.Smooth();
    const SnowField& f = s.field;
    EXPECT_EQ(At(f, kX, kY, kZ), 72);
    EXPECT_EQ(At(f, kX, kY, kZ + 1), 72);
    // The lowest stamped layer has an empty layer below, so it loses that layer's 16 of the 72
    // weight: 72 - 16 = 56. The top layer works the same way.
    EXPECT_EQ(At(f, kX, kY, kZ - 1), 56);
    EXPECT_EQ(At(f, kX, kY, kZ + 2), 56);
    for (int dy : {-1, 1})
        for (int dx : {-1, 1}) {
            // A corner of the 3 x 3 square gets 26 from its own layer and 9 from each full
            // neighbouring layer: 26 + 9 = 35 on an end layer, 26 + 9 + 9 = 44 on a middle one.
            EXPECT_EQ(At(f, kX + dx, kY + dy, kZ - 1), 35);
            EXPECT_EQ(At(f, kX + dx, kY + dy, kZ + 2), 35);
            EXPECT_EQ(At(f, kX + dx, kY + dy, kZ), 44);
        }
    // Just outside the stamp only the adjacent layer counts: 4 + 4 * 2 + 4 * 1 = 16, below the
    // default threshold of 18.
    EXPECT_EQ(At(f, kX, kY, kZ - 2), 16);
    EXPECT_EQ(At(f, kX, kY, kZ + 3), 16);
}

// Size 1 keeps only the centre offset, stamped on thickness + 1 layers, so the hits form one
// column a slice apart.
TEST_F(SinglePoint, SizeOneStampsAColumnOfThicknessPlusOne) {
    for (int t : {0, 3}) {
        FieldOn s({Point3(0, 0, 0)}, {10, t, 1, 0, 18});
        s.field.Evaluate(s.points);
        std::vector<int64_t> hit;
        for (size_t i = 0; i < s.field.voxels.size(); ++i)
            if (s.field.voxels[i]) hit.push_back(int64_t(i));
        ASSERT_EQ(hit.size(), size_t(t + 1));
        for (size_t k = 1; k < hit.size(); ++k) EXPECT_EQ(hit[k] - hit[k - 1], s.field.sliceSize);
    }
}

TEST(SnowFieldStamp, PointOnALatticeLayerStampsFromThatLayer) {
    // Cell 1 and origin -4.5: z = 3.5 lies exactly on layer 8.
    const float onLayer = 3.5f, below = std::nextafter(8.0f, 0.0f) - 4.5f;
    // Makes sure the subtraction did not round the point back onto layer 8.
    ASSERT_LT(below - (-4.5f), 8.0f);
    for (float z : {onLayer, below}) {
        const std::vector<Point3> pts = {Point3(0, 0, 0), Point3(8.0f, 0.0f, z)};
        FieldOn s(pts, {8, 0, 2, 0, 18});
        ASSERT_EQ(s.field.cellSize, 1.0f);
        ASSERT_EQ(s.field.origin.z, -4.5f);
        s.field.Evaluate(s.points);
        const int layer = z == onLayer ? 8 : 7;
        const Lattice l = LatticeOf(s.field);
        // The point's column is x 13, y 5; size 2 stamps layers layer - 1 to layer + 1.
        EXPECT_EQ(s.field.voxels[static_cast<size_t>(l.Index(13, 5, layer - 1))], 72) << z;
        EXPECT_EQ(s.field.voxels[static_cast<size_t>(l.Index(13, 5, layer - 2))], 0) << z;
        EXPECT_EQ(s.field.voxels[static_cast<size_t>(l.Index(13, 5, layer + 1))], 72) << z;
        EXPECT_EQ(s.field.voxels[static_cast<size_t>(l.Index(13, 5, layer + 2))], 0) << z;
    }
}

// Non-finite points are left out of both the box and the stamp, so the dirty list stamps exactly
// what the clean one does.
TEST(SnowFieldStamp, NonFinitePointsStampNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const std::vector<Point3> clean = {Point3(0, 0, 0), Point3(3, 1, 2)};
    std::vector<Point3> dirty = {Point3(nan, 0.0f, 0.0f),  Point3(0, 0, 0), Point3(1.0f, inf, 1.0f),
                                 Point3(-inf, 2.0f, 2.0f), Point3(3, 1, 2), Point3(1.0f, 1.0f, nan)};
    FieldOn a(clean, {20, 1, 2, 0, 18}), b(dirty, {20, 1, 2, 0, 18});
    a.field.Evaluate(a.points);
    b.field.Evaluate(b.points);
    EXPECT_EQ(Voxels(a.field), Voxels(b.field));
}

TEST(SnowFieldStamp, PointOutsideTheBoxStampsNothing) {
    // The field spans the five-unit cube about the origin. Every point given to Evaluate lies far
    // outside it, with a capsule that would leave the interior, so each is skipped.
    FieldOn s({Point3(0, 0, 0)}, {10, 1, 2, 0, 18});
    s.field.Evaluate(
        PointMesh({Point3(1e6f, 0.0f, 0.0f), Point3(0.0f, -1e9f, 0.0f), Point3(0.0f, 0.0f, 40.0f)}));
    for (int32_t v : s.field.voxels) ASSERT_EQ(v, 0);
}

// ---- every stage against the literal rules -------------------------------------------------------------

struct CloudCase {
    std::vector<Point3> points;
    Settings settings;
};

// Repeatable for a given seed: up to four clusters of up to 300 points in a region up to 30 by 30
// by 25, each spread half as much in z. Thickness, size and pass count each run from 0 to 3, so
// some cases stamp nothing. One threshold in four is drawn up to 70, the rest up to 30.
std::vector<CloudCase> RandomCases(int count, unsigned seed) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    std::vector<CloudCase> cases;
    for (int c = 0; c < count; ++c) {
        CloudCase k;
        const float sx = uni(1.0f, 30.0f), sy = uni(1.0f, 30.0f), sz = uni(0.0f, 25.0f);
        const int n = pick(1, 300);
        const int clusters = pick(1, 4);
        std::vector<Point3> centres;
        for (int i = 0; i < clusters; ++i) centres.emplace_back(uni(0, sx), uni(0, sy), uni(0, sz));
        for (int i = 0; i < n; ++i) {
            const Point3& ctr = centres[static_cast<size_t>(pick(0, clusters - 1))];
            const float r = uni(0.0f, 4.0f);
            k.points.emplace_back(ctr.x + uni(-r, r), ctr.y + uni(-r, r), ctr.z + uni(-r, r) * 0.5f);
        }
        k.settings = {pick(6, 44), pick(0, 3), pick(0, 3), pick(0, 3),
                      pick(0, 3) == 0 ? pick(2, 70) : pick(2, 30)};
        cases.push_back(std::move(k));
    }
    return cases;
}

// Runs each stage on the field and on the reference in turn: Evaluate, Smooth, Threshold,
// CollectSurfaceVoxels, Generate. After each it compares exactly and checks that the border stays
// zero, so the message names the first stage that differs.
void ExpectStagesMatchTheRules(const CloudCase& c) {
    FieldOn s(c.points, c.settings);
    SnowField& f = s.field;
    ASSERT_TRUE(f.Fits());
    std::vector<int32_t> ref = RefStamp(f, c.points);
    f.Evaluate(s.points);
    ASSERT_EQ(Voxels(f), ref) << "stamping";
    EXPECT_EQ(NonZeroBorder(f), 0);

    // The field does all its passes in one Smooth call; the reference does one pass per loop.
    for (int pass = 0; pass < c.settings.gaussian; ++pass) RefBlurPass(f, ref);
    f.Smooth();
    ASSERT_EQ(Voxels(f), ref) << "blur";
    EXPECT_EQ(NonZeroBorder(f), 0);

    RefThreshold(f, ref);
    f.Threshold();
    ASSERT_EQ(Voxels(f), ref) << "threshold";
    EXPECT_EQ(NonZeroBorder(f), 0);

    const RefSurface rs = RefCollect(f, ref);
    f.CollectSurfaceVoxels();
    EXPECT_EQ(f.vertexCount, rs.vertexCount);
    EXPECT_EQ(f.faceCount, rs.faceCount);
    ASSERT_EQ(std::vector<int32_t>(f.surfaceVoxels.begin(), f.surfaceVoxels.end()), rs.voxels);
    ASSERT_EQ(f.surfaceCorners.size(), rs.corners.size());
    for (size_t k = 0; k < rs.corners.size(); ++k)
        ASSERT_TRUE(SameBits(f.surfaceCorners[k], rs.corners[k])) << k;

    const RefMesh rm = RefGenerate(f, ref, rs);
    // out starts with a stray vertex, so Generate must replace the mesh's contents rather than add
    // to them.
    Mesh out = PointMesh({Point3(1, 2, 3)});
    f.Generate(&out);
    ASSERT_EQ(Voxels(f), ref) << "Generate leaves the voxels as it found them";
    EXPECT_EQ(NonZeroBorder(f), 0);
    ASSERT_EQ(out.getNumVerts(), int(rm.verts.size()));
    ASSERT_EQ(out.getNumFaces(), int(rm.faces.size()));
    for (size_t k = 0; k < rm.verts.size(); ++k) ASSERT_TRUE(SameBits(out.verts[k], rm.verts[k])) << k;
    for (size_t k = 0; k < rm.faces.size(); ++k) {
        const Face& a = out.faces[k];
        const RefFace& b = rm.faces[k];
        ASSERT_TRUE(a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2]) << "face " << k;
        ASSERT_EQ(a.smGroup, b.smGroup);
        ASSERT_EQ(a.flags, b.flags);
        ASSERT_EQ(a.getMatID(), 0);
    }
}

// The same 40 clouds run with one thread and with eight, so splitting the work must not change any
// bit of the result.
TEST(SnowFieldStages, MatchTheRulesOnRandomCloudsWithOneAndEightThreads) {
    const std::vector<CloudCase> cases = RandomCases(40, 7);
    for (int threads : {1, 8}) {
        ThreadLimit limit(threads);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Settings& s = cases[i].settings;
            SCOPED_TRACE(testing::Message()
                         << "threads " << threads << " case " << i << " res " << s.resolution << " t "
                         << s.thickness << " s " << s.size << " g " << s.gaussian << " thr " << s.threshold);
            ExpectStagesMatchTheRules(cases[i]);
            // Stops at the first fatal failure so one broken case does not repeat for every later
            // one.
            if (HasFatalFailure()) return;
        }
    }
}

// A 9 x 9 grid of points one unit apart on three layers, `offset` from the origin on every axis.
std::vector<Point3> GridCloud(float offset) {
    // The box is 8 by 8 by 2, so resolution 80 gives cells of 0.1 and points ten cells apart;
    // capsules of size 2 or 3 do not touch, even after one blur pass.
    std::vector<Point3> pts;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i)
            pts.emplace_back(offset + float(i), offset + float(j), offset + float((i + j) % 3));
    return pts;
}

// Voxels of one capsule: the lattice points strictly inside the ball, the equator's on t + 1 layers.
int64_t CapsuleVoxels(int s, int t) {
    // The same capsule as RefStamp's: size 2 with thickness 1 gives 36, size 3 gives 25 * 2 + 21 *
    // 2 + 13 * 2 = 118.
    int64_t n = 0;
    for (int dz = -s; dz <= s; ++dz)
        for (int dy = -s; dy <= s; ++dy)
            for (int dx = -s; dx <= s; ++dx)
                if (dx * dx + dy * dy + dz * dz < s * s) n += dz == 0 ? t + 1 : 1;
    return n;
}

// Connected pieces of a mesh's faces.
int Pieces(const Mesh& m) {
    // Union-find with path halving over the face edges; each vertex that is its own root counts as
    // one piece, so an isolated vertex would count too.
    std::vector<int> parent(static_cast<size_t>(m.getNumVerts()));
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = int(i);
    auto find = [&](int x) {
        while (parent[size_t(x)] != x) x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
        return x;
    };
    for (int k = 0; k < m.getNumFaces(); ++k)
        for (int e = 0; e < 3; ++e)
            parent[size_t(find(int(m.faces[k].v[e])))] = find(int(m.faces[k].v[(e + 1) % 3]));
    int roots = 0;
    for (int v = 0; v < m.getNumVerts(); ++v) roots += find(v) == v;
    return roots;
}

int64_t Stamped(const SnowField& f) {
    // Counts voxels holding SnowField::kFull, the value a stamp writes.
    return std::count(f.voxels.begin(), f.voxels.end(), SnowField::kFull);
}

// At 1e7 floats lie 1 apart while the cells are 0.1, so the lattice's origin rounds by up to five cells:
// onto the box's corner with size 2, which puts the lowest points' capsules past the low border, and a
// whole unit below it with size 3, which puts the highest ones on the last interior layers. Every point
// still stamps a whole capsule, and the surface is the one the same cloud gets at the origin.
TEST(SnowFieldStamp, FarCloudStampsEveryPointAsAtTheOrigin) {
    for (int size : {2, 3}) {
        const Settings settings{80, 1, size, 1, 18};
        for (int threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " threads " << threads);
            ThreadLimit limit(threads);
            FieldOn near(GridCloud(0.0f), settings), far(GridCloud(1e7f), settings);
            // The far cloud's box has the same size, so only the origin differs and the lattice
            // shape is the same.
            ASSERT_EQ(far.field.cellSize, near.field.cellSize);
            ASSERT_EQ(far.field.cellCount, near.field.cellCount);
            near.field.Evaluate(near.points);
            far.field.Evaluate(far.points);
            const int64_t capsule = CapsuleVoxels(size, 1);
            EXPECT_EQ(Stamped(near.field), 81 * capsule);
            EXPECT_EQ(Stamped(far.field), 81 * capsule);

            near.field.Filter();
            far.field.Filter();
            Mesh a, b;
            near.field.Generate(&a);
            far.field.Generate(&b);
            EXPECT_EQ(b.getNumVerts(), a.getNumVerts());
            EXPECT_EQ(b.getNumFaces(), a.getNumFaces());
            EXPECT_EQ(Pieces(a), 81);
            EXPECT_EQ(Pieces(b), 81);
        }
        // The full stage comparison on the far cloud runs with no thread limit, since the scoped
        // one has ended.
        ExpectStagesMatchTheRules({GridCloud(1e7f), settings});
    }
}

// Tall fields split into many slabs, and enough passes for the values to die out (the blur stops early
// once a pass changes nothing).
std::vector<CloudCase> TallCases() {
    std::vector<CloudCase> cases;
    cases.push_back({{Point3(0, 0, 0), Point3(1, 1, 40), Point3(0.5f, 0.2f, 20.0f)}, {30, 2, 2, 40, 2}});
    cases.push_back({{Point3(0, 0, 0), Point3(2, 2, 60), Point3(1, 1, 30), Point3(1.0f, 1.5f, 31.0f)},
                     {64, 0, 3, 9, 10}});
    cases.push_back({{Point3(0, 0, 0)}, {8, 0, 2, 30, 2}});
    return cases;
}

// Wide, flat fields: few layers and many rows, so the blur cuts the layers into bands of rows (one slab of
// layers, then two), and bands of one layer meet at their edges.
std::vector<CloudCase> FlatCases() {
    std::mt19937 rng(17);
    // Points spread evenly over a square of the given side and up to the given depth in z, drawn
    // from one seeded generator so the cases repeat.
    auto sheet = [&](float side, float depth, int n) {
        std::uniform_real_distribution<float> across(0.0f, side), up(0.0f, depth);
        std::vector<Point3> pts;
        for (int i = 0; i < n; ++i) pts.emplace_back(across(rng), across(rng), up(rng));
        return pts;
    };
    std::vector<CloudCase> cases;
    cases.push_back({sheet(60.0f, 0.5f, 3000), {96, 1, 2, 3, 18}});
    cases.push_back({sheet(60.0f, 14.0f, 5000), {96, 0, 2, 2, 10}});
    cases.push_back({sheet(40.0f, 2.0f, 1200), {72, 2, 3, 1, 30}});
    cases.push_back({sheet(50.0f, 1.0f, 4000), {80, 1, 2, 12, 16}});
    return cases;
}

TEST(SnowFieldStages, FlatFieldsMatchTheRules) {
    const std::vector<CloudCase> cases = FlatCases();
    for (int threads : {1, 8}) {
        ThreadLimit limit(threads);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << " case " << i);
            const CloudCase& c = cases[i];
            FieldOn s(c.points, c.settings);
            // Checks the shape each case is meant to have: at least 64 interior rows and at most
            // 40 interior layers.
            ASSERT_GE(s.field.ny - 2, 64) << "rows enough for several bands";
            ASSERT_LE(s.field.nz - 2, 40) << "layers few enough to be cut into bands";
            ExpectStagesMatchTheRules(c);
            if (HasFatalFailure()) return;
        }
    }
}

// Filter must give the same voxels, counts and surface voxels as Smooth, Threshold and
// CollectSurfaceVoxels called in turn, over random, tall and flat cases.
TEST(SnowFieldStages, FilterEqualsBlurThresholdAndSurface) {
    std::vector<CloudCase> cases = RandomCases(10, 11);
    for (CloudCase& c : TallCases()) cases.push_back(std::move(c));
    for (CloudCase& c : FlatCases()) cases.push_back(std::move(c));
    for (const CloudCase& c : cases) {
        FieldOn a(c.points, c.settings), b(c.points, c.settings);
        a.field.Evaluate(a.points);
        b.field.Evaluate(b.points);
        a.field.Filter();
        b.field.Smooth();
        b.field.Threshold();
        b.field.CollectSurfaceVoxels();
        EXPECT_EQ(Voxels(a.field), Voxels(b.field));
        EXPECT_EQ(a.field.vertexCount, b.field.vertexCount);
        EXPECT_EQ(a.field.faceCount, b.field.faceCount);
        EXPECT_EQ(std::vector<int32_t>(a.field.surfaceVoxels.begin(), a.field.surfaceVoxels.end()),
                  std::vector<int32_t>(b.field.surfaceVoxels.begin(), b.field.surfaceVoxels.end()));
    }
}

TEST(SnowFieldStages, ManyPassesOverTallFieldsMatchTheRules) {
    for (int threads : {1, 8}) {
        ThreadLimit limit(threads);
        for (const CloudCase& c : TallCases()) ExpectStagesMatchTheRules(c);
    }
}

// SmoothSlice writes one layer of a single pass into a one-slice buffer. Called on every layer
// against a reference built from the unblurred voxels, it must read them without changing them.
// The buffer starts at -1 so any write to a border entry shows.
TEST(SnowFieldStages, SmoothSliceIsOneLayerOfOnePass) {
    for (const CloudCase& c : RandomCases(6, 3)) {
        FieldOn s(c.points, c.settings);
        s.field.Evaluate(s.points);
        std::vector<int32_t> ref = Voxels(s.field);
        RefBlurPass(s.field, ref);
        const Lattice l = LatticeOf(s.field);
        std::vector<int32_t> layer(static_cast<size_t>(l.slice), -1);
        for (int z = 1; z < l.nz - 1; ++z) {
            s.field.SmoothSlice(z, layer.data());
            for (int y = 0; y < l.ny; ++y)
                for (int x = 0; x < l.nx; ++x) {
                    const int32_t got = layer[static_cast<size_t>(x + y * l.nx)];
                    if (l.Border(x, y, z)) {
                        ASSERT_EQ(got, -1) << "border entries are not written";
                    } else {
                        ASSERT_EQ(got, ref[static_cast<size_t>(l.Index(x, y, z))]);
                    }
                }
        }
    }
}

// Counts unlike pairs of face neighbours over the whole lattice, border included; faceCount must
// be two triangles per pair.
TEST(SnowFieldStages, FaceCountIsTwiceTheSolidEmptyContacts) {
    for (const CloudCase& c : RandomCases(8, 5)) {
        FieldOn s(c.points, c.settings);
        s.field.Evaluate(s.points);
        s.field.Filter();
        const Lattice l = LatticeOf(s.field);
        int64_t contacts = 0;
        const auto& v = s.field.voxels;
        for (int z = 0; z + 1 < l.nz; ++z)
            for (int y = 0; y + 1 < l.ny; ++y)
                for (int x = 0; x + 1 < l.nx; ++x) {
                    const int64_t i = l.Index(x, y, z);
                    for (int64_t step : {int64_t(1), int64_t(l.nx), l.slice})
                        contacts += v[static_cast<size_t>(i)] != v[static_cast<size_t>(i + step)];
                }
        EXPECT_EQ(s.field.faceCount, 2 * contacts);
    }
}

// Free must give back the memory, not just empty the vectors, so the test checks capacities.
TEST(SnowFieldStages, FreeReleasesTheVectors) {
    FieldOn s({Point3(0, 0, 0)}, {10, 1, 2, 1, 18});
    s.field.Evaluate(s.points);
    s.field.Filter();
    ASSERT_GT(s.field.vertexCount, 0);
    s.field.Free();
    EXPECT_EQ(s.field.voxels.capacity(), 0u);
    EXPECT_EQ(s.field.surfaceVoxels.capacity(), 0u);
    EXPECT_EQ(s.field.surfaceCorners.capacity(), 0u);
}

}  // namespace

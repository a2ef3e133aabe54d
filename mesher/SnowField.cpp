#include "mesher/SnowField.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "sdk/ppl.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Elements per task of the loops over flat arrays: large enough to hide the scheduling, small enough to
// spread a fresh array's first touch over every worker.
constexpr int64_t kBlock = int64_t(1) << 15;
constexpr int64_t kRecordBlock = int64_t(1) << 13;

// Runs body(begin, end) over [0, count) in blocks of `block`, in parallel.
template <class Body>
void ForBlocks(int64_t count, int64_t block, const Body& body) {
    if (count <= 0) return;
    const int64_t blocks = (count + block - 1) / block;
    concurrency::parallel_for(int64_t(0), blocks, [&](int64_t b) {
        const int64_t begin = b * block;
        body(begin, std::min(count, begin + block));
    });
}

float Largest(const Point3& p) {
    float l = p.x;
    if (p.y > l) l = p.y;
    if (p.z > l) l = p.z;
    return l;
}

// floor(sqrt(r)) for r >= 0.
int64_t ISqrt(int64_t r) {
    int64_t w = static_cast<int64_t>(std::sqrt(static_cast<double>(r)));
    while (w > 0 && w * w > r) --w;
    while ((w + 1) * (w + 1) <= r) ++w;
    return w;
}

// A run of the capsule stencil: `length` consecutive voxels along x from offset `start`.
struct StampRun {
    int64_t start;
    int64_t length;
};

// `count` consecutive pieces of `length` items starting at 1 (the interior layers or rows of a field).
struct Split {
    int64_t count;
    int64_t length;
    int64_t First(int64_t k) const { return 1 + k * length / count; }
    int64_t End(int64_t k) const { return 1 + (k + 1) * length / count; }
};

}  // namespace

SnowField::SnowField(const Box3& b, int resolution, int thick, int sz)
    : box(b), thickness(std::max(thick, 0)), size(std::max(sz, 0)) {
    const int res = std::max(resolution, 1);
    extent = box.pmax - box.pmin;
    float largest = Largest(extent);
    if (largest < 5.0f) {
        const Point3 c = (box.pmin + box.pmax) * 0.5f;
        box.pmin = Point3(c.x - 2.5f, c.y - 2.5f, c.z - 2.5f);
        box.pmax = Point3(c.x + 2.5f, c.y + 2.5f, c.z + 2.5f);
        extent = box.pmax - box.pmin;
        largest = Largest(extent);
    }
    cellSize = largest / static_cast<float>(res);
    const float shift = (static_cast<float>(size) + 2.5f) * cellSize;
    origin = Point3(box.pmin.x - shift, box.pmin.y - shift, box.pmin.z - shift);

    // Counts in 64 bits; an axis whose count is not a number or no int32 marks the field as too large.
    const int64_t margin = 2 * int64_t(size) + 8;
    const int64_t extra[3] = {0, 0, thickness};
    int64_t n[3] = {0, 0, 0};
    bool representable = std::isfinite(cellSize) && cellSize > 0.0f && std::isfinite(origin.x) &&
                         std::isfinite(origin.y) && std::isfinite(origin.z);
    for (int a = 0; a < 3 && representable; ++a) {
        const float q = std::ceil(extent[a] / cellSize);
        if (!(q >= 0.0f && q <= 2147483648.0f)) {
            representable = false;
            break;
        }
        n[a] = static_cast<int64_t>(q) + margin + extra[a];
        if (n[a] > kInt32Max) representable = false;
    }
    if (!representable) {
        cells64_ = std::numeric_limits<int64_t>::max();
        return;
    }
    nx = static_cast<int32_t>(n[0]);
    ny = static_cast<int32_t>(n[1]);
    nz = static_cast<int32_t>(n[2]);
    const int64_t slice = n[0] * n[1];
    cells64_ = slice > std::numeric_limits<int64_t>::max() / n[2] ? std::numeric_limits<int64_t>::max()
                                                                  : slice * n[2];
    if (slice <= kInt32Max) sliceSize = static_cast<int32_t>(slice);
    if (cells64_ <= kInt32Max) cellCount = static_cast<int32_t>(cells64_);
}

void SnowField::Allocate() {
    if (!Fits()) throw std::bad_alloc();
    RawVector<int32_t> fresh;
    fresh.resize(static_cast<std::size_t>(cellCount));
    int32_t* v = fresh.data();
    ForBlocks(cellCount, kBlock, [v](int64_t begin, int64_t end) {
        std::memset(v + begin, 0, static_cast<std::size_t>(end - begin) * sizeof(int32_t));
    });
    voxels.swap(fresh);
}

void SnowField::Evaluate(const Mesh& points) {
    const int64_t s = size, t = thickness;
    if (s < 1 || voxels.empty()) return;

    // The capsule, as runs along x: the lattice points strictly inside the ball of radius s, the upper
    // half lifted by t layers and the equator repeated on t + 1 layers.
    std::vector<StampRun> runs;
    runs.reserve(static_cast<std::size_t>((2 * s + 1) * (2 * s + 1 + t)));
    for (int64_t dz = -s; dz <= s; ++dz) {
        for (int64_t dy = -s; dy <= s; ++dy) {
            const int64_t r = s * s - dy * dy - dz * dz;  // dx^2 < r
            if (r <= 0) continue;
            const int64_t w = ISqrt(r - 1);
            const int64_t row = -w + dy * nx;
            if (dz < 0) {
                runs.push_back({row + dz * sliceSize, 2 * w + 1});
            } else if (dz > 0) {
                runs.push_back({row + (dz + t) * sliceSize, 2 * w + 1});
            } else {
                for (int64_t l = 0; l <= t; ++l) runs.push_back({row + l * sliceSize, 2 * w + 1});
            }
        }
    }

    const int count = points.getNumVerts();
    if (count <= 0) return;
    const Point3* pts = points.verts;
    const float inv = 1.0f / cellSize;
    // The capsule reaches s - 1 voxels from its centre along x and y, and from s - 1 below to t + s - 1
    // above along z; a centre outside these bounds would leave the interior.
    const int64_t reach = s - 1;
    const int64_t loX = 1 + reach, hiX = int64_t(nx) - 2 - reach;
    const int64_t loY = 1 + reach, hiY = int64_t(ny) - 2 - reach;
    const int64_t loZ = 1 + reach, hiZ = int64_t(nz) - 2 - reach - t;
    // The highest centres of points in the box in exact arithmetic (see the header).
    const int64_t topX = int64_t(nx) - s - 5, topY = int64_t(ny) - s - 5, topZ = int64_t(nz) - s - t - 6;
    const Point3 lo = box.pmin, hi = box.pmax;
    int32_t* v = voxels.data();
    const StampRun* runBegin = runs.data();
    const StampRun* runEnd = runBegin + runs.size();
    const int64_t slice = sliceSize, rowStride = nx;
    const Point3 o = origin;
    ForBlocks(count, 2048, [&](int64_t begin, int64_t end) {
        const int32_t* last = nullptr;  // dense clouds put runs of points into one voxel: stamp it once
        for (int64_t i = begin; i < end; ++i) {
            const Point3& p = pts[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            const float fx = (p.x - o.x) * inv + 0.5f;
            const float fy = (p.y - o.y) * inv + 0.5f;
            const float fz = (p.z - o.z) * inv;
            constexpr float lim = 2147483520.0f;  // the largest float below 2^31
            if (!(fx > -lim && fx < lim && fy > -lim && fy < lim && fz > -lim && fz < lim)) continue;
            int64_t xi = static_cast<int>(fx), yi = static_cast<int>(fy), zi = static_cast<int>(fz);
            if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z) {
                xi = std::clamp(xi, loX, topX);
                yi = std::clamp(yi, loY, topY);
                zi = std::clamp(zi, loZ, topZ);
            } else if (xi < loX || xi > hiX || yi < loY || yi > hiY || zi < loZ || zi > hiZ) {
                continue;
            }
            int32_t* base = v + (xi + yi * rowStride + zi * slice);
            if (base == last) continue;
            last = base;
            for (const StampRun* r = runBegin; r != runEnd; ++r) {
                int32_t* cell = base + r->start;
                // Capsules overlap and several threads may store the same 72 into one voxel.
                for (int64_t k = 0; k < r->length; ++k)
                    std::atomic_ref<int32_t>(cell[k]).store(kFull, std::memory_order_relaxed);
            }
        }
    });
}

void SnowField::Filter() {
    Blur(true);
    CollectSurfaceVoxels();
}

void SnowField::Smooth() {
    Blur(false);
}

namespace {

// The x-y pass of one row: out[x] = (1, 2, 1) along x of (lo + 2 mid + hi), for x from 1 to n - 2.
// Values stay below 16 * 72, so 16 bits hold them.
void BlurRowXY(int64_t n, const int32_t* lo, const int32_t* mid, const int32_t* hi, uint16_t* tmp,
               uint16_t* out) {
    for (int64_t x = 0; x < n; ++x)
        tmp[x] = static_cast<uint16_t>(static_cast<uint16_t>(lo[x]) + 2 * static_cast<uint16_t>(mid[x]) +
                                       static_cast<uint16_t>(hi[x]));
    for (int64_t x = 1; x + 1 < n; ++x) out[x] = static_cast<uint16_t>(tmp[x - 1] + 2 * tmp[x] + tmp[x + 1]);
}

// The z pass of one row, x from 1 to n - 2: value = (acc + next + 8 v) / 72 where acc holds the x-y
// results of the layer below plus twice the current layer's; then acc and cur move up one layer.
// Returns the bits in which any value differs from v.
template <bool kThreshold, class Out>
int32_t CombineRow(int64_t n, const int32_t* v, Out* out, uint16_t* acc, uint16_t* cur, const uint16_t* next,
                   int32_t threshold) {
    int32_t changed = 0;
    for (int64_t x = 1; x + 1 < n; ++x) {
        const uint16_t sum = static_cast<uint16_t>(acc[x] + next[x] + 8 * static_cast<uint16_t>(v[x]));
        int32_t value = sum / 72;
        if constexpr (kThreshold) value = value >= threshold ? 1 : 0;
        changed |= value ^ v[x];
        out[x] = static_cast<Out>(value);
        acc[x] = static_cast<uint16_t>(cur[x] + 2 * next[x]);
        cur[x] = next[x];
    }
    return changed;
}

// Scratch blocks for the blur's tasks, reused across slabs and passes: at most one per running task.
class ScratchPool {
  public:
    explicit ScratchPool(std::size_t size) : size_(size) {}
    std::unique_ptr<uint16_t[]> Take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<uint16_t[]> p = std::move(free_.back());
                free_.pop_back();
                return p;
            }
        }
        return std::unique_ptr<uint16_t[]>(new uint16_t[size_]);
    }
    void Give(std::unique_ptr<uint16_t[]> p) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(p));
    }

  private:
    std::size_t size_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<uint16_t[]>> free_;
};

}  // namespace

void SnowField::BlurLayerXY(int z, int64_t y0, int64_t y1, uint16_t* b, uint16_t* row) const {
    const int64_t w = nx;
    const int32_t* layer = voxels.data() + int64_t(z) * sliceSize;
    for (int64_t y = y0; y < y1; ++y) {
        const int32_t* mid = layer + y * w;
        BlurRowXY(w, mid - w, mid, mid + w, row, b + (y - y0) * w);
    }
}

void SnowField::SmoothSlice(int z, int32_t* dst) const {
    const int64_t w = nx;
    const std::size_t slice = static_cast<std::size_t>(sliceSize);
    std::vector<uint16_t> below(slice, 0), cur(slice, 0), above(slice, 0), row(static_cast<std::size_t>(nx));
    const int64_t y1 = int64_t(ny) - 1;
    if (z - 1 >= 1) BlurLayerXY(z - 1, 1, y1, below.data() + w, row.data());
    BlurLayerXY(z, 1, y1, cur.data() + w, row.data());
    if (z + 1 <= nz - 2) BlurLayerXY(z + 1, 1, y1, above.data() + w, row.data());
    const int32_t* src = voxels.data() + int64_t(z) * sliceSize;
    for (int64_t y = 1; y + 1 < ny; ++y) {
        const int64_t r = y * w;
        for (int64_t x = 1; x + 1 < w; ++x)
            below[r + x] = static_cast<uint16_t>(below[r + x] + 2 * cur[r + x]);
        CombineRow<false>(w, src + r, dst + r, below.data() + r, cur.data() + r, above.data() + r, 0);
    }
}

void SnowField::Blur(bool thresholdLast) {
    if (gaussian <= 0 || voxels.empty()) {
        if (thresholdLast) Threshold();
        return;
    }
    const int64_t w = nx, slice = sliceSize;
    // The interior is cut into tiles: slabs of layers, each cut into bands of rows. A slab starts by
    // redoing the x-y pass of the layer below it, so slabs are kept at least kSlabLayers thick; flat fields
    // get their tasks from the bands instead, which cost no extra work. The cut changes no value.
    // Four tasks per core (at least eight cores' worth), for balance on a busy machine.
    constexpr int64_t kSlabLayers = 8, kBandRows = 16;
    const int64_t cores = std::max<int64_t>(8, std::thread::hardware_concurrency());
    const int64_t layers = int64_t(nz) - 2, rows = int64_t(ny) - 2;
    const Split slabs{std::clamp<int64_t>(layers / kSlabLayers, 1, cores), layers};
    const Split bands{std::clamp<int64_t>((4 * cores + slabs.count - 1) / slabs.count, 1,
                                          std::max<int64_t>(1, rows / kBandRows)),
                      rows};
    int32_t* v = voxels.data();

    // The new values (at most 72, so a byte each) of what other tiles still read, held until every tile
    // has read the old ones: each slab's first and last layers, and in the layers between them each
    // band's first and last rows.
    RawVector<uint8_t> heldLayers(2 * static_cast<std::size_t>(slabs.count * slice));
    RawVector<uint8_t> heldRows(2 * static_cast<std::size_t>(bands.count * nz * w));
    auto heldLayer = [&](int64_t k, int64_t z) -> uint8_t* {
        if (z == slabs.First(k)) return heldLayers.data() + 2 * k * slice;
        if (z == slabs.End(k) - 1) return heldLayers.data() + (2 * k + 1) * slice;
        return nullptr;
    };
    auto heldRow = [&](int64_t j, int64_t z, int64_t y) -> uint8_t* {
        if (y == bands.First(j) && j > 0) return heldRows.data() + ((z * bands.count + j) * 2) * w;
        if (y == bands.End(j) - 1 && j + 1 < bands.count)
            return heldRows.data() + ((z * bands.count + j) * 2 + 1) * w;
        return nullptr;
    };
    // Per task: acc and cur (a band of rows each), then two rows.
    const int64_t bandRows = (rows + bands.count - 1) / bands.count;
    ScratchPool pool(static_cast<std::size_t>((2 * bandRows + 2) * w));

    for (int pass = 0; pass < gaussian; ++pass) {
        const bool thresholdIt = thresholdLast && pass == gaussian - 1;
        std::vector<char> changed(static_cast<std::size_t>(slabs.count * bands.count), 0);
        concurrency::parallel_for(int64_t(0), slabs.count * bands.count, [&](int64_t task) {
            const int64_t k = task / bands.count, j = task % bands.count;
            const int64_t z0 = slabs.First(k), z1 = slabs.End(k);
            const int64_t y0 = bands.First(j), y1 = bands.End(j);
            const int64_t span = (y1 - y0) * w;
            std::unique_ptr<uint16_t[]> scratch = pool.Take();
            uint16_t* acc = scratch.get();
            uint16_t* cur = acc + span;
            uint16_t* next = cur + span;
            uint16_t* tmp = next + w;
            // acc = B(z0 - 1) + 2 B(z0), cur = B(z0); the layer below the first interior one is 0.
            if (z0 - 1 >= 1) {
                BlurLayerXY(static_cast<int>(z0 - 1), y0, y1, acc, tmp);
            } else {
                std::fill(acc, acc + span, uint16_t(0));
            }
            BlurLayerXY(static_cast<int>(z0), y0, y1, cur, tmp);
            for (int64_t x = 0; x < span; ++x) acc[x] = static_cast<uint16_t>(acc[x] + 2 * cur[x]);
            int32_t any = 0;
            for (int64_t z = z0; z < z1; ++z) {
                int32_t* layer = v + z * slice;
                uint8_t* hold = heldLayer(k, z);
                const bool top = z + 1 > layers;  // the layer above is the border: all 0
                if (top) std::fill(next, next + w, uint16_t(0));
                for (int64_t y = y0; y < y1; ++y) {
                    const int64_t r = y * w, b = (y - y0) * w;
                    if (!top) {
                        const int32_t* up = layer + slice + r;
                        BlurRowXY(w, up - w, up, up + w, tmp, next);
                    }
                    const auto combine = [&](auto* out) {
                        return thresholdIt
                                   ? CombineRow<true>(w, layer + r, out, acc + b, cur + b, next, threshold)
                                   : CombineRow<false>(w, layer + r, out, acc + b, cur + b, next, 0);
                    };
                    uint8_t* held = hold ? hold + r : heldRow(j, z, y);
                    any |= held ? combine(held) : combine(layer + r);
                }
            }
            changed[static_cast<std::size_t>(task)] = any != 0;
            pool.Give(std::move(scratch));
        });
        concurrency::parallel_for(int64_t(0), slabs.count, [&](int64_t k) {
            const int64_t z0 = slabs.First(k), z1 = slabs.End(k);
            for (int64_t z = z0; z < z1; ++z) {
                int32_t* layer = v + z * slice;
                const uint8_t* hold = heldLayer(k, z);
                for (int64_t j = 0; j < bands.count; ++j)
                    for (int64_t y = bands.First(j), e = bands.End(j); y < e; ++y) {
                        const uint8_t* held = hold ? hold + y * w : heldRow(j, z, y);
                        if (!held) continue;
                        for (int64_t x = 1; x + 1 < w; ++x) layer[y * w + x] = held[x];
                    }
            }
        });
        if (thresholdIt) return;
        // A pass that changes nothing has reached the fixed point: every later pass would repeat it.
        if (std::find(changed.begin(), changed.end(), 1) == changed.end()) break;
    }
    if (thresholdLast) Threshold();
}

void SnowField::Threshold() {
    if (voxels.empty()) return;
    const int32_t thr = threshold;
    const int64_t w = nx, h = ny;
    int32_t* v = voxels.data();
    concurrency::parallel_for(int64_t(1), int64_t(nz) - 1, [&](int64_t z) {
        for (int64_t y = 1; y + 1 < h; ++y) {
            int32_t* row = v + z * sliceSize + y * w;
            for (int64_t x = 1; x + 1 < w; ++x) row[x] = row[x] >= thr ? 1 : 0;
        }
    });
}

void SnowField::CollectSurfaceVoxels() {
    vertexCount = 0;
    faceCount = 0;
    layers_.assign(static_cast<std::size_t>(nz) + 1, LayerStart{});
    if (voxels.empty()) return;
    const int64_t w = nx, h = ny, slice = sliceSize;
    const int32_t* v = voxels.data();

    // Per layer: the records, those among them whose vertex faces use (a lower block of both states), and
    // the faces of its solid voxels. Every solid voxel with an empty face neighbour is recorded, so the
    // faces are counted over all solid voxels.
    std::vector<LayerStart> counts(static_cast<std::size_t>(nz));
    concurrency::parallel_for(int64_t(1), int64_t(nz) - 1, [&](int64_t z) {
        int64_t records = 0, used = 0, sides = 0;
        for (int64_t y = 1; y + 1 < h; ++y) {
            const int32_t* c = v + z * slice + y * w;
            const int32_t* ym = c - w;
            const int32_t* yp = c + w;
            const int32_t* zm = c - slice;
            const int32_t* zp = c + slice;
            const int32_t* yzm = zm - w;
            int32_t rowRecords = 0, rowUsed = 0, rowSides = 0;
            for (int64_t x = 1; x + 1 < w; ++x) {
                const int32_t block =
                    c[x - 1] + ym[x - 1] + zm[x - 1] + yzm[x - 1] + c[x] + ym[x] + zm[x] + yzm[x];
                const int32_t solid = c[x];
                const int32_t mixed = static_cast<uint32_t>(block - 1) < 7u ? 1 : 0;
                const int32_t upperOpen = (c[x + 1] & yp[x] & zp[x]) ^ 1;
                rowRecords += mixed | (solid & upperOpen);
                rowUsed += mixed;
                rowSides += solid * (6 - (c[x - 1] + c[x + 1] + ym[x] + yp[x] + zm[x] + zp[x]));
            }
            records += rowRecords;
            used += rowUsed;
            sides += rowSides;
        }
        counts[static_cast<std::size_t>(z)] = {records, used, 2 * sides};
    });
    LayerStart total;
    for (std::size_t z = 0; z < counts.size(); ++z) {
        layers_[z] = total;
        total.record += counts[z].record;
        total.vertex += counts[z].vertex;
        total.face += counts[z].face;
    }
    layers_.back() = total;
    // A mesh cannot hold more than the int range of faces.
    if (total.record > kInt32Max || total.face > kInt32Max) throw std::bad_alloc();

    surfaceVoxels.resize(static_cast<std::size_t>(total.record));
    surfaceCorners.resize(static_cast<std::size_t>(total.record));
    int32_t* outIndex = surfaceVoxels.data();
    Point3* outCorner = surfaceCorners.data();
    const float cs = cellSize;
    const Point3 o = origin;
    concurrency::parallel_for(int64_t(1), int64_t(nz) - 1, [&](int64_t z) {
        if (counts[static_cast<std::size_t>(z)].record == 0) return;
        int64_t k = layers_[static_cast<std::size_t>(z)].record;
        const float pz = static_cast<float>(z) * cs + o.z;
        for (int64_t y = 1; y + 1 < h; ++y) {
            const int64_t rowStart = z * slice + y * w;
            const int32_t* c = v + rowStart;
            const int32_t* ym = c - w;
            const int32_t* yp = c + w;
            const int32_t* zm = c - slice;
            const int32_t* zp = c + slice;
            const int32_t* yzm = zm - w;
            const float py = static_cast<float>(y) * cs + o.y;
            for (int64_t x = 1; x + 1 < w; ++x) {
                const int32_t block =
                    c[x - 1] + ym[x - 1] + zm[x - 1] + yzm[x - 1] + c[x] + ym[x] + zm[x] + yzm[x];
                const bool mixed = static_cast<uint32_t>(block - 1) < 7u;
                if (!mixed && !(c[x] & ((c[x + 1] & yp[x] & zp[x]) ^ 1))) continue;
                outIndex[k] = static_cast<int32_t>(rowStart + x);
                outCorner[k] = Point3(static_cast<float>(x) * cs + o.x, py, pz);
                ++k;
            }
        }
    });
    vertexCount = static_cast<int32_t>(total.record);
    faceCount = static_cast<int32_t>(total.face);
}

namespace {

// Corner c of a voxel's cell: bit 0 adds 1 along x, bit 1 along y, bit 2 along z.
constexpr int C(int dx, int dy, int dz) {
    return dx | dy << 1 | dz << 2;
}

struct Side {
    int neighbour;   // 0..5: +y, +x, +z, -y, -x, -z
    int corners[6];  // face f (edges 1, 0, 1), then face f + 1 (edges 0, 1, 1)
};

// Each triangle runs counter-clockwise seen from the empty neighbour.
constexpr Side kSides[6] = {
    {0, {C(0, 1, 1), C(1, 1, 1), C(0, 1, 0), C(0, 1, 0), C(1, 1, 1), C(1, 1, 0)}},  // +y
    {1, {C(1, 0, 0), C(1, 1, 0), C(1, 0, 1), C(1, 0, 1), C(1, 1, 0), C(1, 1, 1)}},  // +x
    {2, {C(0, 0, 1), C(1, 0, 1), C(0, 1, 1), C(0, 1, 1), C(1, 0, 1), C(1, 1, 1)}},  // +z
    {3, {C(0, 0, 0), C(1, 0, 0), C(0, 0, 1), C(0, 0, 1), C(1, 0, 0), C(1, 0, 1)}},  // -y
    {4, {C(0, 0, 1), C(0, 1, 1), C(0, 0, 0), C(0, 0, 0), C(0, 1, 1), C(0, 1, 0)}},  // -x
    {5, {C(0, 1, 0), C(1, 1, 0), C(0, 0, 0), C(0, 0, 0), C(1, 1, 0), C(1, 0, 0)}},  // -z
};

}  // namespace

void SnowField::Generate(Mesh* out) {
    const bool counted = layers_.size() == static_cast<std::size_t>(nz) + 1;
    const int64_t used = counted ? layers_.back().vertex : 0;
    out->FreeAll();
    out->setNumVerts(static_cast<int>(used), FALSE, FALSE);
    out->setNumFaces(counted ? faceCount : 0, FALSE, TRUE);
    if (counted && vertexCount > 0) {
        int32_t* v = voxels.data();
        const int32_t* rec = surfaceVoxels.data();
        const Point3* corners = surfaceCorners.data();
        Point3* verts = out->verts;
        const float half = -cellSize / 2.0f;
        const Point3 shift(half, half, half);
        const int64_t w = nx, slice = sliceSize;
        int64_t lower[8];  // the lower block of a voxel
        for (int c = 0; c < 8; ++c) lower[c] = -((c & 1) + (c >> 1 & 1) * w + (c >> 2 & 1) * slice);

        // The index map: a used vertex's number goes above the state bit of its voxel (see the header).
        // Layers read their neighbours' state bits while those get numbers, hence the atomic accesses;
        // the state bits themselves never change.
        concurrency::parallel_for(int64_t(1), int64_t(nz) - 1, [&](int64_t z) {
            const LayerStart& first = layers_[static_cast<std::size_t>(z)];
            const int64_t end = layers_[static_cast<std::size_t>(z) + 1].record;
            int64_t next = first.vertex;
            for (int64_t k = first.record; k < end; ++k) {
                int32_t* cell = v + rec[k];
                int32_t block = 0;
                for (int64_t o : lower)
                    block += std::atomic_ref<int32_t>(cell[o]).load(std::memory_order_relaxed) & 1;
                if (block == 0 || block == 8) continue;  // an isolated vertex
                verts[next] = corners[k] + shift;
                std::atomic_ref<int32_t> state(*cell);
                const uint32_t solid = static_cast<uint32_t>(state.load(std::memory_order_relaxed) & 1);
                state.store(static_cast<int32_t>(static_cast<uint32_t>(next) << 1 | solid),
                            std::memory_order_relaxed);
                ++next;
            }
        });

        const int64_t neighbour[6] = {w, 1, slice, -w, -1, -slice};
        int64_t corner[8];
        for (int c = 0; c < 8; ++c) corner[c] = (c & 1) + (c >> 1 & 1) * w + (c >> 2 & 1) * slice;
        Face* faces = out->faces;
        const DWORD group = static_cast<DWORD>(smoothingGroup);
        concurrency::parallel_for(int64_t(1), int64_t(nz) - 1, [&](int64_t z) {
            int64_t f = layers_[static_cast<std::size_t>(z)].face;
            const int64_t end = layers_[static_cast<std::size_t>(z) + 1].record;
            for (int64_t k = layers_[static_cast<std::size_t>(z)].record; k < end; ++k) {
                const int32_t* cell = v + rec[k];
                if (!(*cell & 1)) continue;
                for (const Side& side : kSides) {
                    if (cell[neighbour[side.neighbour]] & 1) continue;
                    DWORD n[6];
                    for (int j = 0; j < 6; ++j)
                        n[j] = static_cast<uint32_t>(cell[corner[side.corners[j]]]) >> 1;
                    Face& a = faces[f];
                    a.setVerts(n[0], n[1], n[2]);
                    a.setSmGroup(group);
                    a.setEdgeVisFlags(1, 0, 1);
                    Face& b = faces[f + 1];
                    b.setVerts(n[3], n[4], n[5]);
                    b.setSmGroup(group);
                    b.setEdgeVisFlags(0, 1, 1);
                    f += 2;
                }
            }
        });

        ForBlocks(vertexCount, kRecordBlock, [&](int64_t begin, int64_t end) {
            for (int64_t k = begin; k < end; ++k) v[rec[k]] &= 1;
        });
    }
    out->DeleteIsoVerts();
    out->InvalidateGeomCache();
    out->InvalidateTopologyCache();
}

void SnowField::Free() {
    RawVector<int32_t>().swap(voxels);
    RawVector<int32_t>().swap(surfaceVoxels);
    RawVector<Point3>().swap(surfaceCorners);
    std::vector<LayerStart>().swap(layers_);
}

#include "core/ParticleGenerators.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/RawVector.h"
#include "core/VerticalRayGrid.h"
#include "sdk/interface.h"
#include "sdk/ppl.h"

namespace {

static_assert(RAND_MAX == 0x7FFF, "the jitter is scaled for the platform generator's 0 ... 32767");

// Lattice points per parallel task: enough to amortise a task, few enough to balance.
constexpr int kBlock = 4096;

void Prompt(const MCHAR* text) {
    if (Interface* ip = GetCOREInterface()) ip->PushPrompt(text);
}

// (rand() / 32767 - 0.5) x (0.75 x cell), in float.
inline float Jitter(int r, float scale) {
    return (static_cast<float>(r) / 32767.0f - 0.5f) * scale;
}

// Base position first, then the jitter.
inline Point3 QueryPoint(const ParticleLattice& lat, int row, int col, float jx, float jy) {
    return Point3(static_cast<float>(col) * lat.cell + lat.origin.x + jx,
                  static_cast<float>(row) * lat.cell + lat.origin.y + jy, lat.origin.z);
}

// What both generators begin with: the lattice over the source's box, then the grid over the source (a
// grid error leaves the output as it was), each step announced.
ParticleLattice PrepareGeneration(VerticalRayGrid& grid, const Mesh& source, int resolution) {
    const ParticleLattice lat = MakeParticleLattice(source.getBoundingBox(), resolution);
    Prompt(_M("Building Accelerator"));
    grid.Init(ParticleGridResolution(resolution, source.getNumFaces()));
    grid.Build(source);
    grid.BinFaces();
    Prompt(_M("Calculating positions"));
    return lat;
}

// The occluded generator keeps 8 bytes per lattice point: its two raw draws (x in bits 0-14, y in bits
// 16-30, bit 31 set once the point hits) and the hit height. The hit's x and y are recomputed from the
// draws, by the same function, when the mesh is written.
constexpr std::uint32_t kHit = 0x80000000u;

inline Point3 OccludedQuery(const ParticleLattice& lat, int row, int col, std::uint32_t draws, float scale) {
    return QueryPoint(lat, row, col, Jitter(static_cast<int>(draws & 0x7FFFu), scale),
                      Jitter(static_cast<int>((draws >> 16) & 0x7FFFu), scale));
}

}  // namespace

ParticleLattice MakeParticleLattice(const Box3& box, int resolution) {
    ParticleLattice lat;
    lat.origin = box.pmin;
    if (resolution < 1) return lat;
    const Point3 ext = box.pmax - box.pmin;
    const float cell = std::max(ext.x, ext.y) / static_cast<float>(resolution);
    // Zero extent (a point, a vertical line), no vertices (an empty, inverted box) or no finite size:
    // there is no lattice to lay, and nothing may be divided by the cell or converted from NaN.
    if (!(cell > 0.0f) || !std::isfinite(cell)) return lat;
    const float columns = ext.x / cell + 1.0f;
    const float rows = ext.y / cell + 1.0f;
    if (!(columns >= 1.0f && rows >= 1.0f)) return lat;
    constexpr float kIntLimit = 2147483648.0f;  // 2^31
    if (!(columns < kIntLimit && rows < kIntLimit)) throw std::bad_alloc();
    const int nx = static_cast<int>(columns), ny = static_cast<int>(rows);
    const std::int64_t count = static_cast<std::int64_t>(nx) * static_cast<std::int64_t>(ny);
    if (count > INT_MAX) throw std::bad_alloc();
    lat.cell = cell;
    lat.nx = nx;
    lat.ny = ny;
    lat.count = static_cast<int>(count);
    return lat;
}

int ParticleGridResolution(int resolution, int faceCount) {
    const float wanted =
        std::max(static_cast<float>(resolution), std::sqrt(static_cast<float>(faceCount) / 800.0f));
    if (!(wanted < 2147483648.0f)) throw std::bad_alloc();
    int r = static_cast<int>(wanted);
    if (r > 1024) r = static_cast<int>(static_cast<float>(r - 1024) * 0.3f + 1024.0f);
    if (r > VerticalRayGrid::kMaxRes) throw std::bad_alloc();
    return std::max(r, 1);  // a resolution below 1 samples nothing, but the grid still needs a cell
}

void GenerateParticlesOccluded(Mesh* out, Mesh* source, int resolution) {
    Prompt(_M("Generating Particles"));
    if (!out || !source) return;
    VerticalRayGrid grid;
    const ParticleLattice lat = PrepareGeneration(grid, *source, resolution);
    const int count = lat.count;
    // Left uninitialised: the draws fill every entry, and the heights are written (their pages first
    // touched) by the parallel loop. Large ones are huge-page blocks (RawVector), whose first touch costs
    // a fault per 2 MiB rather than per 4 KiB.
    RawVector<std::uint32_t> draws(static_cast<std::size_t>(count));
    RawVector<float> heights(static_cast<std::size_t>(count));
    const int blocks = count == 0 ? 0 : (count - 1) / kBlock + 1;
    // The draws' pages are touched first in parallel: faulting them in from the drawing thread alone
    // can take longer than the draws themselves.
    concurrency::parallel_for(0, blocks, [&](int b) {
        std::fill(draws.data() + static_cast<std::size_t>(b) * kBlock,
                  draws.data() + std::min<std::size_t>(static_cast<std::size_t>(count),
                                                       (static_cast<std::size_t>(b) + 1) * kBlock),
                  0u);
    });
    srand(1);
    for (int k = 0; k < count; ++k) {
        const std::uint32_t rx = static_cast<std::uint32_t>(rand());
        const std::uint32_t ry = static_cast<std::uint32_t>(rand());
        draws[k] = rx | (ry << 16);
    }

    const float scale = 0.75f * lat.cell;
    // Calls body(k, row, col) for the lattice points of block b, in order.
    auto forBlock = [&lat, count](int b, auto&& body) {
        const int first = b * kBlock;
        const int last = std::min(count, first + kBlock);
        int row = first / lat.nx, col = first % lat.nx;
        for (int k = first; k < last; ++k) {
            body(k, row, col);
            if (++col == lat.nx) {
                col = 0;
                ++row;
            }
        }
    };
    std::vector<int> blockHits(static_cast<std::size_t>(blocks) + 1, 0);
    concurrency::parallel_for(0, blocks, [&](int b) {
        int n = 0;
        forBlock(b, [&](int k, int row, int col) {
            const Point3 q = OccludedQuery(lat, row, col, draws[k], scale);
            float t;
            if (grid.HighestHit(q, t)) {
                heights[k] = t + lat.origin.z;
                draws[k] |= kHit;
                ++n;
            }
        });
        blockHits[static_cast<std::size_t>(b) + 1] = n;
    });

    Prompt(_M("Generating Mesh"));
    // Hit points in increasing lattice order. The mesh is sized once, to the hits, rather than to the
    // lattice and then cut back: the same vertices without a lattice-sized vertex array.
    for (int b = 0; b < blocks; ++b) blockHits[b + 1] += blockHits[b];
    out->setNumFaces(0, FALSE, TRUE);
    out->setNumVerts(blockHits[static_cast<std::size_t>(blocks)], FALSE, FALSE);
    Point3* verts = out->verts;
    concurrency::parallel_for(0, blocks, [&](int b) {
        int at = blockHits[static_cast<std::size_t>(b)];
        forBlock(b, [&](int k, int row, int col) {
            if (!(draws[k] & kHit)) return;
            const Point3 q = OccludedQuery(lat, row, col, draws[k] & ~kHit, scale);
            verts[at++] = Point3(q.x, q.y, heights[k]);
        });
    });
    out->InvalidateGeomCache();

    Prompt(_M("Generated Particles"));
}

void GenerateParticlesLayered(Mesh* out, Mesh* source, int resolution) {
    Prompt(_M("Generating Particles"));
    if (!out || !source) return;
    VerticalRayGrid grid;
    const ParticleLattice lat = PrepareGeneration(grid, *source, resolution);
    Tab<Point3> hits;
    hits.Resize(static_cast<int>(std::min<std::int64_t>(2 * static_cast<std::int64_t>(lat.count), INT_MAX)));
    const float scale = 0.75f * lat.cell;
    srand(1);
    for (int row = 0; row < lat.ny; ++row) {
        for (int col = 0; col < lat.nx; ++col) {
            const float jy = Jitter(rand(), scale);
            const float jx = Jitter(rand(), scale);
            grid.CollectUpwardHits(QueryPoint(lat, row, col, jx, jy), hits);
        }
    }

    Prompt(_M("Generating Mesh"));
    out->setNumFaces(0, FALSE, TRUE);
    out->setNumVerts(hits.Count(), FALSE, FALSE);
    if (hits.Count() > 0) std::copy(hits.begin(), hits.end(), out->verts);
    out->InvalidateGeomCache();

    Prompt(_M("Generated Particles"));
}

#include "mesher/BuildSnowMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "core/ErrorBox.h"
#include "mesher/SnowField.h"
#include "sdk/interface.h"
#include "sdk/meshrelax.h"
#include "sdk/ppl.h"

namespace {

void ShowOutOfMemory() {
    ShowErrorBox(L"Out of memory!\nPlease try with lower resolution.", L"RF Mesher Error");
}

bool Finite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A box grown point by point or box by box; std::min and std::max keep their first argument unless the
// second lies strictly beyond it.
struct Bounds {
    bool any = false;
    Point3 lo, hi;
    void Merge(const Point3& l, const Point3& h) {
        if (!any) {
            any = true;
            lo = l;
            hi = h;
            return;
        }
        lo = Point3(std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z));
        hi = Point3(std::max(hi.x, h.x), std::max(hi.y, h.y), std::max(hi.z, h.z));
    }
};

// The box of the vertices with finite coordinates (a non-finite bound would make the lattice meaningless;
// such a vertex is also left out of the stamping). Blocks are bounded in parallel and merged in order; a
// bound moves only for a coordinate strictly beyond it, so the box is bit for bit the one that growing an
// empty box by each vertex in turn gives (the host's box, when every vertex is finite), on any number of
// threads.
Box3 PointsBox(const Mesh& points) {
    constexpr int64_t kBlock = int64_t(1) << 14;
    const int64_t n = points.getNumVerts();
    const Point3* v = points.verts;
    std::vector<Bounds> blocks(static_cast<std::size_t>((n + kBlock - 1) / kBlock));
    concurrency::parallel_for(std::size_t(0), blocks.size(), [&](std::size_t b) {
        const int64_t begin = static_cast<int64_t>(b) * kBlock, end = std::min(n, begin + kBlock);
        Bounds bounds;
        for (int64_t k = begin; k < end; ++k)
            if (Finite(v[k])) bounds.Merge(v[k], v[k]);
        blocks[b] = bounds;
    });
    Bounds all;
    for (const Bounds& b : blocks)
        if (b.any) all.Merge(b.lo, b.hi);
    return all.any ? Box3(all.lo, all.hi) : Box3();
}

}  // namespace

void BuildSnowMesh(Mesh* out, Mesh* points, int resolution, int relax, int thickness, int size, int gaussian,
                   int threshold) {
    if (!points) return;
    SnowField field(PointsBox(*points), resolution, thickness, size);
    field.gaussian = gaussian;
    // Below 2 a face could need a corner on the unscanned border layer; no caller passes less.
    field.threshold = std::max(threshold, 2);
    field.smoothingGroup = 1;

    Interface* ip = GetCOREInterface();
    try {
        ip->PushPrompt(L"[Rimefall][RF_Mesher] [1/6] Allocating memory...");
        // Checked in 64 bits before any 32-bit count of the field is used.
        if (field.CellCount64() > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
        field.Allocate();
        ip->PushPrompt(L"[Rimefall][RF_Mesher] [2/6] Evaluating...");
        field.Evaluate(*points);
        ip->PushPrompt(L"[Rimefall][RF_Mesher] [3/6] Filtering...");
        field.Filter();
        ip->PushPrompt(L"[Rimefall][RF_Mesher] [4/6] Generating...");
        field.Generate(out);
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
        field.Free();
        return;
    }
    field.Free();

    ip->PushPrompt(L"[Rimefall][RF_Mesher] [5/6] Relaxing...");
    const int iterations =
        relax > std::numeric_limits<int>::max() - 2 ? std::numeric_limits<int>::max() : relax + 2;
    RelaxMesh(*out, 1.0f, iterations, FALSE, FALSE);
    ip->PushPrompt(L"[Rimefall][RF_Mesher] [6/6] Completed Successfully...");
}

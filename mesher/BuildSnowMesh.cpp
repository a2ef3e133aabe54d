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

// The host's box of all vertices; when a vertex has a non-finite coordinate, the box of the others
// (such a vertex is also left out of the stamping), since a non-finite bound would make the lattice
// meaningless. The vertices are checked in parallel blocks; a cloud with such a vertex is rare and is
// bounded here, point by point as the host's box is.
Box3 PointsBox(const Mesh& points) {
    constexpr int64_t kBlock = int64_t(1) << 14;
    const int64_t n = points.getNumVerts();
    const Point3* v = points.verts;
    std::vector<char> finite(static_cast<std::size_t>((n + kBlock - 1) / kBlock));
    concurrency::parallel_for(std::size_t(0), finite.size(), [&](std::size_t b) {
        const int64_t begin = static_cast<int64_t>(b) * kBlock, end = std::min(n, begin + kBlock);
        bool all = true;
        for (int64_t k = begin; k < end; ++k) all &= Finite(v[k]);
        finite[b] = all;
    });
    if (std::all_of(finite.begin(), finite.end(), [](char all) { return all != 0; }))
        return points.getBoundingBox();
    Box3 box;
    for (int64_t k = 0; k < n; ++k)
        if (Finite(v[k])) box += v[k];
    return box;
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

// Laplacian mesh relaxation (sdk/meshrelax.h) and its call record (relax_runtime.h).
//
// The neighbour lists are built in passes that parallelise without order effects: face corners are counted
// and scattered into per-vertex lists with atomics (in whatever order the threads run), then each vertex
// sorts its own list, so everything read afterwards is in a fixed order. Sums run in double over those
// sorted lists, which also keeps a plane exactly flat.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "base/parallel_blocks.h"
#include "base/relax_calls.h"
#include "base/scratch.h"
#include "sdk/ppl.h"

namespace {

constexpr std::size_t kBlock = 4096;      // vertices per task in the per-vertex passes
constexpr double kPlaneTolerance = 1e-4;  // sine of the angle at which a neighbour leaves the plane

// Calls body(begin, end) for the blocks of [0, n), in parallel.
template <class Body>
void ForBlocks(std::size_t n, const Body& body) {
    standin::ForPassBlocks<kBlock>(n, body);
}

template <class T>
std::atomic_ref<T> Atomic(T& value) {
    return std::atomic_ref<T>(value);
}

// Some neighbour is joined by a single face edge.
bool HasOpenEdge(const std::vector<DWORD>& sorted) {
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        if (j - i == 1) return true;
        i = j;
    }
    return false;
}

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec Diff(const Point3& a, const Point3& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}

// The corners of v: (next, previous) vertex of each, packed and sorted. Every corner's cross product
// (next - v) x (previous - v) is its face's area-weighted normal (zero for a degenerate face).
bool IsSaddle(std::size_t v, const std::vector<std::uint64_t>& corners, const std::vector<DWORD>& sorted,
              const Point3* p, std::size_t n) {
    Vec normal;
    for (std::uint64_t c : corners) {
        const DWORD next = DWORD(c >> 32), before = DWORD(c);
        if (next >= n || before >= n) continue;
        const Vec e1 = Diff(p[next], p[v]), e2 = Diff(p[before], p[v]);
        normal.x += e1.y * e2.z - e1.z * e2.y;
        normal.y += e1.z * e2.x - e1.x * e2.z;
        normal.z += e1.x * e2.y - e1.y * e2.x;
    }
    const double len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    bool above = false, below = false;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i] == sorted[i - 1]) continue;
        const Vec d = Diff(p[sorted[i]], p[v]);
        const double side = (d.x * normal.x + d.y * normal.y + d.z * normal.z) / len;
        const double reach = kPlaneTolerance * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (side > reach) above = true;
        if (side < -reach) below = true;
    }
    return above && below;
}

using standin::ScratchArray;

// Vertex v's neighbours, ascending, are the first count[v] entries of its stretch of `slots`, which holds
// two entries per corner of v from slot 2 * start[v] on. A vertex that stays (fixed, or without
// neighbours) has count 0. Index is the type of the corner numbers: 32 bits whenever they fit, which keeps
// the memory (about 70 bytes per vertex of a closed mesh) and its first-touch cost down. The neighbours stay
// in the corners' slots rather than being packed: packing would cost another array nearly as large.
template <class Index>
struct Adjacency {
    ScratchArray<Index> start;
    ScratchArray<DWORD> slots;
    ScratchArray<DWORD> count;
};

template <class Index>
Adjacency<Index> BuildAdjacency(const Mesh& mesh, bool keepBoundary, bool keepSaddles) {
    const std::size_t n = static_cast<std::size_t>(mesh.numVerts);
    const std::size_t nf = static_cast<std::size_t>(mesh.numFaces);
    const Face* faces = mesh.faces;
    const Point3* p = mesh.verts;
    Adjacency<Index> adj;

    // Each vertex's corners as (next, previous) vertex pairs. The counts become list ends, and the
    // scatter moves each end down to its list's start.
    adj.start = ScratchArray<Index>(n + 1);
    Index* start = adj.start.data();
    ForBlocks(n + 1, [&](std::size_t begin, std::size_t end) { std::fill(start + begin, start + end, 0); });
    concurrency::parallel_for(std::size_t(0), nf, [&](std::size_t f) {
        for (DWORD v : faces[f].v)
            if (v < n) Atomic(start[v]).fetch_add(1, std::memory_order_relaxed);
    });
    standin::InclusiveScan(start, n);
    const std::size_t corners = n ? start[n - 1] : 0;
    start[n] = static_cast<Index>(corners);
    adj.slots = ScratchArray<DWORD>(2 * corners);
    DWORD* slots = adj.slots.data();
    concurrency::parallel_for(std::size_t(0), nf, [&](std::size_t f) {
        const DWORD* c = faces[f].v;
        for (int k = 0; k < 3; ++k) {
            if (c[k] >= n) continue;
            const std::size_t slot = Atomic(start[c[k]]).fetch_sub(1, std::memory_order_relaxed) - 1;
            slots[2 * slot] = c[(k + 1) % 3];
            slots[2 * slot + 1] = c[(k + 2) % 3];
        }
    });

    // Per vertex, in an order of its own (sorted), the corner pairs give way to the distinct neighbours.
    adj.count = ScratchArray<DWORD>(n);
    ForBlocks(n, [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint64_t> own;
        std::vector<DWORD> near;
        for (std::size_t v = begin; v < end; ++v) {
            DWORD* stretch = slots + 2 * std::size_t(start[v]);
            const std::size_t pairs = std::size_t(start[v + 1]) - start[v];
            own.clear();
            near.clear();
            for (std::size_t i = 0; i < pairs; ++i) {
                const DWORD next = stretch[2 * i], before = stretch[2 * i + 1];
                if (keepSaddles) own.push_back(std::uint64_t(next) << 32 | before);
                if (next < n && next != v) near.push_back(next);
                if (before < n && before != v) near.push_back(before);
            }
            std::sort(near.begin(), near.end());
            bool fixed = keepBoundary && HasOpenEdge(near);
            if (keepSaddles && !fixed) {
                std::sort(own.begin(), own.end());
                fixed = IsSaddle(v, own, near, p, n);
            }
            adj.count[v] = fixed ? 0 : DWORD(std::unique_copy(near.begin(), near.end(), stretch) - stretch);
        }
    });
    return adj;
}

template <class Index>
void Step(const Adjacency<Index>& adj, const Point3* src, Point3* dst, std::size_t n, double relax) {
    ForBlocks(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v) {
            const Point3 pv = src[v];
            const DWORD count = adj.count[v];
            if (count == 0) {
                dst[v] = pv;
                continue;
            }
            const DWORD* near = &adj.slots[2 * std::size_t(adj.start[v])];
            double x = 0, y = 0, z = 0;
            for (DWORD j = 0; j < count; ++j) {
                const Point3& q = src[near[j]];
                x += q.x, y += q.y, z += q.z;
            }
            dst[v] = Point3(pv.x + relax * (x / count - pv.x), pv.y + relax * (y / count - pv.y),
                            pv.z + relax * (z / count - pv.z));
        }
    });
}

template <class Index>
void Relax(Mesh& mesh, double relax, int iterations, bool boundary, bool saddle) {
    const std::size_t n = static_cast<std::size_t>(mesh.numVerts);
    // Everything that can fail is allocated before the mesh is touched.
    const Adjacency<Index> adj = BuildAdjacency<Index>(mesh, boundary, saddle);
    const ScratchArray<Point3> spare(n);
    Point3* src = mesh.verts;
    Point3* dst = spare.data();
    for (int i = 0; i < iterations; ++i) {
        Step(adj, src, dst, n, relax);
        std::swap(src, dst);
    }
    if (src != mesh.verts) std::copy(src, src + n, mesh.verts);
}

}  // namespace

// ---- record ----------------------------------------------------------------------------------------
namespace standin {
namespace {
std::mutex relaxMutex;
std::deque<RelaxCall> relaxCalls;
std::size_t relaxCallCount = 0;
bool relaxEnabled = true;

// Returns whether relaxation is on.
bool RecordRelaxCall(const RelaxCall& call) {
    std::lock_guard<std::mutex> lock(relaxMutex);
    relaxCalls.push_back(call);
    if (relaxCalls.size() > kRelaxRecordLimit) relaxCalls.pop_front();
    ++relaxCallCount;
    return relaxEnabled;
}
}  // namespace

std::vector<RelaxCall> RelaxCalls() {
    std::lock_guard<std::mutex> lock(relaxMutex);
    return {relaxCalls.begin(), relaxCalls.end()};
}

std::size_t RelaxCallCount() {
    std::lock_guard<std::mutex> lock(relaxMutex);
    return relaxCallCount;
}

void SetRelaxEnabled(bool on) {
    std::lock_guard<std::mutex> lock(relaxMutex);
    relaxEnabled = on;
}

bool RelaxEnabled() {
    std::lock_guard<std::mutex> lock(relaxMutex);
    return relaxEnabled;
}

void ResetRelaxCalls() {
    std::lock_guard<std::mutex> lock(relaxMutex);
    relaxCalls.clear();
    relaxCallCount = 0;
    relaxEnabled = true;
}
}  // namespace standin

// ---- RelaxMesh -------------------------------------------------------------------------------------
void RelaxMesh(Mesh& mesh, float relax, int iterations, BOOL boundary, BOOL saddle) {
    const bool enabled = standin::RecordRelaxCall(
        {relax, iterations, boundary, saddle, mesh.getNumVerts(), mesh.getNumFaces()});
    const std::size_t n = static_cast<std::size_t>(mesh.getNumVerts());
    if (!enabled || iterations <= 0 || n == 0) return;

    if (3 * std::uint64_t(mesh.getNumFaces()) <= 0xFFFFFFFFu)
        Relax<std::uint32_t>(mesh, relax, iterations, boundary != FALSE, saddle != FALSE);
    else
        Relax<std::uint64_t>(mesh, relax, iterations, boundary != FALSE, saddle != FALSE);
    mesh.InvalidateGeomCache();
}

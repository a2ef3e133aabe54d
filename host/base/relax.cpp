// Laplacian mesh relaxation (sdk/meshrelax.h) and its call record (relax_runtime.h).
//
// The neighbour lists are built without atomics or sorting, in an order that does not depend on the
// threads: the vertices are split into ranges, one task each, and every task reads the faces and takes
// the corners of its own vertices. So each vertex's corners land in face order whatever the split, and its
// distinct neighbours keep their first appearance there. The Jacobi sums run in double over those
// lists, which also keeps a plane exactly flat.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "base/parallel_blocks.h"
#include "base/relax_calls.h"
#include "base/scratch.h"
#include "base/vertex_ranges.h"
#include "sdk/ppl.h"

namespace {

constexpr std::size_t kBlock = 4096;      // vertices per task in the per-vertex passes
constexpr double kPlaneTolerance = 1e-4;  // sine of the angle at which a neighbour leaves the plane

// Calls body(begin, end) for the blocks of [0, n), in parallel.
template <class Body>
void ForBlocks(std::size_t n, const Body& body) {
    standin::ForPassBlocks<kBlock>(n, body);
}

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec Diff(const Point3& a, const Point3& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}

// `pairs` holds the corners of v as (next, previous) vertex pairs. Every corner's cross product
// (next - v) x (previous - v) is its face's area-weighted normal (zero for a degenerate face).
bool IsSaddle(std::size_t v, const DWORD* pairs, std::size_t corners, const Point3* p, std::size_t n) {
    Vec normal;
    for (std::size_t i = 0; i < corners; ++i) {
        const DWORD next = pairs[2 * i], before = pairs[2 * i + 1];
        if (next >= n || before >= n) continue;
        const Vec e1 = Diff(p[next], p[v]), e2 = Diff(p[before], p[v]);
        normal.x += e1.y * e2.z - e1.z * e2.y;
        normal.y += e1.z * e2.x - e1.x * e2.z;
        normal.z += e1.x * e2.y - e1.y * e2.x;
    }
    const double len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    bool above = false, below = false;
    for (std::size_t i = 0; i < 2 * corners; ++i) {
        const DWORD u = pairs[i];
        if (u >= n || u == v) continue;
        const Vec d = Diff(p[u], p[v]);
        const double side = (d.x * normal.x + d.y * normal.y + d.z * normal.z) / len;
        const double reach = kPlaneTolerance * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (side > reach) above = true;
        if (side < -reach) below = true;
    }
    return above && below;
}

using standin::ScratchArray;

// Vertex v's distinct neighbours are the first count[v] entries of its stretch of `slots`, which holds
// two entries per corner of v from slot 2 * start[v] on. A vertex that stays (fixed, or without
// neighbours) has count 0. Index is the type of the corner numbers: 32 bits whenever they fit, which keeps
// the memory (about 70 bytes per vertex of a closed mesh, and 4 per vertex in the span of each range's
// neighbours for the marks) and its first-touch cost down. The neighbours stay in the corners' slots rather
// than being packed: packing would cost another array nearly as large.
template <class Index>
struct Adjacency {
    ScratchArray<Index> start;
    ScratchArray<DWORD> slots;
    ScratchArray<DWORD> count;
};

// Calls visit(corners, k) for each corner k of a face whose vertex lies in range `which`, last face and
// last corner first (the lists fill from their ends, so they come out in face order).
template <class Visit>
void ForLastCorners(const Face* faces, std::size_t nf, const standin::VertexRanges& ranges, std::size_t which,
                    const Visit& visit) {
    standin::ForOwnCorners<standin::FaceWalk::kLastToFirst>(faces, nf, ranges, which, visit);
}

// Moves the distinct neighbours among the `entries` vertices at s to its front, in order of first
// appearance, and returns how many there are. Entries outside the vertices or equal to v are skipped.
// mark[u - low] tells whether u was met for v: 2v + 1 once, 2v + 2 more often, any other value not yet (so
// the marks need no clearing between vertices). Nothing branches on the outcome, which hardly follows a
// pattern.
DWORD KeepDistinct(DWORD* s, std::size_t entries, std::size_t v, std::size_t n, DWORD* mark,
                   std::size_t low) {
    const DWORD once = DWORD(2 * v + 1), more = once + 1;
    DWORD kept = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const DWORD u = s[i];
        const bool valid = u < n && u != v;
        DWORD& m = mark[(valid ? u : v) - low];  // v's own mark is never read for v
        const bool met = m == once || m == more;
        m = met ? more : once;
        s[kept] = u;  // kept <= i: only entries already read are overwritten
        kept += valid && !met;
    }
    return kept;
}

// Whether one of v's `kept` neighbours at s was met only once (KeepDistinct's marks): an open edge.
bool HasOpenEdge(const DWORD* s, DWORD kept, std::size_t v, const DWORD* mark, std::size_t low) {
    const DWORD once = DWORD(2 * v + 1);
    for (DWORD j = 0; j < kept; ++j)
        if (mark[s[j] - low] == once) return true;
    return false;
}

template <class Index>
Adjacency<Index> BuildAdjacency(const Mesh& mesh, bool keepBoundary, bool keepSaddles) {
    const std::size_t n = static_cast<std::size_t>(mesh.numVerts);
    const std::size_t nf = static_cast<std::size_t>(mesh.numFaces);
    const Face* faces = mesh.faces;
    const Point3* p = mesh.verts;
    const standin::VertexRanges split = standin::SplitVertices(faces, nf, n);
    const std::size_t ranges = split.count;

    Adjacency<Index> adj;
    adj.start = ScratchArray<Index>::Zeroed(n + 1);
    adj.count = ScratchArray<DWORD>(n);
    Index* start = adj.start.data();

    // Corners per vertex, summed within each range: start[v] becomes the end of v's corners there.
    std::vector<Index> base(ranges + 1, 0);
    concurrency::parallel_for(std::size_t(0), ranges, [&](std::size_t r) {
        const std::size_t lo = split.Begin(r), hi = split.Begin(r + 1);
        ForLastCorners(faces, nf, split, r, [&](const DWORD* c, int k) { ++start[c[k]]; });
        Index sum = 0;
        for (std::size_t v = lo; v < hi; ++v) start[v] = sum += start[v];
        base[r + 1] = sum;
    });
    for (std::size_t r = 0; r < ranges; ++r) base[r + 1] += base[r];
    const std::size_t corners = base[ranges];
    start[n] = static_cast<Index>(corners);
    adj.slots = ScratchArray<DWORD>(2 * corners);
    DWORD* slots = adj.slots.data();

    // Each range places its corners, moving every list end down to its start, then reduces each vertex's
    // corner pairs to its distinct neighbours in place.
    concurrency::parallel_for(std::size_t(0), ranges, [&](std::size_t r) {
        const std::size_t lo = split.Begin(r), hi = split.Begin(r + 1);
        for (std::size_t v = lo; v < hi; ++v) start[v] += base[r];
        std::size_t low = n, high = 0;  // the range's neighbours
        ForLastCorners(faces, nf, split, r, [&](const DWORD* c, int k) {
            const std::size_t slot = --start[c[k]];
            const DWORD next = c[(k + 1) % 3], before = c[(k + 2) % 3];
            slots[2 * slot] = next;
            slots[2 * slot + 1] = before;
            if (next < n) low = std::min<std::size_t>(low, next), high = std::max<std::size_t>(high, next);
            if (before < n)
                low = std::min<std::size_t>(low, before), high = std::max<std::size_t>(high, before);
        });
        // Marks for the span of the range's neighbours (and its own vertices), zero at first: a span
        // rather than all the vertices, so the ranges do not each clear the whole mesh's worth of marks.
        low = std::min(low, lo);
        high = std::max(high, hi - 1);
        const ScratchArray<DWORD> marks = ScratchArray<DWORD>::Zeroed(high + 1 - low);
        DWORD* count = adj.count.data();
        for (std::size_t v = lo; v < hi; ++v) {
            DWORD* s = slots + 2 * std::size_t(start[v]);
            const std::size_t end = v + 1 < hi ? std::size_t(start[v + 1]) : std::size_t(base[r + 1]);
            const std::size_t pairs = end - start[v];
            if (keepSaddles && IsSaddle(v, s, pairs, p, n)) {
                count[v] = 0;
                continue;
            }
            const DWORD kept = KeepDistinct(s, 2 * pairs, v, n, marks.data(), low);
            count[v] = keepBoundary && HasOpenEdge(s, kept, v, marks.data(), low) ? 0 : kept;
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
    if (src != mesh.verts) standin::ParallelCopy(mesh.verts, src, n * sizeof(Point3));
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

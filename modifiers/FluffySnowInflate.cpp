#include "modifiers/FluffySnowInflate.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "sdk/ppl.h"

namespace {

// The loop helpers and the scan below are the library's own: it reaches the host only through the SDK,
// whose parallel loop is all these need.

// Vertices per task in the passes that walk blocks rather than single vertices.
constexpr std::size_t kBlock = 8192;

std::size_t BlockCount(std::size_t n) {
    return (n + kBlock - 1) / kBlock;
}

// Calls body(begin, end) for the blocks of [0, n), in parallel.
template <class Body>
void ForBlocks(std::size_t n, const Body& body) {
    concurrency::parallel_for(std::size_t(0), BlockCount(n), [&](std::size_t b) {
        const std::size_t begin = b * kBlock;
        body(begin, std::min(n, begin + kBlock));
    });
}

// Calls body(i) for every i in [0, n), in parallel.
template <class Body>
void ForEach(std::size_t n, const Body& body) {
    concurrency::parallel_for(std::size_t(0), n, body);
}

// In place: values[0..n) become their inclusive prefix sums.
void InclusiveScan(std::uint64_t* values, std::size_t n) {
    const std::size_t blocks = BlockCount(n);
    std::vector<std::uint64_t> base(blocks);
    ForBlocks(n, [&](std::size_t begin, std::size_t end) {
        std::uint64_t s = 0;
        for (std::size_t i = begin; i < end; ++i) s += values[i];
        base[begin / kBlock] = s;
    });
    std::uint64_t running = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint64_t sum = base[b];
        base[b] = running;
        running += sum;
    }
    ForBlocks(n, [&](std::size_t begin, std::size_t end) {
        std::uint64_t s = base[begin / kBlock];
        for (std::size_t i = begin; i < end; ++i) values[i] = s += values[i];
    });
}

// Face f's unit normal (P0 - P1) x (P2 - P1); zero for a face without area or with a corner outside the
// vertices.
Point3 FaceNormal(const Face& f, const Point3* p, std::size_t n) {
    const DWORD a = f.v[0], b = f.v[1], c = f.v[2];
    if (a >= n || b >= n || c >= n) return Point3();
    return Normalize(CrossProd(p[a] - p[b], p[c] - p[b]));
}

}  // namespace

FluffyLinks::FluffyLinks(const Mesh& mesh) : numVerts_(static_cast<std::size_t>(mesh.getNumVerts())) {
    const std::size_t n = numVerts_;
    const std::size_t nf = static_cast<std::size_t>(mesh.getNumFaces());
    const Face* faces = mesh.faces;

    // The faces' corners by vertex: counted into row starts, then each corner takes the next slot of its
    // row. The slots fill in whatever order the threads run (mostly ascending, as each thread sweeps a run
    // of faces upward); sorting each row makes it ascending whatever that order was.
    faceStart_.resize(n + 1);
    faceCount_.resize(n);
    nearEnd_.resize(n);
    std::uint64_t* start = faceStart_.data();
    ForBlocks(n + 1, [&](std::size_t begin, std::size_t end) { std::fill(start + begin, start + end, 0); });
    ForEach(nf, [&](std::size_t f) {
        for (DWORD v : faces[f].v)
            if (v < n) std::atomic_ref<std::uint64_t>(start[v + 1]).fetch_add(1, std::memory_order_relaxed);
    });
    InclusiveScan(start + 1, n);
    const std::uint64_t corners = start[n];
    // Until the rows are sorted, nearEnd_ holds each face row's next free slot.
    std::uint64_t* next = nearEnd_.data();
    ForBlocks(
        n, [&](std::size_t begin, std::size_t end) { std::copy(start + begin, start + end, next + begin); });
    faces_.resize(corners);
    std::uint32_t* slots = faces_.data();
    ForEach(nf, [&](std::size_t f) {
        for (DWORD v : faces[f].v) {
            if (v >= n) continue;
            slots[std::atomic_ref<std::uint64_t>(next[v]).fetch_add(1, std::memory_order_relaxed)] =
                static_cast<std::uint32_t>(f);
        }
    });

    // Row by row: the faces sorted and each kept once, then the neighbours written as the sweep over those
    // faces and their visible edges meets them. A corner adds at most two entries (the edges from and to
    // it), so the neighbours of v fit in the two slots per corner from 2 * start[v] on.
    near_.resize(2 * corners);
    std::uint32_t* near = near_.data();
    ForEach(n, [&](std::size_t v) {
        std::uint32_t* first = slots + start[v];
        const std::size_t size = static_cast<std::size_t>(start[v + 1] - start[v]);
        // Insertion sort: rows are short and mostly in order already.
        for (std::size_t i = 1; i < size; ++i) {
            const std::uint32_t f = first[i];
            std::size_t j = i;
            for (; j > 0 && first[j - 1] > f; --j) first[j] = first[j - 1];
            first[j] = f;
        }
        const std::size_t distinct = static_cast<std::size_t>(std::unique(first, first + size) - first);
        faceCount_[v] = static_cast<std::uint32_t>(distinct);

        std::uint32_t* out = near + 2 * start[v];
        auto link = [&out, v, n](DWORD a, DWORD b) {
            if (a >= n || b >= n) return;
            if (a == v) *out++ = static_cast<std::uint32_t>(b);
            if (b == v) *out++ = static_cast<std::uint32_t>(a);
        };
        for (std::size_t i = 0; i < distinct; ++i) {
            const Face& face = faces[first[i]];
            if (face.flags & EDGE_A) link(face.v[0], face.v[1]);
            if (face.flags & EDGE_B) link(face.v[1], face.v[2]);
            if (face.flags & EDGE_C) link(face.v[2], face.v[0]);
        }
        next[v] = static_cast<std::uint64_t>(out - near);
    });
}

void FluffyInflate(Mesh& mesh, const FluffyLinks& links, float inflate, bool directional,
                   std::span<float> weights) {
    const std::size_t n = links.NumVerts();
    if (static_cast<std::size_t>(mesh.getNumVerts()) != n || weights.size() != n)
        throw std::invalid_argument("FluffyInflate: the mesh, links and weights differ in vertex count");
    const std::size_t nf = static_cast<std::size_t>(mesh.getNumFaces());
    RawVector<Point3> faceNormals(nf);
    Point3* p = mesh.verts;
    const Face* faces = mesh.faces;
    ForEach(nf, [&](std::size_t f) { faceNormals[f] = FaceNormal(faces[f], p, n); });

    // Each vertex reads only the face normals, so it may move while the others are still summing.
    ForEach(n, [&](std::size_t v) {
        Point3 sum(0.0f, 0.0f, 0.0f);
        for (std::uint32_t f : links.Faces(v)) sum += faceNormals[f];
        const Point3 normal = -Normalize(sum);
        const float w = FluffyWeight(normal);
        weights[v] = w;
        if (w == 0.0f) return;
        if (directional) {
            p[v].z += normal.z * w * inflate;
        } else {
            p[v] += normal * w * inflate;
        }
    });
    mesh.InvalidateGeomCache();
}

void FluffyRelaxStep(const FluffyLinks& links, std::span<const float> weights, const Point3* from,
                     Point3* to) {
    const std::size_t n = links.NumVerts();
    if (weights.size() != n) throw std::invalid_argument("FluffyRelaxStep: one weight per vertex");
    ForEach(n, [&](std::size_t v) {
        const Point3 pv = from[v];
        const float w = weights[v];
        const std::span<const std::uint32_t> near = links.Neighbours(v);
        if (w == 0.0f || near.empty()) {
            to[v] = pv;
            return;
        }
        Point3 sum(0.0f, 0.0f, 0.0f);
        for (std::uint32_t u : near) sum += from[u];
        const Point3 mean = sum * (1.0f / static_cast<float>(near.size()));
        to[v] = pv + (mean - pv) * w;
    });
}

void FluffyInflateAndRelax(Mesh& mesh, float inflate, int relax, bool directional) {
    const std::size_t n = static_cast<std::size_t>(mesh.getNumVerts());
    if (n == 0) return;
    // Everything that can fail is had before the mesh moves.
    const FluffyLinks links(mesh);
    RawVector<float> weights(n);
    RawVector<Point3> spare(relax > 0 ? n : 0);

    FluffyInflate(mesh, links, inflate, directional, weights);
    Point3* src = mesh.verts;
    Point3* dst = spare.data();
    for (int step = 0; step < relax; ++step) {
        FluffyRelaxStep(links, weights, src, dst);
        std::swap(src, dst);
    }
    if (src != mesh.verts)
        ForBlocks(n, [&](std::size_t b, std::size_t e) { std::copy(src + b, src + e, mesh.verts + b); });
    mesh.InvalidateGeomCache();
}

// The edges of a set of polygons: the corners of every face, grouped by the undirected edge that runs from
// each corner to the next one of its face. Shared by the adjacent-edge list (sdk/meshadj.h) and the
// polygon mesh's edges (sdk/mnmesh.h), which then apply their own rules to each group.
//
// Deterministic whatever the number of threads: edges are numbered in the order of their first corner
// (corners ascending), and each edge lists its corners ascending. The passes run in parallel: corners are
// counted into buckets by their lower vertex and each bucket is then sorted on its own. The working arrays
// are scratch arrays (base/scratch.h), so that none is filled before it is written.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/parallel_blocks.h"
#include "base/scratch.h"

namespace standin {

inline constexpr std::uint32_t kNoEdge = 0xFFFFFFFFu;

// The corners bucketed by their edge's lower vertex, each bucket sorted by (upper vertex, corner), so
// that the corners of one edge form a run; the edges numbered in the order of their first corner.
struct NumberedEdges {
    // Bucket v is bucket[bucketStart[v]] to bucket[bucketStart[v + 1] - 1].
    ScratchArray<std::uint32_t> bucketStart;
    ScratchArray<std::uint32_t> bucket;
    // At the first corner of each edge: the edge's number (elsewhere meaningless).
    ScratchArray<std::uint32_t> number;
    // Per lower vertex, where its edges start in a list of the edges by lower vertex (numVerts + 1).
    ScratchArray<std::uint32_t> lowerStart;
    std::size_t numEdges = 0;
};

// Corner c's edge runs from vertex from(c) to vertex to(c). A corner whose edge has an end at or beyond
// numVerts, or both ends on one vertex, joins nothing. Throws std::bad_alloc when the counts do not fit 32
// bits or the memory cannot be had.
template <class From, class To>
NumberedEdges NumberEdges(std::size_t numCorners, std::size_t numVerts, const From& from, const To& to) {
    if (numCorners >= kNoEdge || numVerts >= kNoEdge) throw std::bad_alloc();
    auto valid = [&](std::size_t c, std::uint32_t& lo) {
        const std::uint32_t a = from(c), b = to(c);
        if (a >= numVerts || b >= numVerts || a == b) return false;
        lo = std::min(a, b);
        return true;
    };
    auto upper = [&](std::uint32_t c) { return std::max(from(c), to(c)); };

    NumberedEdges n;
    n.bucketStart = ScratchArray<std::uint32_t>::Zeroed(numVerts + 1);
    ForPassBlocks(numCorners, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            std::uint32_t lo;
            if (valid(c, lo)) std::atomic_ref<std::uint32_t>(n.bucketStart[lo]).fetch_add(1);
        }
    });
    const std::uint32_t grouped = ExclusiveScan(n.bucketStart.data(), numVerts);
    n.bucketStart[numVerts] = grouped;
    {
        ScratchArray<std::uint32_t> fill(numVerts);
        ForPassBlocks(numVerts, [&](std::size_t begin, std::size_t end) {
            std::copy(n.bucketStart.data() + begin, n.bucketStart.data() + end, fill.data() + begin);
        });
        n.bucket = ScratchArray<std::uint32_t>(grouped);
        ForPassBlocks(numCorners, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                std::uint32_t lo;
                if (valid(c, lo))
                    n.bucket[std::atomic_ref<std::uint32_t>(fill[lo]).fetch_add(1)] =
                        static_cast<std::uint32_t>(c);
            }
        });
    }

    // Each bucket sorted; the first corner of each run marked with 1, to be numbered by a prefix sum.
    n.number = ScratchArray<std::uint32_t>::Zeroed(numCorners);
    n.lowerStart = ScratchArray<std::uint32_t>(numVerts + 1);
    ForPassBlocks(numVerts, [&](std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v) {
            std::uint32_t* first = n.bucket.data() + n.bucketStart[v];
            std::uint32_t* last = n.bucket.data() + n.bucketStart[v + 1];
            auto before = [&](std::uint32_t a, std::uint32_t b) {
                const std::uint32_t ua = upper(a), ub = upper(b);
                return ua != ub ? ua < ub : a < b;
            };
            if (last - first == 2) {
                if (before(first[1], first[0])) std::swap(first[0], first[1]);
            } else {
                std::sort(first, last, before);
            }
            std::uint32_t runs = 0;
            for (std::uint32_t* run = first; run != last; ++runs) {
                std::uint32_t* next = run + 1;
                while (next != last && upper(*next) == upper(*run)) ++next;
                n.number[*run] = 1;
                run = next;
            }
            n.lowerStart[v] = runs;
        }
    });
    n.numEdges = ExclusiveScan(n.number.data(), numCorners);
    n.lowerStart[numVerts] = ExclusiveScan(n.lowerStart.data(), numVerts);
    return n;
}

// Calls body(v, e, k, run, length) for every edge, in parallel over the lower vertices v: e is the edge's
// number, k its place among the edges of v (by upper vertex), run its `length` corners ascending. `from`
// and `to` as given to NumberEdges.
template <class From, class To, class Body>
void ForEachEdge(const NumberedEdges& n, std::size_t numVerts, const From& from, const To& to,
                 const Body& body) {
    auto upper = [&](std::uint32_t c) { return std::max(from(c), to(c)); };
    ForPassBlocks(numVerts, [&](std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v) {
            const std::uint32_t* run = n.bucket.data() + n.bucketStart[v];
            const std::uint32_t* last = n.bucket.data() + n.bucketStart[v + 1];
            for (std::uint32_t k = 0; run != last; ++k) {
                const std::uint32_t* next = run + 1;
                while (next != last && upper(*next) == upper(*run)) ++next;
                body(v, n.number[*run], k, run, static_cast<std::uint32_t>(next - run));
                run = next;
            }
        }
    });
}

struct EdgeGroups {
    // The corners of edge e are corners[start[e]] to corners[start[e + 1] - 1].
    ScratchArray<std::uint32_t> start;
    ScratchArray<std::uint32_t> corners;
    std::size_t numEdges = 0;

    std::size_t NumEdges() const { return numEdges; }
};

// The corners of each edge in one array, by edge number (see NumberEdges).
template <class From, class To>
EdgeGroups GroupEdges(std::size_t numCorners, std::size_t numVerts, const From& from, const To& to) {
    const NumberedEdges n = NumberEdges(numCorners, numVerts, from, to);
    EdgeGroups g;
    g.numEdges = n.numEdges;
    g.start = ScratchArray<std::uint32_t>(n.numEdges + 1);
    ForEachEdge(n, numVerts, from, to,
                [&](std::size_t, std::uint32_t e, std::uint32_t, const std::uint32_t*, std::uint32_t length) {
                    g.start[e] = length;
                });
    g.start[n.numEdges] = ExclusiveScan(g.start.data(), n.numEdges);
    g.corners = ScratchArray<std::uint32_t>(n.bucketStart[numVerts]);
    ForEachEdge(n, numVerts, from, to,
                [&](std::size_t, std::uint32_t e, std::uint32_t, const std::uint32_t* run,
                    std::uint32_t length) { std::copy(run, run + length, g.corners.data() + g.start[e]); });
    return g;
}

}  // namespace standin

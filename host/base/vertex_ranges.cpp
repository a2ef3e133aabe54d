// The split of a mesh's vertices into ranges for per-vertex passes over its faces (vertex_ranges.h).
#include "base/vertex_ranges.h"

#include "base/parallel_blocks.h"
#include "base/threads.h"

namespace standin {
namespace {
constexpr std::size_t kMinRangeVerts = 16384;  // below this a vertex range is not worth its own scan
}  // namespace

VertexRanges SplitVertices(const Face* faces, std::size_t nf, std::size_t n) {
    const auto threads = static_cast<std::size_t>(ThreadsInUse());
    VertexRanges r;
    r.verts = n;
    r.count = std::clamp<std::size_t>(std::min(threads, n / kMinRangeVerts), 1, 64);
    r.width = (n + r.count - 1) / r.count;
    r.count = r.width ? (n + r.width - 1) / r.width : 1;
    if (r.count == 1) return r;
    // A vertex's range without a division per corner: a chunk of 2^shift vertices, no wider than a range,
    // starts in range first[chunk] and reaches at most into the next.
    int shift = 0;
    while ((std::size_t(2) << shift) <= r.width) ++shift;
    std::vector<std::size_t> first(((n - 1) >> shift) + 1);
    for (std::size_t c = 0; c < first.size(); ++c) first[c] = (c << shift) / r.width;
    r.blocks.resize((nf + kRangeFaceBlock - 1) / kRangeFaceBlock);
    ForPassBlocks<kRangeFaceBlock>(nf, [&](std::size_t begin, std::size_t end) {
        std::uint64_t bits = 0;
        for (std::size_t f = begin; f < end; ++f) {
            for (DWORD v : faces[f].v) {
                if (v >= n) continue;
                const std::size_t range = first[v >> shift];
                bits |= std::uint64_t(1) << (range + (v >= (range + 1) * r.width));
            }
        }
        r.blocks[begin / kRangeFaceBlock] = bits;
    });
    return r;
}

}  // namespace standin

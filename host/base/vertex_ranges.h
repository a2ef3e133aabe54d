// Per-vertex passes over a mesh's faces without atomics or sorting, whose results do not depend on the
// threads: the vertices are split into ranges, one task each, and every task reads the faces and takes the
// corners of its own vertices. So each vertex meets its corners in face order whatever the split.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/mesh.h"

namespace standin {

// Faces per entry of VertexRanges::blocks.
inline constexpr std::size_t kRangeFaceBlock = std::size_t(1) << 14;

// The vertices [0, verts) in `count` ranges of `width` (the last may be shorter), at most 64. Each block of
// faces records the ranges its corners fall in, so that a task reads only the blocks with corners of its
// own: generated meshes number their vertices near the faces that use them.
struct VertexRanges {
    std::size_t count = 1, width = 0, verts = 0;
    std::vector<std::uint64_t> blocks;  // per block of kRangeFaceBlock faces; empty for a single range

    // The first vertex of range r (verts for r == count).
    std::size_t Begin(std::size_t r) const { return std::min(verts, r * width); }
};

// About one range per thread the parallel loops may use, none too small to be worth its own reading of
// the faces. Corners outside [0, n) fall in no range.
VertexRanges SplitVertices(const Face* faces, std::size_t nf, std::size_t n);

enum class FaceWalk { kFirstToLast, kLastToFirst };

// Calls visit(f, own) for each face f with a corner in range `which`, in the walk's order; bit k of `own`
// is set when corner k is one of them.
template <FaceWalk Walk, class Visit>
void ForOwnFaces(const Face* faces, std::size_t nf, const VertexRanges& ranges, std::size_t which,
                 const Visit& visit) {
    constexpr bool forward = Walk == FaceWalk::kFirstToLast;
    const std::size_t lo = ranges.Begin(which), size = ranges.Begin(which + 1) - lo;
    const std::size_t blocks = (nf + kRangeFaceBlock - 1) / kRangeFaceBlock;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t block = forward ? i : blocks - 1 - i;
        if (!ranges.blocks.empty() && !(ranges.blocks[block] >> which & 1)) continue;
        const std::size_t begin = block * kRangeFaceBlock, end = std::min(nf, begin + kRangeFaceBlock);
        for (std::size_t j = begin; j < end; ++j) {
            const std::size_t f = forward ? j : begin + end - 1 - j;
            const DWORD* c = faces[f].v;
            const unsigned own = unsigned(std::size_t(c[0]) - lo < size) |
                                 unsigned(std::size_t(c[1]) - lo < size) << 1 |
                                 unsigned(std::size_t(c[2]) - lo < size) << 2;
            if (own) visit(f, own);
        }
    }
}

// Calls visit(corners, k) for each corner k of a face whose vertex lies in range `which`: first face and
// corner first, or last face and corner first.
template <FaceWalk Walk, class Visit>
void ForOwnCorners(const Face* faces, std::size_t nf, const VertexRanges& ranges, std::size_t which,
                   const Visit& visit) {
    ForOwnFaces<Walk>(faces, nf, ranges, which, [&](std::size_t f, unsigned own) {
        const DWORD* c = faces[f].v;
        for (int i = 0; i < 3; ++i) {
            const int k = Walk == FaceWalk::kFirstToLast ? i : 2 - i;
            if (own >> k & 1) visit(c, k);
        }
    });
}

}  // namespace standin

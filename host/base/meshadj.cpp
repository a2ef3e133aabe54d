// The adjacent-edge list (sdk/meshadj.h) on the shared edge grouping (base/edge_groups.h).
#include "sdk/meshadj.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/edge_groups.h"
#include "base/mesh_op_calls.h"
#include "base/scratch.h"

namespace standin {

struct EdgesByLowerVertex {
    ScratchArray<std::uint32_t> start;  // numVerts + 1 entries
    ScratchArray<std::uint32_t> edges;
};

}  // namespace standin

namespace {

// Bit f of `set`, bits past its size clear; every face without a set.
bool Listed(const BitArray* set, int f) {
    return !set || (f < set->GetSize() && (*set)[f]);
}

}  // namespace

#if FROSTMANTLE_HOST_RELEASE >= 2022
AdjEdgeList::AdjEdgeList(Mesh& amesh, const BitArray* faceSet) {
    standin::RecordMeshOp(faceSet ? "AdjEdgeList(mesh, faces)" : "AdjEdgeList(mesh, 0)");
    Build(amesh, faceSet);
}
#endif

AdjEdgeList::AdjEdgeList(Mesh& amesh) {
    standin::RecordMeshOp("AdjEdgeList(mesh)");
    Build(amesh, NULL);
}

void AdjEdgeList::Build(const Mesh& mesh, const BitArray* faceSet) {
    const Face* faces = mesh.faces;
    const std::size_t numFaces = static_cast<std::size_t>(mesh.getNumFaces());
    const std::size_t numVerts = static_cast<std::size_t>(mesh.getNumVerts());
    // A face left out by the set gets ends beyond the vertices, so its corners join nothing.
    std::vector<unsigned char> skip;
    if (faceSet) {
        skip.resize(numFaces);
        for (std::size_t f = 0; f < numFaces; ++f) skip[f] = !Listed(faceSet, static_cast<int>(f));
    }
    auto from = [&](std::size_t c) -> std::uint32_t {
        return !skip.empty() && skip[c / 3] ? standin::kNoEdge : faces[c / 3].v[c % 3];
    };
    auto to = [&](std::size_t c) -> std::uint32_t { return faces[c / 3].v[(c + 1) % 3]; };
    if (3 * static_cast<std::uint64_t>(numFaces) >= standin::kNoEdge) throw std::bad_alloc();
    standin::NumberedEdges numbered = standin::NumberEdges(3 * numFaces, numVerts, from, to);

    // Each edge straight from its run of corners, and its place in the index by lower vertex.
    edges.SetCount(static_cast<int>(numbered.numEdges));
    MEdge* out = edges.begin();
    auto index = std::make_shared<standin::EdgesByLowerVertex>();
    index->edges = standin::ScratchArray<std::uint32_t>(numbered.numEdges);
    standin::ForEachEdge(
        numbered, numVerts, from, to,
        [&](std::size_t v, std::uint32_t e, std::uint32_t k, const std::uint32_t* c, std::uint32_t n) {
            MEdge& edge = out[e];
            edge.v[0] = from(c[0]);
            edge.v[1] = to(c[0]);
            edge.f[0] = c[0] / 3;
            // The next corner of another face: a face may meet the edge twice only by
            // using a vertex twice.
            edge.f[1] = UNDEFINED;
            for (std::uint32_t j = 1; j < n; ++j) {
                if (c[j] / 3 != c[0] / 3) {
                    edge.f[1] = c[j] / 3;
                    break;
                }
            }
            index->edges[numbered.lowerStart[v] + k] = e;
        });
    nverts = static_cast<int>(numVerts);
    index->start = std::move(numbered.lowerStart);
    byLower_ = std::move(index);
}

int AdjEdgeList::FindEdge(DWORD v0, DWORD v1) const {
    const DWORD lo = std::min(v0, v1), hi = std::max(v0, v1);
    if (lo == hi || hi >= static_cast<DWORD>(nverts)) return -1;
    const std::uint32_t* e = byLower_->edges.data();
    for (std::uint32_t i = byLower_->start[lo]; i < byLower_->start[lo + 1]; ++i) {
        const MEdge& edge = edges[static_cast<int>(e[i])];
        if (std::max(edge.v[0], edge.v[1]) == hi) return static_cast<int>(e[i]);
    }
    return -1;
}

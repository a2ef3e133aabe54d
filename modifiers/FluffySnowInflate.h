// The fluffy-snow deformation: every vertex is pushed out along its outward normal (or only upward) in
// proportion to how much it faces up, then smoothed over the visible edges, each vertex moving toward its
// neighbours by that same up-facing weight, so that undersides and walls stay. Needs only the SDK's mesh,
// virtual memory (through RawVector) and parallel loops.
//
// Every pass gathers: a vertex reads the state before the pass and writes only itself, and each of its
// sums runs in the order a serial sweep over the faces in index order would add it up. The result is
// therefore the same for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/RawVector.h"
#include "sdk/mesh.h"

// What the passes need of the mesh's faces, per vertex, in compressed rows built once per evaluation:
// - its faces: those using the vertex, ascending, each once;
// - its neighbours: for every face in index order and each of its edges whose visibility bit is set, in
//   the order v0-v1, v1-v2, v2-v0, the edge's other end for each end that is the vertex. An edge visible
//   in both faces that share it lists each end twice; a hidden edge links nothing.
// A face corner outside the vertices belongs to no vertex, and an edge with such an end links nothing.
class FluffyLinks {
  public:
    // Throws std::bad_alloc when the rows do not fit in memory.
    explicit FluffyLinks(const Mesh& mesh);

    std::size_t NumVerts() const { return numVerts_; }
    std::span<const std::uint32_t> Faces(std::size_t v) const {
        return {faces_.data() + faceStart_[v], faceCount_[v]};
    }
    std::span<const std::uint32_t> Neighbours(std::size_t v) const {
        const std::uint64_t first = 2 * faceStart_[v];
        return {near_.data() + first, static_cast<std::size_t>(nearEnd_[v] - first)};
    }

  private:
    std::size_t numVerts_ = 0;
    // Row v of the faces starts at faceStart_[v], with room for v's corners, and holds faceCount_[v]
    // entries (fewer when a face uses the vertex more than once).
    RawVector<std::uint64_t> faceStart_;
    RawVector<std::uint32_t> faceCount_;
    RawVector<std::uint32_t> faces_;
    // Row v of the neighbours is [2 * faceStart_[v], nearEnd_[v]): two slots per corner, which is room
    // enough, as a corner adds at most the edges from and to it. Rows are not packed, which would cost a
    // pass and an array nearly as large.
    RawVector<std::uint64_t> nearEnd_;
    RawVector<std::uint32_t> near_;
};

// The up-facing weight of an outward normal: n.z, or 0 when that is not positive (or not a number).
inline float FluffyWeight(const Point3& n) {
    return n.z > 0.0f ? n.z : 0.0f;
}

// Fills `weights` (one per vertex) and inflates. A vertex's outward normal n is minus the normalised sum of
// the unit normals (P0 - P1) x (P2 - P1) of its faces (which point inward for faces wound counter-clockwise
// seen from outside; one without area adds nothing); its weight is FluffyWeight(n). Each vertex moves by
// n x weight x inflate, or with `directional` only in z, by n.z x weight x inflate. Every normal comes from
// the positions as given. A vertex of weight 0 (among them one that no face uses) stays exactly.
void FluffyInflate(Mesh& mesh, const FluffyLinks& links, float inflate, bool directional,
                   std::span<float> weights);

// One simultaneous smoothing step over the visible edges: to[v] = from[v] + (mean - from[v]) x weights[v],
// where mean is the sum of v's neighbours in `from` times the single-precision reciprocal of their count.
// A vertex without neighbours, or of weight 0, keeps its position. `from` and `to` hold NumVerts() points
// each and must not overlap.
void FluffyRelaxStep(const FluffyLinks& links, std::span<const float> weights, const Point3* from,
                     Point3* to);

// The whole deformation on `mesh`: FluffyInflate, then `relax` steps with those weights (none for 0 or
// less). Throws std::bad_alloc, with the mesh as it was, when its working memory (about 130 bytes per
// vertex of a closed mesh) cannot be had.
void FluffyInflateAndRelax(Mesh& mesh, float inflate, int relax, bool directional);

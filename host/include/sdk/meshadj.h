// Mesh adjacency: the list of a triangle mesh's edges with the faces on either side.
#pragma once

#include <memory>

#include "containers.h"
#include "mesh.h"

namespace standin {
struct EdgesByLowerVertex;
}

// The missing face of an open edge.
#define UNDEFINED 0xFFFFFFFF

// One edge: its two vertices, and its two faces, f[1] UNDEFINED when only one face has the edge.
class MEdge {
  public:
    DWORD f[2] = {UNDEFINED, UNDEFINED};
    DWORD v[2] = {0, 0};

    // The vertex of the edge other than vert (v[0] when vert is neither end).
    DWORD OtherVert(DWORD vert) const { return v[0] == vert ? v[1] : v[0]; }
    // The face on the edge other than face (f[0] when face is neither).
    DWORD OtherFace(DWORD face) const { return f[0] == face ? f[1] : f[0]; }
};

// The edges of a mesh, built once from its faces as they are when constructed.
//
// Order: edges are listed in the order their first face meets them, faces in index order and each face's
// edges in the order v[0]-v[1], v[1]-v[2], v[2]-v[0]. v[0] and v[1] run the way that first face runs
// the edge, which is f[0]; f[1] is the next face, in index order, with the same edge in either direction,
// or UNDEFINED when there is none (an open edge). An edge that more than two faces share keeps the first
// two. Nothing is merged across vertices: two vertices at one position make two edges.
//
// Left out: an edge with an end outside the mesh's vertices, and one whose two ends are one vertex (a face
// that uses a vertex twice still lists its other edges).
//
// Building runs in parallel; the list does not depend on the number of threads. Throws std::bad_alloc
// when the memory cannot be had, or when the mesh has more than 2^32 - 2 face corners.
class AdjEdgeList {
  public:
    Tab<MEdge> edges;
    int nverts = 0;  // the mesh's vertex count when built

#if FROSTMANTLE_HOST_RELEASE >= 2022
    // faceSet, when given, limits the list to the faces whose bit is set (bits past its size are clear);
    // NULL (0) takes every face. Face numbers stay those of the mesh.
    AdjEdgeList(Mesh& amesh, const BitArray* faceSet);
#endif
    explicit AdjEdgeList(Mesh& amesh);

    // The edge between v0 and v1 in either direction; -1 when there is none.
    int FindEdge(DWORD v0, DWORD v1) const;

  private:
    void Build(const Mesh& mesh, const BitArray* faceSet);
    // Per vertex, the edges whose lower end it is (shared by copies; never changed once built).
    std::shared_ptr<const standin::EdgesByLowerVertex> byLower_;
};

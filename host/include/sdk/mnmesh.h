// Polygon meshes: the host's MNMesh, with the operations that turn a triangle mesh into polygons, refine it
// by cubic NURMS subdivision and turn it back into triangles.
//
// What it keeps: vertices (a position and flags), faces (a loop of corners, each naming a vertex and
// whether the edge from it to the next corner is visible, plus a smoothing group, a material id and
// flags) and, once filled in, edges (two vertices, the faces on either side and flags). Map channels and
// vertex colours are not carried: a mesh made from a triangle mesh has none, and OutToTri gives none.
//
// Edges. FillInMesh derives the edges from the faces. Each edge runs from v1 to v2 the way its first face
// f1 runs it; f2 is a face that runs it the other way, -1 when there is none (a one-sided edge). A pair of
// vertices that more faces share than one such pair gives one edge per pairing (each face after the first
// two in either direction starts an edge of its own), so every edge has at most one face on each side.
// Edges come in the order of their first corner (faces in order, each face's corners in order), further
// edges of an over-used pair right after the first. An edge is hidden (MN_EDGE_INVIS) when every face
// along it hides it. The operations below that need edges fill them in first when they are missing, and
// those that change faces fill them in anew.
//
// Faces never name a vertex outside the mesh and never have two equal corners in a row: AddTri skips
// such triangles, NewFace refuses them, and no operation makes one.
//
// Indices passed to the accessors are tested and throw MaxSDK::Util::OutOfRangeException outside their
// range. Counts that would pass the int range throw std::bad_alloc, as does memory that cannot be had;
// an operation that throws leaves the mesh as it was, unless it says otherwise.
//
// Call forms follow the host release (FROSTMANTLE_HOST_RELEASE): the constructor from a Mesh appears in
// 2024, the second argument of EliminateBadVerts in 2020 and that of SplitFacesUsingBothSidesOfEdge in
// 2024. Every public call is recorded for tests (host/base/mesh_op_calls.h).
#pragma once

#include <vector>

#include "containers.h"
#include "mesh.h"

// Flags of vertices, edges and faces.
#define MN_SEL (1 << 0)   // selected (vertices, edges, faces)
#define MN_TARG (1 << 1)  // targeted for an operation (vertices)
#define MN_EDGE_INVIS (1 << 8)
#define MN_EDGE_NOCROSS (1 << 9)    // a fence: CubicNURMS keeps the edge sharp
#define MN_EDGE_MAP_SEAM (1 << 10)  // a seam of a map channel

// Selection levels of TargetVertsBySelection.
#define MNM_SL_OBJECT 0
#define MNM_SL_VERTEX 1
#define MNM_SL_EDGE 2
#define MNM_SL_FACE 3

// CubicNURMS flags: the newer subdivision of map channels.
#define MN_SUBDIV_NEWMAP 0x01

class MNVert {
  public:
    Point3 p;
    DWORD flags = 0;
};

class MNEdge {
  public:
    int v1 = 0, v2 = 0;
    int f1 = 0, f2 = -1;  // f2 -1: one-sided
    DWORD flags = 0;

    int OtherVert(int v) const { return v == v1 ? v2 : v1; }
    int OtherFace(int f) const { return f == f1 ? f2 : f1; }
};

class MNFace {
  public:
    int deg = 0;  // corners; read them through MNMesh::FaceVert and its neighbours
    DWORD smGroup = 0;
    MtlID material = 0;
    DWORD flags = 0;

  private:
    friend class MNMesh;
    int first_ = 0;  // the face's first corner in the mesh's corner arrays
};

// Progress of a long mesh operation: Init with the total, then Progress with the work done; FALSE from
// Progress cancels the operation.
class MeshOpProgress {
  public:
    virtual ~MeshOpProgress() = default;
    virtual void Init(int total) = 0;
    virtual BOOL Progress(int done) = 0;
};

class MNMesh : public MaxHeapOperators {
  public:
    MNMesh() = default;
#if FROSTMANTLE_HOST_RELEASE >= 2024
    // The same as Init, AddTri(from) and FillInMesh.
    explicit MNMesh(const Mesh& from);
#endif

    // Both empty the mesh: no vertices, edges or faces.
    void Init();
    void Clear();

    // Appends the mesh's vertices (flags clear) and its faces as triangles, each with its smoothing group,
    // material id and edge visibility; vertex indices move past the vertices already here. A face that
    // names a vertex outside the mesh or one vertex twice is skipped. The edges must be filled in anew.
    void AddTri(Mesh& from);
    // Derives the edges from the faces (see the top of this file).
    void FillInMesh();

    // Merges faces across hidden edges into polygons. Edges are taken in order; one that is hidden and has
    // two different faces (after the merges so far) joins them when both have the same material id, the
    // result would have no vertex twice and at most maxdeg corners (0: no limit of the caller's; the host
    // never goes beyond kMaxPolygonDegree). The polygon takes the smoothing group, material id and flags of
    // the lowest-numbered face it joins; polygons come in the order of their first corner that remains,
    // starting there. With elimCollin, a vertex with only two edges (inside a straight run of an open
    // border, or between two polygons that share both its edges) whose neighbours lie on one line with it
    // (within a sine of 1e-5, on either side) leaves the polygons that keep three corners at least; the
    // edge replacing its two is visible when either was; such vertices are removed and the others keep
    // their order.
    void MakePolyMesh(int maxdeg = 0, BOOL elimCollin = TRUE);
    static constexpr int kMaxPolygonDegree = 64;

    // Splits every vertex whose faces form more than one fan (faces joined through shared edges around the
    // vertex) into one vertex per fan: the fan with the lowest corner keeps the vertex, each other fan gets
    // a copy appended (vertices in order, fans by their lowest corner). With flag non-zero, only vertices
    // carrying that flag are split. Vertices that no face uses are then removed; the others keep their
    // order.
    void EliminateBadVerts(DWORD flag = 0);
#if FROSTMANTLE_HOST_RELEASE >= 2020
    // The same, except that vertices no face uses stay unless dropIsolated.
    void EliminateBadVerts(DWORD flag, bool dropIsolated);
#endif

    // Splits every face that runs along an edge in both directions (which it can do only by visiting a
    // vertex twice) at its repeated vertices into simple polygons, dropping pieces of fewer than three
    // corners; the pieces take the face's place, in the order they close, with its smoothing group,
    // material id and flags. With edgeFlag non-zero, only faces with such an edge that carries the flag.
    void SplitFacesUsingBothSidesOfEdge(DWORD edgeFlag = 0);
#if FROSTMANTLE_HOST_RELEASE >= 2024
    // triangulationType (0 to 2) says how the host triangulates the pieces it must; the pieces here are
    // simple polygons that need none, so every type gives the same result. Others throw
    // MaxSDK::Util::OutOfRangeException.
    void SplitFacesUsingBothSidesOfEdge(DWORD edgeFlag, int triangulationType);
#endif

    // Marks the seams of the map channels on the edges; with no channels, clears MN_EDGE_MAP_SEAM everywhere.
    void SetMapSeamFlags();
    // Sets MN_EDGE_NOCROSS on every one-sided edge.
    void FenceOneSidedEdges();
    // Sets MN_TARG on the vertices selected at `selLevel` and clears it on the others: MNM_SL_OBJECT every
    // vertex, MNM_SL_VERTEX those with MN_SEL, MNM_SL_EDGE the ends of edges with MN_SEL, MNM_SL_FACE the
    // corners of faces with MN_SEL. Other levels target nothing.
    void TargetVertsBySelection(int selLevel);

    // One level of Catmull-Clark subdivision (OpenSubdiv's refinement) of the whole mesh. Every face of d
    // corners becomes d quads, which come face by face in corner order, each starting at the child of its
    // parent's corner, with the parent's smoothing group, material id and flags. The result's vertices:
    // those of the old vertices first, in order (at their refined positions), then one per face, then one
    // per edge (in the refiner's order). Edge visibility: the halves of an edge keep its visibility, the
    // edges inside a face are visible. Open borders and fenced edges (MN_EDGE_NOCROSS, kept on their
    // halves) are infinitely sharp creases, so a border follows its own cubic curve and its corners (a
    // border vertex with one face) stay where they are; a vertex that is not targeted (MN_TARG) stays
    // where it is (an infinitely sharp corner). New vertices are targeted, old ones keep their flags.
    // offsets must be NULL (the stand-in computes none; anything else throws UnsupportedHostCall); flags
    // may hold MN_SUBDIV_NEWMAP, which changes nothing without map channels. mop, when given, gets Init(1)
    // and Progress(1) once refined; FALSE from it leaves the mesh as it was. Throws std::bad_alloc, with
    // the mesh as it was, when the result would not fit the machine's memory or the int range.
    void CubicNURMS(MeshOpProgress* mop = NULL, Tab<Point3>* offsets = NULL, DWORD flags = 0);

    // Replaces tmesh's contents with the polygons as triangles: the vertices in order, then per face in
    // order its d - 2 triangles, fanned out from one corner (the apex, first in each triangle): the first
    // corner whose vertex has only two edges, so that the faces on either side of it never cut off the same
    // triangle; without one, a quad is cut along its shorter diagonal (from corner 1 when that is 1-3,
    // else from corner 0) and other faces fan from corner 0. Every triangle takes its face's smoothing
    // group and material id; an edge along the face's border keeps its visibility, a cut is hidden.
    void OutToTri(Mesh& tmesh);

    // ---- building by hand
    // Appends a vertex (flags clear); returns its index.
    int NewVert(const Point3& p);
    // Appends a face of deg corners on vertices vv, every edge visible; returns its index. Throws
    // MaxSDK::Util::OutOfRangeException for fewer than three corners, a vertex outside the mesh or two
    // equal corners in a row (the last and the first included). The edges must be filled in anew.
    int NewFace(int deg, const int* vv);

    // ---- reading
    int VNum() const {
        return static_cast<int>(v_.size());
    }
    int ENum() const {
        return static_cast<int>(e_.size());
    }
    int FNum() const {
        return static_cast<int>(f_.size());
    }
    MNVert* V(int i);
    MNEdge* E(int i);
    MNFace* F(int i);
    Point3& P(int i) {
        return V(i)->p;
    }
    // Corner k (0 to deg - 1) of face f: its vertex, the edge from it to the next corner (-1 while the
    // edges are not filled in) and whether that edge is visible in this face.
    int FaceVert(int f, int k) const;
    int FaceEdge(int f, int k) const;
    bool FaceEdgeVis(int f, int k) const;
    void SetFaceEdgeVis(int f, int k, bool vis);
    // Whether the edges are filled in for the faces as they are.
    bool EdgesFilled() const {
        return filled_;
    }

  private:
    int Corner(int f, int k) const;
    void Fill();
    // Fills the edges from an undirected edge id per corner (ids below numIds), when every edge has one
    // face on either side at most; otherwise changes nothing and returns false.
    bool FillFromEdgeIds(const int* edgeId, std::size_t numIds);
    void NeedEdges() {
        if (!filled_) Fill();
    }
    // Replaces the faces: their corners' vertices and visibility; the edges must be filled in anew.
    void SetFaces(std::vector<MNFace> faces, std::vector<int> corners, std::vector<unsigned char> vis);
    // Removes the vertices marked in `drop` (none of which a face may use); the others keep their order.
    void DropVerts(const std::vector<unsigned char>& drop);
    void AddTriangles(const Mesh& from);
    void MakePolygons(int maxdeg, bool elimCollin);
    void EliminateBadVertsImpl(DWORD flag, bool dropIsolated);
    void SplitBothSidesImpl(DWORD edgeFlag);
    void ElimCollinear();

    std::vector<MNVert> v_;
    std::vector<MNEdge> e_;
    std::vector<MNFace> f_;
    std::vector<int> fv_;              // per corner, its vertex
    std::vector<unsigned char> fvis_;  // per corner, whether the edge to the next corner is visible
    std::vector<int> fe_;              // per corner, that edge (while filled in)
    std::vector<int> ec_;              // per edge, the corner in f1 and the one in f2 (-1 for none)
    bool filled_ = true;               // an empty mesh has all its edges
};

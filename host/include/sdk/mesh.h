// Triangle meshes: faces, the mesh itself and mesh deltas.
//
// Storage. A Mesh keeps its vertices and faces in private arrays of its own. The public members that the
// SDK exposes (numVerts, numFaces, verts, faces) mirror those arrays: every call that changes a size
// refreshes them, and a copy or move points them at the new mesh's own storage. Elements may be written
// through verts[i] and faces[i]; the counts and pointers must not be assigned directly (the mesh would
// not notice). With no elements the pointer is NULL.
//
// Sizes. A negative count throws MaxSDK::Util::OutOfRangeException; a count that cannot be allocated,
// or a sum of counts beyond the int range, throws std::bad_alloc. Size changes either succeed or leave
// the mesh as it was.
//
// Indices. Vertex indices passed to getVert, setVert and getVertPtr are tested against the vertex count
// and throw MaxSDK::Util::OutOfRangeException outside it (the caller's fault, as in the host; reported
// rather than corrupting memory). Faces may hold any vertex index, also invalid ones from bad input: the
// mesh's own algorithms never read through an invalid face index; each one documents what it does with
// such a face.
//
// Map channels. Besides its faces, a mesh may carry map channels 0 to MAX_MESHMAPS - 1 (MeshMap): each
// has vertices of its own and one map face per mesh face, whose corners index the channel's vertices as
// the face's corners index the mesh's. Channel 0 holds the vertex colours (vertCol, vcFace), channel 1
// the texture coordinates artists call the first UVW channel. A channel counts only while it is
// supported (setMapSupport, mapSupport): copies, moves and FreeAll treat every channel alike, but
// attachments, saved scenes and written files carry the supported channels alone. A supported channel's
// face count follows the mesh's through setNumFaces.
//
// Threads. Const members may run concurrently on one mesh; anything that writes needs exclusive access.
#pragma once

#include <cstddef>
#include <vector>

#include "containers.h"
#include "geom.h"

typedef unsigned short MtlID;
typedef Point3 UVVert;
typedef Point3 VertColor;

// Map channels a mesh can carry: 0 (vertex colours) to MAX_MESHMAPS - 1.
constexpr int MAX_MESHMAPS = 100;
// Channels every mesh has, supported or not: 0 and 1.
constexpr int DEFAULT_MESHMAPS = 2;

// ---- faces -----------------------------------------------------------------------------------------
// Face flags: the visibility of the three edges in the low bits, the material id in the upper 16 bits.
// Edge 0 runs from v[0] to v[1], edge 1 from v[1] to v[2], edge 2 from v[2] to v[0].
#define EDGE_A (1 << 0)
#define EDGE_B (1 << 1)
#define EDGE_C (1 << 2)
#define EDGE_ALL (EDGE_A | EDGE_B | EDGE_C)
#define FACE_MATID_SHIFT 16
#define FACE_MATID_MASK 0xFFFF

#define EDGE_INVIS 0
#define EDGE_VIS 1

class Face {
  public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;  // smoothing groups, one bit each
    DWORD flags = 0;    // edge visibility and material id (see above)

    // A new face uses vertex 0 three times, has smoothing group 0, material id 0 and no visible edge.
    Face() = default;

    void setVerts(DWORD a, DWORD b, DWORD c) { v[0] = a, v[1] = b, v[2] = c; }
    void setVerts(const int* vrt) { setVerts(DWORD(vrt[0]), DWORD(vrt[1]), DWORD(vrt[2])); }
    void setVert(int which, DWORD index) { v[which] = index; }
    DWORD getVert(int which) const { return v[which]; }
    DWORD* getAllVerts() { return v; }

    void setSmGroup(DWORD group) { smGroup = group; }
    DWORD getSmGroup() const { return smGroup; }

    // The edge bits are kept.
    void setMatID(MtlID id) {
        flags = (flags & ~(DWORD(FACE_MATID_MASK) << FACE_MATID_SHIFT)) | (DWORD(id) << FACE_MATID_SHIFT);
    }
    MtlID getMatID() const { return MtlID((flags >> FACE_MATID_SHIFT) & FACE_MATID_MASK); }

    // Non-zero arguments make the edge visible (EDGE_VIS), zero hides it (EDGE_INVIS).
    void setEdgeVisFlags(int va, int vb, int vc) {
        flags = (flags & ~DWORD(EDGE_ALL)) | (va ? EDGE_A : 0) | (vb ? EDGE_B : 0) | (vc ? EDGE_C : 0);
    }
    // An edge number outside 0 to 2 is ignored (and reads as hidden).
    void setEdgeVis(int edge, int visFlag) {
        if (edge < 0 || edge > 2) return;
        const DWORD bit = DWORD(1) << edge;
        flags = visFlag ? (flags | bit) : (flags & ~bit);
    }
    // EDGE_VIS or EDGE_INVIS.
    int getEdgeVis(int edge) const {
        if (edge < 0 || edge > 2) return EDGE_INVIS;
        return (flags >> edge) & 1 ? EDGE_VIS : EDGE_INVIS;
    }
    // Which way the face runs along the edge between v0 and v1: 1 when one of its edges goes from v0 to v1,
    // -1 when one goes from v1 to v0, 0 when neither (or when v0 equals v1).
    int Direction(DWORD v0, DWORD v1) const {
        if (v0 == v1) return 0;
        for (int k = 0; k < 3; ++k) {
            if (v[k] != v0) continue;
            if (v[(k + 1) % 3] == v1) return 1;
            if (v[(k + 2) % 3] == v1) return -1;
        }
        return 0;
    }
};

// A face of a texture-coordinate channel: indices into that channel's vertices.
class TVFace {
  public:
    DWORD t[3] = {0, 0, 0};

    TVFace() = default;
    TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
    void setTVerts(DWORD a, DWORD b, DWORD c) { t[0] = a, t[1] = b, t[2] = c; }
    void setTVerts(const int* vrt) { setTVerts(DWORD(vrt[0]), DWORD(vrt[1]), DWORD(vrt[2])); }
    void setTVert(int which, DWORD index) { t[which] = index; }
    DWORD getTVert(int which) const { return t[which]; }
    DWORD* getAllTVerts() { return t; }
};

// ---- meshes ----------------------------------------------------------------------------------------
class MeshDelta;
class MeshMap;

class Mesh : public MaxHeapOperators {
  public:
    // Mirrors of the storage (see the top of this file): read them, write elements through them, never
    // assign them.
    int numVerts = 0;
    int numFaces = 0;
    Point3* verts = nullptr;
    Face* faces = nullptr;

    Mesh() = default;
    Mesh(const Mesh& from);             // deep copy
    Mesh(Mesh&& from) noexcept;         // leaves `from` empty
    Mesh& operator=(const Mesh& from);  // deep copy; on failure this mesh is unchanged
    Mesh& operator=(Mesh&& from) noexcept;
    ~Mesh();

    // Sets the vertex count. With keep the first min(old, n) vertices stay and new ones are at the origin;
    // without it every vertex is at the origin. synchSel is accepted for the host's signature (the mesh
    // keeps no selection yet). Returns TRUE; fails by exception (see Sizes above).
    BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
    int getNumVerts() const { return static_cast<int>(vertStore_.size()); }
    // Sets the face count. With keep the first min(old, n) faces stay; every other face is a new Face
    // (smoothing group 0, material id 0, no visible edge, vertices 0, 0, 0). Every supported map channel
    // gets n map faces the same way (kept likewise; new ones use its vertex 0 three times).
    BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
    int getNumFaces() const { return static_cast<int>(faceStore_.size()); }

    void setVert(int i, const Point3& xyz) { vertStore_[CheckVert(i)] = xyz; }
    void setVert(int i, float x, float y, float z) { vertStore_[CheckVert(i)] = Point3(x, y, z); }
    Point3& getVert(int i) { return vertStore_[CheckVert(i)]; }
    const Point3& getVert(int i) const { return vertStore_[CheckVert(i)]; }
    Point3* getVertPtr(int i) { return &vertStore_[CheckVert(i)]; }

    // Empties the mesh and releases its storage; its map channels go back to the two unsupported
    // default ones.
    void FreeAll();

    // ---- map channels (see the top of this file and MeshMap)
    // Channels that exist: DEFAULT_MESHMAPS, or more once a higher one was supported.
    int getNumMaps() const;
    // Whether channel mp is supported; FALSE for any mp that does not exist.
    BOOL mapSupport(int mp) const;
    // Switches channel mp (0 to MAX_MESHMAPS - 1; others throw MaxSDK::Util::OutOfRangeException) on or
    // off. On: the channel (made when it does not exist yet, with those below it) gets one map face per
    // mesh face, keeping the faces it had and using vertex 0 for the new ones, and keeps its vertices.
    // Off: its vertices and faces are released. Map references taken earlier may no longer be valid
    // afterwards (the channel list may move).
    void setMapSupport(int mp, BOOL support = TRUE);
    // Channel mp; throws MaxSDK::Util::OutOfRangeException when it does not exist (getNumMaps).
    MeshMap& Map(int mp);
    const MeshMap& Map(int mp) const;

    // Vertex colours: channel 0, mirrored (as numVerts and verts are) by numCVerts, vertCol and vcFace.
    int numCVerts = 0;
    VertColor* vertCol = nullptr;
    TVFace* vcFace = nullptr;
    // Both switch channel 0 on, then size its colours or its faces as MeshMap::setNumVerts and
    // setNumFaces do. Return TRUE.
    BOOL setNumVertCol(int n, BOOL keep = FALSE);
    BOOL setNumVCFaces(int n, BOOL keep = FALSE);
    int getNumVertCol() const { return numCVerts; }

    // The box around every vertex (faces play no part, so a vertex no face uses counts), each vertex
    // taken through tm when one is given. A mesh without vertices gives the empty box.
    Box3 getBoundingBox(Matrix3* tm = NULL) const;

    // ---- normals and the kept box (host/base/mesh_normals.cpp)
    // Vertex normals: each face's normal, weighted by its area, added at its three corners, then
    // normalised. Smoothing groups do not split a vertex's normal. A vertex that no face uses (or whose
    // faces have no area) gets (0, 0, 0); a face with an index outside the vertices is left out. As in
    // the host, the normals stay as built until the next buildNormals.
    void buildNormals();
    // The normal of vertex i from the last buildNormals. Throws MaxSDK::Util::OutOfRangeException when i
    // is not a vertex of that build (also when buildNormals was never called).
    Point3& getNormal(int i);
    const Point3& getNormal(int i) const;
    // Face f's normal (v1 - v0) ^ (v2 - v0): its length is twice the face's area; with normalize it has
    // length 1 (a face without area stays (0, 0, 0)). Throws MaxSDK::Util::OutOfRangeException for a face
    // index outside the faces or a face with a vertex index outside the vertices.
    Point3 FaceNormal(int f, bool normalize = false) const;
    // Keeps getBoundingBox() in bdgBox.
    void buildBoundingBox();
    Box3 bdgBox;

    // The nearest face the ray meets in front of its origin: `at` is the ray parameter of the hit (the
    // point is ray.p + ray.dir * at, so a distance when dir has length 1) and `norm` the face's unit
    // normal. Both faces of a triangle count; a face through the origin is met at 0; a ray in a face's
    // plane, faces without area and faces with a vertex index outside the vertices never meet it. FALSE,
    // leaving `at` and `norm` alone, when nothing is hit (always for a zero or non-finite ray).
    BOOL IntersectRay(Ray& ray, float& at, Point3& norm);

    // Reverses face i so that its normal points the other way: its corners (a, b, c) become (a, c, b).
    // Each edge keeps its visibility: the new edge 0 (a to c) is the old edge 2 and the new edge 2 (b to a)
    // the old edge 0, so those two bits swap; edge 1 (c to b) keeps its bit. The map faces i of the
    // supported channels turn alike, so every corner keeps its map vertex. The smoothing groups and the
    // material id stay, and so do the vertex normals of the last buildNormals until the next one. The
    // vertex indices are moved as they are, valid or not. Throws MaxSDK::Util::OutOfRangeException when i
    // is not a face of the mesh.
    void FlipNormal(int i);

    // Removes the vertices that no face uses; the others keep their order, and the faces' indices follow
    // them. A face index outside the vertices marks no vertex and is left as it is, so it stays outside
    // the (now smaller) vertex range; the face's valid corners are kept and remapped. Faces themselves are
    // never removed. Runs in parallel; the result does not depend on the number of threads.
    void DeleteIsoVerts();

    // ---- deleting faces and vertices (host/base/mesh_delete.cpp)
    // Removes the faces whose bit is set in `set` (bits past its size count as clear); the others keep
    // their order, and so do the map faces of every supported channel whose face count is the mesh's.
    // Vertices stay. With isoVert, that array is sized to the vertex count and gets a bit for each vertex
    // that a removed face used and no remaining face uses; vertices that no face used before are not
    // reported. A corner outside the vertices marks nothing.
    void DeleteFaceSet(BitArray set, BitArray* isoVert = NULL);
    // Removes the vertices whose bit is set in `set` (bits past its size count as clear) and every face
    // that uses one of them (with its map faces, as DeleteFaceSet); the remaining vertices and faces keep
    // their order, and the faces' indices follow the vertices. A face index outside the vertices is left
    // as it is, so it stays outside the smaller vertex range. Map vertices stay.
    void DeleteVertSet(BitArray set);

    // Drop what the mesh derives from its vertex positions (geometry) or its faces (topology). The mesh
    // calls them itself after any change it makes; the caller calls them after writing elements directly.
    void InvalidateGeomCache();
    void InvalidateTopologyCache();

  private:
    friend class MeshDelta;
    friend class MeshMap;

    // One element array (defined in the runtime). Large arrays are mapped from the system, whose fresh
    // pages read as zero: sizing a mesh of millions of elements writes none of them, and the first touch
    // of each page happens where the caller writes the elements. Only for elements whose all-zero bytes
    // are their value-initialised state.
    template <class T>
    class Store {
      public:
        Store() = default;
        Store(const Store& from);
        Store(Store&& from) noexcept;
        Store& operator=(const Store& from);  // on failure this store is unchanged
        Store& operator=(Store&& from) noexcept;
        ~Store();
        void swap(Store& other) noexcept;

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        T* data() { return data_; }
        const T* data() const { return data_; }
        T& operator[](std::size_t i) { return data_[i]; }
        const T& operator[](std::size_t i) const { return data_[i]; }
        const T* begin() const { return data_; }
        const T* end() const { return data_ + size_; }
        std::size_t capacity() const { return capacity_; }

        // n elements; with keep the first min(size, n) stay, every other one is value-initialised. Throws
        // std::bad_alloc when the room cannot be had, and then changes nothing.
        void Resize(std::size_t n, bool keep);
        // Room for n elements, the elements kept; the same failure behaviour.
        void Reserve(std::size_t n);
        // Appends count elements; the room must have been reserved, so it cannot fail.
        void Append(const T* from, std::size_t count);
        // Empty, without storage.
        void Release() noexcept;

      private:
        T* data_ = nullptr;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
        std::size_t clean_ = 0;  // every element from here to capacity_ is all zero bytes
    };

    std::size_t CheckVert(int i) const {
        if (static_cast<unsigned>(i) >= vertStore_.size()) ThrowBadVertIndex(i);
        return static_cast<std::size_t>(i);
    }
    [[noreturn]] void ThrowBadVertIndex(int i) const;
    void Sync() noexcept;
    // Makes channels up to count - 1 exist (at least DEFAULT_MESHMAPS). RelinkMaps points channel 0 at
    // this mesh and refreshes every mirror.
    void MakeMaps(int count);
    void RelinkMaps() noexcept;

    Store<Point3> vertStore_;
    Store<Face> faceStore_;
    Store<Point3> normals_;  // from the last buildNormals
    // The channels made so far; the first DEFAULT_MESHMAPS exist (empty and unsupported) before they are
    // made, so that a mesh without maps costs nothing.
    std::vector<MeshMap> maps_;
};

// ---- map channels ----------------------------------------------------------------------------------
// A map channel (see the top of this file). Its storage and mirrors follow the mesh's rules: tv, tf,
// vnum and fnum mirror private arrays (read them, write elements through tv[i] and tf[i], never assign
// them); negative counts throw MaxSDK::Util::OutOfRangeException and counts that cannot be had
// std::bad_alloc, leaving the channel as it was. Map faces may hold any index; the mesh's own algorithms
// never read through an invalid one.
class MeshMap : public MaxHeapOperators {
  public:
    UVVert* tv = nullptr;
    TVFace* tf = nullptr;
    int vnum = 0;
    int fnum = 0;

    MeshMap() = default;
    MeshMap(const MeshMap& from);  // a copy belongs to no mesh until one takes it
    MeshMap(MeshMap&& from) noexcept;
    MeshMap& operator=(const MeshMap& from);  // deep copy; on failure this channel is unchanged
    MeshMap& operator=(MeshMap&& from) noexcept;
    ~MeshMap() = default;

    // Whether the channel is supported (Mesh::setMapSupport).
    BOOL IsUsed() const { return used_ ? TRUE : FALSE; }
    int getNumVerts() const { return static_cast<int>(verts_.size()); }
    int getNumFaces() const { return static_cast<int>(faces_.size()); }
    // With keep the first min(old, n) elements stay; new vertices are (0, 0, 0) and new faces (0, 0, 0).
    void setNumVerts(int n, BOOL keep = FALSE);
    void setNumFaces(int n, BOOL keep = FALSE);
    // Releases the vertices and faces; support stays as it is.
    void Clear();

  private:
    friend class Mesh;
    friend class MeshDelta;
    // Refreshes the mirrors, and those of the mesh whose channel 0 this is.
    void Sync() noexcept;

    Mesh::Store<UVVert> verts_;
    Mesh::Store<TVFace> faces_;
    bool used_ = false;
    Mesh* owner_ = nullptr;  // the mesh whose vertex colours this channel holds, else NULL
};

// ---- mesh deltas -----------------------------------------------------------------------------------
// A recorded change to a mesh: for now, the appending of vertices and faces. A delta remembers the
// vertex and face counts of the mesh it was recorded against (and, after AttachMesh, the state of its
// map channels) and applies to any mesh that still has exactly those; Apply on a mesh with others
// (another mesh, or the same one after the delta or anything else changed it) throws
// MaxSDK::Util::RunTimeException and changes nothing. Applying it therefore succeeds once per recording,
// and one delta can be reused: AttachMesh starts a new recording each time.
class MeshDelta {
  public:
    MeshDelta() = default;
    explicit MeshDelta(const Mesh& m) { InitToMesh(m); }

    // Forgets every recorded change and ties the delta to m's current counts.
    void InitToMesh(const Mesh& m);
    // Forgets every recorded change; the counts stay.
    void ClearAllOps();

    // Starts a new recording against m: append attachment's vertices, each taken through
    // relativeTransform (p * M), after m's vertices, and its faces after m's faces, with vertex indices
    // moved past m's vertices and material ids raised by matOffset (kept in 16 bits, as the face stores
    // them); smoothing groups and edge visibility are kept. A face index outside the attachment's
    // vertices stays outside the combined mesh (it moves like the others, or becomes 0xFFFFFFFF when that
    // would pass 32 bits). attachment may be m itself; neither mesh is changed. Combined counts beyond
    // the int range throw std::bad_alloc.
    // Map channels: every channel either mesh supports is supported by the result, the attachment's map
    // vertices (not transformed) after m's and its map faces moved past them, as for the mesh's own. A
    // side without the channel gives its faces one map vertex of their own, white (1, 1, 1) in channel 0
    // and (0, 0, 0) in the others (a side without faces gives nothing). A supported channel whose face
    // count differs from its mesh's throws MaxSDK::Util::RunTimeException.
    void AttachMesh(Mesh& m, Mesh& attachment, Matrix3& relativeTransform, int matOffset);

    // Performs the recorded change on m (see above for which meshes it accepts). On failure m is
    // unchanged.
    void Apply(Mesh& m);

    // The counts the delta was recorded against, and those it produces.
    int inVNum() const { return inVerts_; }
    int inFNum() const { return inFaces_; }
    int outVNum() const { return inVerts_ + static_cast<int>(newVerts_.size()); }
    int outFNum() const { return inFaces_ + static_cast<int>(newFaces_.size()); }
    bool IsEmpty() const { return newVerts_.empty() && newFaces_.empty() && maps_.empty(); }

  private:
    // What one map channel gains. `baseUsed`, `baseVerts` and `baseFaces` record the channel of the mesh
    // recorded against; a base without the channel gets `baseFaces` map faces on the first new vertex.
    struct MapAppend {
        int channel = 0;
        bool baseUsed = false;
        int baseVerts = 0;
        int baseFaces = 0;
        Mesh::Store<UVVert> verts;
        Mesh::Store<TVFace> faces;
    };

    int inVerts_ = 0;
    int inFaces_ = 0;
    Mesh::Store<Point3> newVerts_;
    Mesh::Store<Face> newFaces_;
    std::vector<MapAppend> maps_;
};

// Mesh relaxation lives in its own header; it is part of the mesh face of the SDK.
#include "meshrelax.h"

// The polygon mesh (sdk/mnmesh.h): its storage, the conversions from and to triangle meshes, the edges and
// the operations that reshape faces. CubicNURMS is in mnmesh_subdivide.cpp.
//
// Faces keep their corners in flat arrays (fv_, fvis_, fe_), each face a run starting at its first_, so
// that no operation allocates per face.
#include "sdk/mnmesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <string>
#include <utility>

#include "base/edge_groups.h"
#include "base/mesh_op_calls.h"
#include "base/scratch.h"

using MaxSDK::Util::OutOfRangeException;

namespace {

// Throws with the kind of index, the index and the count in the message; negative indices fail
// too, so callers may pass ints straight from outside.
void CheckIndex(const wchar_t* what, int i, std::size_t count) {
    if (i < 0 || static_cast<std::size_t>(i) >= count) {
        throw OutOfRangeException(std::wstring(L"MNMesh: ") + what + L" " + std::to_wstring(i) +
                                  L" outside a mesh of " + std::to_wstring(count));
    }
}

// Throws std::bad_alloc when n does not fit the int range.
void CheckCount(std::uint64_t n) {
    // Corner offsets, degrees and element numbers are kept as int, so each growth is checked
    // against INT_MAX before any container changes.
    if (n > static_cast<std::uint64_t>(INT_MAX)) throw std::bad_alloc();
}

// Union-find over [0, n) whose every set is named by its lowest member.
class LowestSets {
  public:
    explicit LowestSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    // Path halving: each step points i at its grandparent, which shortens later searches and keeps
    // the lowest-root rule, since a grandparent is never above a parent.
    int Find(int i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    // Joins the sets of a and b; returns the name of the joined set.
    int Join(int a, int b) {
        a = Find(a), b = Find(b);
        if (a > b) std::swap(a, b);
        // Hanging the higher root under the lower keeps every parent at or below its member, so a
        // set's root is always its lowest member; e.g. Join(5, 2) on two singletons makes 2 the
        // parent of 5 and returns 2.
        parent_[b] = a;
        return a;
    }

  private:
    std::vector<int> parent_;
};

// Whether v lies on the line through p and q, between them: the sine of the angle at v within 1e-5 of a
// straight angle.
bool Between(const Point3& p, const Point3& v, const Point3& q) {
    // Works in double with a = p - v and b = q - v, so |a x b|² = |a|²|b|² sin² and the test needs
    // no square root or division.
    const double ax = double(p.x) - v.x, ay = double(p.y) - v.y, az = double(p.z) - v.z;
    const double bx = double(q.x) - v.x, by = double(q.y) - v.y, bz = double(q.z) - v.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const double aa = ax * ax + ay * ay + az * az, bb = bx * bx + by * by + bz * bz;
    // A zero-length side, or NaN, has no angle, so such a v is never between.
    if (!(aa > 0.0) || !(bb > 0.0)) return false;
    const double dot = ax * bx + ay * by + az * bz;
    // dot < 0 keeps the angle above 90 degrees, so a q folding back over p is refused; e.g. p =
    // (0,0,0), v = (1,0,0), q = (2,0,0) give a cross of 0 and dot -1, so v is between.
    return dot < 0.0 && cx * cx + cy * cy + cz * cz <= 1e-10 * aa * bb;
}

}  // namespace

// ---- storage ---------------------------------------------------------------------------------------------
#if FROSTMANTLE_HOST_RELEASE >= 2024
MNMesh::MNMesh(const Mesh& from) {
    // Only the construction is recorded, since AddTriangles and Fill record nothing; the edges are
    // built at once.
    standin::RecordMeshOp("MNMesh(mesh)");
    AddTriangles(from);
    Fill();
}
#endif

// Init and Clear both replace every member with a default-constructed mesh, dropping vertices,
// faces and edges alike.
void MNMesh::Init() {
    standin::RecordMeshOp("Init()");
    *this = MNMesh();
}

void MNMesh::Clear() {
    standin::RecordMeshOp("Clear()");
    *this = MNMesh();
}

// An index outside the vertices throws OutOfRangeException instead of yielding a pointer; E and F
// check the same way.
MNVert* MNMesh::V(int i) {
    CheckIndex(L"vertex", i, v_.size());
    return &v_[static_cast<std::size_t>(i)];
}

MNEdge* MNMesh::E(int i) {
    CheckIndex(L"edge", i, e_.size());
    return &e_[static_cast<std::size_t>(i)];
}

MNFace* MNMesh::F(int i) {
    CheckIndex(L"face", i, f_.size());
    return &f_[static_cast<std::size_t>(i)];
}

// Checks the face, then k against that face's degree, and returns the flat offset into fv_, fvis_
// and fe_; e.g. a face with first_ 7 and deg 4 gives 9 for k = 2.
int MNMesh::Corner(int f, int k) const {
    CheckIndex(L"face", f, f_.size());
    const MNFace& face = f_[static_cast<std::size_t>(f)];
    CheckIndex(L"corner", k, static_cast<std::size_t>(face.deg));
    return face.first_ + k;
}

int MNMesh::FaceVert(int f, int k) const {
    return fv_[static_cast<std::size_t>(Corner(f, k))];
}

int MNMesh::FaceEdge(int f, int k) const {
    const int c = Corner(f, k);
    // While the edges are stale fe_ may not match the corners, so -1 is returned instead of an old
    // edge number.
    return filled_ ? fe_[static_cast<std::size_t>(c)] : -1;
}

bool MNMesh::FaceEdgeVis(int f, int k) const {
    return fvis_[static_cast<std::size_t>(Corner(f, k))] != 0;
}

void MNMesh::SetFaceEdgeVis(int f, int k, bool vis) {
    fvis_[static_cast<std::size_t>(Corner(f, k))] = vis ? 1 : 0;
    filled_ = false;  // the edge's hidden flag follows its faces
}

// New vertices start with no flags; the index returned is the last one.
int MNMesh::NewVert(const Point3& p) {
    CheckCount(v_.size() + 1);
    v_.push_back({p, 0});
    return static_cast<int>(v_.size()) - 1;
}

int MNMesh::NewFace(int deg, const int* vv) {
    // Every check runs before anything is appended, so a throw leaves the mesh as it was.
    if (deg < 3)
        throw OutOfRangeException(L"MNMesh::NewFace: a face needs three corners, not " +
                                  std::to_wstring(deg));
    for (int k = 0; k < deg; ++k) {
        CheckIndex(L"vertex", vv[k], v_.size());
        // Only corners next to each other around the face, the last with the first included, must
        // differ: {1, 2, 1} throws on corners 2 and 0, while {0, 1, 2, 1} is accepted.
        if (vv[k] == vv[(k + 1) % deg])
            throw OutOfRangeException(L"MNMesh::NewFace: corners " + std::to_wstring(k) + L" and " +
                                      std::to_wstring((k + 1) % deg) + L" are one vertex");
    }
    CheckCount(f_.size() + 1);
    CheckCount(fv_.size() + static_cast<std::size_t>(deg));
    MNFace face;
    face.deg = deg;
    face.first_ = static_cast<int>(fv_.size());
    fv_.insert(fv_.end(), vv, vv + deg);
    // Each new corner's outgoing side starts visible, and the face keeps MNFace's default fields
    // apart from deg and first_.
    fvis_.insert(fvis_.end(), static_cast<std::size_t>(deg), 1);
    f_.push_back(face);
    filled_ = false;
    return static_cast<int>(f_.size()) - 1;
}

// Takes the three arrays whole: each face's first_ and deg must name its run in corners, with vis
// parallel to corners; the edges are rebuilt at once.
void MNMesh::SetFaces(std::vector<MNFace> faces, std::vector<int> corners, std::vector<unsigned char> vis) {
    f_ = std::move(faces);
    fv_ = std::move(corners);
    fvis_ = std::move(vis);
    filled_ = false;
    Fill();
}

// drop needs one entry per vertex; kept vertices move down in order, e.g. drop {0, 1, 0} gives
// renumber {0, -1, 1}.
void MNMesh::DropVerts(const std::vector<unsigned char>& drop) {
    std::vector<int> renumber(v_.size(), -1);
    std::size_t kept = 0;
    for (std::size_t v = 0; v < v_.size(); ++v) {
        if (drop[v]) continue;
        v_[kept] = v_[v];
        renumber[v] = static_cast<int>(kept++);
    }
    if (kept == v_.size()) return;
    v_.resize(kept);
    // A corner or edge at a dropped vertex would get -1: the callers drop only vertices no
    // remaining corner uses, and refill the edges afterwards.
    for (int& v : fv_) v = renumber[static_cast<std::size_t>(v)];
    for (MNEdge& e : e_) {
        e.v1 = renumber[static_cast<std::size_t>(e.v1)];
        e.v2 = renumber[static_cast<std::size_t>(e.v2)];
    }
}

// ---- from and to triangle meshes -----------------------------------------------------------------------
void MNMesh::AddTri(Mesh& from) {
    // Records the public call; the work is in AddTriangles, which records nothing.
    standin::RecordMeshOp("AddTri(mesh)");
    AddTriangles(from);
}

void MNMesh::AddTriangles(const Mesh& from) {
    // New vertices go after the existing ones, so every corner added is offset by base.
    const std::size_t base = v_.size();
    const std::size_t nv = static_cast<std::size_t>(from.getNumVerts());
    const std::size_t nf = static_cast<std::size_t>(from.getNumFaces());
    CheckCount(base + nv);
    // A counting pass finds the faces that will be kept, so the size checks and reservations below
    // all happen before anything is appended.
    std::size_t usable = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        const DWORD* c = from.faces[f].v;
        usable += c[0] < nv && c[1] < nv && c[2] < nv && c[0] != c[1] && c[1] != c[2] && c[2] != c[0];
    }
    CheckCount(f_.size() + usable);
    CheckCount(fv_.size() + 3 * usable);
    // Room for everything first, so that nothing below can fail.
    v_.reserve(base + nv);
    f_.reserve(f_.size() + usable);
    fv_.reserve(fv_.size() + 3 * usable);
    fvis_.reserve(fvis_.size() + 3 * usable);

    // Every vertex is copied, even one that no kept face uses.
    for (std::size_t i = 0; i < nv; ++i) v_.push_back({from.verts[i], 0});
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& tri = from.faces[f];
        const DWORD* c = tri.v;
        // Faces with a corner outside the vertices or a repeated vertex are skipped; e.g. a face
        // (0, 0, 1) adds nothing, while the vertices are still appended.
        if (!(c[0] < nv && c[1] < nv && c[2] < nv && c[0] != c[1] && c[1] != c[2] && c[2] != c[0])) continue;
        MNFace face;
        face.deg = 3;
        face.first_ = static_cast<int>(fv_.size());
        face.smGroup = tri.smGroup;
        face.material = tri.getMatID();
        f_.push_back(face);
        for (int k = 0; k < 3; ++k) {
            fv_.push_back(static_cast<int>(base + c[k]));
            // Corner k's visibility is that of the triangle's side leaving it, the side the corner
            // starts.
            fvis_.push_back(tri.getEdgeVis(k) == EDGE_VIS ? 1 : 0);
        }
    }
    // Only a mesh with no faces at all counts as filled, with empty edge arrays; otherwise the
    // edges wait for Fill, which AddTri does not call.
    filled_ = f_.empty();
    if (filled_) e_.clear(), fe_.clear(), ec_.clear();
}

void MNMesh::OutToTri(Mesh& tmesh) {
    standin::RecordMeshOp("OutToTri(mesh)");
    // Needs current edges, since edgesAt counts them per vertex.
    NeedEdges();
    // A corner whose vertex has two edges only is never cut off alone: the face beside it would cut off the
    // same triangle, turned over.
    std::vector<unsigned char> edgesAt(v_.size(), 0);
    for (const MNEdge& e : e_) {
        for (int v : {e.v1, e.v2}) {
            unsigned char& n = edgesAt[static_cast<std::size_t>(v)];
            // The count stops at 3, which stands for three or more; only the value 2 is tested
            // below.
            if (n < 3) ++n;
        }
    }
    const std::size_t nf = f_.size();
    std::vector<std::uint64_t> firstTri(nf + 1, 0);
    // Face f's d corners give d - 2 triangles starting at firstTri[f]; e.g. degrees 3, 4, 5 give
    // starts 0, 1, 3 and 6 in all, and the 64-bit total is checked against int before sizing the
    // output.
    for (std::size_t f = 0; f < nf; ++f) firstTri[f + 1] = firstTri[f] + std::uint64_t(f_[f].deg - 2);
    CheckCount(firstTri[nf]);

    Mesh out;
    out.setNumVerts(static_cast<int>(v_.size()));
    out.setNumFaces(static_cast<int>(firstTri[nf]));
    // Each block writes only its own vertices, and each face only its own range of triangles, so
    // the blocks need no locking.
    standin::ForPassBlocks(v_.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v) out.verts[v] = v_[v].p;
    });
    standin::ForPassBlocks(nf, [&](std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const MNFace& face = f_[f];
            const int* c = fv_.data() + face.first_;
            const unsigned char* vis = fvis_.data() + face.first_;
            const int d = face.deg;
            // The triangle on corners i, j, k, in the face's order around it.
            auto put = [&](std::size_t t, int i, int j, int k) {
                Face& tri = out.faces[t];
                tri.setVerts(DWORD(c[i]), DWORD(c[j]), DWORD(c[k]));
                tri.smGroup = face.smGroup;
                tri.setMatID(face.material);
                // A triangle side gets its corner's visibility only when it is a side of the
                // polygon, the next corner around the face; diagonals are hidden.
                tri.setEdgeVisFlags(j == (i + 1) % d ? vis[i] : 0, k == (j + 1) % d ? vis[j] : 0,
                                    i == (k + 1) % d ? vis[k] : 0);
            };
            // The fan's apex: the first corner with two edges only, else corner 0, or for a quad the end of
            // its shorter diagonal.
            int apex = 0;
            while (apex < d && edgesAt[std::size_t(c[apex])] != 2) ++apex;
            if (apex == d) {
                // For a quad, apex 1 fans across the diagonal 1-3 and apex 0 across 0-2, so the
                // shorter diagonal is used; ties keep 0.
                const bool across = d == 4 && (v_[c[1]].p - v_[c[3]].p).LengthSquared() <
                                                  (v_[c[0]].p - v_[c[2]].p).LengthSquared();
                apex = across ? 1 : 0;
            }
            // The fan from the apex: for a quad with apex 1 the triangles are (1, 2, 3) and (1, 3,
            // 0).
            for (int k = 1; k + 1 < d; ++k)
                put(firstTri[f] + std::size_t(k - 1), apex, (apex + k) % d, (apex + k + 1) % d);
        }
    });
    // tmesh is assigned only at the end, so a throw above leaves it untouched.
    tmesh = std::move(out);
}

// ---- edges
// -------------------------------------------------------------------------------------------------
void MNMesh::FillInMesh() {
    // Records the public call and rebuilds the edges whether or not they are current.
    standin::RecordMeshOp("FillInMesh()");
    Fill();
}

void MNMesh::Fill() {
    const std::size_t nc = fv_.size();
    // Per corner, the next corner of its face and its face.
    standin::ScratchArray<std::uint32_t> next(nc), faceOf(nc);
    // Filled per face in parallel blocks; a face writes only its own corners.
    standin::ForPassBlocks(f_.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const std::size_t first = static_cast<std::size_t>(f_[f].first_),
                              d = static_cast<std::size_t>(f_[f].deg);
            for (std::size_t k = 0; k < d; ++k) {
                next[first + k] = static_cast<std::uint32_t>(first + (k + 1) % d);
                faceOf[first + k] = static_cast<std::uint32_t>(f);
            }
        }
    });
    // Corner c stands for the directed side from its vertex to the next corner's vertex.
    auto from = [&](std::size_t c) { return static_cast<std::uint32_t>(fv_[c]); };
    auto to = [&](std::size_t c) { return static_cast<std::uint32_t>(fv_[next[c]]); };
    // Group e's corners lie together, from corners[start[e]] up to corners[start[e + 1]].
    const standin::EdgeGroups g = standin::GroupEdges(nc, v_.size(), from, to);
    const std::size_t groups = g.NumEdges();

    // Pairs the corners of group e: each corner takes the first earlier edge of the group that runs the
    // other way and has no second face yet, or starts an edge. Calls edge(first, second) per edge made, in
    // order (second -1 for none).
    auto pair = [&](std::size_t e, auto&& edge) {
        const std::uint32_t* c = g.corners.data() + g.start[e];
        const std::uint32_t n = g.start[e + 1] - g.start[e];
        // Fast path for one corner, or two running opposite ways: a single edge, one-sided or
        // two-sided.
        if (n == 1 || (n == 2 && from(c[0]) != from(c[1]))) {
            edge(c[0], n == 2 ? int(c[1]) : -1);
            return;
        }
        std::vector<std::pair<std::uint32_t, int>> made;
        // e.g. A and B running u to v and C running v to u: A starts an edge, B runs the same way
        // so starts another, C closes A's, giving (A, C) and (B, -1).
        for (std::uint32_t k = 0; k < n; ++k) {
            auto open = std::find_if(made.begin(), made.end(), [&](const std::pair<std::uint32_t, int>& m) {
                return m.second < 0 && from(m.first) != from(c[k]);
            });
            if (open != made.end()) {
                open->second = int(c[k]);
            } else {
                made.emplace_back(c[k], -1);
            }
        }
        for (const auto& m : made) edge(m.first, m.second);
    };

    // Two passes over the groups: count each group's edges, turn the counts into offsets, then
    // write each group's edges into its own slice, so the numbering does not depend on how blocks
    // are split.
    standin::ScratchArray<std::uint32_t> firstEdge(groups + 1);
    standin::ForPassBlocks(groups, [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) {
            std::uint32_t count = 0;
            pair(e, [&](std::uint32_t, int) { ++count; });
            firstEdge[e] = count;
        }
    });
    // e.g. counts {1, 2, 1} become offsets {0, 1, 3}, with 4 edges in all.
    const std::uint32_t numEdges = standin::ExclusiveScan(firstEdge.data(), groups);
    firstEdge[groups] = numEdges;
    CheckCount(numEdges);

    std::vector<MNEdge> edges(numEdges);
    std::vector<int> edgeCorners(2 * std::size_t(numEdges), -1);
    std::vector<int> cornerEdge(nc, -1);
    standin::ForPassBlocks(groups, [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) {
            std::uint32_t at = firstEdge[e];
            pair(e, [&](std::uint32_t first, int second) {
                MNEdge& edge = edges[at];
                edge.v1 = static_cast<int>(from(first));
                // The edge runs the way its first corner does; f1 is that corner's face and f2 the
                // second corner's, or -1.
                edge.v2 = static_cast<int>(to(first));
                edge.f1 = static_cast<int>(faceOf[first]);
                edge.f2 = second < 0 ? -1 : static_cast<int>(faceOf[static_cast<std::size_t>(second)]);
                // An edge is hidden only when every corner on it is hidden.
                const bool hidden = !fvis_[first] && (second < 0 || !fvis_[static_cast<std::size_t>(second)]);
                edge.flags = hidden ? MN_EDGE_INVIS : 0;
                edgeCorners[2 * std::size_t(at)] = static_cast<int>(first);
                edgeCorners[2 * std::size_t(at) + 1] = second;
                cornerEdge[first] = static_cast<int>(at);
                if (second >= 0) cornerEdge[static_cast<std::size_t>(second)] = static_cast<int>(at);
                ++at;
            });
        }
    });
    // Members change only after all work is done, so a throw leaves the old edges and filled_ as
    // they were.
    e_ = std::move(edges);
    ec_ = std::move(edgeCorners);
    fe_ = std::move(cornerEdge);
    filled_ = true;
}

void MNMesh::SetMapSeamFlags() {
    standin::RecordMeshOp("SetMapSeamFlags()");
    NeedEdges();
    for (MNEdge& e : e_) e.flags &= ~DWORD(MN_EDGE_MAP_SEAM);
}

void MNMesh::FenceOneSidedEdges() {
    standin::RecordMeshOp("FenceOneSidedEdges()");
    NeedEdges();
    // One-sided edges, with no second face, get MN_EDGE_NOCROSS; other edges keep their flags.
    for (MNEdge& e : e_)
        if (e.f2 < 0) e.flags |= MN_EDGE_NOCROSS;
}

void MNMesh::TargetVertsBySelection(int selLevel) {
    standin::RecordMeshOp("TargetVertsBySelection(" + std::to_string(selLevel) + ")");
    // Edges are built only for edge level, the one level that reads e_.
    if (selLevel == MNM_SL_EDGE) NeedEdges();
    // Object level targets every vertex and vertex level the selected ones; any other level first
    // clears MN_TARG, then adds the vertices of selected edges or faces, so an unknown level
    // leaves no vertex targeted.
    for (MNVert& v : v_)
        v.flags = selLevel == MNM_SL_OBJECT || (selLevel == MNM_SL_VERTEX && (v.flags & MN_SEL))
                      ? v.flags | MN_TARG
                      : v.flags & ~DWORD(MN_TARG);
    if (selLevel == MNM_SL_EDGE) {
        for (const MNEdge& e : e_) {
            if (!(e.flags & MN_SEL)) continue;
            v_[static_cast<std::size_t>(e.v1)].flags |= MN_TARG;
            v_[static_cast<std::size_t>(e.v2)].flags |= MN_TARG;
        }
    } else if (selLevel == MNM_SL_FACE) {
        for (const MNFace& f : f_) {
            if (!(f.flags & MN_SEL)) continue;
            for (int k = 0; k < f.deg; ++k)
                v_[static_cast<std::size_t>(fv_[std::size_t(f.first_ + k)])].flags |= MN_TARG;
        }
    }
}

// ---- polygons
// ----------------------------------------------------------------------------------------------
void MNMesh::MakePolyMesh(int maxdeg, BOOL elimCollin) {
    // Any non-zero elimCollin turns on the collinear pass.
    standin::RecordMeshOp("MakePolyMesh(" + std::to_string(maxdeg) + ", " + std::to_string(elimCollin) + ")");
    MakePolygons(maxdeg, elimCollin != FALSE);
}

// Each corner keeps its vertex and its outgoing edge's visibility throughout; merging two faces across an
// edge only relinks the corners around it (next), the way a half-edge structure does.
void MNMesh::MakePolygons(int maxdeg, bool elimCollin) {
    // Merging reads ec_ and the edge flags, so the edges must be current first.
    NeedEdges();
    const std::size_t nc = fv_.size(), nf = f_.size();
    std::vector<int> next(nc), faceOf(nc);
    for (std::size_t f = 0; f < nf; ++f) {
        const int first = f_[f].first_, d = f_[f].deg;
        for (int k = 0; k < d; ++k) {
            next[std::size_t(first + k)] = first + (k + 1) % d;
            faceOf[std::size_t(first + k)] = static_cast<int>(f);
        }
    }
    std::vector<int> degree(nf);
    for (std::size_t f = 0; f < nf; ++f) degree[f] = f_[f].deg;
    std::vector<unsigned char> gone(nc, 0);
    std::vector<std::uint32_t> stamp(v_.size(), 0);
    std::uint32_t mark = 0;
    // faces tracks which original faces have merged; degree is kept at each set's root, its lowest
    // original face.
    LowestSets faces(nf);
    // maxdeg at or below 0 means no limit but kMaxPolygonDegree.
    const int limit = maxdeg > 0 ? std::min(maxdeg, kMaxPolygonDegree) : kMaxPolygonDegree;

    for (std::size_t e = 0; e < e_.size(); ++e) {
        const MNEdge& edge = e_[e];
        // Only hidden edges with a face on each side are merged across, in edge order.
        if (!(edge.flags & MN_EDGE_INVIS) || edge.f2 < 0) continue;
        const int c1 = ec_[2 * e], c2 = ec_[2 * e + 1];
        const int a = faces.Find(faceOf[std::size_t(c1)]), b = faces.Find(faceOf[std::size_t(c2)]);
        // a == b means both sides are already one polygon; faces of different materials stay
        // apart.
        if (a == b || f_[std::size_t(a)].material != f_[std::size_t(b)].material) continue;
        // The two corners on the shared edge vanish: two triangles make a quad, 3 + 3 - 2 = 4.
        const int d = degree[std::size_t(a)] + degree[std::size_t(b)] - 2;
        if (d > limit) continue;
        // The joined loop holds a's vertices but c1's and b's but c2's: no vertex may be in both.
        ++mark;
        int prevA = c1, prevB = c2;
        // The walks follow next, so they cover a and b as already merged, and leave prevA and
        // prevB on the corners before c1 and c2.
        for (int c = next[std::size_t(c1)]; c != c1; c = next[std::size_t(c)]) {
            stamp[std::size_t(fv_[std::size_t(c)])] = mark;
            prevA = c;
        }
        bool twice = false;
        for (int c = next[std::size_t(c2)]; c != c2; c = next[std::size_t(c)]) {
            twice = twice || stamp[std::size_t(fv_[std::size_t(c)])] == mark;
            prevB = c;
        }
        if (twice) continue;
        // e.g. triangles (u, v, w) and (v, u, x) sharing u-v: w now leads to b's corner at u and x
        // to a's corner at v, giving the loop u, x, v, w with each corner's outgoing visibility
        // still right.
        next[std::size_t(prevA)] = next[std::size_t(c2)];
        next[std::size_t(prevB)] = next[std::size_t(c1)];
        gone[std::size_t(c1)] = gone[std::size_t(c2)] = 1;
        degree[std::size_t(faces.Join(a, b))] = d;
    }

    // The loops, each from its first remaining corner.
    std::vector<MNFace> polys;
    std::vector<int> corners;
    std::vector<unsigned char> vis;
    corners.reserve(nc);
    vis.reserve(nc);
    std::vector<unsigned char> done(nf, 0);
    // Scanning corners in order starts each loop at its lowest remaining corner; the polygon takes
    // every field of its root face, the lowest merged, except first_ and deg.
    for (std::size_t c = 0; c < nc; ++c) {
        if (gone[c]) continue;
        const int owner = faces.Find(faceOf[c]);
        if (done[std::size_t(owner)]) continue;
        done[std::size_t(owner)] = 1;
        MNFace poly = f_[std::size_t(owner)];
        poly.first_ = static_cast<int>(corners.size());
        poly.deg = 0;
        std::size_t k = c;
        do {
            corners.push_back(fv_[k]);
            vis.push_back(fvis_[k]);
            ++poly.deg;
            k = std::size_t(next[k]);
        } while (k != c);
        polys.push_back(poly);
    }
    SetFaces(std::move(polys), std::move(corners), std::move(vis));
    if (elimCollin) ElimCollinear();
}

// Vertices with one corner (on an open border: two one-sided edges) or two corners in different faces that
// pass them in opposite directions between the same two neighbours.
void MNMesh::ElimCollinear() {
    const std::size_t nc = fv_.size(), nv = v_.size();
    std::vector<int> next(nc), prev(nc), faceOf(nc);
    for (std::size_t f = 0; f < f_.size(); ++f) {
        const int first = f_[f].first_, d = f_[f].deg;
        for (int k = 0; k < d; ++k) {
            next[std::size_t(first + k)] = first + (k + 1) % d;
            prev[std::size_t(first + k)] = first + (k + d - 1) % d;
            faceOf[std::size_t(first + k)] = static_cast<int>(f);
        }
    }
    // count holds each vertex's corners and at its first two, enough for the one- and two-corner
    // cases below.
    std::vector<int> count(nv, 0), at(2 * nv, -1);
    for (std::size_t c = 0; c < nc; ++c) {
        const std::size_t v = std::size_t(fv_[c]);
        if (count[v] < 2) at[2 * v + std::size_t(count[v])] = static_cast<int>(c);
        ++count[v];
    }
    std::vector<int> degree(f_.size());
    for (std::size_t f = 0; f < f_.size(); ++f) degree[f] = f_[f].deg;
    std::vector<unsigned char> gone(nc, 0), dropVert(nv, 0);
    auto vert = [&](int c) { return std::size_t(fv_[std::size_t(c)]); };
    auto unlink = [&](int c) {
        const std::size_t k = std::size_t(c);
        // Removing v merges the sides p-v and v-q into p-q, which stays visible if either was.
        fvis_[std::size_t(prev[k])] = fvis_[std::size_t(prev[k])] || fvis_[k];
        next[std::size_t(prev[k])] = next[k];
        prev[std::size_t(next[k])] = prev[k];
        gone[k] = 1;
        // degree and the links change as corners go, so later checks see each face's current size
        // and neighbours.
        --degree[std::size_t(faceOf[k])];
    };
    bool any = false;
    for (std::size_t v = 0; v < nv; ++v) {
        // Vertices with no corner, or with three or more, are kept.
        if (count[v] < 1 || count[v] > 2) continue;
        const int c = at[2 * v];
        const std::size_t p = vert(prev[std::size_t(c)]), q = vert(next[std::size_t(c)]);
        // A face must keep at least three corners, so a triangle loses none; e.g. along a straight
        // border through x = 0, 1, 2, 3, removing the point at 1 leaves 2 checked between 0 and 3.
        if (!Between(v_[p].p, v_[v].p, v_[q].p) || degree[std::size_t(faceOf[std::size_t(c)])] <= 3) continue;
        if (count[v] == 2) {
            const int d = at[2 * v + 1];
            // The second corner must be in another face and pass the same neighbours the other
            // way, q then p, so both faces lose v together.
            if (faceOf[std::size_t(d)] == faceOf[std::size_t(c)] || vert(prev[std::size_t(d)]) != q ||
                vert(next[std::size_t(d)]) != p || degree[std::size_t(faceOf[std::size_t(d)])] <= 3)
                continue;
            unlink(d);
        }
        unlink(c);
        dropVert[v] = 1;
        any = true;
    }
    if (!any) return;

    std::vector<MNFace> polys = f_;
    std::vector<int> corners;
    std::vector<unsigned char> vis;
    corners.reserve(nc);
    vis.reserve(nc);
    for (std::size_t f = 0; f < polys.size(); ++f) {
        const int first = f_[f].first_;
        int start = first;
        while (gone[std::size_t(start)]) ++start;
        polys[f].first_ = static_cast<int>(corners.size());
        polys[f].deg = degree[f];
        int k = start;
        do {
            corners.push_back(fv_[std::size_t(k)]);
            vis.push_back(fvis_[std::size_t(k)]);
            k = next[std::size_t(k)];
        } while (k != start);
    }
    f_ = std::move(polys);
    fv_ = std::move(corners);
    fvis_ = std::move(vis);
    // The rebuilt corners no longer use any dropped vertex; the edges are then rebuilt.
    DropVerts(dropVert);
    filled_ = false;
    Fill();
}

void MNMesh::EliminateBadVerts(DWORD flag) {
    standin::RecordMeshOp("EliminateBadVerts(" + std::to_string(flag) + ")");
    // The one-argument form always drops vertices no corner uses.
    EliminateBadVertsImpl(flag, true);
}

#if FROSTMANTLE_HOST_RELEASE >= 2020
void MNMesh::EliminateBadVerts(DWORD flag, bool dropIsolated) {
    standin::RecordMeshOp("EliminateBadVerts(" + std::to_string(flag) + ", " +
                          (dropIsolated ? "true" : "false") + ")");
    EliminateBadVertsImpl(flag, dropIsolated);
}
#endif

// Two corners at a vertex lie in one fan when an edge joins them: the edge leaving one corner is the edge
// entering the other face at that vertex.
void MNMesh::EliminateBadVertsImpl(DWORD flag, bool dropIsolated) {
    // Needs ec_ to know which two corners share each edge.
    NeedEdges();
    const std::size_t nc = fv_.size(), nv = v_.size();
    std::vector<int> next(nc);
    for (const MNFace& f : f_)
        for (int k = 0; k < f.deg; ++k) next[std::size_t(f.first_ + k)] = f.first_ + (k + 1) % f.deg;
    LowestSets fans(nc);
    for (std::size_t e = 0; e < e_.size(); ++e) {
        const int c1 = ec_[2 * e], c2 = ec_[2 * e + 1];
        if (c2 < 0) continue;
        // c1 leaves v1 and c2 arrives there; c2 leaves v2 and c1 arrives there.
        fans.Join(c1, next[std::size_t(c2)]);
        fans.Join(c2, next[std::size_t(c1)]);
    }
    // Per fan (named by its lowest corner), the vertex its corners use from now on.
    std::vector<int> fanVert(nc, -1);
    std::vector<unsigned char> used(nv, 0);
    std::vector<MNVert> added;
    for (std::size_t c = 0; c < nc; ++c) {
        const std::size_t v = std::size_t(fv_[c]);
        const int fan = fans.Find(static_cast<int>(c));
        if (fanVert[std::size_t(fan)] < 0) {
            // A fan gets its own vertex only when an earlier fan already used v and flag is 0 or
            // set on v; the copy takes v's position and flags.
            const bool split = used[v] && (flag == 0 || (v_[v].flags & flag));
            if (split) {
                CheckCount(nv + added.size() + 1);
                added.push_back(v_[v]);
            }
            // e.g. two triangles meeting only at vertex 5 with nv = 10: the first fan keeps 5 and
            // the second's corners move to the new vertex 10.
            fanVert[std::size_t(fan)] = split ? static_cast<int>(nv + added.size() - 1) : static_cast<int>(v);
            used[v] = 1;
        }
    }
    // A vertex split only where its first fan is not the one with its lowest corner: corners come in order,
    // so the first corner met at a vertex is its lowest and its fan keeps the vertex.
    bool changed = !added.empty();
    if (changed) {
        v_.insert(v_.end(), added.begin(), added.end());
        // Each corner takes the vertex of its fan's root.
        for (std::size_t c = 0; c < nc; ++c) fv_[c] = fanVert[std::size_t(fans.Find(static_cast<int>(c)))];
    }
    if (dropIsolated) {
        // Every vertex no corner uses is dropped, and the rest keep their order.
        std::vector<unsigned char> drop(v_.size(), 1);
        for (int v : fv_) drop[std::size_t(v)] = 0;
        if (std::find(drop.begin(), drop.end(), 1) != drop.end()) {
            DropVerts(drop);
            changed = true;
        }
    }
    // Any split or drop changes the corners, so the edges are rebuilt.
    if (changed) {
        filled_ = false;
        Fill();
    }
}

void MNMesh::SplitFacesUsingBothSidesOfEdge(DWORD edgeFlag) {
    standin::RecordMeshOp("SplitFacesUsingBothSidesOfEdge(" + std::to_string(edgeFlag) + ")");
    SplitBothSidesImpl(edgeFlag);
}

#if FROSTMANTLE_HOST_RELEASE >= 2024
void MNMesh::SplitFacesUsingBothSidesOfEdge(DWORD edgeFlag, int triangulationType) {
    // The call is recorded before the type is checked, so a rejected call still appears in
    // MeshOpCalls.
    standin::RecordMeshOp("SplitFacesUsingBothSidesOfEdge(" + std::to_string(edgeFlag) + ", " +
                          std::to_string(triangulationType) + ")");
    if (triangulationType < 0 || triangulationType > 2) {
        throw OutOfRangeException(L"MNMesh::SplitFacesUsingBothSidesOfEdge: triangulation type " +
                                  std::to_wstring(triangulationType));
    }
    SplitBothSidesImpl(edgeFlag);
}
#endif

void MNMesh::SplitBothSidesImpl(DWORD edgeFlag) {
    NeedEdges();
    std::vector<unsigned char> split(f_.size(), 0);
    bool any = false;
    for (const MNEdge& e : e_) {
        // Only an edge with the same face on both sides marks a face; a one-sided edge has f2 -1
        // and never matches. With edgeFlag 0 any such edge counts.
        if (e.f1 != e.f2 || (edgeFlag != 0 && !(e.flags & edgeFlag))) continue;
        split[std::size_t(e.f1)] = 1;
        any = true;
    }
    // With no such edge the faces, and their numbering, stay as they were.
    if (!any) return;

    std::vector<MNFace> polys;
    std::vector<int> corners;
    std::vector<unsigned char> vis;
    // The open path of the face being split: its vertices and their outgoing visibility.
    std::vector<std::pair<int, unsigned char>> path;
    auto emit = [&](const MNFace& from, std::size_t begin) {
        const std::size_t d = path.size() - begin;
        // Pieces of fewer than three corners are dropped; each kept piece takes every field of its
        // face but first_ and deg.
        if (d < 3) return;
        MNFace poly = from;
        poly.first_ = static_cast<int>(corners.size());
        poly.deg = static_cast<int>(d);
        for (std::size_t k = begin; k < path.size(); ++k) {
            corners.push_back(path[k].first);
            vis.push_back(path[k].second);
        }
        polys.push_back(poly);
    };
    for (std::size_t f = 0; f < f_.size(); ++f) {
        const MNFace& face = f_[f];
        // Faces not split are copied whole, in their turn among the pieces of split faces.
        if (!split[f]) {
            path.clear();
            for (int k = 0; k < face.deg; ++k)
                path.emplace_back(fv_[std::size_t(face.first_ + k)], fvis_[std::size_t(face.first_ + k)]);
            emit(face, 0);
            continue;
        }
        // Walks the loop; a vertex met again closes the piece since its first visit.
        path.clear();
        // The walk runs deg + 1 steps: the last revisits corner 0 to close the remaining piece
        // without adding that corner again.
        for (int k = 0; k <= face.deg; ++k) {
            const std::size_t c = std::size_t(face.first_ + k % face.deg);
            const int v = fv_[c];
            auto seen = std::find_if(path.begin(), path.end(),
                                     [v](const std::pair<int, unsigned char>& p) { return p.first == v; });
            if (seen != path.end()) {
                const std::size_t at = std::size_t(seen - path.begin());
                // e.g. corners 0, 1, 2, 3, 1, 4: meeting 1 again emits (1, 2, 3) and leaves 0, 1;
                // closing at 0 emits (0, 1, 4). A face 0, 1, 2, 1 yields only two-corner pieces
                // and disappears.
                emit(face, at);
                path.resize(at);
            }
            // Each corner carries its own outgoing visibility, which stays right within a piece,
            // since a piece's closing side is the original side into the repeated vertex.
            if (k < face.deg) path.emplace_back(v, fvis_[c]);
        }
    }
    // SetFaces replaces the faces and rebuilds the edges.
    SetFaces(std::move(polys), std::move(corners), std::move(vis));
}

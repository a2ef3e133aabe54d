// Cubic NURMS subdivision of the polygon mesh (sdk/mnmesh.h) by OpenSubdiv's Catmull-Clark refinement.
//
// The mesh goes to the refiner as it stands (its corner array is the refiner's face-vertex list), one
// uniform level is refined with its full topology and the positions are interpolated straight into the new
// vertices; the new edges are read off the refiner's, so the conversions on either side are linear passes
// over flat arrays.
#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/commit_limit.h"
#include "base/mesh_op_calls.h"
#include "base/parallel_blocks.h"
#include "base/scratch.h"
#include "sdk/mnmesh.h"

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// What the refiner and the new mesh take per new face, with room to spare: the refiner's two levels (the
// new one with its full topology) and the corner, edge and face arrays of the result while the old ones
// still exist.
constexpr std::size_t kBytesPerNewFace = 512;

// The refiner's view of a vertex position: interpolation reads and writes the mesh's vertices in place.
struct Position {
    Point3* p;
    void Clear(void* = nullptr) { *p = Point3(0.0f, 0.0f, 0.0f); }
    void AddWithWeight(const Position& from, float w) {
        p->x += w * from.p->x;
        p->y += w * from.p->y;
        p->z += w * from.p->z;
    }
};

struct Positions {
    MNVert* verts;
    Position operator[](int i) const { return {&verts[i].p}; }
};

// The refiner reports invalid topology through a callback that prints by default; the mesh's own checks
// keep such topology away, and anything left is reported as a failed refinement instead.
void Quiet(Far::ErrorType, const char*) {}

void SilenceRefiner() {
    static std::once_flag once;
    std::call_once(once, [] {
        Far::SetErrorCallback(Quiet);
        Far::SetWarningCallback([](const char*) {});
    });
}

}  // namespace

void MNMesh::CubicNURMS(MeshOpProgress* mop, Tab<Point3>* offsets, DWORD flags) {
    standin::RecordMeshOp(std::string("CubicNURMS(") + (mop ? "mop" : "NULL") + ", " +
                          (offsets ? "offsets" : "NULL") + ", " + std::to_string(flags) + ")");
    if (offsets) throw UnsupportedHostCall("MNMesh::CubicNURMS with an offset table");
    NeedEdges();
    if (f_.empty()) return;
    const std::size_t nc = fv_.size(), nv = v_.size(), nf = f_.size();
    if (nv + nf + e_.size() > std::size_t(INT_MAX) || 4 * std::uint64_t(nc) > std::uint64_t(INT_MAX) ||
        nc > SIZE_MAX / kBytesPerNewFace || !standin::CanCommit(nc * kBytesPerNewFace))
        throw std::bad_alloc();
    if (mop) mop->Init(1);

    // ---- to the refiner
    std::vector<int> degree(nf);
    for (std::size_t f = 0; f < nf; ++f) degree[f] = f_[f].deg;
    std::vector<int> creasePairs;
    for (const MNEdge& e : e_) {
        if (!(e.flags & MN_EDGE_NOCROSS)) continue;
        creasePairs.push_back(e.v1);
        creasePairs.push_back(e.v2);
    }
    const std::vector<float> creaseWeights(creasePairs.size() / 2, Sdc::Crease::SHARPNESS_INFINITE);
    std::vector<int> fixed;
    for (std::size_t v = 0; v < nv; ++v)
        if (!(v_[v].flags & MN_TARG)) fixed.push_back(static_cast<int>(v));
    const std::vector<float> fixedWeights(fixed.size(), Sdc::Crease::SHARPNESS_INFINITE);

    Far::TopologyDescriptor desc;
    desc.numVertices = static_cast<int>(nv);
    desc.numFaces = static_cast<int>(nf);
    desc.numVertsPerFace = degree.data();
    desc.vertIndicesPerFace = fv_.data();
    desc.numCreases = static_cast<int>(creaseWeights.size());
    desc.creaseVertexIndexPairs = creasePairs.data();
    desc.creaseWeights = creaseWeights.data();
    desc.numCorners = static_cast<int>(fixed.size());
    desc.cornerVertexIndices = fixed.data();
    desc.cornerWeights = fixedWeights.data();

    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    SilenceRefiner();
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(desc, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    if (!refiner) throw MaxSDK::Util::RunTimeException(L"MNMesh::CubicNURMS: the refiner refused the mesh");
    Far::TopologyRefiner::UniformOptions uniform(1);
    // The refined level's edges come from the refiner too: the mesh's edges are read off them below.
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);
    const Far::TopologyLevel& from = refiner->GetLevel(0);
    const Far::TopologyLevel& to = refiner->GetLevel(1);

    std::vector<MNVert> verts(static_cast<std::size_t>(to.GetNumVertices()),
                              MNVert{Point3(0.0f, 0.0f, 0.0f), MN_TARG});
    const Positions src{v_.data()};
    Positions dst{verts.data()};
    Far::PrimvarRefiner(*refiner).Interpolate(1, src, dst);
    if (mop && !mop->Progress(1)) return;

    // ---- back from the refiner
    for (std::size_t v = 0; v < nv; ++v)
        verts[static_cast<std::size_t>(from.GetVertexChildVertex(static_cast<int>(v)))].flags = v_[v].flags;

    std::vector<MNFace> faces(nc);
    std::vector<int> corners(4 * nc);
    // The fence moves onto the halves of fenced edges; most meshes have none.
    const bool fenced = creaseWeights.size() > 0;
    std::vector<unsigned char> vis(4 * nc), fence(fenced ? 4 * nc : 0, 0);
    // Per new corner, the refiner's edge from it to the next corner.
    standin::ScratchArray<int> childEdge(4 * nc);
    standin::ForPassBlocks(nf, [&](std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const MNFace& parent = f_[f];
            const int d = parent.deg;
            const Far::ConstIndexArray children = from.GetFaceChildFaces(static_cast<int>(f));
            const Far::ConstIndexArray parentEdges = from.GetFaceEdges(static_cast<int>(f));
            const int center = from.GetFaceChildVertex(static_cast<int>(f));
            for (int k = 0; k < d; ++k) {
                const std::size_t out = static_cast<std::size_t>(parent.first_ + k);
                MNFace& face = faces[out];
                face = parent;
                face.deg = 4;
                face.first_ = static_cast<int>(4 * out);
                // The child at corner k, starting at the child of the corner's vertex.
                const int corner = from.GetVertexChildVertex(fv_[out]);
                Far::ConstIndexArray quad = to.GetFaceVertices(children[k]);
                int start = 0;
                while (start < 4 && quad[start] != corner) ++start;
                const Far::ConstIndexArray quadEdges = to.GetFaceEdges(children[k]);
                for (int j = 0; j < 4; ++j) {
                    const int a = quad[(start + j) % 4], b = quad[(start + j + 1) % 4];
                    const std::size_t c = 4 * out + static_cast<std::size_t>(j);
                    corners[c] = a;
                    vis[c] = 1;
                    childEdge[c] = quadEdges[(start + j) % 4];
                    if (a == center || b == center) continue;
                    // Half of the parent's edge k or k - 1, whichever ends in this edge's middle vertex.
                    const int middle = a == corner ? b : a;
                    const int side = from.GetEdgeChildVertex(parentEdges[k]) == middle ? k : (k + d - 1) % d;
                    const std::size_t parentCorner = static_cast<std::size_t>(parent.first_ + side);
                    vis[c] = fvis_[parentCorner];
                    if (fenced)
                        fence[c] =
                            (e_[static_cast<std::size_t>(fe_[parentCorner])].flags & MN_EDGE_NOCROSS) ? 1 : 0;
                }
            }
        }
    });

    v_ = std::move(verts);
    f_ = std::move(faces);
    fv_ = std::move(corners);
    fvis_ = std::move(vis);
    filled_ = false;
    if (!FillFromEdgeIds(childEdge.data(), static_cast<std::size_t>(to.GetNumEdges()))) Fill();
    for (std::size_t c = 0; c < fence.size(); ++c)
        if (fence[c]) e_[static_cast<std::size_t>(fe_[c])].flags |= MN_EDGE_NOCROSS;
}

// One serial pass over the corners: an edge is numbered at its first corner and takes the next corner that
// runs it the other way as its second side, which is what Fill makes of a mesh where every edge has one face
// on each side at most. Anything else is left to Fill.
bool MNMesh::FillFromEdgeIds(const int* edgeId, std::size_t numIds) {
    const std::size_t nc = fv_.size();
    // Per id, 1 + its edge's number; 0 until met.
    standin::ScratchArray<int> number = standin::ScratchArray<int>::Zeroed(numIds);
    std::vector<MNEdge> edges;
    std::vector<int> edgeCorners;
    std::vector<int> cornerEdge(nc);
    edges.reserve(numIds);
    edgeCorners.reserve(2 * numIds);
    for (const MNFace& face : f_) {
        const int first = face.first_, d = face.deg;
        for (int k = 0; k < d; ++k) {
            const std::size_t c = static_cast<std::size_t>(first + k);
            const int id = edgeId[c];
            if (id < 0 || static_cast<std::size_t>(id) >= numIds) return false;
            const int a = fv_[c], b = fv_[static_cast<std::size_t>(first + (k + 1) % d)];
            int& n = number[static_cast<std::size_t>(id)];
            if (n == 0) {
                MNEdge e;
                e.v1 = a;
                e.v2 = b;
                e.f1 = static_cast<int>(&face - f_.data());
                e.f2 = -1;
                edges.push_back(e);
                edgeCorners.push_back(static_cast<int>(c));
                edgeCorners.push_back(-1);
                n = static_cast<int>(edges.size());
            } else {
                MNEdge& e = edges[static_cast<std::size_t>(n - 1)];
                if (e.f2 >= 0 || e.v1 != b || e.v2 != a) return false;
                e.f2 = static_cast<int>(&face - f_.data());
                edgeCorners[2 * std::size_t(n - 1) + 1] = static_cast<int>(c);
            }
            cornerEdge[c] = n - 1;
        }
    }
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const int c1 = edgeCorners[2 * e], c2 = edgeCorners[2 * e + 1];
        const bool hidden = !fvis_[std::size_t(c1)] && (c2 < 0 || !fvis_[std::size_t(c2)]);
        edges[e].flags = hidden ? MN_EDGE_INVIS : 0;
    }
    e_ = std::move(edges);
    ec_ = std::move(edgeCorners);
    fe_ = std::move(cornerEdge);
    filled_ = true;
    return true;
}

/*
 * Turns a merged source mesh into a closed snow slab in three steps, which BuildSnowSlab runs in
 * order. KeepLevelFaces computes unit face normals, drops the faces that are too steep and
 * compacts the normals of the faces it keeps. BuildSlab reads those normals by face index, so it
 * relies on them lining up one to one with the remaining faces. It doubles the vertices into a top
 * shell, keeps the flipped originals as the underside and closes the open edges with walls.
 * SmoothSlab then relaxes, optionally subdivides through a polygon mesh and relaxes again.
 */
#include "objects/FastSnowSlab.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "sdk/meshadj.h"
#include "sdk/meshrelax.h"
#include "sdk/mnmesh.h"
#include "sdk/ppl.h"

void KeepLevelFaces(Mesh& mesh, float angleThreshold, RawVector<Point3>& normals) {
    const int count = mesh.getNumFaces();
    const DWORD nv = static_cast<DWORD>(mesh.getNumVerts());
    normals.resize(static_cast<std::size_t>(count));
    Point3* n = normals.data();
    const Face* faces = mesh.faces;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    concurrency::parallel_for(0, count, [&](int i) {
        const DWORD* v = faces[i].v;
        // A face with a corner index outside the vertex list gets a NaN normal instead of being
        // read out of range, so the keep test below removes it.
        n[i] = v[0] < nv && v[1] < nv && v[2] < nv ? FNormalize(mesh.FaceNormal(i)) : Point3(nan, nan, nan);
    });

    // Written as a keep test, so that a normal that is not a number drops its face.
    BitArray drop(count);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!(n[i].z >= angleThreshold)) {
            drop.Set(i);
            continue;
        }
        // Compacts in place: kept never exceeds i, so no unread normal is overwritten, and the
        // kept normals stay in face order.
        n[kept++] = n[i];
    }
    normals.resize(static_cast<std::size_t>(kept));
    BitArray isolated;
    mesh.DeleteFaceSet(drop, &isolated);
    mesh.DeleteVertSet(isolated);
}

void BuildSlab(Mesh& mesh, const RawVector<Point3>& normals, float thickness, float melt) {
    const int n = mesh.getNumVerts();
    const int count = mesh.getNumFaces();
#if FROSTMANTLE_HOST_RELEASE >= 2022
    AdjEdgeList adj(mesh, 0);
#else
    AdjEdgeList adj(mesh);
#endif
    std::int64_t open = 0;
    // An edge with no second face is open, and each open edge later gets two wall faces; the count
    // is 64-bit so that the range check can see an overflow.
    for (const MEdge& e : adj.edges) open += e.f[1] == UNDEFINED;
    // Checked before the mesh is resized, so a throw leaves it untouched; for example n = 1.2e9
    // gives 2n = 2.4e9, which is above INT_MAX.
    if (2 * std::int64_t(n) > INT_MAX || 2 * std::int64_t(count) + 2 * open > INT_MAX) throw std::bad_alloc();

    // Vertex normals: the faces' unit normals summed, unweighted.
    RawVector<Point3> sums(static_cast<std::size_t>(n));
    std::fill(sums.begin(), sums.end(), Point3(0.0f, 0.0f, 0.0f));
    for (int j = 0; j < count; ++j) {
        // Each face adds its unit normal to its three corners; normals[j] belongs to face j
        // because KeepLevelFaces left them aligned.
        for (DWORD v : mesh.faces[j].v) sums[v] += normals[static_cast<std::size_t>(j)];
    }

    // TRUE keeps the existing data, so vertices below n and faces below count survive and become
    // the underside.
    mesh.setNumVerts(2 * n, TRUE);
    mesh.setNumFaces(2 * count + 2 * static_cast<int>(open), TRUE);

    // Top vertices: the full thickness where the surface is level, thinned on slopes by melt.
    const float k = 1.0f - melt;
    Point3* verts = mesh.verts;
    for (int j = 0; j < n; ++j) {
        const Point3 normal = FNormalize(sums[static_cast<std::size_t>(j)]);
        // g = normal.z + (1 - normal.z)(1 - melt); for example normal.z = 0.8 and melt = 0.5 give
        // 0.1 + 0.8 = 0.9 of the thickness, melt 0 gives 1 and melt 1 gives normal.z.
        const float g = (1.0f - normal.z) * k + normal.z;
        const Point3& p = verts[j];
        verts[n + j] = Point3(((normal.x * thickness) * g) + p.x, ((normal.y * thickness) * g) + p.y,
                              ((normal.z * thickness) * g) + p.z);
    }

    // Top faces over the kept ones, which turn over to become the underside.
    Face* faces = mesh.faces;
    const DWORD shift = static_cast<DWORD>(n);
    for (int j = 0; j < count; ++j) {
        Face& bottom = faces[j];
        Face& top = faces[count + j];
        bottom.smGroup = 1;
        top.setVerts(bottom.v[0] + shift, bottom.v[1] + shift, bottom.v[2] + shift);
        top.smGroup = 1;
        for (int e = 0; e < 3; ++e) top.setEdgeVis(e, bottom.getEdgeVis(e));
        // Flipped only after its corners were copied, so the top face keeps the source winding and
        // the underside faces the other way.
        mesh.FlipNormal(j);
    }

    // Walls, two per open edge, each running its edge against the underside face and the top face beside it.
    int w = 2 * count;
    for (const MEdge& e : adj.edges) {
        if (e.f[1] != UNDEFINED) continue;
        DWORD a = e.v[0], b = e.v[1];
        // adj was built before the flips but the face is read after them, so a and b are ordered
        // by the underside's winding.
        if (faces[e.f[0]].Direction(a, b) > 0) std::swap(a, b);
        faces[w].setVerts(a, b, a + shift);
        // The wall quad a, b, b + shift, a + shift is split along the diagonal from b to a +
        // shift; both triangles hide that edge and show the other four.
        faces[w].setEdgeVisFlags(1, 0, 1);
        faces[w].smGroup = 1;
        faces[w + 1].setVerts(b, b + shift, a + shift);
        faces[w + 1].setEdgeVisFlags(1, 1, 0);
        faces[w + 1].smGroup = 1;
        w += 2;
    }
    // Positions and faces were written directly, so the mesh's cached geometry and topology are
    // stale until these calls.
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

void SmoothSlab(Mesh& mesh, const SnowSlabSmoothing& smoothing) {
    RelaxMesh(mesh, 1.0f, smoothing.preRelax, FALSE, FALSE);
    if (smoothing.subdivide > 0) {
#if FROSTMANTLE_HOST_RELEASE >= 2024
        MNMesh mm(mesh);
#else
        MNMesh mm;
        mm.Init();
        mm.Clear();
        mm.AddTri(mesh);
        mm.FillInMesh();
#endif
        mm.MakePolyMesh(0, TRUE);
#if FROSTMANTLE_HOST_RELEASE >= 2020
        mm.EliminateBadVerts(0, true);
#else
        mm.EliminateBadVerts(0);
#endif
#if FROSTMANTLE_HOST_RELEASE >= 2024
        mm.SplitFacesUsingBothSidesOfEdge(0, 2);
#else
        mm.SplitFacesUsingBothSidesOfEdge(0);
#endif
        mm.SetMapSeamFlags();
        mm.FenceOneSidedEdges();
        mm.TargetVertsBySelection(MNM_SL_OBJECT);
        for (int i = 0; i < smoothing.subdivide; ++i) mm.CubicNURMS(NULL, NULL, MN_SUBDIV_NEWMAP);
        mm.OutToTri(mesh);
    }
    // The clearing below comes after both relaxes, so it also covers the faces that subdivision
    // added.
    RelaxMesh(mesh, 1.0f, smoothing.postRelax, FALSE, FALSE);
    if (smoothing.clearSMG) {
        // Runs over the final face count, which after subdivision differs from the slab's.
        for (int f = 0; f < mesh.getNumFaces(); ++f) mesh.faces[f].smGroup = 0;
    }
}

void BuildSnowSlab(Mesh& mesh, const SnowSlabShape& shape, const SnowSlabSmoothing& smoothing) {
    RawVector<Point3> normals;
    KeepLevelFaces(mesh, shape.angleThreshold, normals);
    BuildSlab(mesh, normals, shape.thickness, shape.melt);
    SmoothSlab(mesh, smoothing);
}

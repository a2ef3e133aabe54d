// The quick-snow slab: the level-enough faces of a merged source mesh, offset along their vertex normals into
// a closed slab of snow (top, reversed underside, walls along the open edges), then relaxed and optionally
// subdivided by cubic NURMS. Needs only the SDK's mesh, adjacency, polygon mesh, relaxation and parallel
// loops. The steps run in the order the object's build lists them; only the face normals are computed in
// parallel, so the result is the same for any number of threads.
#pragma once

#include "core/RawVector.h"
#include "sdk/mesh.h"

// What shapes the slab.
struct SnowSlabShape {
    float thickness;       // along the normal of a level surface
    float angleThreshold;  // the least z of a face's unit normal that keeps the face
    float melt;            // 0: full thickness everywhere; 1: thickness times the normal's z
};

// Face normals and selection: fills `normals` with the unit normal of every face (in parallel), drops every
// face whose normal's z is below the threshold (a face exactly at it stays; one whose normal is not a
// number, because a corner lies outside the vertices or a coordinate is not finite, goes too) and the
// vertices that only dropped faces used. `normals` keeps the normals of the faces that remain, in order.
void KeepLevelFaces(Mesh& mesh, float angleThreshold, RawVector<Point3>& normals);

// The slab over the mesh that KeepLevelFaces left, with its normals: n vertices and F faces become 2n
// vertices and 2F + 2D faces (D open edges): the top (vertex n + j above vertex j along its unweighted
// normal, thinned on slopes by melt; face F + j over face j), the underside (face j reversed) and two walls
// per open edge, in the order of the host's adjacent-edge list; every face in smoothing group 1. Throws
// std::bad_alloc when the counts would pass the int range (before the mesh changes) or memory runs out.
void BuildSlab(Mesh& mesh, const RawVector<Point3>& normals, float thickness, float melt);

// How the slab is smoothed.
struct SnowSlabSmoothing {
    int preRelax;   // relax iterations before subdividing (the host's RelaxMesh is called even for 0)
    int subdivide;  // cubic NURMS levels; 0 builds no polygon mesh
    int postRelax;  // relax iterations afterwards
    bool clearSMG;  // every face in smoothing group 0 at the end
};

// Pre-relax, subdivision through the host's polygon mesh (in the call forms of the host release), post-relax
// and the smoothing groups.
void SmoothSlab(Mesh& mesh, const SnowSlabSmoothing& smoothing);

// The whole build after the merge: KeepLevelFaces, BuildSlab and SmoothSlab.
void BuildSnowSlab(Mesh& mesh, const SnowSlabShape& shape, const SnowSlabSmoothing& smoothing);

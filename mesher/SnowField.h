// The voxel field of the snow mesher: a lattice around a point cloud on which every point stamps a
// vertical capsule of full density; the densities are blurred, cut at a threshold, and the exposed sides
// of the solid voxels become a closed, welded triangle mesh.
//
// Memory. The field keeps one int32 per voxel (`voxels`) and nothing else of that size:
// - the blur runs in place, with a few layers of scratch (see Smooth);
// - the index from voxel to vertex number used while writing the mesh lives in `voxels` itself: after
//   the threshold a voxel is 0 or 1, so the vertex number of a recorded voxel goes into the upper 31 bits
//   while bit 0 keeps the voxel's state; Generate clears the numbers again before it returns.
// Large arrays are sized without a serial zeroing pass and first touched in parallel, where their values
// are written. They are committed pages (RawVector), so a field too large for the machine fails at its
// allocation with std::bad_alloc rather than later, when its pages are touched.
//
// Threads. Every voxel stage runs as parallel loops over z layers, tiles of them (the blur) or blocks of
// records; each iteration writes only its own voxels or records, and every result (values, record order,
// vertex and face order) is the same for any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RawVector.h"
#include "sdk/geom.h"
#include "sdk/mesh.h"

class SnowField {
  public:
    static constexpr int32_t kFull = 72;  // a stamped voxel; blurred values never exceed it

    Box3 box;       // the points' box, grown to a cube of side 5 about its centre when smaller
    Point3 extent;  // box max minus min
    Point3 origin;  // lattice point of voxel (0, 0, 0)
    float cellSize = 0.0f;
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t cellCount = 0;             // nx * ny * nz; 0 when that does not fit 32 bits (see Fits)
    int32_t sliceSize = 0;             // nx * ny, the stride of a z layer; 0 when that does not fit 32 bits
    RawVector<int32_t> voxels;         // index x + y * nx + z * sliceSize
    RawVector<int32_t> surfaceVoxels;  // recorded voxels, in index order
    RawVector<Point3> surfaceCorners;  // their lattice points, same order
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    int32_t smoothingGroup = 0;
    int32_t thickness = 0;   // extra layers of the capsule's cylinder
    int32_t size = 0;        // radius of the capsule's ball, in voxels
    int32_t gaussian = 1;    // blur passes
    int32_t threshold = 18;  // blurred value from which a voxel is solid

    // Lays the lattice around `box`. Forms no 32-bit product of the counts: when nx * ny * nz passes the
    // int32 range (or an axis count cannot be represented at all, as with an infinite box), Fits() is
    // false and cellCount (and sliceSize, when nx * ny passes it too) stay 0. Arguments outside what the
    // callers pass are taken at the nearest sensible value: resolution at least 1, thickness and size at
    // least 0.
    SnowField(const Box3& box, int resolution, int thickness, int size);
    SnowField(const SnowField&) = delete;
    SnowField& operator=(const SnowField&) = delete;

    // nx * ny * nz in 64 bits; INT64_MAX when an axis count has no int32 value.
    int64_t CellCount64() const { return cells64_; }
    bool Fits() const { return cells64_ <= INT32_MAX; }

    // `voxels` as cellCount zeros. Throws std::bad_alloc when the field does not fit 32-bit counts or the
    // memory is refused.
    void Allocate();

    // Stamps a capsule of 72 around every vertex of `points` (faces are ignored). A vertex with a
    // non-finite coordinate stamps nothing.
    //
    // Every vertex in `box` stamps. Far from the origin, where single precision spaces the coordinates
    // about as widely as the cells (a cloud at 1e7 with cells of 0.1), rounding in `origin` and in a
    // vertex's offset from it can move a capsule out of the field. Its centre is therefore clamped per
    // axis: x into [size, nx - size - 5], y likewise with ny, z into [size, nz - size - thickness - 6].
    // The low end lets the capsule start on the first interior layer; the high end is the highest centre
    // exact arithmetic gives a point of the box, which keeps unstamped the layers below the high border
    // that the surface step relies on. Nearer the origin no centre passes these bounds, so nothing moves;
    // a clamped capsule lies a few cells from its point, about as far as its coordinates are rounded.
    //
    // A vertex outside `box` stamps only where its whole capsule lies in the interior.
    void Evaluate(const Mesh& points);

    // Smooth, the threshold, then CollectSurfaceVoxels. The last blur pass writes the thresholded values
    // directly (the same values as a separate Threshold pass).
    void Filter();

    // `gaussian` blur passes over the interior voxels, each computed from the previous pass only: new
    // value = (16 v + 4 faces + 2 edges + 1 corners) / 72 (integer division). The kernel is (1, 2, 1)
    // along each axis plus 8 v, so a pass runs as an x-y pass per layer and a z pass, in place: the
    // interior is cut into tiles (slabs of layers, cut into bands of rows), and each tile walks its layers
    // upward keeping the x-y results of the layers below and at the current one (two bands of scratch per
    // running task). What neighbouring tiles still read (a slab's first and last layers, a band's first
    // and last rows) is held aside and written once every tile is done. Stops early when a pass changes
    // nothing (every later pass would repeat it).
    void Smooth();

    // One z layer (1 to nz - 2) of one blur pass, from `voxels` as the previous pass left them: writes the
    // new values of the layer's interior voxels into `dst` (indexed like a layer of `voxels`, sliceSize
    // entries); the layer's border entries of `dst` are not written.
    void SmoothSlice(int z, int32_t* dst) const;

    // Interior voxels become 1 when at least `threshold`, else 0.
    void Threshold();

    // Records, in index order, every interior voxel whose lower block of eight holds both states or that
    // is solid with an empty upper face neighbour, with its lattice point; sets vertexCount and faceCount
    // (twice the solid-empty face contacts). Needs the thresholded values (0 and 1). Throws std::bad_alloc
    // when the face count passes the int32 range.
    void CollectSurfaceVoxels();

    // Writes the mesh of the recorded voxels into `out`: one vertex per record (the lower corner of its
    // cell), two triangles per exposed side, smoothing group `smoothingGroup`, then drops the vertices no
    // face uses. Those are known from the voxels (a recorded voxel's vertex is used exactly when its lower
    // block holds both states: such a block has a solid voxel beside an empty one, and their shared side
    // touches the corner), so they are left out from the start and DeleteIsoVerts finds none.
    void Generate(Mesh* out);

    // Releases the voxel and surface vectors.
    void Free();

  private:
    void Blur(bool thresholdLast);
    // The x-y pass of rows [y0, y1) of layer z into `b` (row y at b + (y - y0) * nx; interior x only);
    // `row` has nx entries.
    void BlurLayerXY(int z, int64_t y0, int64_t y1, uint16_t* b, uint16_t* row) const;

    // Where each z layer starts in the records, in the vertices that faces use (the records whose lower
    // block holds both states; the others are the isolated vertices, which Generate therefore never
    // writes), and in the faces. nz + 1 entries, filled by CollectSurfaceVoxels.
    struct LayerStart {
        int64_t record = 0, vertex = 0, face = 0;
    };

    int64_t cells64_ = 0;
    std::vector<LayerStart> layers_;
};

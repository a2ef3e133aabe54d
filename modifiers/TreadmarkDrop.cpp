/*
 * Drops each vertex onto the grid's surface; a single vertex skips the parallel loop.
 */
#include "modifiers/TreadmarkDrop.h"

#include "sdk/ppl.h"

void DropToSurface(const VerticalRayGrid& grid, Mesh& mesh) {
    const int count = mesh.getNumVerts();
    Point3* verts = mesh.verts;
    if (count == 1) {
        grid.DropToSurface(verts[0]);
        return;
    }
    concurrency::parallel_for(0, count, [&grid, verts](int i) { grid.DropToSurface(verts[i]); });
}

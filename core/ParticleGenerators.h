// Snow particles scattered over a source mesh as if fallen straight from above: a jittered square
// lattice over the source's XY box, one vertical line per lattice point through a VerticalRayGrid, and
// particles where the lines meet the surface. The output is a particle mesh: one vertex per particle, no
// faces, in the source's space.
//
// Both generators seed the platform generator with srand(1) on the calling thread and draw two values
// per lattice point, so the same source and resolution always give the same particles, whatever the
// number of threads. Each pushes its five progress texts onto the prompt line and pops none.
//
// Limits. `resolution` below 1, or a source whose XY extent is 0 on both axes (or has no vertices),
// gives no lattice point: the output becomes an empty mesh. A lattice or grid too large for 32-bit counts
// (lattice points beyond 2^31 - 1, which only resolutions far above the callers' 10000 reach) throws
// std::bad_alloc, as any allocation failure does, before the output is touched.
#pragma once

#include "sdk/geom.h"
#include "sdk/mesh.h"

// The lattice over a source box: point (row, col) has the base position
// (col x cell + origin.x, row x cell + origin.y), 0 <= col < nx, 0 <= row < ny.
struct ParticleLattice {
    Point3 origin;      // the box's min corner; queries start at its z
    float cell = 0.0f;  // max(ext.x, ext.y) / resolution
    int nx = 0;
    int ny = 0;
    int count = 0;  // nx x ny
};

// The lattice of `resolution` steps along the larger XY side of `box`, with resolution + 1 points when
// the quotient is exact. Empty (count 0) for resolution below 1 and for a box with no positive finite
// cell size. Throws std::bad_alloc when nx x ny passes 2^31 - 1.
ParticleLattice MakeParticleLattice(const Box3& box, int resolution);

// Grid cells per side for a source of `faceCount` faces: max(resolution, sqrt(faces / 800)) in float,
// truncated, then compressed above 1024 to (r - 1024) x 0.3 + 1024. Throws std::bad_alloc when the
// result passes VerticalRayGrid::kMaxRes.
int ParticleGridResolution(int resolution, int faceCount);

// One particle per lattice point, on the highest face plane its vertical line meets. Jitter is drawn
// x then y per lattice point before the (parallel) query loop.
void GenerateParticlesOccluded(Mesh* out, Mesh* source, int resolution);

// One particle on every upward-facing face each lattice point's vertical line crosses, lattice points in
// row-major order and faces in index order within one. Jitter is drawn y then x per lattice point.
void GenerateParticlesLayered(Mesh* out, Mesh* source, int resolution);

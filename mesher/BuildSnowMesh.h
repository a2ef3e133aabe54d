// The mesher pipeline: a closed, relaxed snow surface around a cloud of points.
#pragma once

#include "sdk/mesh.h"

// Builds the surface of the points (the vertices of `points`; faces are ignored) into `out`, which may be
// `points` itself: the points are read before `out` is cleared. `resolution` voxels span the largest side
// of the points' box; `thickness`, `size`, `gaussian` and `threshold` shape the snow (see SnowField);
// the surface is relaxed relax + 2 times. Reports its six stages on the prompt line. When memory runs out,
// or the voxel count passes the int32 range, shows an out-of-memory message box and returns without
// relaxing (`out` then holds whatever the interrupted stage left). A NULL `points` changes nothing.
// Vertices with a non-finite coordinate are left out. A `threshold` below 2 is taken as 2.
void BuildSnowMesh(Mesh* out, Mesh* points, int resolution, int relax, int thickness, int size, int gaussian,
                   int threshold);

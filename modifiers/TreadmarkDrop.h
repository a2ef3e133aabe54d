// The track modifier's drop: every snow vertex falls onto the lowest collision face plane below it.
// Needs only the SDK's mesh, the vertical-ray grid and parallel loops.
#pragma once

#include "core/VerticalRayGrid.h"
#include "sdk/mesh.h"

// Lowers every vertex of `mesh` onto the lowest face plane of `grid` strictly below it
// (VerticalRayGrid::DropToSurface); a vertex with none stays. Vertices never move up. Runs in parallel,
// each vertex on its own, so the result does not depend on the number of threads.
void DropToSurface(const VerticalRayGrid& grid, Mesh& mesh);

// Checks of a triangle mesh's shape as a solid: closed, manifold, and with every face turned outward.
#pragma once

#include <string>

#include "sdk/mesh.h"

namespace testsupport {

// Empty when `m` is a closed, consistently oriented 2-manifold whose faces all point outward: every face
// has three distinct vertices inside the mesh, every directed edge is run by exactly one face and its
// reverse by exactly one other, the faces around every vertex form one fan, and every connected piece
// encloses a positive volume (which, for a closed oriented surface, says its faces point outward).
// Otherwise a description of the first fault found.
std::string SolidProblem(const Mesh& m);

}  // namespace testsupport

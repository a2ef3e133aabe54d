// Mesh relaxation: the host's smoothing of a mesh's vertex positions.
#pragma once

#include "mesh.h"

// Moves every free vertex towards the mean of its edge neighbours, `iterations` times:
//     p' = p + relax * (mean - p)
// Each iteration reads the positions the previous one left (all vertices move at once, in the Jacobi
// manner). relax 1 puts a vertex onto the mean, 0 leaves it; values outside 0 to 1 are taken as they are
// (they overshoot or push away). iterations of 0 or less change nothing. Faces are not changed.
//
// Neighbours are the vertices joined to a vertex by a face edge, each counted once however many faces
// share the edge. An edge with an end outside the vertices, or with both ends on one vertex, joins nothing
// (the face's other edges still count). A vertex without neighbours stays where it is.
//
// boundary TRUE keeps the boundary vertices fixed: those with an open edge, one that a single face edge
// makes. FALSE relaxes them like the others (open borders then shrink inwards).
//
// saddle TRUE keeps the saddle vertices fixed: those with neighbours on both sides of their tangent plane.
// The plane's normal is the sum of the face normals around the vertex, each weighted by the face's area; a
// neighbour lies on a side when its direction from the vertex leaves the plane by more than 1e-4 (the sine
// of the angle); a vertex whose normal vanishes is no saddle. The saddles are found once, from the
// positions given, and stay fixed through every iteration. FALSE relaxes them like the others.
//
// Runs in parallel over the vertices; the result is the same for any number of threads. Needs temporary
// memory of about 70 bytes per vertex for a closed triangle mesh; std::bad_alloc leaves the mesh as it was.
void RelaxMesh(Mesh& mesh, float relax, int iterations, BOOL boundary, BOOL saddle);

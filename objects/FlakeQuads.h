// The flake quad builder: one textured square per flake, sized and turned by noise keyed on the flake's id,
// shared by the flakes object and the particle-to-flake modifier, which get the same quads for the same
// flakes, ids and settings. Needs only the SDK's mesh, geometry, noise and parallel loops.
#pragma once

#include <span>

#include "sdk/mesh.h"

struct FlakeQuadSettings {
    float size = 1.0f;       // a quad's side is 0.1 x size for a noise value of 0
    float variation = 0.0f;  // how far the noise spreads the sizes
    int matIdCount = 1;      // M: above 1, each quad gets a material id from 0 to M - 1 by its id
    bool lookAt = false;     // turn every quad to face `target` instead of turning it by noise
    Point3 target;           // in the mesh's object space, like the positions
};

// The half size and material id every quad of flake id `id` gets (steps 3 and 7 of the layout below); the
// id is read through a float for the size, as the orientation reads it. The material id is meaningful
// when matIdCount > 1.
float FlakeHalfSize(int id, const FlakeQuadSettings& settings);
MtlID FlakeMaterialId(int id, int matIdCount);

// Rows 0 and 1 (the quad's half-axes before scaling) of flake `id` at `position`.
void FlakeAxes(int id, const Point3& position, const FlakeQuadSettings& settings, Point3& axis0,
               Point3& axis1);

// Overwrites `mesh` with one quad per flake (positions[j] with flake id ids[j], never negative; the spans
// have the same length n): vertices 4j to 4j + 3 at p - A - B, p - A + B, p + A + B, p + A - B for the
// half-axes A and B of FlakeAxes scaled by FlakeHalfSize; faces 2j (4j, 4j + 1, 4j + 2) and 2j + 1 (4j,
// 4j + 2, 4j + 3) sharing the hidden diagonal, the other edges visible, smoothing group 1, facing along
// -(A ^ B); map channel 1 switched on with texture vertices (0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)
// and the faces' corners; material ids only when matIdCount > 1 (left 0 otherwise). The quads are written
// in parallel; the mesh does not depend on the number of threads. Throws std::bad_alloc when 4n vertices
// do not fit a mesh or the memory cannot be had (the mesh may then be left sized but unwritten).
void BuildFlakeQuads(Mesh& mesh, std::span<const Point3> positions, std::span<const int> ids,
                     const FlakeQuadSettings& settings);

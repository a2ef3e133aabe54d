// The snow-noise displacement: every vertex of a mesh moves along its normal by four octaves of smooth
// noise and four octaves of cellular dents. Needs only the SDK's mesh, noise and parallel loops.
#pragma once

#include "sdk/mesh.h"

// The per-evaluation factors of the eight layers.
struct SnowNoiseLayers {
    static constexpr int kCount = 4;
    float perlinFreq[kCount] = {};    // 1 / (perlinScale * scale * p_scale_k)
    float dotsFreq[kCount] = {};      // 1 / (dotsScale * scale * d_scale_k)
    float perlinWeight[kCount] = {};  // p_strength_k * (perlinStrength * strength)
    float dotsWeight[kCount] = {};    // d_strength_k * (dotsStrength * strength)
};

// Cell points closer than this press a dent; one exactly this far dents by 0.
inline constexpr float kSnowDentRadius = 0.1f;

// Moves vertex i along its normal (built beforehand) by the noise at its incoming position; writes vertex
// i only, so that the vertices may be moved in parallel.
void DisplaceVertexByNoise(Mesh& mesh, const SnowNoiseLayers& layers, int i);

// Builds the normals from the incoming positions and moves every vertex (in parallel); the result does not
// depend on the number of threads. A vertex that no face uses has no normal and stays. Leaves the
// geometry cache invalid, since the normals and box no longer match.
void DisplaceBySnowNoise(Mesh& mesh, const SnowNoiseLayers& layers);

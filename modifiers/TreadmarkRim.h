// The track modifier's per-vertex work besides the drop: replaying a cached frame's heights and raising
// the rim around the pressed vertices. Needs only the SDK's mesh and bit arrays.
#pragma once

#include "sdk/containers.h"
#include "sdk/mesh.h"

// A vertex counts as pressed when a frame lowered it by more than this (strictly).
inline constexpr float kTrackPressThreshold = 0.01f;

// Moves every vertex j of `mesh` to z = heights[j] (heights holds one entry per vertex) and adds to
// `pressed` (sized to the vertex count) every vertex lowered by more than kTrackPressThreshold.
void ReplayTrackHeights(Mesh& mesh, const float* heights, BitArray& pressed);

// Grows `pressed` over `width` face rings (a vertex joins when a face it belongs to has a pressed vertex)
// and raises the vertices so reached, those not pressed before, by height x sin(phase): a vertex first
// reached in ring r (1 ... width) ends with phase (width - r + 1) x pi / (width + 1), so the profile is a
// half sine across the band, highest in its middle. `pressed` leaves holding the grown set. A pressed
// vertex that no face uses leaves the set and does not move.
void RaiseTrackRim(Mesh& mesh, BitArray& pressed, int width, float height);

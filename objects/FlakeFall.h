// The fall of the flakes object's flakes at one time: where each candidate of the lattice stands, and which
// of them stay above the collision table. Needs only the SDK's geometry, noise and parallel loops.
//
// The candidates fill D x D columns in L layers; candidate (k, r, c) (layer, row along Y, column along X)
// has the flake id i = k D^2 + r D + c. Its lateral offset, vertical phase and wobble are noise keyed on
// P = Perm(i); every candidate sinks by the same `fall`, wobbles by noise over the same time `u`, and wraps
// from the bottom of the column (z = 0) back to its top (z = S l).
#pragma once

#include <span>

#include "core/RawVector.h"
#include "sdk/geom.h"

struct FlakeFall {
    int density = 1;          // D
    int layers = 1;           // L; D^2 L fits an int
    float scale = 0.0f;       // S: the column's width
    float layerRatio = 1.0f;  // l = L / D: the column is S l high
    float u = 0.0f;           // the wobble's time: T x 0.04
    float fall = 0.0f;        // how far every flake has sunk, in column heights: g / (l x 60) x T
    Point3 posVar;            // xposvar, yposvar, zposvar
    Point3 speedVar;          // xspeedvar, yspeedvar, zspeedvar
};

// L for density D and height ratio H: the integer part of max(D x H, 1), the product in single precision.
// 64 bits, since D x H may pass the int range.
long long FlakeLayers(int density, float heightRatio);

// The time terms at `frames` whole frames with speed v and gravity g: T = frames x v, u and fall as above.
void SetFlakeTime(FlakeFall& fall, int frames, float speed, float gravity);

// Where candidate (k, r, c) stands.
Point3 FlakePosition(const FlakeFall& fall, int k, int r, int c);

// The candidates kept, in id order: every one while `heights` is empty, else those whose z is strictly
// above heights[r D + c] (their own lattice column's entry, whatever their offset; `heights` then holds
// D^2 entries). Runs in parallel; the result does not depend on the number of threads. Throws
// std::bad_alloc when the lists cannot be had.
void FallFlakes(const FlakeFall& fall, std::span<const float> heights, RawVector<Point3>& positions,
                RawVector<int>& ids);

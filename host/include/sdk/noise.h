// The host's noise functions: lattice gradient noise and cellular (Worley) noise.
//
// All are pure functions of their arguments: deterministic across runs, platforms and threads, with no
// state, locks or allocation (their tables are compile-time constants), so worker threads may call them
// freely. NaN and infinite coordinates read as 0; coordinates beyond 2^20 in magnitude are reduced modulo
// 2^20, which leaves the gradient noise unchanged (its period, 512, divides 2^20).
//
// Gradient noise (noise1, noise2, noise3, noise3DS): improved-Perlin style on a 512-entry permutation,
// quintic fade, so each is C2-continuous (value, slope and curvature continuous everywhere) and
// Lipschitz: a step of length s changes the value by at most 4 s (the steepest slopes measured are 2.7
// for noise1, 2.9 for noise2 and 3.0 for noise3). Each repeats with period 512 along every lattice axis.
// Each is scaled so that its extremes reach +-1 (to within 1e-4) and clamped to [-1, 1]; the mean over
// many samples is about 0.
#pragma once

#include "geom.h"

// Number of nearest distances FractalCellFunction can report.
constexpr int FRACTAL_CELL_MAX_N = 4;
// fBm1 counts at most this many octaves.
constexpr int FBM_MAX_OCTAVES = 30;

// A permutation-based integer hash with values 0 to 511. Every value is taken exactly once by any 512
// consecutive arguments starting at a multiple of 512, so over 0..N-1 each value occurs N/512 times
// (rounded down or up). Negative arguments are hashed as their 32-bit unsigned pattern.
int Perm(int v);

// 1D gradient noise in [-1, 1]; zero at every integer; +-1 are reached at some half-integers.
float noise1(float arg);

// 2D gradient noise in [-1, 1]; zero at every integer point.
float noise2(Point2 arg);

// 3D gradient noise in [-1, 1]; zero at every integer point.
float noise3(Point3 arg);

// 3D gradient noise in [-1, 1]: noise3 of a fixed rotation plus offset of p. It has the same range,
// continuity and Lipschitz bound as noise3, but no grid alignment and no zeros pinned to integer points
// (noise3DS(0, 0, 0) is not 0), so regularly spaced samples do not all read 0.
float noise3DS(Point3 p);

// Fractional Brownian motion: sum over octaves i of noise(point * lacunarity^i) * lacunarity^(-H i), for
// floor(octaves) whole octaves and a last one weighted by the fraction of octaves (so the result is
// continuous in octaves). noise is noise1 for a float point and noise3 for a Point3. |result| is at most
// the sum of the octave weights (below 2 for H = 1, lacunarity = 2). octaves <= 0 or NaN gives 0;
// octaves above FBM_MAX_OCTAVES count as FBM_MAX_OCTAVES.
float fBm1(float point, float H, float lacunarity, float octaves);
float fBm1(Point3 point, float H, float lacunarity, float octaves);

// Fractal cellular noise. One feature point lies in every unit cell of space (a hash of the cell picks
// its place). Octave i samples at q_i = p * lacunarity^i (plus a fixed shift per octave above 0) and
// finds the n nearest features F1 <= ... <= Fn exactly. Written to the caller's arrays of n entries:
// - dist[k]: sum over octaves of (distance from q_i to its k-th nearest feature) / lacunarity^i, that is
//   in the units of p; the octaves are the first ceil(iterations), the last weighted by the fraction of
//   iterations when not whole. Non-negative and sorted ascending. With iterations 1 and any lacunarity,
//   dist[0] is the Euclidean distance from p to the nearest feature, below sqrt(3) and continuous in p.
// - ids[k] (unless NULL): the k-th nearest feature's id in octave 0, a non-negative hash of its cell.
// - grads[k] (unless NULL): the gradient of dist[k] with respect to p: per octave the unit vector from the
//   feature to q_i, shortened to (q_i - feature) / gradSmooth within gradSmooth (in cell units) of the
//   feature so it fades to zero there instead of flipping.
// n <= 0 writes nothing. n above FRACTAL_CELL_MAX_N throws UnsupportedHostCall. iterations <= 0 or NaN
// gives all zeros; iterations above 16 count as 16. A lacunarity that is not positive and finite counts
// as 1.
void FractalCellFunction(Point3 p, float iterations, float lacunarity, int n, float* dist, int* ids,
                         Point3* grads, float gradSmooth);

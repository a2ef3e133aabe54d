// The sculpt brush's five alpha stamps, 64 x 64 weights each, laid over the brush square with the columns
// along the stroke and the rows across it. Computed once, on first use, from closed-form profiles and a
// fixed hash texture (no random numbers), so every run and every thread sees the same values.
#pragma once

#include <cstddef>

constexpr int kAlphaStamps = 5;
constexpr int kAlphaSize = 64;

// Stamp indices, in the order of the rollout's alpha buttons ("brushSel").
enum AlphaStamp : int {
    kAlphaSquare = 0,    // 0.5 everywhere
    kAlphaCircle = 1,    // a smooth round bump
    kAlphaNoisy = 2,     // an irregular blob
    kAlphaTireMark = 3,  // two grooves along the stroke, each between raised rims
    kAlphaPathway = 4,   // one wide trough along the stroke between low rims
};

// The table: stamp s, row r, column c at s * 4096 + r * 64 + c. Every value lies in [-0.498, 0.502].
const float* BrushAlphaTable();

// One weight; each index is clamped to its range first (a stamp below 0 reads stamp 0, a row of 64 row 63).
float BrushAlpha(int stamp, int row, int column);

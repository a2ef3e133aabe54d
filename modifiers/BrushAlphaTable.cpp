#include "modifiers/BrushAlphaTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kCells = kAlphaSize * kAlphaSize;
constexpr float kLowest = -0.498f;
constexpr float kHighest = 0.502f;
// The flat parts of the relief stamps sit just above zero, so that they never erase as "nothing".
constexpr float kFlat = 0.003f;

using Table = std::array<float, kAlphaStamps * kCells>;

// A fixed integer hash of a lattice point to [-1, 1].
float LatticeValue(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF) * 2.0f - 1.0f;
}

float Smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Value noise in [-1, 1]: the lattice values, blended smoothly between lattice points.
float ValueNoise(float x, float y, std::uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = Smooth(x - static_cast<float>(x0)), fy = Smooth(y - static_cast<float>(y0));
    const float a = LatticeValue(x0, y0, seed), b = LatticeValue(x0 + 1, y0, seed);
    const float c = LatticeValue(x0, y0 + 1, seed), d = LatticeValue(x0 + 1, y0 + 1, seed);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// A grainy texture in about [-1, 1]: a coarse and a fine octave.
float Texture(int row, int column, std::uint32_t seed) {
    const float x = static_cast<float>(column), y = static_cast<float>(row);
    return 0.65f * ValueNoise(x / 5.0f, y / 3.0f, seed) + 0.35f * ValueNoise(x / 2.0f, y / 1.5f, seed + 1);
}

// A bump of 1 at `centre` falling to `edge` at half-width `half` (rows), 0 beyond half + 1.
float Bump(float r, float centre, float half, float edge) {
    const float u = std::fabs(r - centre);
    if (u > half + 1.0f) return 0.0f;
    if (u > half) return edge * (half + 1.0f - u);
    const float k = u / half;
    return edge + (1.0f - edge) * (1.0f - k * k);
}

void Square(float* s) {
    std::fill(s, s + kCells, 0.5f);
}

// A round bump centred between the four middle cells, zero only towards the corners; one cell next to the
// centre is lifted so that the stamp has one highest cell.
void Circle(float* s) {
    constexpr float kRadius = 34.0f, kPower = 1.9f;
    for (int r = 0; r < kAlphaSize; ++r) {
        for (int c = 0; c < kAlphaSize; ++c) {
            const float d =
                std::hypot(static_cast<float>(r) - 31.5f, static_cast<float>(c) - 31.5f) / kRadius;
            s[r * kAlphaSize + c] = d < 1.0f ? 0.5f * std::pow(1.0f - d * d, kPower) : 0.0f;
        }
    }
    s[31 * kAlphaSize + 32] = kHighest;
}

// An irregular blob about row 24, column 35, highest at row 27: its outline's radius wanders with the
// angle, its inside carries a coarse texture, and it keeps clear of the border (the right-hand columns stay
// empty).
void Noisy(float* s) {
    constexpr float kRow = 24.0f, kColumn = 35.0f;
    constexpr int kPeakRow = 27;
    for (int r = 0; r < kAlphaSize; ++r) {
        for (int c = 0; c < kAlphaSize; ++c) {
            const float dy = static_cast<float>(r) - kRow, dx = static_cast<float>(c) - kColumn;
            const float a = std::atan2(dy, dx);
            const float outline = 30.0f + 4.0f * std::sin(3.0f * a + 0.7f) +
                                  2.5f * std::sin(5.0f * a + 2.1f) + 1.5f * std::cos(2.0f * a + 0.4f);
            // Taller than wide, so that the columns through the middle gather the most.
            const float d = std::hypot(dx * 0.9f, dy) / outline;
            float v = 0.0f;
            if (d < 1.0f) {
                const float body = std::pow(1.0f - d * d, 0.5f);
                v = 0.5f * body * (0.85f + 0.15f * Texture(r, c, 11u));
            }
            if (c >= 59) v = 0.0f;
            if (r == 0 || c == 0 || r == kAlphaSize - 1) v = std::min(v, 0.006f);
            s[r * kAlphaSize + c] = std::clamp(v, 0.0f, 0.5f);
        }
    }
    s[kPeakRow * kAlphaSize + static_cast<int>(kColumn)] = kHighest;
}

// The relief stamps: a profile across the stroke (by row) with a texture whose strength follows the
// profile (`grain` of its depth plus `floor`); the flat rows stay flat.
template <class Profile>
void Relief(float* s, Profile profile, float grain, float floor, std::uint32_t seed) {
    for (int r = 0; r < kAlphaSize; ++r) {
        const float p = profile(static_cast<float>(r));
        for (int c = 0; c < kAlphaSize; ++c) {
            const float v = p == kFlat ? kFlat : p + (grain * std::fabs(p) + floor) * Texture(r, c, seed);
            s[r * kAlphaSize + c] = std::clamp(v, kLowest, kHighest);
        }
    }
}

// Two grooves, rows 7 to 18 and 41 to 52, steep-walled, each with a raised rim on either side.
float TireMarkProfile(float r) {
    const float grooves[] = {12.5f, 46.5f};
    for (float centre : grooves) {
        const float u = std::fabs(r - centre);
        if (u <= 4.5f) return -0.33f - 0.11f * (1.0f - (u / 4.5f) * (u / 4.5f));
        if (u <= 5.5f) return -0.2f;
    }
    const struct { float centre, half; } rims[] = {{5.0f, 1.0f}, {22.0f, 2.0f}, {37.5f, 2.5f}, {56.5f, 2.5f}};
    for (const auto& rim : rims) {
        if (std::fabs(r - rim.centre) <= rim.half) return 0.29f * Bump(r, rim.centre, rim.half, 0.4f);
    }
    if (r == 19.0f || r == 53.0f) return 0.0f;  // the groove's lip
    if (r == 2.0f || r == 3.0f || r == 25.0f || r == 33.0f || r == 34.0f || r == 60.0f) return 0.03f;
    return kFlat;
}

// One trough, rows 20 to 38, between low rims at rows 9 to 18 and 40 to 46.
float PathwayProfile(float r) {
    const float u = std::fabs(r - 29.0f);
    if (u <= 9.0f) return -0.39f * (1.0f - (u / 9.0f) * (u / 9.0f)) + 0.06f;
    if (r >= 9.0f && r <= 18.0f) return 0.14f * Bump(r, 13.5f, 4.5f, 0.5f);
    if (r >= 40.0f && r <= 46.0f) return 0.14f * Bump(r, 43.0f, 3.0f, 0.5f);
    if (r == 8.0f || r == 19.0f || r == 39.0f || r == 47.0f) return 0.01f;
    return kFlat;
}

Table Build() {
    Table t{};
    Square(t.data() + kAlphaSquare * kCells);
    Circle(t.data() + kAlphaCircle * kCells);
    Noisy(t.data() + kAlphaNoisy * kCells);
    Relief(t.data() + kAlphaTireMark * kCells, TireMarkProfile, 0.2f, 0.03f, 23u);
    Relief(t.data() + kAlphaPathway * kCells, PathwayProfile, 0.3f, 0.08f, 37u);
    return t;
}

}  // namespace

const float* BrushAlphaTable() {
    static const Table table = Build();
    return table.data();
}

float BrushAlpha(int stamp, int row, int column) {
    stamp = std::clamp(stamp, 0, kAlphaStamps - 1);
    row = std::clamp(row, 0, kAlphaSize - 1);
    column = std::clamp(column, 0, kAlphaSize - 1);
    return BrushAlphaTable()[stamp * kCells + row * kAlphaSize + column];
}

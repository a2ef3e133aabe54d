// The host's noise: lattice gradient noise on one fixed 512-entry permutation, and cellular noise with one
// hashed feature point per unit cell. Every table is a compile-time constant, so the functions are pure and
// usable from any thread, even during other modules' static initialisation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/noise_cells.h"
#include "sdk/containers.h"
#include "sdk/noise.h"

namespace {

// ---- permutation -----------------------------------------------------------------------------------
constexpr int kPeriod = 512;
constexpr int kMask = kPeriod - 1;

// A Fisher-Yates shuffle of 0..511 driven by a fixed 64-bit LCG, doubled so that nested lookups
// P[P[x] + y + 1] stay inside the table without masking.
constexpr std::array<std::uint16_t, 2 * kPeriod> MakePermutation() {
    std::array<std::uint16_t, kPeriod> p{};
    for (int i = 0; i < kPeriod; ++i) p[i] = static_cast<std::uint16_t>(i);
    std::uint64_t s = 0x2545F4914F6CDD1Dull;
    for (int i = kPeriod - 1; i > 0; --i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const int j = static_cast<int>((s >> 33) % static_cast<std::uint64_t>(i + 1));
        const std::uint16_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
    std::array<std::uint16_t, 2 * kPeriod> doubled{};
    for (int i = 0; i < 2 * kPeriod; ++i) doubled[i] = p[i & kMask];
    return doubled;
}
constexpr std::array<std::uint16_t, 2 * kPeriod> kP = MakePermutation();

// ---- lattice helpers -------------------------------------------------------------------------------
// Beyond 2^20 a float has at most 3 fraction bits and the int conversion below risks overflow. Reducing
// modulo 2^20 (exact for floats, and a multiple of the 512 period) keeps the gradient noise unchanged;
// NaN and infinities become 0 so that no input is undefined behaviour.
inline float SafeCoord(float x) {
    constexpr float kLimit = 1048576.0f;
    if (std::fabs(x) < kLimit) return x;
    return std::isfinite(x) ? std::fmod(x, kLimit) : 0.0f;
}

inline int FloorInt(float x) {
    const int i = static_cast<int>(x);
    return i - (static_cast<float>(i) > x ? 1 : 0);
}

// Quintic fade: continuous second derivative at the cell faces.
inline float Fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}
inline float Lerp(float t, float a, float b) {
    return a + t * (b - a);
}

// Gradients. 1D: 16 slopes evenly spread over [-1, 1]. 2D: 8 unit directions. 3D: the 12 cube-edge
// directions (4 repeated to fill 16 slots), unit length.
constexpr float kG1[16] = {-1.0f,         -13.0f / 15.0f, -11.0f / 15.0f, -9.0f / 15.0f,
                           -7.0f / 15.0f, -5.0f / 15.0f,  -3.0f / 15.0f,  -1.0f / 15.0f,
                           1.0f / 15.0f,  3.0f / 15.0f,   5.0f / 15.0f,   7.0f / 15.0f,
                           9.0f / 15.0f,  11.0f / 15.0f,  13.0f / 15.0f,  1.0f};
constexpr float kR = 0.70710678f;
constexpr float kG2[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {kR, kR}, {-kR, kR}, {kR, -kR}, {-kR, -kR}};
constexpr float kG3[16][3] = {{kR, kR, 0}, {-kR, kR, 0}, {kR, -kR, 0}, {-kR, -kR, 0},
                              {kR, 0, kR}, {-kR, 0, kR}, {kR, 0, -kR}, {-kR, 0, -kR},
                              {0, kR, kR}, {0, -kR, kR}, {0, kR, -kR}, {0, -kR, -kR},
                              {kR, kR, 0}, {-kR, kR, 0}, {0, -kR, kR}, {0, -kR, -kR}};

inline float Dot2(int h, float x, float y) {
    const float* g = kG2[h & 7];
    return g[0] * x + g[1] * y;
}
inline float Dot3(int h, float x, float y, float z) {
    const float* g = kG3[h & 15];
    return g[0] * x + g[1] * y + g[2] * z;
}

// Scales taking each raw noise to [-1, 1]. 1D: the raw extreme is exactly 0.5 (at a cell centre between
// opposite unit slopes). 2D: sqrt(1/2), at a cell centre with all four gradients pointing at it. 3D:
// 0.73278, found by dense sampling plus local ascent (the centre gives only sqrt(1/2) with edge-direction
// gradients). The clamp guards rounding in the last ulps.
constexpr float kScale1 = 2.0f;
constexpr float kScale2 = 1.0f / 0.70711f;
constexpr float kScale3 = 1.0f / 0.73282f;

inline float Clamp1(float v) {
    return std::min(1.0f, std::max(-1.0f, v));
}

float Gradient3(float x, float y, float z) {
    x = SafeCoord(x);
    y = SafeCoord(y);
    z = SafeCoord(z);
    const int xi = FloorInt(x), yi = FloorInt(y), zi = FloorInt(z);
    x -= static_cast<float>(xi);
    y -= static_cast<float>(yi);
    z -= static_cast<float>(zi);
    const int X = xi & kMask, Y = yi & kMask, Z = zi & kMask;
    const float u = Fade(x), v = Fade(y), w = Fade(z);
    const int a = kP[X] + Y, aa = kP[a] + Z, ab = kP[a + 1] + Z;
    const int b = kP[X + 1] + Y, ba = kP[b] + Z, bb = kP[b + 1] + Z;
    const float x1 = x - 1.0f, y1 = y - 1.0f, z1 = z - 1.0f;
    const float n = Lerp(w,
                         Lerp(v, Lerp(u, Dot3(kP[aa], x, y, z), Dot3(kP[ba], x1, y, z)),
                              Lerp(u, Dot3(kP[ab], x, y1, z), Dot3(kP[bb], x1, y1, z))),
                         Lerp(v, Lerp(u, Dot3(kP[aa + 1], x, y, z1), Dot3(kP[ba + 1], x1, y, z1)),
                              Lerp(u, Dot3(kP[ab + 1], x, y1, z1), Dot3(kP[bb + 1], x1, y1, z1))));
    return Clamp1(n * kScale3);
}

// A rotation with rational entries (from the unit quaternion (0.8, 0.36, 0.48, 0)) and an offset: the
// displaced noise has neither the lattice's axis alignment nor its zeros at integer points.
constexpr float kRot[3][3] = {
    {0.5392f, 0.3456f, 0.768f}, {0.3456f, 0.7408f, -0.576f}, {-0.768f, 0.576f, 0.28f}};
constexpr float kOffset[3] = {0.3183099f, 0.6180340f, 0.1414214f};

// ---- cellular --------------------------------------------------------------------------------------
inline std::uint32_t Mix32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

inline std::uint32_t CellHash(int ix, int iy, int iz) {
    return Mix32(static_cast<std::uint32_t>(ix) * 0x8DA6B343u ^ static_cast<std::uint32_t>(iy) * 0xD8163841u ^
                 static_cast<std::uint32_t>(iz) * 0xCB1AB31Fu);
}

// Feature point of a cell from 10 hash bits per axis, at the centres of a 1024^3 sub-grid.
inline void FeatureOffset(std::uint32_t h, float& fx, float& fy, float& fz) {
    constexpr float kStep = 1.0f / 1024.0f;
    fx = (static_cast<float>(h & 1023u) + 0.5f) * kStep;
    fy = (static_cast<float>((h >> 10) & 1023u) + 0.5f) * kStep;
    fz = (static_cast<float>((h >> 20) & 1023u) + 0.5f) * kStep;
}

// The n nearest features of one point, kept sorted by squared distance.
struct Nearest {
    int n;
    float d2[FRACTAL_CELL_MAX_N];
    std::uint32_t id[FRACTAL_CELL_MAX_N];
    float dx[FRACTAL_CELL_MAX_N], dy[FRACTAL_CELL_MAX_N], dz[FRACTAL_CELL_MAX_N];  // point - feature

    void Offer(float q2, std::uint32_t h, float ex, float ey, float ez) {
        int k = n - 1;
        if (!(q2 < d2[k])) return;
        for (; k > 0 && q2 < d2[k - 1]; --k) {
            d2[k] = d2[k - 1], id[k] = id[k - 1], dx[k] = dx[k - 1], dy[k] = dy[k - 1], dz[k] = dz[k - 1];
        }
        d2[k] = q2, id[k] = h, dx[k] = ex, dy[k] = ey, dz[k] = ez;
    }
};

// The own cell first, then faces, edges and corners: the early near hits prune most later cells.
struct CellOffset {
    signed char x, y, z;
};
constexpr std::array<CellOffset, 27> MakeNeighbourOrder() {
    std::array<CellOffset, 27> order{};
    int k = 0;
    for (int ring = 0; ring <= 3; ++ring) {
        for (int z = -1; z <= 1; ++z) {
            for (int y = -1; y <= 1; ++y) {
                for (int x = -1; x <= 1; ++x) {
                    if ((x != 0) + (y != 0) + (z != 0) == ring) {
                        order[k++] = {static_cast<signed char>(x), static_cast<signed char>(y),
                                      static_cast<signed char>(z)};
                    }
                }
            }
        }
    }
    return order;
}
constexpr std::array<CellOffset, 27> kNeighbours = MakeNeighbourOrder();

// Exact n-nearest search: the 3x3x3 block, then further Chebyshev rings only while a cell of the next ring
// could still be nearer than the n-th distance found (rare for n <= 2).
void SearchCells(float px, float py, float pz, Nearest& out) {
    const int ix = FloorInt(px), iy = FloorInt(py), iz = FloorInt(pz);
    const float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy),
                fz = pz - static_cast<float>(iz);
    // Squared distance from the point to the near face of the neighbour cell along each axis.
    const float lx[3] = {fx * fx, 0.0f, (1.0f - fx) * (1.0f - fx)};
    const float ly[3] = {fy * fy, 0.0f, (1.0f - fy) * (1.0f - fy)};
    const float lz[3] = {fz * fz, 0.0f, (1.0f - fz) * (1.0f - fz)};
    auto visit = [&](int ox, int oy, int oz) {
        const std::uint32_t h = CellHash(ix + ox, iy + oy, iz + oz);
        float ex, ey, ez;
        FeatureOffset(h, ex, ey, ez);
        ex = fx - (static_cast<float>(ox) + ex);
        ey = fy - (static_cast<float>(oy) + ey);
        ez = fz - (static_cast<float>(oz) + ez);
        out.Offer(ex * ex + ey * ey + ez * ez, h, ex, ey, ez);
    };
    for (const CellOffset& o : kNeighbours) {
        if (lx[o.x + 1] + ly[o.y + 1] + lz[o.z + 1] < out.d2[out.n - 1]) visit(o.x, o.y, o.z);
    }
    const float m = std::min({fx, 1.0f - fx, fy, 1.0f - fy, fz, 1.0f - fz});
    for (int r = 2;; ++r) {
        const float reach = static_cast<float>(r - 1) + m;
        if (!(reach * reach < out.d2[out.n - 1])) break;
        auto gap = [](int o, float f) {
            const float g = o < 0 ? static_cast<float>(-o - 1) + f
                                  : (o > 0 ? static_cast<float>(o - 1) + (1.0f - f) : 0.0f);
            return g * g;
        };
        for (int oz = -r; oz <= r; ++oz) {
            for (int oy = -r; oy <= r; ++oy) {
                const bool faceZY = oz == -r || oz == r || oy == -r || oy == r;
                for (int ox = -r; ox <= r; ox += (faceZY || ox == r) ? 1 : 2 * r) {
                    if (gap(ox, fx) + gap(oy, fy) + gap(oz, fz) < out.d2[out.n - 1]) visit(ox, oy, oz);
                }
            }
        }
    }
}

// Octave i of the fractal cell function samples at p * lacunarity^i + i * kOctaveShift, so that octaves
// of lacunarity 1 do not repeat each other.
constexpr float kOctaveShift[3] = {17.1358f, 31.7139f, 47.3791f};
constexpr int kMaxCellOctaves = 16;

}  // namespace

// ---- SDK face --------------------------------------------------------------------------------------
int Perm(int v) {
    // Each 9-bit digit feeds one more permutation round, so that any 512 consecutive aligned integers map
    // onto 0..511 one to one while the sequence itself does not repeat every 512.
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    int h = kP[u & kMask];
    h = kP[(h + static_cast<int>((u >> 9) & kMask)) & kMask];
    h = kP[(h + static_cast<int>((u >> 18) & kMask)) & kMask];
    h = kP[(h + static_cast<int>(u >> 27)) & kMask];
    return h;
}

float noise1(float arg) {
    float x = SafeCoord(arg);
    const int xi = FloorInt(x);
    x -= static_cast<float>(xi);
    const int X = xi & kMask;
    const float n = Lerp(Fade(x), kG1[kP[X] & 15] * x, kG1[kP[X + 1] & 15] * (x - 1.0f));
    return Clamp1(n * kScale1);
}

float noise2(Point2 arg) {
    float x = SafeCoord(arg.x), y = SafeCoord(arg.y);
    const int xi = FloorInt(x), yi = FloorInt(y);
    x -= static_cast<float>(xi);
    y -= static_cast<float>(yi);
    const int X = xi & kMask, Y = yi & kMask;
    const float u = Fade(x), v = Fade(y);
    const int a = kP[X] + Y, b = kP[X + 1] + Y;
    const float x1 = x - 1.0f, y1 = y - 1.0f;
    const float n = Lerp(v, Lerp(u, Dot2(kP[a], x, y), Dot2(kP[b], x1, y)),
                         Lerp(u, Dot2(kP[a + 1], x, y1), Dot2(kP[b + 1], x1, y1)));
    return Clamp1(n * kScale2);
}

float noise3(Point3 arg) {
    return Gradient3(arg.x, arg.y, arg.z);
}

float noise3DS(Point3 p) {
    return Gradient3(kRot[0][0] * p.x + kRot[0][1] * p.y + kRot[0][2] * p.z + kOffset[0],
                     kRot[1][0] * p.x + kRot[1][1] * p.y + kRot[1][2] * p.z + kOffset[1],
                     kRot[2][0] * p.x + kRot[2][1] * p.y + kRot[2][2] * p.z + kOffset[2]);
}

namespace {
// Octave weights lacunarity^(-H i); the last, fractional octave is scaled by its fraction.
template <class Sample, class Point>
float Fractal(Point p, float H, float lacunarity, float octaves, Sample sample) {
    if (!(octaves > 0.0f)) return 0.0f;
    octaves = std::min(octaves, static_cast<float>(FBM_MAX_OCTAVES));
    const float step = std::pow(lacunarity, -H);
    float weight = 1.0f, sum = 0.0f;
    const int whole = static_cast<int>(octaves);
    for (int i = 0; i < whole; ++i) {
        sum += sample(p) * weight;
        weight *= step;
        p = p * lacunarity;
    }
    const float rest = octaves - static_cast<float>(whole);
    if (rest > 0.0f) sum += rest * sample(p) * weight;
    return sum;
}
}  // namespace

float fBm1(float point, float H, float lacunarity, float octaves) {
    return Fractal(point, H, lacunarity, octaves, [](float x) { return noise1(x); });
}

float fBm1(Point3 point, float H, float lacunarity, float octaves) {
    return Fractal(point, H, lacunarity, octaves, [](Point3 q) { return noise3(q); });
}

void FractalCellFunction(Point3 p, float iterations, float lacunarity, int n, float* dist, int* ids,
                         Point3* grads, float gradSmooth) {
    if (n <= 0) return;
    if (n > FRACTAL_CELL_MAX_N) throw UnsupportedHostCall("FractalCellFunction (more than 4 distances)");
    for (int k = 0; k < n; ++k) {
        dist[k] = 0.0f;
        if (ids) ids[k] = 0;
        if (grads) grads[k] = Point3();
    }
    if (!(iterations > 0.0f)) return;
    iterations = std::min(iterations, static_cast<float>(kMaxCellOctaves));
    if (!(lacunarity > 0.0f) || !std::isfinite(lacunarity)) lacunarity = 1.0f;
    const int octaves = static_cast<int>(std::ceil(iterations));
    float scale = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        // The whole octaves count fully, the last partial one by its fraction; distances are divided by
        // the octave's frequency so that they stay in the units of p.
        const float part = std::min(1.0f, iterations - static_cast<float>(i));
        const float fi = static_cast<float>(i);
        Nearest near{n, {}, {}, {}, {}, {}};
        std::fill_n(near.d2, n, std::numeric_limits<float>::infinity());
        SearchCells(SafeCoord(p.x * scale + fi * kOctaveShift[0]),
                    SafeCoord(p.y * scale + fi * kOctaveShift[1]),
                    SafeCoord(p.z * scale + fi * kOctaveShift[2]), near);
        for (int k = 0; k < n; ++k) {
            const float d = std::sqrt(near.d2[k]);
            dist[k] += part * d / scale;
            if (ids && i == 0) ids[k] = static_cast<int>(near.id[k] & 0x7FFFFFFFu);
            if (grads) {
                const float len = std::max(d, gradSmooth);
                if (len > 0.0f) grads[k] += Point3(near.dx[k], near.dy[k], near.dz[k]) * (part / len);
            }
        }
        scale *= lacunarity;
    }
}

// ---- runtime ---------------------------------------------------------------------------------------
namespace standin {

CellFeature CellFeatureAt(int ix, int iy, int iz) {
    const std::uint32_t h = CellHash(ix, iy, iz);
    float fx, fy, fz;
    FeatureOffset(h, fx, fy, fz);
    return {Point3(static_cast<float>(ix) + fx, static_cast<float>(iy) + fy, static_cast<float>(iz) + fz),
            static_cast<int>(h & 0x7FFFFFFFu)};
}

}  // namespace standin

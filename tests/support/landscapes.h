// Procedural landscapes for the vertical-ray grid and the particle generators, shared by its benchmarks
// and their Embree peer (bench/peers/embree_grid_bench.cpp) so that both answer the same questions on the
// same triangles:
// - a terrain: a height field of rolling hills, two triangles per quad;
// - a town: gable-roofed houses (walls, two roof slopes, gable ends) on a jittered street grid over a
//   ground plane, so that many lines cross a roof and the ground below it and a third of the faces are
//   vertical.
// Only the SDK's Point3 is used, so a peer program includes this header with neither the library nor the
// runtime. The faces' index type is DWORD's, so testsupport::MakeMesh(m.verts, m.faces) makes a host mesh.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sdk/geom.h"

namespace testsupport {

struct TriMesh {
    std::vector<Point3> verts;
    std::vector<std::array<std::uint32_t, 3>> faces;  // counter-clockwise seen from outside / above
};

enum LandscapeKind { kTerrain = 0, kTown = 1 };

inline const char* LandscapeName(int kind) {
    return kind == kTerrain ? "terrain" : "town";
}

// Deterministic on every platform (unlike the standard distributions).
class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : s_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float Uniform() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }  // [0, 1)

  private:
    std::uint64_t s_;
};

// About `faces` faces over a 1000 x 1000 square.
inline TriMesh Terrain(int faces) {
    const int n = static_cast<int>(std::sqrt(faces / 2.0));
    const float step = 1000.0f / static_cast<float>(n);
    TriMesh m;
    m.verts.reserve(static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1));
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            const float px = static_cast<float>(x) * step, py = static_cast<float>(y) * step;
            const float z = 40.0f * std::sin(px * 0.011f) * std::cos(py * 0.013f) +
                            12.0f * std::sin(px * 0.047f + py * 0.031f) +
                            3.0f * std::cos(px * 0.21f - py * 0.17f);
            m.verts.emplace_back(px, py, z);
        }
    }
    m.faces.reserve(2 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::uint32_t a = static_cast<std::uint32_t>(y * (n + 1) + x), b = a + 1,
                                c = a + static_cast<std::uint32_t>(n + 1), d = c + 1;
            if ((x + y) % 2 == 0) {
                m.faces.push_back({a, b, d});
                m.faces.push_back({a, d, c});
            } else {
                m.faces.push_back({a, b, c});
                m.faces.push_back({b, d, c});
            }
        }
    }
    return m;
}

// About `faces` faces: 16 per house (8 wall, 4 roof, 2 gable, 2 eave undersides facing down) and the
// two ground triangles, over a 1000 x 1000 square.
inline TriMesh Town(int faces) {
    const int houses = faces / 16;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(houses))));
    const float lot = 1000.0f / static_cast<float>(side);
    SplitMix rnd(12345);
    TriMesh m;
    auto quad = [&m](Point3 a, Point3 b, Point3 c, Point3 d) {
        const std::uint32_t i = static_cast<std::uint32_t>(m.verts.size());
        m.verts.insert(m.verts.end(), {a, b, c, d});
        m.faces.push_back({i, i + 1, i + 2});
        m.faces.push_back({i, i + 2, i + 3});
    };
    quad(Point3(0.0f, 0.0f, 0.0f), Point3(1000.0f, 0.0f, 0.0f), Point3(1000.0f, 1000.0f, 0.0f),
         Point3(0.0f, 1000.0f, 0.0f));
    for (int h = 0; h < houses; ++h) {
        const float cx = (static_cast<float>(h % side) + 0.5f) * lot + (rnd.Uniform() - 0.5f) * 0.2f * lot;
        const float cy = (static_cast<float>(h / side) + 0.5f) * lot + (rnd.Uniform() - 0.5f) * 0.2f * lot;
        const float hw = lot * (0.2f + 0.15f * rnd.Uniform()), hd = lot * (0.2f + 0.15f * rnd.Uniform());
        const float wall = lot * (0.3f + 0.3f * rnd.Uniform()),
                    ridge = wall + lot * (0.15f + 0.2f * rnd.Uniform());
        const float eave = 0.06f * lot;
        const float x0 = cx - hw, x1 = cx + hw, y0 = cy - hd, y1 = cy + hd;
        // Walls, counter-clockwise from outside.
        quad(Point3(x0, y0, 0.0f), Point3(x1, y0, 0.0f), Point3(x1, y0, wall), Point3(x0, y0, wall));
        quad(Point3(x1, y0, 0.0f), Point3(x1, y1, 0.0f), Point3(x1, y1, wall), Point3(x1, y0, wall));
        quad(Point3(x1, y1, 0.0f), Point3(x0, y1, 0.0f), Point3(x0, y1, wall), Point3(x1, y1, wall));
        quad(Point3(x0, y1, 0.0f), Point3(x0, y0, 0.0f), Point3(x0, y0, wall), Point3(x0, y1, wall));
        // Roof slopes over the eaves (ridge along x), their undersides, and the two gable ends.
        const float ey0 = y0 - eave, ey1 = y1 + eave, ex0 = x0 - eave, ex1 = x1 + eave;
        quad(Point3(ex0, ey0, wall), Point3(ex1, ey0, wall), Point3(ex1, cy, ridge), Point3(ex0, cy, ridge));
        quad(Point3(ex1, ey1, wall), Point3(ex0, ey1, wall), Point3(ex0, cy, ridge), Point3(ex1, cy, ridge));
        quad(Point3(ex0, ey0, wall), Point3(ex0, ey1, wall), Point3(ex1, ey1, wall), Point3(ex1, ey0, wall));
        const std::uint32_t i = static_cast<std::uint32_t>(m.verts.size());
        m.verts.insert(m.verts.end(), {Point3(x0, y0, wall), Point3(x0, y1, wall), Point3(x0, cy, ridge),
                                       Point3(x1, y1, wall), Point3(x1, y0, wall), Point3(x1, cy, ridge)});
        m.faces.push_back({i, i + 2, i + 1});
        m.faces.push_back({i + 3, i + 5, i + 4});
    }
    return m;
}

// Terrain(faces) or Town(faces), made once per process (the benchmarks ask for the same ones many times).
inline const TriMesh& Landscape(int kind, int faces) {
    static std::map<std::pair<int, int>, std::unique_ptr<TriMesh>> cache;
    auto& slot = cache[{kind, faces}];
    if (!slot) slot = std::make_unique<TriMesh>(kind == kTerrain ? Terrain(faces) : Town(faces));
    return *slot;
}

// Points in the XY box of `m`: uniformly random, or a row-major lattice of about `count` points (the
// order in which the particle generators query).
inline std::vector<Point3> QueryPoints(const TriMesh& m, int count, bool lattice, float z) {
    Point3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (const Point3& p : m.verts) {
        lo = Point3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = Point3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(count));
    if (lattice) {
        const int n = static_cast<int>(std::sqrt(static_cast<double>(count)));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                pts.emplace_back(
                    lo.x + (hi.x - lo.x) * (static_cast<float>(c) + 0.5f) / static_cast<float>(n),
                    lo.y + (hi.y - lo.y) * (static_cast<float>(r) + 0.5f) / static_cast<float>(n), z);
    } else {
        SplitMix rnd(777);
        for (int i = 0; i < count; ++i) {
            const float u = rnd.Uniform(), v = rnd.Uniform();
            pts.emplace_back(lo.x + (hi.x - lo.x) * u, lo.y + (hi.y - lo.y) * v, z);
        }
    }
    return pts;
}

}  // namespace testsupport

// Point clouds of snow particles, as the mesher meets them: made the same way for every program that
// measures against it (the mesher's benchmarks and their peers). Only the SDK's Point3 is used, so a peer
// program includes this header with neither the library nor the runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "sdk/geom.h"

namespace testsupport {

// A roof layer: points on a gently sloped 100 x 60 plane, jittered like the particle generators' grid
// (one point per cell of a square lattice, moved by up to half a cell in x and y).
inline std::vector<Point3> RoofLayer(int count, std::uint32_t seed = 1) {
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(count));
    const float w = 100.0f, d = 60.0f;
    int nx = 1;
    while (static_cast<std::int64_t>(nx) * (nx * 6 / 10 + 1) < count) ++nx;
    const int ny = nx * 6 / 10 + 1;
    const float cx = w / float(nx), cy = d / float(ny);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
    for (int j = 0; j < ny && static_cast<int>(pts.size()) < count; ++j)
        for (int i = 0; i < nx && static_cast<int>(pts.size()) < count; ++i) {
            float x = (float(i) + 0.5f + jitter(rng)) * cx;
            float y = (float(j) + 0.5f + jitter(rng)) * cy;
            pts.emplace_back(x, y, 20.0f + 0.15f * y);
        }
    return pts;
}

// A 3D cloud: several storeys of roof-like layers (floors of a building and its awnings) stacked 8 units
// apart, each slightly smaller than the one below, with some points scattered between them.
inline std::vector<Point3> Storeys(int count, int storeys = 5, std::uint32_t seed = 2) {
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(count));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int scattered = count / 10;
    const int perStorey = (count - scattered) / storeys;
    for (int s = 0; s < storeys; ++s) {
        float shrink = 1.0f - 0.1f * float(s);
        for (int k = 0; k < perStorey; ++k)
            pts.emplace_back(u(rng) * 80.0f * shrink, u(rng) * 50.0f * shrink,
                             8.0f * float(s) + 0.2f * u(rng));
    }
    while (static_cast<int>(pts.size()) < count)
        pts.emplace_back(u(rng) * 80.0f, u(rng) * 50.0f, u(rng) * 8.0f * float(storeys));
    return pts;
}

}  // namespace testsupport

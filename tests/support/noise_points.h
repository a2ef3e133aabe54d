// Sample points of the noise functions: a fixed pseudo-random cloud in [-50, 50]^3, the span the snow
// modifier's scaled vertices cover, from a plain LCG so that every program (the noise benchmark and its
// libnoise peer, which includes this header alone) sees identical points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<std::array<float, 3>> NoisePoints(int count) {
    std::vector<std::array<float, 3>> pts(static_cast<std::size_t>(count));
    std::uint64_t s = 12345;
    auto next = [&s] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(s >> 40) * (100.0f / 16777216.0f) - 50.0f;
    };
    for (auto& p : pts) p = {next(), next(), next()};
    return pts;
}

constexpr int kNoisePointCount = 1 << 16;

}  // namespace testsupport

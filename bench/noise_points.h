// Sample points shared by the noise benchmark and its libnoise peer: a fixed pseudo-random cloud in
// [-50, 50]^3, the span the snow modifier's scaled vertices cover, from a plain LCG so that both programs
// see identical points.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace noisebench {

inline std::vector<std::array<float, 3>> Points(int count) {
    std::vector<std::array<float, 3>> pts(static_cast<std::size_t>(count));
    std::uint64_t s = 12345;
    auto next = [&s] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(s >> 40) * (100.0f / 16777216.0f) - 50.0f;
    };
    for (auto& p : pts) p = {next(), next(), next()};
    return pts;
}

constexpr int kPointCount = 1 << 16;

}  // namespace noisebench

// The host's noise functions on one thread, one call per sample point of tests/support/noise_points.h
// (the libnoise peer, bench/peers/libnoise_bench.cpp, evaluates the same points). items_per_second is
// samples per second.
//
// BM_Noise3          noise3
// BM_Noise3DS        noise3DS, the snow modifier's smooth layers
// BM_FBm1            fBm1 with H 1, lacunarity 2; arg: octaves
// BM_CellFunction    FractalCellFunction with lacunarity 2, no ids or gradients; args: iterations, n
//                    (iterations 1, n 1 is the snow modifier's dots call; compare with the peer's Voronoi)
#include <benchmark/benchmark.h>

#include "sdk/noise.h"
#include "support/noise_points.h"

namespace {

const std::vector<Point3>& SamplePoints() {
    static const std::vector<Point3> pts = [] {
        std::vector<Point3> out;
        for (const auto& p : testsupport::NoisePoints(testsupport::kNoisePointCount))
            out.emplace_back(p[0], p[1], p[2]);
        return out;
    }();
    return pts;
}

template <class F>
void RunSamples(benchmark::State& state, F sample) {
    const std::vector<Point3>& pts = SamplePoints();
    float sum = 0.0f;
    for (auto _ : state) {
        for (const Point3& p : pts) sum += sample(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pts.size()));
}

void BM_Noise3(benchmark::State& state) {
    RunSamples(state, [](const Point3& p) { return noise3(p); });
}
BENCHMARK(BM_Noise3);

void BM_Noise3DS(benchmark::State& state) {
    RunSamples(state, [](const Point3& p) { return noise3DS(p); });
}
BENCHMARK(BM_Noise3DS);

void BM_FBm1(benchmark::State& state) {
    const float octaves = static_cast<float>(state.range(0));
    RunSamples(state, [octaves](const Point3& p) { return fBm1(p, 1.0f, 2.0f, octaves); });
}
BENCHMARK(BM_FBm1)->Arg(1)->Arg(6);

void BM_CellFunction(benchmark::State& state) {
    const float iterations = static_cast<float>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    RunSamples(state, [iterations, n](const Point3& p) {
        float d[FRACTAL_CELL_MAX_N];
        FractalCellFunction(p, iterations, 2.0f, n, d, nullptr, nullptr, 0.1f);
        return d[n - 1];
    });
}
BENCHMARK(BM_CellFunction)->Args({1, 1})->Args({1, 2})->Args({1, 3})->Args({3, 1});

}  // namespace

BENCHMARK_MAIN();

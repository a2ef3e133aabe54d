// Peer of the host's noise: libnoise's Perlin and Voronoi modules, GetValue once per sample on the points
// of tests/support/noise_points.h, the same ones bench/noise_bench.cpp evaluates. This program also holds
// that file's benchmarks (and its main), so one run gives both sides. items_per_second is samples per second.
//
// Equivalence. Perlin with one octave is one gradient-noise evaluation, like noise3DS (libnoise's
// default of six octaves compares with fBm1 of six octaves). Voronoi with distance enabled finds the
// nearest seed point (one per unit cell, searched over 5x5x5 cells) and adds its distance to the cell
// value, like FractalCellFunction with one iteration and n = 1 (one per unit cell, exact search).
//
// BM_LibnoisePerlin    noise::module::Perlin; arg: octave count (1 or the default 6)
// BM_LibnoiseVoronoi   noise::module::Voronoi with EnableDistance(true); frequency 1
#include <benchmark/benchmark.h>
#include <libnoise/noise.h>

#include "support/noise_points.h"

namespace {

template <class Module>
void RunSamples(benchmark::State& state, const Module& module) {
    const auto pts = testsupport::NoisePoints(testsupport::kNoisePointCount);
    double sum = 0.0;
    for (auto _ : state) {
        for (const auto& p : pts) sum += module.GetValue(p[0], p[1], p[2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pts.size()));
}

void BM_LibnoisePerlin(benchmark::State& state) {
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(static_cast<int>(state.range(0)));
    RunSamples(state, perlin);
}
BENCHMARK(BM_LibnoisePerlin)->Arg(1)->Arg(6);

void BM_LibnoiseVoronoi(benchmark::State& state) {
    noise::module::Voronoi voronoi;
    voronoi.SetFrequency(1.0);
    voronoi.EnableDistance(true);
    RunSamples(state, voronoi);
}
BENCHMARK(BM_LibnoiseVoronoi);

}  // namespace

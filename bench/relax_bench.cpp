// The host's mesh relaxation and isolated-vertex removal on a closed surface of about a million
// vertices, the size of a large mesher result, with one thread and with eight.
#include <benchmark/benchmark.h>

#include <chrono>

#include "base/threads.h"
#include "sdk/meshrelax.h"
#include "support/meshes.h"

namespace {

constexpr int kSide = 408;  // 998,786 surface vertices, 1,997,568 faces

const Mesh& Surface() {
    static const Mesh m = testsupport::BoxSurface(kSide, 0.3f, 3);
    return m;
}

const Mesh& SurfaceWithLooseVertices() {
    static const Mesh m = testsupport::BoxSurface(kSide, 0.3f, 3, true);
    return m;
}

// Arguments: threads, iterations. The library relaxes with 2 iterations at its lowest setting.
void BM_RelaxMesh(benchmark::State& state) {
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    const int iterations = static_cast<int>(state.range(1));
    Mesh m(Surface());
    for (auto _ : state) {
        RelaxMesh(m, 1.0f, iterations, FALSE, FALSE);
        benchmark::DoNotOptimize(m.verts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m.numVerts);
    state.counters["verts"] = m.numVerts;
    standin::SetMaxThreads(0);
}
BENCHMARK(BM_RelaxMesh)
    ->ArgsProduct({{1, 8}, {2, 12}})
    ->ArgNames({"threads", "iterations"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The relaxation's fixed part (neighbour lists, scratch memory) beside one iteration, from calls with
// 1 and 1 + kExtra iterations timed back to back. Argument: threads. The time shown is the fixed part.
void BM_RelaxFixedPart(benchmark::State& state) {
    constexpr int kExtra = 8;
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    Mesh m(Surface());
    auto seconds = [&m](int iterations) {
        const auto t0 = std::chrono::steady_clock::now();
        RelaxMesh(m, 1.0f, iterations, FALSE, FALSE);
        benchmark::DoNotOptimize(m.verts);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double fixed = 0, iteration = 0;
    for (auto _ : state) {
        const double one = seconds(1);
        const double step = (seconds(1 + kExtra) - one) / kExtra;
        fixed += one - step;
        iteration += step;
        state.SetIterationTime(one - step);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["fixed_ms"] = 1e3 * fixed / runs;
    state.counters["iteration_ms"] = 1e3 * iteration / runs;
    state.counters["fixed/iteration"] = iteration > 0 ? fixed / iteration : 0;
    standin::SetMaxThreads(0);
}
BENCHMARK(BM_RelaxFixedPart)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Arguments: threads. A third of the vertices are loose; the copy that restores them is not timed.
void BM_DeleteIsoVerts(benchmark::State& state) {
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    const Mesh& source = SurfaceWithLooseVertices();
    Mesh m;
    for (auto _ : state) {
        state.PauseTiming();
        m = source;
        state.ResumeTiming();
        m.DeleteIsoVerts();
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * source.numVerts);
    state.counters["verts"] = source.numVerts;
    state.counters["kept"] = m.numVerts;
    standin::SetMaxThreads(0);
}
BENCHMARK(BM_DeleteIsoVerts)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

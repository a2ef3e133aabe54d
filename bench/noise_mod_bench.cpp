// The snow-noise modifier on large triangle meshes (a rolling grid surface of 10^5 and 10^6 vertices) with
// 1 and 8 threads: one ModifyObject on a TriObject, normals included. Only that call is timed (manual
// time); restoring the incoming positions between runs is not. Items are vertices.
//
// BM_NoiseModifyObject   the modifier
// BM_NoiseCallsFloor     its floor: the same noise calls per vertex (four smooth, four cellular at the
//                        default layers' frequencies) in a plain parallel loop into a warm array
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/threads.h"
#include "modifiers/RFNoiseMod.h"
#include "sdk/noise.h"
#include "sdk/object.h"
#include "sdk/ppl.h"
#include "support/meshes.h"

namespace {

using testsupport::RollingGrid;

// Both benchmarks' arguments: vertices (a grid 1000 wide), then threads.
void SizesAndThreads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"verts", "threads"})->ArgsProduct({{100000, 1000000}, {1, 8}});
}

void BM_NoiseModifyObject(benchmark::State& state) {
    const int verts = static_cast<int>(state.range(0));
    const int cols = 1000, rows = verts / cols;
    const Mesh in = RollingGrid(cols, rows);
    standin::SetMaxThreads(static_cast<int>(state.range(1)));
    auto* mod = static_cast<RFNoiseMod*>(GetRFNoiseModDesc()->Create(FALSE));
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = in;
    ModContext mc;
    for (auto _ : state) {
        Mesh& m = tri->GetMesh();
        for (int i = 0; i < m.getNumVerts(); ++i) m.setVert(i, in.getVert(i));
        ObjectState os(tri);
        const auto start = std::chrono::steady_clock::now();
        mod->ModifyObject(0, mc, &os, nullptr);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(cols) * rows);
    tri->DeleteThis();
    mod->DeleteThis();
    standin::SetMaxThreads(0);
}

BENCHMARK(BM_NoiseModifyObject)->Apply(SizesAndThreads)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NoiseCallsFloor(benchmark::State& state) {
    const Mesh in = RollingGrid(1000, static_cast<int>(state.range(0)) / 1000);
    const int n = in.getNumVerts();
    standin::SetMaxThreads(static_cast<int>(state.range(1)));
    // The default parameters' frequencies: 1 / (10 * layer scale).
    const float freq[4] = {0.1f, 0.2f, 0.4f, 0.8f};
    std::vector<float> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        concurrency::parallel_for(0, n, [&](int i) {
            const Point3 v = in.getVert(i);
            float sum = 0.0f;
            for (float f : freq) {
                float c = 0.0f;
                FractalCellFunction(v * f, 1.0f, 1.0f, 1, &c, NULL, NULL, 0.1f);
                sum += noise3DS(v * f) + c;
            }
            out[static_cast<std::size_t>(i)] = sum;
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
    standin::SetMaxThreads(0);
}

BENCHMARK(BM_NoiseCallsFloor)->Apply(SizesAndThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

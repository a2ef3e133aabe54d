// The track modifier's per-frame work on a 10^6-vertex snow mesh (a 1000 x 1000 grid): the drop onto a
// 10^5-face collider (rolling terrain under the whole snow) on 1 and 8 threads, and the replay of a
// cached frame beside a plain copy of the vertex array. Only the measured call is timed (manual time);
// restoring the incoming heights is not. Items are vertices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/threads.h"
#include "core/VerticalRayGrid.h"
#include "modifiers/TreadmarkDrop.h"
#include "modifiers/TreadmarkRim.h"
#include "support/landscapes.h"
#include "support/meshes.h"

namespace {

constexpr int kSide = 1000;

// The snow: kSide x kSide vertices over the collider's 1000 x 1000 square, at z = 100 (above it all).
Mesh Snow() {
    std::vector<Point3> v;
    v.reserve(static_cast<std::size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) v.emplace_back(x + 0.25f, y + 0.75f, 100.0f);
    return testsupport::MakeMesh(v, {});
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// range(0): threads. The grid's resolution follows the modifier's rule (2 + collider vertices / 100).
void BM_TrackDrop(benchmark::State& state) {
    const testsupport::TriMesh& terrain = testsupport::Landscape(testsupport::kTerrain, 100000);
    const Mesh col = testsupport::MakeMesh(terrain.verts,
                                           testsupport::FaceList(terrain.faces.begin(), terrain.faces.end()));
    VerticalRayGrid grid;
    grid.Init(std::min(2 + col.getNumVerts() / 100, 512));
    grid.Build(col);
    grid.BinFaces();
    const Mesh in = Snow();
    Mesh m = in;
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::copy(in.verts, in.verts + in.getNumVerts(), m.verts);
        const auto start = std::chrono::steady_clock::now();
        DropToSurface(grid, m);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.getNumVerts()));
    state.counters["faces"] = col.getNumFaces();
    standin::SetMaxThreads(0);
}

BENCHMARK(BM_TrackDrop)->ArgName("threads")->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// A cached frame whose heights lower a tenth of the snow: the replay sets every height and marks those.
void BM_TrackReplay(benchmark::State& state) {
    const Mesh in = Snow();
    Mesh m = in;
    std::vector<float> heights(static_cast<std::size_t>(in.getNumVerts()), 100.0f);
    for (std::size_t j = 0; j < heights.size(); j += 10) heights[j] = 99.0f;
    BitArray pressed(in.getNumVerts());
    for (auto _ : state) {
        std::copy(in.verts, in.verts + in.getNumVerts(), m.verts);
        pressed.ClearAll();
        const auto start = std::chrono::steady_clock::now();
        ReplayTrackHeights(m, heights.data(), pressed);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.getNumVerts()));
}

BENCHMARK(BM_TrackReplay)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor the replay is held against: copying the vertex array once.
void BM_VertexCopy(benchmark::State& state) {
    const Mesh in = Snow();
    Mesh m = in;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::copy(in.verts, in.verts + in.getNumVerts(), m.verts);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(m.verts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.getNumVerts()));
}

BENCHMARK(BM_VertexCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

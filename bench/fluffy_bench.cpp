// The fluffy-snow modifier on a snow field of 10^6 vertices (a 1000 x 1000 grid over hills, quads split
// by hidden diagonals as the mesher leaves them, every vertex facing up so that all of them move) with 1
// and 8 threads: the whole ModifyObject (defaults: 10 weighted relax steps, then 2 host relax iterations),
// the inflate and weighted relax alone, one weighted relax step, and the floor a step is measured against:
// a pass that reads every neighbour entry and writes every vertex once. Restoring the incoming positions
// between runs is not timed (manual time). Items are vertices; all_threads_cpu_ms is the CPU time of every
// thread together per run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "base/threads.h"
#include "modifiers/FluffySnowInflate.h"
#include "modifiers/FluffySnowMod.h"
#include "sdk/object.h"
#include "sdk/ppl.h"
#include "support/meshes.h"

namespace {

constexpr int kCols = 1000, kRows = 1000;

const Mesh& SnowField() {
    static const Mesh m = [] {
        Mesh g = testsupport::Grid(kCols, kRows, [](float x, float y) {
            return 6.0f * std::sin(0.05f * x) * std::cos(0.07f * y) + std::sin(0.4f * x);
        });
        // Faces come in pairs (a, b, d), (a, d, c) sharing the diagonal a-d.
        for (int f = 0; f < g.getNumFaces(); f += 2) {
            g.faces[f].setEdgeVisFlags(1, 1, 0);
            g.faces[f + 1].setEdgeVisFlags(0, 1, 1);
        }
        return g;
    }();
    return m;
}

// Times `body` on a copy of the field restored before each run.
template <class Body>
void TimeOnField(benchmark::State& state, const Body& body) {
    const Mesh& in = SnowField();
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    Mesh m = in;
    std::clock_t cpu = 0;
    for (auto _ : state) {
        std::copy(in.verts, in.verts + in.numVerts, m.verts);
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        body(m);
        cpu += std::clock() - cpuStart;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.numVerts));
    // The CPU time of all threads together: on a busy machine it tells the work apart from the waiting.
    state.counters["all_threads_cpu_ms"] = 1e3 * double(cpu) / CLOCKS_PER_SEC / double(state.iterations());
    standin::SetMaxThreads(0);
}

void BM_FluffyModifyObject(benchmark::State& state) {
    auto* mod = static_cast<FluffySnowMod*>(GetFluffySnowModDesc()->Create(FALSE));
    TriObject* tri = CreateNewTriObject();
    ModContext mc;
    TimeOnField(state, [&](Mesh& m) {
        tri->GetMesh() = std::move(m);
        ObjectState os(tri);
        mod->ModifyObject(0, mc, &os, nullptr);
        m = std::move(tri->GetMesh());
    });
    tri->DeleteThis();
    mod->DeleteThis();
}

// Links, normals, inflate and 10 steps.
void BM_FluffyInflateAndRelax(benchmark::State& state) {
    TimeOnField(state, [](Mesh& m) { FluffyInflateAndRelax(m, 1.0f, 10, false); });
}

// The links alone.
void BM_FluffyLinks(benchmark::State& state) {
    TimeOnField(state, [](Mesh& m) { benchmark::DoNotOptimize(FluffyLinks(m).NumVerts()); });
}

// One weighted step and the floor, on links and weights built once.
struct Prepared {
    Mesh mesh = SnowField();
    FluffyLinks links{SnowField()};
    std::vector<float> weights;
    std::vector<Point3> to;
    Prepared() : weights(links.NumVerts()), to(links.NumVerts()) {
        FluffyInflate(mesh, links, 1.0f, false, weights);
    }
};

Prepared& Ready() {
    static Prepared p;
    return p;
}

void BM_FluffyRelaxStep(benchmark::State& state) {
    Prepared& p = Ready();
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FluffyRelaxStep(p.links, p.weights, p.mesh.verts, p.to.data());
        benchmark::DoNotOptimize(p.to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(p.links.NumVerts()));
    std::size_t entries = 0;
    for (std::size_t v = 0; v < p.links.NumVerts(); ++v) entries += p.links.Neighbours(v).size();
    state.counters["entries_per_vertex"] = double(entries) / double(p.links.NumVerts());
    standin::SetMaxThreads(0);
}

// Reads every neighbour entry and writes every vertex once, as a step does, without the positions'
// gather and arithmetic.
void BM_FloorPass(benchmark::State& state) {
    Prepared& p = Ready();
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    const std::size_t n = p.links.NumVerts();
    Point3* to = p.to.data();
    for (auto _ : state) {
        concurrency::parallel_for(std::size_t(0), n, [&](std::size_t v) {
            std::uint32_t sum = 0;
            for (std::uint32_t u : p.links.Neighbours(v)) sum += u;
            to[v] = Point3(float(sum), 0.0f, 0.0f);
        });
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
    standin::SetMaxThreads(0);
}

BENCHMARK(BM_FluffyModifyObject)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluffyInflateAndRelax)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluffyLinks)->Arg(1)->Arg(8)->ArgName("threads")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluffyRelaxStep)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPass)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The vertical-ray grid and the occluded particle generator on the procedural terrains and towns of
// tests/support/landscapes.h, of 10^5 and 10^6 faces (bench/peers/embree_grid_bench.cpp runs the same rays
// through Embree).
//
// BM_GridBuild      Init + Build + BinFaces; args: mesh (0 terrain, 1 town), faces, res, threads.
// BM_HighestHit     one query per point on one thread; args: mesh, faces, res, order (0 random points,
// BM_CollectUpward  1 row-major lattice). items_per_second is queries per second; the random order is
// BM_DropToSurface  the one to compare with the peer's rtcIntersect1.
// BM_Occluded       GenerateParticlesOccluded; args: mesh, faces, resolution, threads. Wall-clock, after
//                   one untimed call.
// BM_JitterDraws    the generator's serial part that no thread count shortens: two rand() calls per
//                   lattice point on the calling thread; args: resolution (a square source).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "core/ParticleGenerators.h"
#include "core/VerticalRayGrid.h"
#include "support/landscapes.h"
#include "support/meshes.h"

namespace {

using testsupport::Landscape;
using testsupport::TriMesh;

const Mesh& SourceMesh(int kind, int faces) {
    static std::map<std::pair<int, int>, std::unique_ptr<Mesh>> cache;
    auto& slot = cache[{kind, faces}];
    if (!slot) {
        const TriMesh& t = Landscape(kind, faces);
        slot = std::make_unique<Mesh>(testsupport::MakeMesh(t.verts, t.faces));
    }
    return *slot;
}

const VerticalRayGrid& Grid(int kind, int faces, int res) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<VerticalRayGrid>> cache;
    auto& slot = cache[{kind, faces, res}];
    if (!slot) {
        slot = std::make_unique<VerticalRayGrid>();
        slot->Init(res);
        slot->Build(SourceMesh(kind, faces));
        slot->BinFaces();
    }
    return *slot;
}

constexpr int kQueries = 1 << 20;

std::vector<Point3> Points(int kind, int faces, bool lattice, bool fromAbove) {
    const Box3 box = SourceMesh(kind, faces).getBoundingBox();
    return testsupport::QueryPoints(Landscape(kind, faces), kQueries, lattice,
                                    fromAbove ? box.pmax.z + 1.0f : box.pmin.z);
}

void SetLabel(benchmark::State& st, int kind, int faces) {
    st.SetLabel(std::string(testsupport::LandscapeName(kind)) + " " +
                std::to_string(SourceMesh(kind, faces).numFaces) + " faces");
}

void BM_GridBuild(benchmark::State& st) {
    const int kind = static_cast<int>(st.range(0)), faces = static_cast<int>(st.range(1));
    const int res = static_cast<int>(st.range(2)), threads = static_cast<int>(st.range(3));
    const Mesh& mesh = SourceMesh(kind, faces);
    standin::SetMaxThreads(threads);
    std::size_t entries = 0;
    for (auto _ : st) {
        VerticalRayGrid grid;
        grid.Init(res);
        grid.Build(mesh);
        grid.BinFaces();
        benchmark::DoNotOptimize(grid.cellCount);
        entries = 0;
        for (int ix = 0; ix < res; ++ix)
            for (int iy = 0; iy < res; ++iy) entries += grid.CellFaces(ix, iy).size();
    }
    standin::SetMaxThreads(0);
    st.counters["entriesPerFace"] = static_cast<double>(entries) / mesh.numFaces;
    SetLabel(st, kind, faces);
}

template <class Query>
void RunQueries(benchmark::State& st, bool fromAbove, Query query) {
    const int kind = static_cast<int>(st.range(0)), faces = static_cast<int>(st.range(1));
    const int res = static_cast<int>(st.range(2));
    const bool lattice = st.range(3) != 0;
    const VerticalRayGrid& grid = Grid(kind, faces, res);
    const std::vector<Point3> pts = Points(kind, faces, lattice, fromAbove);
    std::size_t found = 0;
    for (auto _ : st) {
        found = 0;
        for (const Point3& p : pts) found += query(grid, p);
        benchmark::DoNotOptimize(found);
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(pts.size()));
    st.counters["hitRate"] = static_cast<double>(found) / static_cast<double>(pts.size());
    SetLabel(st, kind, faces);
}

void BM_HighestHit(benchmark::State& st) {
    RunQueries(st, false, [](const VerticalRayGrid& g, const Point3& p) {
        float t;
        return g.HighestHit(p, t) ? std::size_t{1} : std::size_t{0};
    });
}

void BM_CollectUpward(benchmark::State& st) {
    Tab<Point3> hits;
    hits.Resize(64);
    RunQueries(st, false, [&hits](const VerticalRayGrid& g, const Point3& p) {
        hits.ZeroCount();
        g.CollectUpwardHits(p, hits);
        return static_cast<std::size_t>(hits.Count());
    });
}

void BM_DropToSurface(benchmark::State& st) {
    RunQueries(st, true, [](const VerticalRayGrid& g, const Point3& p) {
        Point3 q = p;
        g.DropToSurface(q);
        return q.z != p.z ? std::size_t{1} : std::size_t{0};
    });
}

void BM_Occluded(benchmark::State& st) {
    const int kind = static_cast<int>(st.range(0)), faces = static_cast<int>(st.range(1));
    const int resolution = static_cast<int>(st.range(2)), threads = static_cast<int>(st.range(3));
    Mesh source = SourceMesh(kind, faces);
    Mesh out;
    standin::SetMaxThreads(threads);
    // One untimed call: the output's vertex array is then already allocated, and the host's first
    // zero-filling of it (serial, and most of a call at resolution 4000 where page faults are costly)
    // is not counted against the generator.
    GenerateParticlesOccluded(&out, &source, resolution);
    for (auto _ : st) GenerateParticlesOccluded(&out, &source, resolution);
    standin::SetMaxThreads(0);
    const ParticleLattice lat = MakeParticleLattice(source.getBoundingBox(), resolution);
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * lat.count);
    st.counters["particles"] = out.numVerts;
    SetLabel(st, kind, faces);
}

void BM_JitterDraws(benchmark::State& st) {
    const int resolution = static_cast<int>(st.range(0));
    const std::size_t count =
        static_cast<std::size_t>(resolution + 1) * static_cast<std::size_t>(resolution + 1);
    std::unique_ptr<std::uint32_t[]> draws(new std::uint32_t[count]);
    for (auto _ : st) {
        srand(1);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t x = static_cast<std::uint32_t>(rand());
            draws[k] = x | (static_cast<std::uint32_t>(rand()) << 16);
        }
        benchmark::DoNotOptimize(draws.get());
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(count));
}

constexpr int k100k = 100000, k1M = 1000000;

void BuildArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int faces : {k100k, k1M})
            for (int threads : {1, 8}) b->Args({kind, faces, 1000, threads});
}

void QueryArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int faces : {k100k, k1M})
            for (int res : {512, 1000})
                for (int order : {0, 1}) b->Args({kind, faces, res, order});
}

void OccludedArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int faces : {k100k, k1M})
            for (int resolution : {1000, 4000})
                for (int threads : {1, 8}) b->Args({kind, faces, resolution, threads});
}

}  // namespace

BENCHMARK(BM_GridBuild)->Apply(BuildArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HighestHit)->Apply(QueryArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectUpward)->Apply(QueryArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropToSurface)->Apply(QueryArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Occluded)->Apply(OccludedArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JitterDraws)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

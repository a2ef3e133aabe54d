// The mesher pipeline stage by stage (the field's own stage functions, each timed alone after the stages
// before it ran untimed), the whole pipeline, and the floor: a parallel fill and a parallel copy of int32
// arrays as large as the voxel field, into fresh memory first touched in parallel (as the field's
// allocation is), plus a copy between arrays already touched (as the in-place stages work). The host's
// share of the mesh writing (sizing the mesh's arrays) is measured alone as well. The allocate stage's own
// floor is the same fill into pages advised as huge pages (as the host's mesh arrays are).
//
// At resolution 512 on the 10^6-point clouds every stage, the pipeline and the floors of the allocate stage
// (the huge-page fill) and of the passes over resident voxels (the warm copy) run once more on 1 and on 8
// threads (".../threads:N"), for the ratios between them in one run.
//
// Clouds: RoofLayer(10^5), RoofLayer(10^6), Storeys(10^6) at resolutions 128, 256 and 512, the mesher's
// default settings (thickness 1, size 2, gaussian 1, threshold 18, relax 10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/relax_calls.h"
#include "base/scratch.h"
#include "base/threads.h"
#include "bench/fresh_pages_main.h"
#include "bench/thread_limit.h"
#include "mesher/BuildSnowMesh.h"
#include "mesher/SnowField.h"
#include "sdk/meshrelax.h"
#include "sdk/ppl.h"
#include "support/clouds.h"
#include "support/meshes.h"

namespace {

enum Cloud { kRoof1e5, kRoof1e6, kStoreys1e6 };
const char* const kCloudNames[] = {"RoofLayer(1e5)", "RoofLayer(1e6)", "Storeys(1e6)"};
const int kResolutions[] = {128, 256, 512};

struct Params {
    int thickness = 1, size = 2, gaussian = 1, threshold = 18, relax = 10;
};

const Mesh& CloudMesh(Cloud c) {
    static std::map<Cloud, Mesh> cache;
    auto it = cache.find(c);
    if (it != cache.end()) return it->second;
    const std::vector<Point3> pts = c == kRoof1e5   ? testsupport::RoofLayer(100000)
                                    : c == kRoof1e6 ? testsupport::RoofLayer(1000000)
                                                    : testsupport::Storeys(1000000);
    return cache.emplace(c, testsupport::MakeMesh(pts, {})).first->second;
}

std::unique_ptr<SnowField> MakeField(Cloud c, int resolution) {
    const Params p;
    const Mesh& pts = CloudMesh(c);
    auto f = std::make_unique<SnowField>(pts.getBoundingBox(), resolution, p.thickness, p.size);
    f->gaussian = p.gaussian;
    f->threshold = p.threshold;
    f->smoothingGroup = 1;
    return f;
}

enum Stage { kAllocate, kStamp, kBlur, kThreshold, kSurface, kGenerate, kRelax };
const char* const kStageNames[] = {"allocate", "stamp", "blur", "threshold", "surface", "generate", "relax"};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Each iteration runs the stages before `stage` untimed, then times `stage` alone.
void BM_Stage(benchmark::State& state, Cloud cloud, int resolution, Stage stage) {
    const Params p;
    const Mesh& points = CloudMesh(cloud);
    int64_t cells = 0;
    for (auto _ : state) {
        std::unique_ptr<SnowField> f = MakeField(cloud, resolution);
        cells = f->cellCount;
        Mesh out;
        double t = 0;
        auto timed = [&](auto&& step) {
            const auto a = std::chrono::steady_clock::now();
            step();
            t = Seconds(a, std::chrono::steady_clock::now());
        };
        auto run = [&](Stage s, auto&& step) {
            if (s == stage) {
                timed(step);
            } else if (s < stage) {
                step();
            }
        };
        run(kAllocate, [&] { f->Allocate(); });
        run(kStamp, [&] { f->Evaluate(points); });
        run(kBlur, [&] { f->Smooth(); });
        run(kThreshold, [&] { f->Threshold(); });
        run(kSurface, [&] { f->CollectSurfaceVoxels(); });
        run(kGenerate, [&] { f->Generate(&out); });
        if (stage == kRelax) {
            f->Free();
            timed([&] { RelaxMesh(out, 1.0f, p.relax + 2, FALSE, FALSE); });
        }
        state.SetIterationTime(t);
        if (stage >= kSurface) state.counters["vertices"] = f->vertexCount;
        if (stage >= kSurface) state.counters["faces"] = f->faceCount;
    }
    state.counters["cells"] = double(cells);
    state.SetBytesProcessed(int64_t(state.iterations()) * cells * int64_t(sizeof(int32_t)));
}

// The whole pipeline as the mesher object calls it.
void BM_Pipeline(benchmark::State& state, Cloud cloud, int resolution) {
    const Params p;
    Mesh points = CloudMesh(cloud);
    for (auto _ : state) {
        Mesh out;
        BuildSnowMesh(&out, &points, resolution, p.relax, p.thickness, p.size, p.gaussian, p.threshold);
        benchmark::DoNotOptimize(out.verts);
    }
}

// The host's part of the mesh writing: a fresh mesh sized to the result's vertex and face counts. The
// library's part of `generate` is the rest.
void BM_HostMeshSizing(benchmark::State& state, Cloud cloud, int resolution) {
    std::unique_ptr<SnowField> f = MakeField(cloud, resolution);
    f->Allocate();
    f->Evaluate(CloudMesh(cloud));
    f->Filter();
    Mesh result;
    f->Generate(&result);
    const int verts = result.getNumVerts(), faces = result.getNumFaces();
    f.reset();
    result.FreeAll();
    for (auto _ : state) {
        Mesh m;
        m.setNumVerts(verts, FALSE, FALSE);
        m.setNumFaces(faces, FALSE, TRUE);
        benchmark::DoNotOptimize(m.faces);
    }
    state.counters["vertices"] = verts;
    state.counters["faces"] = faces;
}

constexpr int64_t kBlock = int64_t(1) << 15;

template <class Body>
void ParallelBlocks(int64_t n, const Body& body) {
    concurrency::parallel_for(int64_t(0), (n + kBlock - 1) / kBlock, [&](int64_t b) {
        const int64_t begin = b * kBlock;
        body(begin, std::min(n, begin + kBlock));
    });
}

int64_t FieldCells(Cloud cloud, int resolution) {
    return MakeField(cloud, resolution)->cellCount;
}

// Floor: a fresh int32 array of the field's size, filled in parallel.
void BM_FloorFill(benchmark::State& state, Cloud cloud, int resolution) {
    const int64_t n = FieldCells(cloud, resolution);
    for (auto _ : state) {
        std::unique_ptr<int32_t[]> a(new int32_t[size_t(n)]);
        int32_t* p = a.get();
        ParallelBlocks(n, [p](int64_t b, int64_t e) { std::memset(p + b, 0, size_t(e - b) * 4); });
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}

// Floor of the allocate stage: the same fill into a fresh mapping advised as huge pages.
void BM_FloorFillHuge(benchmark::State& state, Cloud cloud, int resolution) {
    const int64_t n = FieldCells(cloud, resolution);
    for (auto _ : state) {
        standin::ScratchArray<int32_t> a(static_cast<std::size_t>(n));
        int32_t* p = a.data();
        ParallelBlocks(n, [p](int64_t b, int64_t e) { std::memset(p + b, 0, size_t(e - b) * 4); });
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}

// Floor: a parallel copy of such an array into a fresh one.
void BM_FloorCopy(benchmark::State& state, Cloud cloud, int resolution) {
    const int64_t n = FieldCells(cloud, resolution);
    std::unique_ptr<int32_t[]> src(new int32_t[size_t(n)]);
    int32_t* s = src.get();
    ParallelBlocks(n, [s](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) s[i] = int32_t(i & 63);
    });
    for (auto _ : state) {
        std::unique_ptr<int32_t[]> dst(new int32_t[size_t(n)]);
        int32_t* d = dst.get();
        ParallelBlocks(n, [s, d](int64_t b, int64_t e) { std::memcpy(d + b, s + b, size_t(e - b) * 4); });
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}

// A parallel copy between two arrays already touched: what a pass over resident voxels costs at least.
void BM_FloorCopyWarm(benchmark::State& state, Cloud cloud, int resolution) {
    const int64_t n = FieldCells(cloud, resolution);
    std::unique_ptr<int32_t[]> src(new int32_t[size_t(n)]), dst(new int32_t[size_t(n)]);
    int32_t *s = src.get(), *d = dst.get();
    ParallelBlocks(n, [s, d](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) s[i] = int32_t(i & 63), d[i] = 0;
    });
    for (auto _ : state) {
        ParallelBlocks(n, [s, d](int64_t b, int64_t e) { std::memcpy(d + b, s + b, size_t(e - b) * 4); });
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}

void Register() {
    // The stages and the pipeline redo everything before them in every iteration, so their iteration count
    // is fixed; the floors run for a minimum time.
    constexpr int kStageIterations = 5;
    for (Cloud c : {kRoof1e5, kRoof1e6, kStoreys1e6})
        for (int r : kResolutions) {
            const std::string tag = std::string(kCloudNames[c]) + "/" + std::to_string(r);
            benchmark::RegisterBenchmark(("floor_fill/" + tag).c_str(), BM_FloorFill, c, r)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(("floor_fill_huge/" + tag).c_str(), BM_FloorFillHuge, c, r)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(("floor_copy/" + tag).c_str(), BM_FloorCopy, c, r)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(("floor_copy_warm/" + tag).c_str(), BM_FloorCopyWarm, c, r)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            for (Stage s : {kAllocate, kStamp, kBlur, kThreshold, kSurface, kGenerate, kRelax})
                benchmark::RegisterBenchmark((std::string(kStageNames[s]) + "/" + tag).c_str(), BM_Stage, c,
                                             r, s)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(kStageIterations);
            benchmark::RegisterBenchmark(("host_mesh_sizing/" + tag).c_str(), BM_HostMeshSizing, c, r)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kStageIterations);
            benchmark::RegisterBenchmark(("pipeline/" + tag).c_str(), BM_Pipeline, c, r)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kStageIterations);
        }
    // The scaling set: each benchmark runs under a thread limit it lifts again when done.
    for (Cloud c : {kRoof1e6, kStoreys1e6})
        for (int threads : {1, 8}) {
            const auto limited = [threads](auto body) { return benchmain::Limited(threads, body); };
            const std::string tag = std::string(kCloudNames[c]) + "/512/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(("floor_fill_huge/" + tag).c_str(),
                                         limited([c](benchmark::State& st) { BM_FloorFillHuge(st, c, 512); }))
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(("floor_copy_warm/" + tag).c_str(),
                                         limited([c](benchmark::State& st) { BM_FloorCopyWarm(st, c, 512); }))
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            for (Stage s : {kAllocate, kStamp, kBlur, kThreshold, kSurface, kGenerate, kRelax})
                benchmark::RegisterBenchmark(
                    (std::string(kStageNames[s]) + "/" + tag).c_str(),
                    limited([c, s](benchmark::State& st) { BM_Stage(st, c, 512, s); }))
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(kStageIterations);
            benchmark::RegisterBenchmark(("pipeline/" + tag).c_str(),
                                         limited([c](benchmark::State& st) { BM_Pipeline(st, c, 512); }))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kStageIterations);
        }
}

}  // namespace

int main(int argc, char** argv) {
    return benchmain::RunWithFreshPages(argc, argv, Register);
}

// The host's mesh relaxation and isolated-vertex removal on a closed surface of about a million
// vertices, the size of a large mesher result, with one thread and with eight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sdk/meshrelax.h"
#include "threads.h"

namespace {

// The closed, welded surface of the cube [0, k]^3, k x k squares per side, jittered; with `loose`, a
// vertex no face uses follows every second surface vertex (as the mesher's extra recorded voxels do).
Mesh BoxSurface(int k, bool loose) {
    const int side = k + 1;
    std::vector<int> index(static_cast<std::size_t>(side) * side * side, -1);
    std::vector<Point3> pts;
    std::vector<DWORD> tris;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    int surfaceVerts = 0;
    auto vertex = [&](const int c[3]) {
        int& id = index[(static_cast<std::size_t>(c[2]) * side + c[1]) * side + c[0]];
        if (id < 0) {
            id = static_cast<int>(pts.size());
            pts.emplace_back(c[0] + jitter(rng), c[1] + jitter(rng), c[2] + jitter(rng));
            if (loose && ++surfaceVerts % 2 == 0) pts.emplace_back(-1.0f, -1.0f, -1.0f);
        }
        return DWORD(id);
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        for (int s = 0; s < 2; ++s)
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i) {
                    DWORD q[4];
                    for (int corner = 0; corner < 4; ++corner) {
                        int c[3];
                        c[axis] = s * k;
                        c[u] = i + (corner == 1 || corner == 2);
                        c[w] = j + (corner >= 2);
                        q[corner] = vertex(c);
                    }
                    if (s == 1)
                        tris.insert(tris.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
                    else
                        tris.insert(tris.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
                }
    }
    Mesh m;
    m.setNumVerts(static_cast<int>(pts.size()));
    std::copy(pts.begin(), pts.end(), m.verts);
    m.setNumFaces(static_cast<int>(tris.size() / 3));
    for (int f = 0; f < m.numFaces; ++f) m.faces[f].setVerts(tris[3 * f], tris[3 * f + 1], tris[3 * f + 2]);
    return m;
}

constexpr int kSide = 408;  // 998,786 surface vertices, 1,997,568 faces

const Mesh& Surface() {
    static const Mesh m = BoxSurface(kSide, false);
    return m;
}

const Mesh& SurfaceWithLooseVertices() {
    static const Mesh m = BoxSurface(kSide, true);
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

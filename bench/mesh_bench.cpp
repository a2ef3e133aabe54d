// The host mesh's storage at the sizes of large mesher results (1M to 8M elements): sizing a fresh mesh
// alone and followed by a parallel write of every element (as the mesher fills its result), growth that
// keeps the elements, copy construction, and isolated-vertex removal. Only the timed part is measured
// (manual time); building and destroying the meshes around it is not. The points' bounding box runs beside
// its floor, a plain parallel read of the same points, and the vertex normals of a grid surface beside
// theirs, its faces' cross products summed per block, each on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/threads.h"
#include "bench/fresh_pages_main.h"
#include "sdk/mesh.h"
#include "sdk/ppl.h"
#include "support/meshes.h"

namespace {

constexpr std::int64_t kBlock = std::int64_t(1) << 15;

template <class Body>
void ParallelBlocks(std::int64_t n, const Body& body) {
    concurrency::parallel_for(std::int64_t(0), (n + kBlock - 1) / kBlock, [&](std::int64_t b) {
        const std::int64_t begin = b * kBlock;
        body(begin, std::min(n, begin + kBlock));
    });
}

template <class Step>
double Timed(const Step& step) {
    const auto a = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void WriteVerts(Mesh& m) {
    Point3* v = m.verts;
    ParallelBlocks(m.numVerts, [v](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) v[i] = Point3(float(i), 1.0f, 2.0f);
    });
}

void WriteFaces(Mesh& m) {
    Face* f = m.faces;
    const DWORD n = DWORD(std::max(m.numVerts, 1));
    ParallelBlocks(m.numFaces, [f, n](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) {
            f[i].setVerts(DWORD(i) % n, DWORD(i + 1) % n, DWORD(i + 2) % n);
            f[i].setSmGroup(1);
            f[i].setEdgeVisFlags(1, 0, 1);
        }
    });
}

// Fresh meshes of n vertices or n faces, sized, then (with `write`) every element written in parallel.
void BM_Size(benchmark::State& state, bool faces, bool write) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto m = std::make_unique<Mesh>();
        state.SetIterationTime(Timed([&] {
            if (faces) {
                m->setNumFaces(n);
                if (write) WriteFaces(*m);
            } else {
                m->setNumVerts(n);
                if (write) WriteVerts(*m);
            }
        }));
        benchmark::DoNotOptimize(m->verts);
        benchmark::DoNotOptimize(m->faces);
        m.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A mesh of n / 2 vertices and faces, written, grows to n keeping them.
void BM_GrowKeep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto m = std::make_unique<Mesh>();
        m->setNumVerts(n / 2);
        m->setNumFaces(n / 2);
        WriteVerts(*m);
        WriteFaces(*m);
        state.SetIterationTime(Timed([&] {
            m->setNumVerts(n, TRUE);
            m->setNumFaces(n, TRUE);
        }));
        m.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Copy construction of a written mesh of n vertices and n faces.
void BM_Copy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Mesh src;
    src.setNumVerts(n);
    src.setNumFaces(n);
    WriteVerts(src);
    WriteFaces(src);
    for (auto _ : state) {
        std::unique_ptr<Mesh> copy;
        state.SetIterationTime(Timed([&] { copy = std::make_unique<Mesh>(src); }));
        benchmark::DoNotOptimize(copy->verts);
        copy.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// n vertices, every second one used by the n / 2 faces: the removal keeps half.
void BM_DeleteIsoVerts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Mesh src;
    src.setNumVerts(n);
    src.setNumFaces(n / 2);
    WriteVerts(src);
    Face* f = src.faces;
    const std::int64_t used = n / 2;
    ParallelBlocks(n / 2, [f, used](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i)
            f[i].setVerts(DWORD(2 * i), DWORD(2 * ((i + 1) % used)), DWORD(2 * ((i + 2) % used)));
    });
    for (auto _ : state) {
        auto m = std::make_unique<Mesh>(src);
        state.SetIterationTime(Timed([&] { m->DeleteIsoVerts(); }));
        if (m->numVerts != n / 2) state.SkipWithError("wrong vertex count");
        m.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A written mesh of n vertices, spread over [0, n) x [1, 2] x [2, 3] (WriteVerts).
const Mesh& Points(int n) {
    static Mesh m;
    if (m.numVerts != n) {
        m.setNumVerts(n);
        WriteVerts(m);
    }
    return m;
}

// The box of n points on the given number of threads.
void BM_BoundingBox(benchmark::State& state) {
    const Mesh& m = Points(static_cast<int>(state.range(0)));
    standin::SetMaxThreads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Box3 box;
        state.SetIterationTime(Timed([&] { box = m.getBoundingBox(); }));
        benchmark::DoNotOptimize(box);
    }
    standin::SetMaxThreads(0);
    state.SetBytesProcessed(state.iterations() * state.range(0) * std::int64_t(sizeof(Point3)));
}

// The floor: the same points' bytes read once, in parallel blocks, folded into one word.
void BM_ReadPoints(benchmark::State& state) {
    const Mesh& m = Points(static_cast<int>(state.range(0)));
    standin::SetMaxThreads(static_cast<int>(state.range(1)));
    const auto* words = reinterpret_cast<const std::uint32_t*>(m.verts);
    const std::int64_t n = std::int64_t(m.numVerts) * 3;
    for (auto _ : state) {
        std::vector<std::uint32_t> folded(std::size_t((n + kBlock - 1) / kBlock));
        state.SetIterationTime(Timed([&] {
            ParallelBlocks(n, [&](std::int64_t b, std::int64_t e) {
                std::uint32_t x = 0;
                for (std::int64_t i = b; i < e; ++i) x ^= words[i];
                folded[std::size_t(b / kBlock)] = x;
            });
        }));
        benchmark::DoNotOptimize(folded.data());
    }
    standin::SetMaxThreads(0);
    state.SetBytesProcessed(state.iterations() * n * std::int64_t(sizeof(std::uint32_t)));
}

// The rolling grid 1000 vertices wide of `verts` vertices, kept for the next benchmark of that size.
const Mesh& RollingGrid(int verts) {
    static Mesh m;
    if (m.numVerts != verts) m = testsupport::RollingGrid(1000, verts / 1000);
    return m;
}

// The vertex normals of the grid on the given number of threads.
void BM_BuildNormals(benchmark::State& state) {
    Mesh m(RollingGrid(static_cast<int>(state.range(0))));
    standin::SetMaxThreads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.SetIterationTime(Timed([&] { m.buildNormals(); }));
        benchmark::DoNotOptimize(&m.getNormal(0));
    }
    standin::SetMaxThreads(0);
    state.SetItemsProcessed(state.iterations() * m.numVerts);
}

// The floor: every face's cross product from its corners' points, in parallel blocks, folded into one sum
// per block; the same reads without the sums per vertex.
void BM_FaceCrosses(benchmark::State& state) {
    const Mesh& m = RollingGrid(static_cast<int>(state.range(0)));
    standin::SetMaxThreads(static_cast<int>(state.range(1)));
    const Face* faces = m.faces;
    const Point3* p = m.verts;
    for (auto _ : state) {
        std::vector<Point3> folded(std::size_t((m.numFaces + kBlock - 1) / kBlock));
        state.SetIterationTime(Timed([&] {
            ParallelBlocks(m.numFaces, [&](std::int64_t b, std::int64_t e) {
                Point3 sum;
                for (std::int64_t f = b; f < e; ++f) {
                    const DWORD* c = faces[f].v;
                    sum += (p[c[1]] - p[c[0]]) ^ (p[c[2]] - p[c[0]]);
                }
                folded[std::size_t(b / kBlock)] = sum;
            });
        }));
        benchmark::DoNotOptimize(folded.data());
    }
    standin::SetMaxThreads(0);
    state.SetItemsProcessed(state.iterations() * m.numVerts);
}

void Register() {
    auto sizes = [](benchmark::internal::Benchmark* b) {
        for (int n : {1 << 20, 1 << 21, 1 << 22, 1 << 23}) b->Arg(n);
        b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.3);
    };
    sizes(benchmark::RegisterBenchmark("size/verts", BM_Size, false, false));
    sizes(benchmark::RegisterBenchmark("size/faces", BM_Size, true, false));
    sizes(benchmark::RegisterBenchmark("size_write/verts", BM_Size, false, true));
    sizes(benchmark::RegisterBenchmark("size_write/faces", BM_Size, true, true));
    sizes(benchmark::RegisterBenchmark("grow_keep", BM_GrowKeep));
    sizes(benchmark::RegisterBenchmark("copy", BM_Copy));
    sizes(benchmark::RegisterBenchmark("delete_iso_verts", BM_DeleteIsoVerts));
    for (int n : {1 << 20, 1 << 22}) {
        for (int threads : {1, 8}) {
            for (auto* b : {benchmark::RegisterBenchmark("bounding_box", BM_BoundingBox),
                            benchmark::RegisterBenchmark("read_points", BM_ReadPoints)}) {
                b->ArgNames({"points", "threads"})->Args({n, threads});
                b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.3);
            }
        }
    }
    for (int n : {100000, 1000000}) {
        for (int threads : {1, 8}) {
            for (auto* b : {benchmark::RegisterBenchmark("build_normals", BM_BuildNormals),
                            benchmark::RegisterBenchmark("face_crosses", BM_FaceCrosses)}) {
                b->ArgNames({"verts", "threads"})->Args({n, threads});
                b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.3);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return benchmain::RunWithFreshPages(argc, argv, Register);
}

// The flakes: the quad builder for 10^5 and 10^6 flakes against the floor of writing the same vertex, face
// and texture bytes (the same parallel split, constant values); the flakes object at density 100 (10^6
// candidates) through the host, a frame per iteration: without collision meshes, over the sample scene's
// roofs and table with the height table cached, and with caching off (the table rebuilt every frame, so
// its cost is the difference to the cached frame). The object's builds run on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "base/threads.h"
#include "bench/fresh_pages_main.h"
#include "bench/thread_limit.h"
#include "objects/FlakeQuads.h"
#include "objects/RFFlakesObject.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/ppl.h"
#include "support/meshes.h"
#include "support/obj_files.h"
#include "support/paths.h"

namespace {

// One entry per flake: `positions` and `ids` are parallel and equally long, so flake i has
// position positions[i] and id ids[i].
struct Flakes {
    std::vector<Point3> positions;
    std::vector<int> ids;
};

// Builds the input for `n` flakes once and hands back the cached copy on later calls with the same
// count, found by a linear search over the few counts made so far.
const Flakes& Input(int n) {
    static std::vector<std::pair<int, Flakes>> made;
    for (const auto& [count, f] : made)
        if (count == n) return f;
    Flakes f;
    // A fixed seed gives the same cloud on every run: coordinates uniform in [-500, 500) on each
    // axis, ids 0 to n - 1.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> c(-500.0f, 500.0f);
    for (int i = 0; i < n; ++i) {
        f.positions.emplace_back(c(rng), c(rng), c(rng));
        f.ids.push_back(i);
    }
    made.emplace_back(n, std::move(f));
    return made.back().second;
}

// A fresh mesh per iteration, so the builder's allocation of its arrays is part of the timed work;
// `lookAt` switches between free orientation and facing `target`.
void BM_Quads(benchmark::State& state, int n, bool lookAt) {
    const Flakes& f = Input(n);
    FlakeQuadSettings s;
    s.size = 4.0f;
    s.variation = 0.3f;
    s.matIdCount = 4;
    s.lookAt = lookAt;
    s.target = Point3(0, -3000, 500);
    for (auto _ : state) {
        Mesh m;
        BuildFlakeQuads(m, f.positions, f.ids, s);
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same sizing and bytes, without the noise and matrices.
void BM_Floor(benchmark::State& state, int n) {
    // Flakes are split into tasks of 4096: for n = 100000 that is 25 tasks, the last one covering
    // flakes 98304 to 99999 (1696 flakes).
    constexpr std::size_t kPerTask = 4096;
    const std::size_t count = static_cast<std::size_t>(n);
    for (auto _ : state) {
        Mesh m;
        // Four vertices and two faces per flake, in both the mesh and texture channel 1, matching
        // the builder's output sizes.
        m.setNumVerts(4 * n);
        m.setNumFaces(2 * n);
        m.setMapSupport(1);
        m.Map(1).setNumVerts(4 * n);
        m.Map(1).setNumFaces(2 * n);
        Point3* v = m.verts;
        Face* faces = m.faces;
        UVVert* tv = m.Map(1).tv;
        TVFace* tf = m.Map(1).tf;
        concurrency::parallel_for(std::size_t(0), (count + kPerTask - 1) / kPerTask, [&](std::size_t task) {
            const std::size_t end = std::min(count, (task + 1) * kPerTask);
            for (std::size_t j = task * kPerTask; j < end; ++j) {
                // A constant position stands in for the builder's noise and matrices, leaving only
                // the writes.
                const Point3 p(1.0f, 2.0f, 3.0f);
                for (int k = 0; k < 4; ++k) {
                    v[4 * j + k] = p;
                    tv[4 * j + k] = p;
                }
                // Index of the flake's first vertex; at n = 10^6 the largest is 3999996. Both mesh
                // faces repeat one triple, while the texture faces split the quad into (0, 1, 2)
                // and (0, 2, 3).
                const DWORD first = static_cast<DWORD>(4 * j);
                Face f;
                f.setVerts(first, first + 1, first + 2);
                faces[2 * j] = f;
                faces[2 * j + 1] = f;
                tf[2 * j] = TVFace(first, first + 1, first + 2);
                tf[2 * j + 1] = TVFace(first, first + 2, first + 3);
            }
        });
        benchmark::DoNotOptimize(m.verts);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

Mesh ReadSampleMesh(const std::string& name) {
    const testsupport::ObjFile obj =
        testsupport::ReadObj(std::string(testsupport::SourceDir()) + "/examples/meshes/" + name + ".obj");
    return testsupport::MakeMesh(obj.verts, obj.faces);
}

// Which collision setup BM_Object runs: no collision meshes, a cached height table, or a table
// rebuilt every frame.
enum class Collide { kNone, kCached, kUncached };

// The object at density 100 over a column 2000 wide and high about the house; one frame per iteration.
void BM_Object(benchmark::State& state, Collide collide, int threads) {
    // The host is reset and the thread limit set before creating the object, and both are restored
    // at the end so the next benchmark starts from an empty scene and no limit.
    standin::ResetHost();
    standin::SetMaxThreads(threads);
    auto* obj = static_cast<RFFlakesObject*>(GetRFFlakesObjectDesc()->Create(FALSE));
    INode* node = standin::TheScene().CreateNode(obj, L"flakes");
    obj->pblock2->SetValue(RFFlakesObject::pb_density, 0, 100);
    obj->pblock2->SetValue(RFFlakesObject::pb_scale, 0, 2000.0f);
    obj->pblock2->SetValue(RFFlakesObject::pb_size, 0, 6.0f);
    obj->pblock2->SetValue(RFFlakesObject::pb_cacheCollision, 0,
                           collide == Collide::kUncached ? FALSE : TRUE);
    // Two roof meshes stay at the identity; the table's transform combines a 15 degree rotation
    // about Z with a translation by (750, -550, 0).
    if (collide != Collide::kNone) {
        const Matrix3 awning =
            RotateZMatrix(15.0f * 3.14159265f / 180.0f) * TransMatrix(Point3(750, -550, 0));
        const std::pair<const char*, Matrix3> sources[] = {
            {"roof_main", Matrix3()}, {"roof_porch", Matrix3()}, {"table", awning}};
        for (const auto& [name, tm] : sources) {
            TriObject* tri = CreateNewTriObject();
            tri->GetMesh() = ReadSampleMesh(name);
            INode* source = standin::TheScene().CreateNode(tri, L"source");
            Matrix3 m = tm;
            source->SetNodeTM(0, m);
            obj->pblock2->Append(RFFlakesObject::pb_nodeList, 1, &source);
        }
    }
    TimeValue t = 0;
    // This untimed first evaluation builds the mesh and, with caching on, the height table.
    node->EvalWorldState(t);  // the first build makes the table
    for (auto _ : state) {
        // Advancing one frame per iteration makes each EvalWorldState rebuild the flakes; the
        // `faces` counter keeps the last frame's face count.
        t += GetTicksPerFrame();
        const Mesh& m = static_cast<SimpleObjectBase*>(node->EvalWorldState(t).obj)->mesh;
        state.counters["faces"] = m.getNumFaces();
    }
    standin::SetMaxThreads(0);
    standin::ResetHost();
}

void Register() {
    // The floor and the builder on one thread and on eight.
    for (int threads : {1, 8}) {
        // The floor and quad benchmarks are wrapped by benchmain::Limited with the thread count,
        // and the count is also appended to their names.
        const auto limited = [threads](auto body) { return benchmain::Limited(threads, body); };
        const std::string tail = "/threads:" + std::to_string(threads);
        for (int n : {100000, 1000000}) {
            const std::string size = std::to_string(n);
            benchmark::RegisterBenchmark(("Flakes/floor/n:" + size + tail).c_str(),
                                         limited([n](benchmark::State& st) { BM_Floor(st, n); }))
                ->Unit(benchmark::kMillisecond);
            for (bool lookAt : {false, true}) {
                benchmark::RegisterBenchmark(
                    ("Flakes/quads/n:" + size + (lookAt ? "/lookat" : "") + tail).c_str(),
                    limited([n, lookAt](benchmark::State& st) { BM_Quads(st, n, lookAt); }))
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    const std::pair<Collide, const char*> kinds[] = {
        {Collide::kNone, "free"}, {Collide::kCached, "cached"}, {Collide::kUncached, "uncached"}};
    // Three collision kinds on 1 and 8 threads make six object benchmarks, each fixed at 5
    // iterations; their thread count goes straight into BM_Object.
    for (const auto& entry : kinds) {
        const Collide kind = entry.first;
        const char* name = entry.second;
        for (int threads : {1, 8}) {
            benchmark::RegisterBenchmark(
                (std::string("Flakes/object/density:100/") + name + "/threads:" + std::to_string(threads))
                    .c_str(),
                [kind, threads](benchmark::State& st) { BM_Object(st, kind, threads); })
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

// RunWithFreshPages lowers the mmap threshold to one megabyte before registering, so the large
// mesh arrays get fresh pages in every iteration.
int main(int argc, char** argv) {
    return benchmain::RunWithFreshPages(argc, argv, Register);
}

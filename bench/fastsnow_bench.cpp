// The quick-snow slab over a source of 10^5 and 10^6 faces (a grid over a gentle swell, quads split by
// hidden diagonals, every face level enough), step by step:
// - copy: the source's bytes copied into a new mesh, the floor the slab's steps 7 to 15 are measured against;
// - select: steps 7 to 9 (face normals, selection, deleting faces and vertices);
// - build: steps 10 to 15 (adjacency, vertex normals, growing, top, underside, walls);
// - slab: steps 7 to 15 together;
// - prerelax: step 16 with one iteration; subdivide/N: step 17 with N levels; postrelax: step 18 with one
//   iteration on the result of one level;
// - whole/N: the whole build with one pre- and post-relax iteration and N levels.
// CubicNURMS alone on the slab's polygon mesh, and OpenSubdiv's own refinement of the same polygons (the
// refiner built, one level refined, the positions interpolated), give the share of CubicNURMS spent inside
// the refinement. Restoring the input between runs is not timed (manual time). Items are source faces.
#include <benchmark/benchmark.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "objects/FastSnowSlab.h"
#include "sdk/meshrelax.h"
#include "sdk/mnmesh.h"
#include "support/meshes.h"

namespace {

// A grid of n x n vertices: 2 (n - 1)^2 faces.
const Mesh& Source(int n) {
    static std::map<int, Mesh> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    Mesh g = testsupport::Grid(
        n, n, [](float x, float y) { return 3.0f * std::sin(0.02f * x) * std::cos(0.03f * y); });
    for (int f = 0; f < g.getNumFaces(); f += 2) {
        g.faces[f].setEdgeVisFlags(1, 1, 0);
        g.faces[f + 1].setEdgeVisFlags(0, 1, 1);
    }
    return made.emplace(n, std::move(g)).first->second;
}

constexpr SnowSlabShape kShape = {10.0f, 0.2f, 0.2f};

// The slab of steps 7 to 15, before relaxation.
Mesh RawSlab(int n) {
    Mesh m = Source(n);
    RawVector<Point3> normals;
    KeepLevelFaces(m, kShape.angleThreshold, normals);
    BuildSlab(m, normals, kShape.thickness, kShape.melt);
    return m;
}

// Times body(work) per run, `work` restored from `input` by `prepare` outside the timing.
template <class Work, class Prepare, class Body>
void Timed(benchmark::State& state, int n, const Prepare& prepare, const Body& body) {
    for (auto _ : state) {
        Work work = prepare();
        const auto start = std::chrono::steady_clock::now();
        body(work);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(&work);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Source(n).getNumFaces()));
}

int GridSide(const benchmark::State& state) {
    return static_cast<int>(state.range(0));
}

void BM_Copy(benchmark::State& state) {
    const int n = GridSide(state);
    Timed<std::unique_ptr<Mesh>>(
        state, n, [] { return std::unique_ptr<Mesh>(); },
        [&](std::unique_ptr<Mesh>& m) { m = std::make_unique<Mesh>(Source(n)); });
}

void BM_Select(benchmark::State& state) {
    const int n = GridSide(state);
    Timed<Mesh>(
        state, n, [&] { return Source(n); },
        [](Mesh& m) {
            RawVector<Point3> normals;
            KeepLevelFaces(m, kShape.angleThreshold, normals);
        });
}

void BM_Build(benchmark::State& state) {
    const int n = GridSide(state);
    struct Selected {
        Mesh mesh;
        RawVector<Point3> normals;
    };
    Timed<Selected>(
        state, n,
        [&] {
            Selected s{Source(n), {}};
            KeepLevelFaces(s.mesh, kShape.angleThreshold, s.normals);
            return s;
        },
        [](Selected& s) { BuildSlab(s.mesh, s.normals, kShape.thickness, kShape.melt); });
}

void BM_Slab(benchmark::State& state) {
    const int n = GridSide(state);
    Timed<Mesh>(
        state, n, [&] { return Source(n); },
        [](Mesh& m) {
            RawVector<Point3> normals;
            KeepLevelFaces(m, kShape.angleThreshold, normals);
            BuildSlab(m, normals, kShape.thickness, kShape.melt);
        });
}

void BM_PreRelax(benchmark::State& state) {
    const int n = GridSide(state);
    const Mesh slab = RawSlab(n);
    Timed<Mesh>(
        state, n, [&] { return slab; }, [](Mesh& m) { RelaxMesh(m, 1.0f, 1, FALSE, FALSE); });
}

void BM_Subdivide(benchmark::State& state) {
    const int n = GridSide(state);
    const int levels = static_cast<int>(state.range(1));
    const Mesh slab = RawSlab(n);
    Timed<Mesh>(
        state, n, [&] { return slab; },
        [&](Mesh& m) {
            SmoothSlab(m, {0, levels, 0, false});
        });
}

void BM_PostRelax(benchmark::State& state) {
    const int n = GridSide(state);
    Mesh once = RawSlab(n);
    SmoothSlab(once, {0, 1, 0, false});
    Timed<Mesh>(
        state, n, [&] { return once; }, [](Mesh& m) { RelaxMesh(m, 1.0f, 1, FALSE, FALSE); });
}

void BM_Whole(benchmark::State& state) {
    const int n = GridSide(state);
    const int levels = static_cast<int>(state.range(1));
    Timed<Mesh>(
        state, n, [&] { return Source(n); },
        [&](Mesh& m) {
            BuildSnowSlab(m, kShape, {1, levels, 1, false});
        });
}

// The slab's polygon mesh as the build hands it to CubicNURMS.
MNMesh PolygonSlab(int n) {
    Mesh slab = RawSlab(n);
    MNMesh mm;
    mm.AddTri(slab);
    mm.FillInMesh();
    mm.MakePolyMesh(0, TRUE);
    mm.EliminateBadVerts(0);
    mm.SplitFacesUsingBothSidesOfEdge(0);
    mm.SetMapSeamFlags();
    mm.FenceOneSidedEdges();
    mm.TargetVertsBySelection(MNM_SL_OBJECT);
    return mm;
}

void BM_CubicNURMS(benchmark::State& state) {
    const int n = GridSide(state);
    const MNMesh polygons = PolygonSlab(n);
    Timed<MNMesh>(
        state, n, [&] { return polygons; }, [](MNMesh& mm) { mm.CubicNURMS(NULL, NULL, MN_SUBDIV_NEWMAP); });
}

struct Position {
    float x, y, z;
    void Clear(void* = nullptr) { x = y = z = 0.0f; }
    void AddWithWeight(const Position& p, float w) {
        x += w * p.x;
        y += w * p.y;
        z += w * p.z;
    }
};

// OpenSubdiv's part of one level as CubicNURMS asks for it: the refiner built from the polygons, refined
// with the last level's full topology, the positions interpolated.
void BM_RefinementAlone(benchmark::State& state) {
    namespace Far = OpenSubdiv::Far;
    namespace Sdc = OpenSubdiv::Sdc;
    const int n = GridSide(state);
    MNMesh polygons = PolygonSlab(n);
    std::vector<int> degree, corners;
    for (int f = 0; f < polygons.FNum(); ++f) {
        degree.push_back(polygons.F(f)->deg);
        for (int k = 0; k < polygons.F(f)->deg; ++k) corners.push_back(polygons.FaceVert(f, k));
    }
    std::vector<Position> before;
    for (int v = 0; v < polygons.VNum(); ++v)
        before.push_back({polygons.P(v).x, polygons.P(v).y, polygons.P(v).z});
    Timed<int>(
        state, n, [] { return 0; },
        [&](int&) {
            Far::TopologyDescriptor desc;
            desc.numVertices = polygons.VNum();
            desc.numFaces = polygons.FNum();
            desc.numVertsPerFace = degree.data();
            desc.vertIndicesPerFace = corners.data();
            Sdc::Options options;
            options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
            using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
            std::unique_ptr<Far::TopologyRefiner> refiner(
                Factory::Create(desc, Factory::Options(Sdc::SCHEME_CATMARK, options)));
            Far::TopologyRefiner::UniformOptions uniform(1);
            uniform.fullTopologyInLastLevel = true;
            refiner->RefineUniform(uniform);
            std::vector<Position> after(static_cast<std::size_t>(refiner->GetLevel(1).GetNumVertices()));
            Position* src = before.data();
            Position* dst = after.data();
            Far::PrimvarRefiner(*refiner).Interpolate(1, src, dst);
            benchmark::DoNotOptimize(dst);
        });
}

// 224 x 224 vertices: 99 458 faces; 708 x 708: 999 698.
constexpr int kSmall = 224, kLarge = 708;

void Sides(benchmark::internal::Benchmark* b) {
    b->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void SidesAndLevels(benchmark::internal::Benchmark* b) {
    for (int levels : {0, 1, 2}) b->Args({kSmall, levels});
    for (int levels : {0, 1}) b->Args({kLarge, levels});
    b->Args({kLarge, 2})->Iterations(1);  // 32 million triangles: one run
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Copy)->Apply(Sides);
BENCHMARK(BM_Select)->Apply(Sides);
BENCHMARK(BM_Build)->Apply(Sides);
BENCHMARK(BM_Slab)->Apply(Sides);
BENCHMARK(BM_PreRelax)->Apply(Sides);
BENCHMARK(BM_Subdivide)->Apply(SidesAndLevels);
BENCHMARK(BM_PostRelax)->Apply(Sides);
BENCHMARK(BM_Whole)->Apply(SidesAndLevels);
BENCHMARK(BM_CubicNURMS)->Apply(Sides);
BENCHMARK(BM_RefinementAlone)->Apply(Sides);

}  // namespace

BENCHMARK_MAIN();

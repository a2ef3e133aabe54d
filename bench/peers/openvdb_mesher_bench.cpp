// Peer of the voxel mesher: OpenVDB's particles-to-level-set followed by its volume-to-mesh, on the clouds
// of tests/support/clouds.h at the voxel size the mesher picks for the same resolution.
//
// Equivalence with the mesher's stamp. The voxel size is the mesher's: the largest side of the points'
// bounding box (grown to 5 when smaller) divided by the resolution. With size 2 and thickness 1 the mesher
// stamps, per point, the 3 x 3 voxel block of the 4 lattice layers zi - 1 to zi + 2, where x and y round to
// the nearest lattice point and zi is the layer at or below the point. Its cells reach 1.5 voxels to each
// side horizontally and 2 voxels up and down from the block's centre, which lies on average on the point
// itself (z is floored, so the point sits half a layer above zi on average, and the block's centre is at
// zi + 0.5). Here each point becomes a sphere of radius size = 2 voxels centred on the point: the radius
// of the mesher's stencil ball, matching the capsule's vertical reach and, after the mesher's blur grows
// its block, close to its horizontal reach too. The mesher's blur and threshold have no counterpart: the
// level set's narrow band (half-width 3 voxels) is already a smooth signed distance.
//
// Arguments: cloud (0 roof layer of 10^5 points, 1 roof layer of 10^6, 2 storeys of 10^6), resolution,
// threads (0 = the scheduler's default, all cores). Time is wall-clock; the counters levelSetMs and meshMs
// split each iteration into its two parts.
#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/ParticlesToLevelSet.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "support/clouds.h"

namespace {

constexpr int kSize = 2;            // the mesher's default stamp radius, in voxels
constexpr float kHalfWidth = 3.0f;  // narrow band half-width, in voxels

enum CloudId { kRoof100k = 0, kRoof1M = 1, kStoreys1M = 2, kCloudCount };

const char* CloudName(int id) {
    static constexpr std::array<const char*, kCloudCount> names = {"RoofLayer(1e5)", "RoofLayer(1e6)",
                                                                   "Storeys(1e6)"};
    return names.at(static_cast<size_t>(id));
}

// Made once per process, outside any timing, and shared by every case of that cloud.
const std::vector<Point3>& Cloud(int id) {
    static std::array<std::optional<std::vector<Point3>>, kCloudCount> cache;
    auto& slot = cache.at(static_cast<size_t>(id));
    if (!slot) {
        switch (id) {
            case kRoof100k:
                slot = testsupport::RoofLayer(100'000);
                break;
            case kRoof1M:
                slot = testsupport::RoofLayer(1'000'000);
                break;
            default:
                slot = testsupport::Storeys(1'000'000);
                break;
        }
    }
    return *slot;
}

// The mesher's cell size, in single precision like the mesher.
float VoxelSize(const std::vector<Point3>& pts, int resolution) {
    Point3 lo = pts.front(), hi = pts.front();
    for (const Point3& p : pts)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    const Point3 extent = hi - lo;
    float longest = std::max({extent.x, extent.y, extent.z});
    if (longest < 5.0f) longest = 5.0f;
    return longest / static_cast<float>(resolution);
}

// The particle list ParticlesToLevelSet reads: every point with the same radius.
class PointList {
  public:
    using PosType = openvdb::Vec3R;
    PointList(const std::vector<Point3>& pts, openvdb::Real radius) : pts_(pts), radius_(radius) {}
    size_t size() const { return pts_.size(); }
    void getPos(size_t n, openvdb::Vec3R& xyz) const {
        const Point3& p = pts_[n];
        xyz = openvdb::Vec3R(p.x, p.y, p.z);
    }
    void getPosRad(size_t n, openvdb::Vec3R& xyz, openvdb::Real& radius) const {
        getPos(n, xyz);
        radius = radius_;
    }

  private:
    const std::vector<Point3>& pts_;
    openvdb::Real radius_;
};

openvdb::FloatGrid::Ptr BuildLevelSet(const std::vector<Point3>& pts, float voxelSize) {
    auto grid = openvdb::createLevelSet<openvdb::FloatGrid>(voxelSize, kHalfWidth);
    openvdb::tools::ParticlesToLevelSet<openvdb::FloatGrid> raster(*grid);
    raster.rasterizeSpheres(PointList(pts, kSize * static_cast<openvdb::Real>(voxelSize)));
    raster.finalize(/*prune=*/true);
    return grid;
}

struct MeshOut {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    std::vector<openvdb::Vec4I> quads;
};

void Mesh(const openvdb::FloatGrid& grid, MeshOut& out) {
    out = MeshOut{};
    openvdb::tools::volumeToMesh(grid, out.points, out.triangles, out.quads, /*isovalue=*/0.0,
                                 /*adaptivity=*/0.0);
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_OpenVdbMesher(benchmark::State& state) {
    const int cloud = static_cast<int>(state.range(0));
    const int resolution = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    std::unique_ptr<tbb::global_control> limit;
    if (threads > 0)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<size_t>(threads));

    const std::vector<Point3>& pts = Cloud(cloud);
    const float voxelSize = VoxelSize(pts, resolution);
    MeshOut mesh;
    double levelSetMs = 0.0, meshMs = 0.0;
    openvdb::Index64 activeVoxels = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        openvdb::FloatGrid::Ptr grid = BuildLevelSet(pts, voxelSize);
        const auto t1 = std::chrono::steady_clock::now();
        Mesh(*grid, mesh);
        const auto t2 = std::chrono::steady_clock::now();
        levelSetMs += Ms(t1 - t0);
        meshMs += Ms(t2 - t1);
        activeVoxels = grid->activeVoxelCount();
        benchmark::DoNotOptimize(mesh.points.data());
    }

    state.SetLabel(CloudName(cloud));
    const double iters = static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(pts.size());
    state.counters["voxelSize"] = voxelSize;
    state.counters["threads"] = threads;
    state.counters["levelSetMs"] = levelSetMs / iters;
    state.counters["meshMs"] = meshMs / iters;
    state.counters["activeVoxels"] = static_cast<double>(activeVoxels);
    state.counters["vertices"] = static_cast<double>(mesh.points.size());
    state.counters["quads"] = static_cast<double>(mesh.quads.size());
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
    state.counters["polygons"] = static_cast<double>(mesh.quads.size() + mesh.triangles.size());
}

BENCHMARK(BM_OpenVdbMesher)
    ->ArgNames({"cloud", "res", "threads"})
    ->ArgsProduct({{kRoof100k, kRoof1M, kStoreys1M}, {128, 256, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    openvdb::initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

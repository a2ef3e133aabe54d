// Peer of the vertical-ray grid: Embree's single-ray intersection (rtcIntersect1) on the meshes and
// points of tests/support/landscapes.h, the same ones bench/grid_bench.cpp queries.
//
// Equivalence with HighestHit. HighestHit returns the highest face plane on the vertical line through a
// point; here a ray starts 1 unit above the mesh's box at the point's (x, y) and points straight down,
// so its first hit is the highest surface on that line. Both report a hit or a miss and a height per
// point; the hit rates printed by the two programs agree.
//
// BM_EmbreeBuild     scene commit; args: mesh (0 terrain, 1 town), faces, build quality (0 low, 1
//                    medium, 2 high), threads (the device's worker threads).
// BM_EmbreeHighest   one rtcIntersect1 per point on one thread; args: mesh, faces, quality, order (0
//                    random points, 1 row-major lattice). items_per_second is rays per second.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/landscapes.h"

namespace {

using testsupport::Landscape;
using testsupport::TriMesh;

RTCBuildQuality Quality(int q) {
    return q == 0 ? RTC_BUILD_QUALITY_LOW : (q == 1 ? RTC_BUILD_QUALITY_MEDIUM : RTC_BUILD_QUALITY_HIGH);
}

struct Scene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    float top = 0.0f;

    Scene(const TriMesh& m, int quality, int threads) {
        const std::string config = threads > 0 ? "threads=" + std::to_string(threads) : std::string();
        device = rtcNewDevice(config.empty() ? nullptr : config.c_str());
        if (!device) throw std::runtime_error("rtcNewDevice failed");
        scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, Quality(quality));
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(geom, Quality(quality));
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), m.verts.size()));
        top = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < m.verts.size(); ++i) {
            v[3 * i] = m.verts[i].x;
            v[3 * i + 1] = m.verts[i].y;
            v[3 * i + 2] = m.verts[i].z;
            top = std::fmax(top, m.verts[i].z);
        }
        auto* f = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), m.faces.size()));
        std::memcpy(f, m.faces.data(), m.faces.size() * 3 * sizeof(unsigned));
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
        top += 1.0f;
    }
    ~Scene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

const Scene& CachedScene(int kind, int faces, int quality) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Scene>> cache;
    auto& slot = cache[{kind, faces, quality}];
    if (!slot) slot = std::make_unique<Scene>(Landscape(kind, faces), quality, 0);
    return *slot;
}

void SetLabel(benchmark::State& st, int kind, int faces) {
    st.SetLabel(std::string(testsupport::LandscapeName(kind)) + " " +
                std::to_string(Landscape(kind, faces).faces.size()) + " faces");
}

void BM_EmbreeBuild(benchmark::State& st) {
    const int kind = static_cast<int>(st.range(0)), faces = static_cast<int>(st.range(1));
    const int quality = static_cast<int>(st.range(2)), threads = static_cast<int>(st.range(3));
    const TriMesh& m = Landscape(kind, faces);
    for (auto _ : st) {
        Scene s(m, quality, threads);
        benchmark::DoNotOptimize(s.scene);
    }
    SetLabel(st, kind, faces);
}

void BM_EmbreeHighest(benchmark::State& st) {
    const int kind = static_cast<int>(st.range(0)), faces = static_cast<int>(st.range(1));
    const int quality = static_cast<int>(st.range(2));
    const bool lattice = st.range(3) != 0;
    const Scene& s = CachedScene(kind, faces, quality);
    const std::vector<Point3> pts = testsupport::QueryPoints(Landscape(kind, faces), 1 << 20, lattice, s.top);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    std::size_t found = 0;
    for (auto _ : st) {
        found = 0;
        for (const Point3& p : pts) {
            RTCRayHit rh;
            rh.ray.org_x = p.x;
            rh.ray.org_y = p.y;
            rh.ray.org_z = s.top;
            rh.ray.dir_x = 0.0f;
            rh.ray.dir_y = 0.0f;
            rh.ray.dir_z = -1.0f;
            rh.ray.tnear = 0.0f;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.time = 0.0f;
            rh.ray.mask = 0xFFFFFFFFu;
            rh.ray.id = 0;
            rh.ray.flags = 0;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(s.scene, &context, &rh);
            found += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(pts.size()));
    st.counters["hitRate"] = static_cast<double>(found) / static_cast<double>(pts.size());
    SetLabel(st, kind, faces);
}

void BuildArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int faces : {100000, 1000000})
            for (int threads : {1, 8}) b->Args({kind, faces, 1, threads});
}

void QueryArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1})
        for (int faces : {100000, 1000000})
            for (int quality : {1, 2})
                for (int order : {0, 1}) b->Args({kind, faces, quality, order});
}

}  // namespace

BENCHMARK(BM_EmbreeBuild)->Apply(BuildArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbreeHighest)->Apply(QueryArgs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

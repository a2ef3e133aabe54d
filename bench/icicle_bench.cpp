// The icicle object's build on the sample scene's meshes (examples/meshes: both roofs, the awning and the
// table, placed as examples/house.json places them; the ground would cover everything from below), stage by
// stage, each timed alone after the stages before it ran untimed: the particle generator on the mirrored
// surfaces, the mesher at half the resolution, the pre-relax (its default, one pass), the drips (the normals
// built untimed). The whole build through the host (evaluating the object's node) runs on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/threads.h"
#include "bench/fresh_pages_main.h"
#include "core/ParticleGenerators.h"
#include "mesher/BuildSnowMesh.h"
#include "objects/RFIcicleObject.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/meshrelax.h"
#include "support/meshes.h"
#include "support/obj_files.h"
#include "support/paths.h"

namespace {

const int kResolutions[] = {128, 256, 512};

Mesh ReadSampleMesh(const std::string& name) {
    const testsupport::ObjFile obj =
        testsupport::ReadObj(std::string(testsupport::SourceDir()) + "/examples/meshes/" + name + ".obj");
    return testsupport::MakeMesh(obj.verts, obj.faces);
}

struct Source {
    Mesh mesh;
    Matrix3 tm;
};

const std::vector<Source>& SampleSources() {
    static const std::vector<Source> sources = [] {
        const Matrix3 awning =
            RotateZMatrix(15.0f * 3.14159265f / 180.0f) * TransMatrix(Point3(750, -550, 0));
        return std::vector<Source>{{ReadSampleMesh("roof_main"), Matrix3()},
                                   {ReadSampleMesh("roof_porch"), Matrix3()},
                                   {ReadSampleMesh("awning"), awning},
                                   {ReadSampleMesh("table"), awning}};
    }();
    return sources;
}

// The sources merged in world space and turned upside down, as the object's build sees them.
const Mesh& MirroredSurfaces() {
    static const Mesh merged = [] {
        Mesh m;
        MeshDelta delta;
        for (const Source& s : SampleSources()) {
            Mesh part = s.mesh;
            Matrix3 tm = s.tm;
            delta.AttachMesh(m, part, tm, 0);
            delta.Apply(m);
        }
        RFIcicleObject::MirrorZ(m);
        return m;
    }();
    return merged;
}

enum Stage { kGenerate, kMesher, kPreRelax, kDrips };
const char* const kStageNames[] = {"generators", "mesher", "relax", "drips"};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Each iteration runs the stages before `stage` untimed, then times `stage` alone, with the object's
// defaults for everything but the resolution.
void BM_Stage(benchmark::State& state, int resolution, Stage stage) {
    Mesh surfaces = MirroredSurfaces();
    const RFIcicleObject::Drips drips{
        .iterations = 6.0f, .strength = 10.0f, .scale = 10.0f, .sharpness = 1.5f};
    for (auto _ : state) {
        Mesh m;
        double t = 0;
        auto run = [&](Stage s, auto&& step) {
            if (s > stage) return;
            const auto a = std::chrono::steady_clock::now();
            step();
            if (s == stage) t = Seconds(a, std::chrono::steady_clock::now());
        };
        run(kGenerate, [&] { GenerateParticlesOccluded(&m, &surfaces, resolution); });
        if (stage == kGenerate) state.counters["particles"] = m.getNumVerts();
        run(kMesher, [&] {
            BuildSnowMesh(&m, &m, resolution / 2, RFIcicleObject::kSnowRelax, RFIcicleObject::kSnowThickness,
                          RFIcicleObject::kSnowSize, RFIcicleObject::kSnowGaussian,
                          RFIcicleObject::kSnowThreshold);
        });
        run(kPreRelax, [&] { RelaxMesh(m, 1.0f, 1, FALSE, FALSE); });
        if (stage == kDrips) {
            RFIcicleObject::MirrorZ(m);
            m.buildNormals();
        }
        run(kDrips, [&] { RFIcicleObject::AddDrips(m, drips); });
        state.SetIterationTime(t);
        if (stage >= kMesher) state.counters["vertices"] = m.getNumVerts();
        benchmark::DoNotOptimize(m.verts);
    }
}

// The whole build as the host asks for it: the object's node evaluated with the sources in the scene.
void BM_Build(benchmark::State& state, int resolution, int threads) {
    standin::ResetHost();
    standin::SetMaxThreads(threads);
    RFIcicleObject* obj = static_cast<RFIcicleObject*>(GetRFIcicleObjectDesc()->Create(FALSE));
    INode* node = standin::TheScene().CreateNode(obj, L"icicles");
    for (const Source& s : SampleSources()) {
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = s.mesh;
        INode* source = standin::TheScene().CreateNode(tri, L"source");
        Matrix3 tm = s.tm;
        source->SetNodeTM(0, tm);
        obj->pblock2->Append(RFIcicleObject::pb_nodeList, 1, &source);
    }
    obj->pblock2->SetValue(RFIcicleObject::pb_resolution, 0, resolution);
    for (auto _ : state) {
        obj->ivalid = NEVER;
        const Mesh& m = static_cast<SimpleObjectBase*>(node->EvalWorldState(0).obj)->mesh;
        state.counters["vertices"] = m.getNumVerts();
    }
    standin::SetMaxThreads(0);
    standin::ResetHost();
}

void Register() {
    for (int r : kResolutions) {
        for (Stage s : {kGenerate, kMesher, kPreRelax, kDrips}) {
            benchmark::RegisterBenchmark(
                (std::string("Icicle/") + kStageNames[s] + "/res:" + std::to_string(r)).c_str(),
                [r, s](benchmark::State& st) { BM_Stage(st, r, s); })
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
        for (int threads : {1, 8}) {
            benchmark::RegisterBenchmark(
                ("Icicle/build/res:" + std::to_string(r) + "/threads:" + std::to_string(threads)).c_str(),
                [r, threads](benchmark::State& st) { BM_Build(st, r, threads); })
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return benchmain::RunWithFreshPages(argc, argv, Register);
}

// The object frame's merge of a listed source into the object's space, against a plain copy of the same
// bytes (the floor), and the parameter reads every build makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/SnowObjectBase.h"
#include "plugin/ClassDescBase.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "support/meshes.h"

namespace {

enum : ParamID { pb_nodes = 0, pb_size = 1 };

class BenchObject;
class BenchObjectClassDesc : public SnowClassDesc<BenchObject, GEOMOBJECT_CLASS_ID> {
  public:
    const MCHAR* ClassName() override { return L"Bench Object"; }
    const MCHAR* InternalName() override { return L"BenchObject"; }
    Class_ID ClassID() override { return Class_ID(0x7E5B0001, 0x7E5B0002); }
};
ClassDesc2* GetBenchObjectDesc() {
    static BenchObjectClassDesc desc;
    return &desc;
}
ParamBlockDesc2 bench_param_blk(0, L"params", 0, GetBenchObjectDesc(), P_AUTO_CONSTRUCT, 0, pb_nodes,
                                L"nodeList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, 12, p_end,
                                pb_size, L"size", TYPE_FLOAT, P_ANIMATABLE, 42, p_default, 1.0f, p_end,
                                p_end);
OneClickCreateCallBack benchCreateCB;

class BenchObject : public SnowObjectBase {
  public:
    BenchObject() : SnowObjectBase(GetBenchObjectDesc()) {}
    CreateMouseCallBack* GetCreateMouseCallBack() override { return &benchCreateCB; }
    RefTargetHandle Clone(RemapDir& remap) override { return CloneAs(this, remap); }
    void BuildMesh(TimeValue t) override {
        mesh.FreeAll();
        ivalid = FOREVER;
        int count = pblock2->Count(pb_nodes);
        if (count < 1) return;
        FindOwnNode(false);
        MergeNodeList(pb_nodes, count, t, mesh);
    }
};

// A grid of n x n vertices and 2 (n-1)^2 faces.
TriObject* MakeGrid(int n) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = testsupport::Grid(n);
    return tri;
}

void BM_MergeNodeList(benchmark::State& state) {
    standin::ResetHost();
    int n = static_cast<int>(state.range(0));
    INode* src = standin::TheScene().CreateNode(MakeGrid(n), L"grid");
    auto* obj = static_cast<BenchObject*>(GetBenchObjectDesc()->Create(FALSE));
    obj->pblock2->Append(pb_nodes, 1, &src);
    INode* own = standin::TheScene().CreateNode(obj, L"bench");
    Matrix3 tm = TransMatrix(Point3(1, 2, 3));
    own->SetNodeTM(0, tm);
    for (auto _ : state) {
        obj->ivalid = NEVER;
        obj->UpdateMesh(0);
        benchmark::DoNotOptimize(obj->mesh.verts);
    }
    size_t bytes = size_t(n) * n * sizeof(Point3) + size_t(2) * (n - 1) * (n - 1) * sizeof(Face);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    standin::ResetHost();
}
BENCHMARK(BM_MergeNodeList)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor: copying the same vertex and face bytes once into fresh arrays (a build's result is fresh
// memory too, so first-touch page faults count on both sides).
void BM_CopyFloor(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<Point3> verts(size_t(n) * n);
    std::vector<Face> faces(size_t(2) * (n - 1) * (n - 1));
    for (auto _ : state) {
        std::vector<Point3> vout(verts);
        std::vector<Face> fout(faces);
        benchmark::DoNotOptimize(vout.data());
        benchmark::DoNotOptimize(fout.data());
    }
    size_t bytes = verts.size() * sizeof(Point3) + faces.size() * sizeof(Face);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_CopyFloor)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// Reading one animatable parameter, as every build does for each of its settings.
void BM_ParamRead(benchmark::State& state) {
    standin::ResetHost();
    auto* obj = static_cast<BenchObject*>(GetBenchObjectDesc()->Create(FALSE));
    for (auto _ : state) {
        float v = 0;
        Interval valid = FOREVER;
        obj->pblock2->GetValue(pb_size, 0, v, valid);
        benchmark::DoNotOptimize(v);
    }
    obj->DeleteThis();
}
BENCHMARK(BM_ParamRead);

}  // namespace

BENCHMARK_MAIN();

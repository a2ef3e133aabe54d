// The track modifier on a snow node's stack, evaluated by the host: the frames it simulates and replays
// (told by its prompts), the dents and the rim, its cache against later changes, and odd times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modifiers/TreadmarkMod.h"
#include "resource.h"
#include "runtime/interface/core_interface.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "support/loaded_module.h"
#include "support/meshes.h"
#include "support/scene_objects.h"
#include "support/top_view.h"

namespace {

using standin::PromptAction;
using standin::TheInterface;
using standin::TheScene;

constexpr int kSide = 21;  // the snow: 21 x 21 vertices one unit apart, at z = 0 in its object space
constexpr float kSnowX = 100.0f;

int V(int x, int y) {
    return y * kSide + x;
}

Matrix3 At(float x, float y, float z) {
    Matrix3 m;
    m.SetTrans(Point3(x, y, z));
    return m;
}

class Treadmark : public testsupport::WithLoadedModule<> {
  protected:
    void SetUp() override {
        WithLoadedModule::SetUp();
        MakeSnow();
    }
    // A new snow node carrying a new modifier; the fixture's members point at them.
    void MakeSnow() {
        snowTri = CreateNewTriObject();
        snowTri->GetMesh() = testsupport::Grid(kSide);
        snow = TheScene().CreateNode(snowTri, L"snow");
        Matrix3 tm = At(kSnowX, 0, 0);
        snow->SetNodeTM(0, tm);
        mod = static_cast<TreadmarkMod*>(GetTreadmarkModDesc()->Create(FALSE));
        standin::AddModifier(snow, mod);
    }

    // A wheel: an upward-facing square over [cx - half, cx + half]^2 (snow coordinates) at height z.
    INode* AddWheel(float cx, float half, float z, bool list = true) {
        INode* wheel = TheScene().CreateNode(testsupport::SquareTriObject(0, half), L"wheel");
        Matrix3 tm = At(kSnowX + cx, cx, z);
        wheel->SetNodeTM(0, tm);
        if (list) mod->pblock->Append(TreadmarkMod::pb_meshList, 1, &wheel);
        return wheel;
    }

    // The snow's heights at t, and the prompts the evaluation pushed.
    std::vector<float> Eval(TimeValue t) {
        const std::size_t before = Pushed().size();
        const ObjectState& os = snow->EvalWorldState(t);
        std::vector<float> z;
        if (!os.obj || !os.obj->IsSubClassOf(triObjectClassID)) {
            ADD_FAILURE() << "no mesh";
            return z;
        }
        const Mesh& m = static_cast<TriObject*>(os.obj)->GetMesh();
        for (int i = 0; i < m.getNumVerts(); ++i) z.push_back(m.verts[i].z);
        const std::vector<std::wstring> all = Pushed();
        prompts.assign(all.begin() + static_cast<long>(before), all.end());
        return z;
    }
    // Drops the stack's result, so that the next evaluation runs the modifier again.
    void Touch() { mod->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }
    static std::vector<std::wstring> Pushed() { return TheInterface().PromptTexts(PromptAction::Push); }
    static std::wstring Sim(int i, int f) {
        return L"[Treadmark] Simulating frame:" + std::to_wstring(i) + L"/" + std::to_wstring(f);
    }
    HWND OpenRollout() {
        standin::OpenModifyPanel(snow, mod);
        for (standin::Rollout* r : standin::OpenRollouts()) {
            if (GetDlgItem(r->hwnd, IDC_TRACK_DELETE_CACHE) != NULL) return r->hwnd;
        }
        ADD_FAILURE() << "no rollout";
        return nullptr;
    }

    TriObject* snowTri = nullptr;
    INode* snow = nullptr;
    TreadmarkMod* mod = nullptr;
    std::vector<std::wstring> prompts;
};

const int tpf = GetTicksPerFrame();

TEST_F(Treadmark, FrameZeroSimulatesOnceAndTheFollowUpEvaluationRaisesTheRim) {
    AddWheel(10, 1.5f, -0.5f);
    const std::vector<float> z = Eval(0);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{Sim(0, 0)}));
    EXPECT_EQ(standin::GetDerivedObject(snow)->Reruns(), 1);
    EXPECT_EQ(z[V(10, 10)], -0.5f);
    EXPECT_EQ(z[V(9, 11)], -0.5f);
    EXPECT_FLOAT_EQ(z[V(10, 8)], 1.0f);  // the ring around the dent rises by edgeHeight
    EXPECT_FLOAT_EQ(z[V(10, 12)], 1.0f);
    EXPECT_EQ(z[V(10, 5)], 0.0f);
    EXPECT_EQ(mod->OwnNode(), snow);
}

// Snow that is not yet a triangle mesh (a procedural object) is converted and pressed in the same
// evaluation, as the library's own snow objects are.
TEST_F(Treadmark, ConvertedInputIsPressedInTheSameEvaluation) {
    snow = TheScene().CreateNode(new testobjects::ConvertibleMesh(testsupport::Grid(kSide)), L"procedural");
    Matrix3 tm = At(kSnowX, 0, 0);
    snow->SetNodeTM(0, tm);
    mod = static_cast<TreadmarkMod*>(GetTreadmarkModDesc()->Create(FALSE));
    standin::AddModifier(snow, mod);
    AddWheel(10, 1.5f, -0.5f);
    const std::vector<float> z = Eval(0);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{Sim(0, 0)}));
    EXPECT_EQ(z[V(10, 10)], -0.5f);
    EXPECT_FLOAT_EQ(z[V(10, 8)], 1.0f);
}

TEST_F(Treadmark, OnlyVerticesLoweredByMoreThanOneHundredthArePressed) {
    for (float depth : {-0.01f, -0.02f}) {
        SCOPED_TRACE(depth);
        MakeSnow();
        AddWheel(10, 1.5f, depth);
        const std::vector<float> z = Eval(0);
        EXPECT_EQ(z[V(10, 10)], depth);
        EXPECT_EQ(z[V(10, 8)] > 0.5f, depth < -0.01f);
    }
}

TEST_F(Treadmark, ElevenFramesSimulatedAtFrameTenThenNone) {
    AddWheel(10, 1.5f, -0.5f);
    Eval(10 * tpf);
    ASSERT_EQ(prompts.size(), 11u);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(prompts[i], Sim(i, 10));
    Touch();
    const std::vector<float> again = Eval(10 * tpf);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(again[V(10, 10)], -0.5f);
    EXPECT_FLOAT_EQ(again[V(10, 8)], 1.0f);
    // One frame on simulates that frame alone; going back replays.
    Eval(11 * tpf);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{Sim(11, 11)}));
    Eval(5 * tpf);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(mod->FrameCache().size(), 12u);
}

TEST_F(Treadmark, EdgeWidthAndHeightChangeTheRimWithoutSimulating) {
    AddWheel(10, 1.5f, -0.5f);
    Eval(0);
    mod->pblock->SetValue(TreadmarkMod::pb_edgeHeight, 0, 2.0f);
    std::vector<float> z = Eval(0);
    EXPECT_TRUE(prompts.empty());
    EXPECT_FLOAT_EQ(z[V(10, 8)], 2.0f);

    // Three rings, the middle one highest.
    mod->pblock->SetValue(TreadmarkMod::pb_edgeHeight, 0, 1.0f);
    mod->pblock->SetValue(TreadmarkMod::pb_edgeWidth, 0, 3);
    z = Eval(0);
    EXPECT_TRUE(prompts.empty());
    EXPECT_NEAR(z[V(10, 12)], 0.7071f, 1e-4f);
    EXPECT_FLOAT_EQ(z[V(10, 13)], 1.0f);
    EXPECT_NEAR(z[V(10, 14)], 0.7071f, 1e-4f);
    EXPECT_EQ(z[V(10, 15)], 0.0f);
    EXPECT_EQ(z[V(10, 11)], -0.5f);
}

TEST_F(Treadmark, AColliderChangeWaitsForDeleteCache) {
    HWND rollout = OpenRollout();
    ASSERT_NE(rollout, nullptr);
    // Nothing cached yet: nothing said.
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_DELETE_CACHE));
    EXPECT_TRUE(Pushed().empty());

    INode* wheel = AddWheel(10, 1.5f, -0.5f);
    Eval(2 * tpf);
    Matrix3 deeper = At(kSnowX + 10, 10, -1.0f);
    wheel->SetNodeTM(0, deeper);
    std::vector<float> z = Eval(2 * tpf);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(z[V(10, 10)], -0.5f);

    const std::size_t before = Pushed().size();
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_DELETE_CACHE));
    const std::vector<std::wstring> all = Pushed();
    EXPECT_EQ(std::vector<std::wstring>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::wstring>{L"[Treadmark] Deleted cache."}));
    z = Eval(2 * tpf);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{Sim(0, 2), Sim(1, 2), Sim(2, 2)}));
    EXPECT_EQ(z[V(10, 10)], -1.0f);
    standin::CloseModifyPanel();
}

TEST_F(Treadmark, ANewVertexCountMakesCachedFramesStale) {
    AddWheel(10, 1.5f, -0.5f);
    Eval(2 * tpf);
    snowTri->GetMesh() = testsupport::Grid(kSide + 2);
    snowTri->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    const std::vector<float> z = Eval(2 * tpf);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{Sim(0, 2), Sim(1, 2), Sim(2, 2)}));
    ASSERT_EQ(z.size(), static_cast<std::size_t>((kSide + 2) * (kSide + 2)));
    EXPECT_EQ(z[10 * (kSide + 2) + 10], -0.5f);
    for (const TreadmarkMod::FrameCacheEntry& e : mod->FrameCache()) {
        EXPECT_EQ(e.count, (kSide + 2) * (kSide + 2));
        EXPECT_EQ(e.heights.size(), static_cast<std::size_t>(e.count));
    }
}

TEST_F(Treadmark, FractionalAndNegativeFrames) {
    AddWheel(10, 1.5f, -0.5f);
    Eval(tpf + tpf / 2);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{Sim(0, 1), Sim(1, 1)}));
    Eval(-tpf / 2);  // counts as frame 0, which is cached
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(mod->FrameCache().size(), 2u);
    const std::vector<float> z = Eval(-tpf);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(mod->FrameCache().size(), 2u);
    for (float h : z) EXPECT_EQ(h, 0.0f);
}

TEST_F(Treadmark, AColliderBelowTheSnowPullsItDownToItsLowestFace) {
    auto* cube = CreateNewTriObject();
    cube->GetMesh() = testsupport::BoxSurface(4);  // [0, 4]^3
    INode* box = TheScene().CreateNode(cube, L"box");
    Matrix3 tm = At(kSnowX + 8, 8, -10);
    box->SetNodeTM(0, tm);
    mod->pblock->Append(TreadmarkMod::pb_meshList, 1, &box);
    const std::vector<float> z = Eval(0);
    for (int y = 9; y <= 11; ++y)
        for (int x = 9; x <= 11; ++x) EXPECT_EQ(z[V(x, y)], -10.0f) << x << "," << y;
    EXPECT_EQ(z[V(2, 2)], 0.0f);
}

TEST_F(Treadmark, AWheelRollingAcrossLeavesItsTrackAndStillCollidersBuildOneGrid) {
    INode* wheel = AddWheel(4, 1.5f, -0.5f);
    Eval(4 * tpf);
    EXPECT_EQ(mod->ColliderGridBuilds(), 1);  // five frames, the wheel standing still

    // From frame 5 on the wheel rolls from x = 4 to x = 16 over frames 5 to 8 (three units a frame).
    standin::TransformKey from, to;
    from.time = 5 * tpf;
    from.parts.position = Point3(kSnowX + 4, 10.0f, -0.5f);
    to.time = 9 * tpf;
    to.parts.position = Point3(kSnowX + 16, 10.0f, -0.5f);
    static_cast<standin::Node*>(wheel)->SetTransformKeys({from, to});
    mod->DeleteCache();
    const std::vector<float> z = Eval(9 * tpf);
    EXPECT_EQ(prompts.size(), 10u);
    // Frames 0 to 5 share one place, frames 6 to 9 each have their own.
    EXPECT_EQ(mod->ColliderGridBuilds(), 1 + 5);
    for (int x : {4, 7, 10, 13, 16}) EXPECT_EQ(z[V(x, 10)], -0.5f) << x;
    EXPECT_EQ(z[V(10, 4)], 0.0f);
}

TEST_F(Treadmark, AnEmptyListLeavesTheSnowAlone) {
    INode* wheel = AddWheel(10, 1.5f, -0.5f, false);
    std::vector<float> z = Eval(3 * tpf);
    for (float h : z) EXPECT_EQ(h, 0.0f);
    EXPECT_TRUE(mod->FrameCache().empty());
    // Listing the wheel reaches the pipeline by itself.
    mod->pblock->Append(TreadmarkMod::pb_meshList, 1, &wheel);
    z = Eval(3 * tpf);
    EXPECT_EQ(z[V(10, 10)], -0.5f);
}

}  // namespace

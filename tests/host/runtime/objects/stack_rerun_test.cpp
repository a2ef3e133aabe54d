// A change a modifier notifies while its stack runs is not lost: the stack runs once more at once, and
// never more than that in one evaluation.
#include <gtest/gtest.h>

#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "support/meshes.h"

namespace {

using standin::DerivedObject;
using standin::TheScene;

// Raises every vertex by its pass count; tells its dependents of a change in the passes listed.
class SelfChangingMod : public Modifier {
  public:
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return triObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) override {
        ++passes;
        auto* tri = static_cast<TriObject*>(os->obj);
        tri->mesh.setVert(0, Point3(0.0f, 0.0f, static_cast<float>(passes)));
        if (notifyEveryPass || passes <= notifyPasses) NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    Interval LocalValidity(TimeValue) override { return local; }
    int passes = 0;
    int notifyPasses = 0;
    bool notifyEveryPass = false;
    Interval local = FOREVER;
};

// A triangle-mesh base that tells its dependents of a change whenever it is evaluated.
class NoisyBase : public TriObject {
  public:
    ObjectState Eval(TimeValue t) override {
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        return TriObject::Eval(t);
    }
};

class StackRerunTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    INode* NodeWith(TriObject* base, SelfChangingMod* mod) {
        base->mesh = testsupport::MakeMesh({Point3(0, 0, 0)}, {});
        INode* n = TheScene().CreateNode(base, L"snow");
        standin::AddModifier(n, mod);
        return n;
    }
    static float Height(INode* n) {
        return static_cast<TriObject*>(n->EvalWorldState(0).obj)->mesh.getVert(0).z;
    }
};

TEST_F(StackRerunTest, AChangeDuringTheRunGetsOneMorePassAtOnce) {
    auto* mod = new SelfChangingMod;
    mod->notifyPasses = 1;
    INode* n = NodeWith(CreateNewTriObject(), mod);
    EXPECT_EQ(Height(n), 2.0f);  // the second pass's result
    EXPECT_EQ(Height(n), 2.0f);  // then cached
    EXPECT_EQ(mod->passes, 2);
    EXPECT_EQ(standin::GetDerivedObject(n)->Reruns(), 1);
}

TEST_F(StackRerunTest, AModifierChangingAtEveryPassIsRunTwicePerEvaluationAndNeverCached) {
    auto* mod = new SelfChangingMod;
    mod->notifyEveryPass = true;
    INode* n = NodeWith(CreateNewTriObject(), mod);
    EXPECT_EQ(Height(n), 2.0f);
    EXPECT_EQ(Height(n), 4.0f);
    EXPECT_EQ(mod->passes, 4);
}

TEST_F(StackRerunTest, OnlyTheModifiersOwnChangesCount) {
    auto* mod = new SelfChangingMod;
    INode* n = NodeWith(new NoisyBase, mod);
    EXPECT_EQ(Height(n), 1.0f);
    EXPECT_EQ(mod->passes, 1);
    EXPECT_EQ(standin::GetDerivedObject(n)->Reruns(), 0);
}

// Under an evaluation hold, a stack valid NEVER keeps its result for the time only when its evaluation
// heard no change, from a modifier (rerun or not) or from below.
TEST_F(StackRerunTest, AHoldKeepsNoResultWhoseEvaluationHeardAChange) {
    struct Case {
        const char* name;
        bool noisyBase;
        int notifyPasses;
        int passesForThreeEvaluations;
    };
    for (const Case& c : {Case{"quiet", false, 0, 1}, Case{"changed in the first pass", false, 1, 3},
                          Case{"changed below", true, 0, 3}}) {
        SCOPED_TRACE(c.name);
        standin::ResetHost();
        auto* mod = new SelfChangingMod;
        mod->local = NEVER;
        mod->notifyPasses = c.notifyPasses;
        INode* n = NodeWith(c.noisyBase ? new NoisyBase : CreateNewTriObject(), mod);
        standin::EvaluationHold hold;
        for (int i = 0; i < 3; ++i) Height(n);
        EXPECT_EQ(mod->passes, c.passesForThreeEvaluations);
    }
}

}  // namespace

// The modifier frame as the host meets it: references and sub-animations, names, validity, the
// Modify-panel hand-over, cloning, and what reaches the class's work from the incoming object.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modifiers/RFNoiseMod.h"
#include "resource.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "support/loaded_module.h"
#include "support/meshes.h"
#include "support/modifier_fixture.h"
#include "support/paths.h"

namespace {

using testsupport::Verts;

// The frame's protected reference setter, reachable for the index test.
class ExposedNoiseMod : public RFNoiseMod {
  public:
    using RFNoiseMod::SetReference;
};

// Records the messages a target sends its dependents.
class Listener : public ReferenceMaker {
  public:
    // ReplaceReference stores the target through the SetReference override below, and the
    // destructor drops the reference again.
    explicit Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~Listener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    // Slot 0 is the only reference; any other index gives NULL.
    RefTargetHandle GetReference(int i) override { return i == 0 ? target : NULL; }
    // Each message is stored together with its interval and part, in arrival order, so tests can
    // compare the exact sequence a target broadcasts.
    RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle, PartID& part, RefMessage msg,
                               BOOL) override {
        messages.push_back(msg);
        intervals.push_back(iv);
        parts.push_back(part);
        return REF_SUCCEED;
    }
    std::vector<RefMessage> messages;
    std::vector<Interval> intervals;
    std::vector<PartID> parts;
    RefTargetHandle target = NULL;

  protected:
    void SetReference(int i, RefTargetHandle t) override {
        if (i == 0) target = t;
    }
};

// Two triangles forming a unit square, facing up.
Mesh Square() {
    std::vector<Point3> v;
    testsupport::FaceList f;
    testsupport::AddQuad(v, f, 0, 0, 1, 1, 0);
    return testsupport::MakeMesh(v, f);
}

// The fixture loads the module, so the descriptor and the resource strings used below are
// available. NewMod creates each modifier through the class descriptor.
class ModifierFrame : public testsupport::WithLoadedModule<> {
  protected:
    static RFNoiseMod* NewMod() { return static_cast<RFNoiseMod*>(GetRFNoiseModDesc()->Create(FALSE)); }
};

// The class's identity is a row of tests/plugin/classes_test.cpp; these are the frame's rules for it.
TEST_F(ModifierFrame, NamesAndInput) {
    // The localized and non-localized class name lookups give the same string, and the object name
    // comes from the descriptor. HasUVW stays TRUE even after SetGenUVW(FALSE).
    RFNoiseMod* mod = NewMod();
    MSTR name;
    mod->GetClassName(name, true);
    EXPECT_EQ(name, L"Frostmantle");
    mod->GetClassName(name, false);
    EXPECT_EQ(name, L"Frostmantle");
    EXPECT_STREQ(mod->GetObjectName(), GetRFNoiseModDesc()->ClassName());
    EXPECT_EQ(mod->InputType(), defObjectClassID);
    EXPECT_EQ(mod->HasUVW(), TRUE);
    mod->SetGenUVW(FALSE);
    EXPECT_EQ(mod->HasUVW(), TRUE);
    mod->DeleteThis();
}

// There is one reference and one sub-anim, and both are the parameter block. GetReference gives
// null past index 0, yet SubAnim, SubAnimName and GetParamBlock return the block for any index,
// and GetParamBlockByID accepts only ID 0. Setting reference 1 leaves the block unchanged.
TEST_F(ModifierFrame, ReferencesSubAnimsAndBlocks) {
    auto* mod = new ExposedNoiseMod();
    IParamBlock2* pb = mod->pblock;
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(mod->NumRefs(), 1);
    EXPECT_EQ(mod->GetReference(0), pb);
    EXPECT_EQ(mod->GetReference(1), nullptr);
    mod->SetReference(1, NULL);
    EXPECT_EQ(mod->pblock, pb);
    EXPECT_EQ(mod->NumSubs(), 1);
    EXPECT_EQ(mod->SubAnim(0), pb);
    EXPECT_EQ(mod->SubAnim(7), pb);
    EXPECT_EQ(mod->SubAnimName(0), L"Parameters");
    EXPECT_EQ(mod->SubAnimName(2, false), L"Parameters");
    EXPECT_EQ(mod->NumParamBlocks(), 1);
    EXPECT_EQ(mod->GetParamBlock(3), pb);
    EXPECT_EQ(mod->GetParamBlockByID(0), pb);
    EXPECT_EQ(mod->GetParamBlockByID(1), nullptr);

    // A deletion announced by another target leaves the block in place.
    PartID part = PART_ALL;
    // A deletion message from some other target, and a plain change message from the block itself,
    // must both succeed without dropping pblock.
    TriObject* other = CreateNewTriObject();
    EXPECT_EQ(mod->NotifyRefChanged(FOREVER, other, part, REFMSG_TARGET_DELETED, TRUE), REF_SUCCEED);
    EXPECT_EQ(mod->pblock, pb);
    other->DeleteThis();
    EXPECT_EQ(mod->NotifyRefChanged(FOREVER, pb, part, REFMSG_CHANGE, TRUE), REF_SUCCEED);
    EXPECT_EQ(mod->pblock, pb);

    // The block's own deletion empties every accessor.
    pb->DeleteMe();
    EXPECT_EQ(mod->pblock, nullptr);
    EXPECT_EQ(mod->GetReference(0), nullptr);
    EXPECT_EQ(mod->SubAnim(0), nullptr);
    EXPECT_EQ(mod->GetParamBlock(0), nullptr);
    EXPECT_EQ(mod->GetParamBlockByID(0), nullptr);
    mod->DeleteThis();
}

// Without the module handle there is no text to give.
TEST(ModifierFrameUnloaded, NamesAreEmptyWithoutModule) {
    // With hInstance cleared there is no module to load strings from, so the class and sub-anim
    // names come back empty. GetObjectName still returns its literal text.
    standin::ResetHost();
    hInstance = NULL;
    auto* mod = new RFNoiseMod();
    MSTR name = L"x";
    mod->GetClassName(name);
    EXPECT_EQ(name, L"");
    EXPECT_EQ(mod->SubAnimName(0), L"");
    EXPECT_STREQ(mod->GetObjectName(), L"RF[M] SnowNoise");
    mod->DeleteThis();
    standin::ResetHost();
}

TEST_F(ModifierFrame, EditHandOverAndValidity) {
    RFNoiseMod* mod = NewMod();
    // The listener takes a reference on the modifier; dropping it at the end of the test also ends
    // the modifier.
    Listener listener(mod);
    standin::CoreInterfaceImpl& ip = standin::TheInterface();
    // The time is set to 480 so that the begin-edit messages must carry Interval(480, 480).
    ip.SetTime(480);
    EXPECT_EQ(mod->LocalValidity(0), NEVER);

    // Beginning the edit sets the being-edited flag, sends begin-edit and then display-on, and
    // opens three rollouts in template order 112, 113, 114. Validity stays NEVER at every time
    // checked.
    mod->BeginEditParams(&ip, 0, nullptr);
    EXPECT_TRUE(mod->TestAFlag(A_MOD_BEING_EDITED));
    EXPECT_EQ(listener.messages, (std::vector<RefMessage>{REFMSG_BEGIN_EDIT, REFMSG_MOD_DISPLAY_ON}));
    for (std::size_t i = 0; i < listener.intervals.size(); ++i) {
        EXPECT_EQ(listener.intervals[i], Interval(480, 480));
        EXPECT_EQ(listener.parts[i], PART_ALL);
    }
    for (TimeValue t : {-4800, 0, 480, 96000}) EXPECT_EQ(mod->LocalValidity(t), NEVER) << t;
    std::vector<standin::Rollout*> open = standin::OpenRollouts();
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0]->templateId, 112);
    EXPECT_EQ(open[1]->templateId, 113);
    EXPECT_EQ(open[2]->templateId, 114);

    listener.messages.clear();
    listener.intervals.clear();
    ip.SetTime(960);
    // Ending the edit clears the flag, sends end-edit and then display-off stamped with the new
    // time 960, and closes every rollout.
    mod->EndEditParams(&ip, 0, nullptr);
    EXPECT_FALSE(mod->TestAFlag(A_MOD_BEING_EDITED));
    EXPECT_EQ(listener.messages, (std::vector<RefMessage>{REFMSG_END_EDIT, REFMSG_MOD_DISPLAY_OFF}));
    for (const Interval& iv : listener.intervals) EXPECT_EQ(iv, Interval(960, 960));
    EXPECT_TRUE(standin::OpenRollouts().empty());
    EXPECT_EQ(mod->LocalValidity(960), NEVER);
    listener.DeleteAllRefsFromMe();  // its last reference: the modifier goes with it
}

// The clone gets a separate block whose float parameters 0 to 21 equal the original's. Later edits
// to one block never reach the other, so the clone's strength still reads 1.0.
TEST_F(ModifierFrame, CloneHasItsOwnEqualBlock) {
    RFNoiseMod* mod = NewMod();
    mod->pblock->SetValue(RFNoiseMod::pb_scale, 0, 3.5f);
    mod->pblock->SetValue(RFNoiseMod::pb_dotsStrength, 0, -2.0f);
    RemapDir remap;
    auto* clone = static_cast<RFNoiseMod*>(mod->Clone(remap));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, mod);
    ASSERT_NE(clone->pblock, nullptr);
    EXPECT_NE(clone->pblock, mod->pblock);
    EXPECT_EQ(clone->ClassID(), RFNOISEMOD_CLASS_ID);
    for (ParamID id = 0; id < 22; ++id)
        EXPECT_EQ(clone->pblock->GetFloat(id, 0), mod->pblock->GetFloat(id, 0)) << id;
    EXPECT_EQ(clone->pblock->GetFloat(RFNoiseMod::pb_scale, 0), 3.5f);

    clone->pblock->SetValue(RFNoiseMod::pb_scale, 0, 7.0f);
    mod->pblock->SetValue(RFNoiseMod::pb_strength, 0, 4.0f);
    EXPECT_EQ(mod->pblock->GetFloat(RFNoiseMod::pb_scale, 0), 3.5f);
    EXPECT_EQ(clone->pblock->GetFloat(RFNoiseMod::pb_strength, 0), 1.0f);
    clone->DeleteThis();
    mod->DeleteThis();
}

// ---- the conversion rule ------------------------------------------------------------------------------

TEST_F(ModifierFrame, UnconvertibleInputPassesUnchanged) {
    // Input that cannot be converted must pass through unchanged; the shared support helper
    // performs the check.
    RFNoiseMod* mod = NewMod();
    testsupport::ExpectUnconvertiblePassesUnchanged(*mod);
    mod->DeleteThis();
}

// Convertible input comes out with the same 4 vertices, but moved within the same evaluation.
TEST_F(ModifierFrame, ConvertibleInputComesOutAsDeformedTriObject) {
    RFNoiseMod* mod = NewMod();
    const testsupport::ModifierResult r = testsupport::ApplyToConvertible(*mod, Square());
    EXPECT_EQ(r.verts.size(), 4u);
    EXPECT_NE(r.verts, Verts(Square()));  // deformed in the same evaluation
    mod->DeleteThis();
}

// An empty TriObject, or a conversion without vertices, is left alone even with an animated parameter.
TEST_F(ModifierFrame, EmptyMeshesAreLeftAlone) {
    // Strength is keyed at time 1600 with animation on, so the parameter is animated. The helper
    // then checks at time 800 that empty meshes are left alone.
    RFNoiseMod* mod = NewMod();
    AnimateOn();
    mod->pblock->SetValue(RFNoiseMod::pb_strength, 1600, 3.0f);
    AnimateOff();
    testsupport::ExpectEmptyMeshesLeftAlone(*mod, 800);
    mod->DeleteThis();
}

}  // namespace

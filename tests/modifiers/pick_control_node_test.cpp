// The collision-mesh pick mode of the track modifier (and the paint modifier's form of it) in the real
// rollout and viewport: "Add" starts it, clicks on nodes append them one undo step each, the filter
// refuses what would loop, what is listed and what cannot become a mesh, a right click ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modifiers/PickControlNode.h"
#include "modifiers/SPPickControlNode.h"
#include "modifiers/TreadmarkMod.h"
#include "resource.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/undo.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/loaded_module.h"
#include "support/scene_objects.h"
#include "support/top_view.h"

namespace {

using standin::TheInterface;
using standin::TheScene;
using testsupport::TopPixel;

// Records the changes a target announces, by part.
class Listener : public ReferenceMaker {
  public:
    // ReplaceReference stores the modifier through SetReference, so the listener holds reference 0
    // and receives every notification the target sends until the destructor drops it.
    explicit Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~Listener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target_; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle h, PartID& part, RefMessage message,
                               BOOL) override {
        // Only REFMSG_CHANGE messages from the watched target are recorded; all other messages are
        // ignored but still answered with REF_SUCCEED.
        if (message == REFMSG_CHANGE && h == target_) parts.push_back(part);
        return REF_SUCCEED;
    }
    // True if any recorded change carried exactly this part, so a PART_GEOM entry does not count
    // as PART_ALL.
    bool Heard(PartID part) const { return std::find(parts.begin(), parts.end(), part) != parts.end(); }
    std::vector<PartID> parts;

  protected:
    void SetReference(int, RefTargetHandle rtarg) override { target_ = rtarg; }

  private:
    RefTargetHandle target_ = nullptr;
};

class TrackPick : public testsupport::WithLoadedModule<> {
  protected:
    void SetUp() override {
        WithLoadedModule::SetUp();
        // The snow node at x = -120 carries the modifier under test, and its modify panel is
        // opened below.
        mod = static_cast<TreadmarkMod*>(GetTreadmarkModDesc()->Create(FALSE));
        snow = TheScene().CreateNode(testsupport::SquareTriObject(-120, 10), L"snow");
        standin::AddModifier(snow, mod);
        // The names are out of alphabetical order, so the rollout's sorted list ("wheel a", "wheel
        // b", "wheel c") differs from the pick order. wheels[0] is "wheel c" at x = 0, wheels[1]
        // "wheel a" at 30, and wheels[2] "wheel b" at 60.
        const wchar_t* names[] = {L"wheel c", L"wheel a", L"wheel b"};
        for (int i = 0; i < 3; ++i)
            wheels.push_back(TheScene().CreateNode(testsupport::SquareTriObject(30.0f * i, 10), names[i]));
        standin::OpenModifyPanel(snow, mod);
        // The panel may open several rollouts; the one holding the Add button is kept, and SetUp
        // fails if none has it.
        for (standin::Rollout* r : standin::OpenRollouts()) {
            if (GetDlgItem(r->hwnd, IDC_TRACK_ADD) != NULL) rollout = r->hwnd;
        }
        ASSERT_NE(rollout, nullptr);
    }
    void TearDown() override {
        standin::CloseModifyPanel();
        WithLoadedModule::TearDown();
    }
    standin::Control& Ctl(int id) { return *standin::FindControl(GetDlgItem(rollout, id)); }
    // Reads pb_meshList at time 0 in its stored order, which is the order of the picks.
    std::vector<INode*> Listed() {
        std::vector<INode*> out;
        for (int k = 0; k < mod->pblock->Count(TreadmarkMod::pb_meshList); ++k)
            out.push_back(mod->pblock->GetINode(TreadmarkMod::pb_meshList, 0, k));
        return out;
    }
    static HWND View() { return standin::GetViewport(0).GetHWnd(); }
    // Clicks the top viewport at the pixel of world point (x, 0). For example, -120 hits the snow
    // node and 200 hits nothing.
    static void Click(float x) { standin::MouseClick(View(), TopPixel(x, 0)); }

    TreadmarkMod* mod = nullptr;
    INode* snow = nullptr;
    std::vector<INode*> wheels;
    HWND rollout = nullptr;
};

TEST_F(TrackPick, AddPicksInTheViewportOneUndoStepPerNodeUntilARightClick) {
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    EXPECT_EQ(TheInterface().GetCurPickMode(), &PickControlNode::instance);
    EXPECT_EQ(PickControlNode::instance.mod, mod);
    EXPECT_TRUE(Ctl(IDC_TRACK_ADD).checked);

    Click(0);
    Click(-120);  // the modifier's own node
    Click(0);     // already listed
    Click(30);
    Click(200);  // empty space
    Click(60);
    // Of the six clicks, only the three on unlisted wheels were appended. The own node, the
    // duplicate and the empty space added nothing.
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[0], wheels[1], wheels[2]}));
    // The rollout shows the same nodes sorted by name, unlike the stored order above.
    EXPECT_EQ(Ctl(IDC_TRACK_LIST).items, (std::vector<std::wstring>{L"wheel a", L"wheel b", L"wheel c"}));
    // Each accepted pick makes one undo step named "meshlist"; the refused clicks make none.
    EXPECT_EQ(standin::UndoStepNames(), (std::vector<std::wstring>{L"meshlist", L"meshlist", L"meshlist"}));
    // Still picking after three picks.
    EXPECT_EQ(TheInterface().GetCurPickMode(), &PickControlNode::instance);
    EXPECT_TRUE(Ctl(IDC_TRACK_ADD).checked);

    // The right click ends the mode and unchecks Add.
    standin::MouseRightClick(View(), TopPixel(0, 0));
    EXPECT_EQ(TheInterface().GetCurPickMode(), nullptr);
    EXPECT_FALSE(Ctl(IDC_TRACK_ADD).checked);
    Click(0);
    EXPECT_EQ(Listed().size(), 3u);

    // Each undo takes back exactly the latest pick.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[0], wheels[1]}));
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[0]}));
    // Redo brings back wheels[1] in its old place at the end.
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[0], wheels[1]}));
}

TEST_F(TrackPick, AListedNodeCanBePickedAgainOnceRemoved) {
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    Click(0);
    Click(30);
    EXPECT_FALSE(PickControlNode::instance.Filter(wheels[0]));
    // "wheel c" (wheels[0]) is the last row of the sorted list.
    ASSERT_TRUE(standin::SelectListItem(rollout, IDC_TRACK_LIST, 1));
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_REMOVE));
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[1]}));
    EXPECT_TRUE(PickControlNode::instance.Filter(wheels[0]));
    Click(0);
    // A node picked again is appended after the nodes still listed, not put back in its old slot.
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[1], wheels[0]}));
}

TEST_F(TrackPick, TheFilterRefusesLoopsAndWhatCannotBecomeAMesh) {
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    PickControlNode& pick = PickControlNode::instance;
    // The snow node carries the modifier itself, so listing it would make the modifier depend on
    // its own output.
    EXPECT_FALSE(pick.Filter(snow));
    // A node whose object lists the snow node depends on the modifier.
    auto* box = new testobjects::TestBox();
    INode* dependent = TheScene().CreateNode(box, L"dependent");
    // Appending snow to the box's node list makes the dependent node's object reference snow, so
    // picking it would close a loop.
    box->pblock2->Append(testobjects::pNodes, 1, &snow);
    EXPECT_FALSE(pick.Filter(dependent));
    INode* light = TheScene().CreateNode(new testobjects::Unconvertible<LIGHT_CLASS_ID>(), L"light");
    INode* camera = TheScene().CreateNode(new testobjects::Unconvertible<CAMERA_CLASS_ID>(), L"camera");
    EXPECT_FALSE(pick.Filter(light));
    EXPECT_FALSE(pick.Filter(camera));
    // Convertible objects are fine, frozen ones too.
    auto* convertible = new testobjects::ConvertibleMesh(testsupport::SquareMesh(0, 1));
    EXPECT_TRUE(pick.Filter(TheScene().CreateNode(convertible, L"convertible")));
    EXPECT_TRUE(pick.Filter(wheels[0]));
    EXPECT_TRUE(pick.AllowFrozenPick());
    // A null node is refused.
    EXPECT_FALSE(pick.Filter(nullptr));
}

TEST_F(TrackPick, APickReachesThePipelineThroughTheModifiersOwnReaction) {
    Listener heard(mod);
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    Click(0);
    // The track pick reports only PART_GEOM, not PART_ALL.
    EXPECT_TRUE(heard.Heard(PART_GEOM));
    EXPECT_FALSE(heard.Heard(PART_ALL));

    // The paint modifier's form tells the dependents itself, with every part.
    ICustButton* button = nullptr;
    // The paint form is built with a null button pointer and pointed at the same modifier by hand.
    SPPickControlNode paintPick(button);
    paintPick.mod = mod;
    TheInterface().SetPickMode(&paintPick);
    heard.parts.clear();
    Click(30);
    // The paint form sends its change with PART_ALL.
    EXPECT_TRUE(heard.Heard(PART_ALL));
    EXPECT_EQ(Listed(), (std::vector<INode*>{wheels[0], wheels[1]}));
    // The paint form's pick still makes its own undo step, so the two picks give two steps.
    EXPECT_EQ(standin::UndoStepNames().size(), 2u);
    TheInterface().ClearPickMode();
}

TEST_F(TrackPick, PressingAddAgainOrClosingThePanelEndsTheMode) {
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    // A second press of Add toggles the mode off instead of restarting it.
    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    EXPECT_EQ(TheInterface().GetCurPickMode(), nullptr);
    EXPECT_FALSE(Ctl(IDC_TRACK_ADD).checked);

    ASSERT_TRUE(standin::PressButton(rollout, IDC_TRACK_ADD));
    standin::CloseModifyPanel();
    EXPECT_EQ(TheInterface().GetCurPickMode(), nullptr);
    // Closing the panel also clears the modifier's static addButton.
    EXPECT_EQ(TreadmarkMod::addButton, nullptr);
}

}  // namespace

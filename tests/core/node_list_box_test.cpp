// The source lists of the five objects in their real rollouts: the list shows the listed nodes, a row
// can be selected and removed, the pick button picks nodes in a viewport, and every change undoes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesher/Frostmantle.h"
#include "objects/RFFastSnow.h"
#include "objects/RFFlakesObject.h"
#include "objects/RFIcicleObject.h"
#include "particles/RFParticleObject.h"
#include "resource.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/undo.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/loaded_module.h"
#include "support/top_view.h"

namespace {

// One row per object class: a name for the test label, the descriptor getter, the id of the
// node-list parameter, and the list, pick and remove control ids of its rollout.
struct ObjectClass {
    const char* name;
    ClassDesc2* (*desc)();
    ParamID list;
    int listCtrl, pickCtrl, removeCtrl;
};

const ObjectClass kClasses[] = {
    {"mesher", Frostmantle::Descriptor, Frostmantle::pb_nodeList, IDC_MESHER_LIST, IDC_MESHER_PICK,
     IDC_MESHER_REMOVE},
    {"particles", RFParticleObject::Descriptor, RFParticleObject::pb_nodeList, IDC_PARTICLES_LIST,
     IDC_PARTICLES_PICK, IDC_PARTICLES_REMOVE},
    {"icicle", RFIcicleObject::Descriptor, RFIcicleObject::pb_nodeList, IDC_ICICLE_LIST, IDC_ICICLE_PICK,
     IDC_ICICLE_REMOVE},
    {"flakes", RFFlakesObject::Descriptor, RFFlakesObject::pb_nodeList, IDC_FLAKES_LIST, IDC_FLAKES_PICK,
     IDC_FLAKES_REMOVE},
    {"fast snow", RFFastSnow::Descriptor, RFFastSnow::pb_nodeList, IDC_FASTSNOW_LIST, IDC_FASTSNOW_PICK,
     IDC_FASTSNOW_REMOVE},
};

using testsupport::TopPixel;

class ObjectNodeList : public testsupport::WithLoadedModule<::testing::TestWithParam<ObjectClass>> {
  protected:
    void SetUp() override {
        WithLoadedModule::SetUp();
        const ObjectClass& c = GetParam();
        // Created as a new object, not for loading, and then given its own node so that the pick
        // rules can see it.
        obj = static_cast<SimpleObject2*>(c.desc()->Create(FALSE));
        own = standin::TheScene().CreateNode(obj, L"own");
        Matrix3 far;
        // Kept at x = -120, well apart from the roofs, so a click there hits only the object's own
        // node.
        far.SetTrans(Point3(-120, 0, 0));
        own->SetNodeTM(0, far);
        // Roofs named against their order, so that the list's sorting shows.
        const wchar_t* names[] = {L"roof c", L"roof a", L"roof b"};
        for (int i = 0; i < 3; ++i) {
            // Roof i is built at x = 30 * i, the point ClickOnRoof aims at in the top view.
            roofs.push_back(
                standin::TheScene().CreateNode(testsupport::SquareTriObject(30.0f * i, 10), names[i]));
        }
        obj->BeginEditParams(&standin::TheInterface(), 0, nullptr);
        // The last open rollout that holds this class's list control is used; without such a
        // rollout, setup fails at once.
        for (standin::Rollout* r : standin::OpenRollouts()) {
            if (GetDlgItem(r->hwnd, c.listCtrl) != NULL) rollout = r->hwnd;
        }
        ASSERT_NE(rollout, nullptr);
    }
    void TearDown() override {
        // Closes the panel, which for the particle object also unregisters its redraw callback.
        obj->EndEditParams(&standin::TheInterface(), 0, nullptr);
        WithLoadedModule::TearDown();
    }
    standin::Control& Ctl(int id) { return *standin::FindControl(GetDlgItem(rollout, id)); }
    std::vector<INode*> Listed() {
        std::vector<INode*> out;
        // Reads the block at time 0 in stored order, which is the order of picking, unlike the
        // control's rows, which are sorted by name.
        for (int k = 0; k < obj->pblock2->Count(GetParam().list); ++k)
            out.push_back(obj->pblock2->GetINode(GetParam().list, 0, k));
        return out;
    }
    void ClickOnRoof(int i) {
        standin::MouseClick(standin::GetViewport(0).GetHWnd(), TopPixel(30.0f * i, 0));
    }

    SimpleObject2* obj = nullptr;
    INode* own = nullptr;
    std::vector<INode*> roofs;
    HWND rollout = nullptr;
};

TEST_P(ObjectNodeList, PickShowSelectRemoveAndUndo) {
    const ObjectClass& c = GetParam();
    EXPECT_TRUE(Ctl(c.listCtrl).items.empty());
    ASSERT_TRUE(standin::PressButton(rollout, c.pickCtrl));
    EXPECT_TRUE(Ctl(c.pickCtrl).checked);
    ClickOnRoof(0);
    ClickOnRoof(1);
    ClickOnRoof(1);                                                             // already listed
    standin::MouseClick(standin::GetViewport(0).GetHWnd(), TopPixel(-120, 0));  // the object's own node
    ClickOnRoof(2);
    EXPECT_EQ(Listed(), (std::vector<INode*>{roofs[0], roofs[1], roofs[2]}));
    EXPECT_EQ(Ctl(c.listCtrl).items, (std::vector<std::wstring>{L"roof a", L"roof b", L"roof c"}));
    // Only the three new roofs count: the repeated click and the click on the object's own node
    // add neither an entry nor an undo step.
    EXPECT_EQ(standin::UndoStepNames().size(), 3u);
    // A right click ends the picking.
    standin::MouseRightClick(standin::GetViewport(0).GetHWnd(), TopPixel(0, 0));
    EXPECT_FALSE(Ctl(c.pickCtrl).checked);
    EXPECT_EQ(standin::TheInterface().GetCurPickMode(), nullptr);

    // "roof a" is the second node listed.
    ASSERT_TRUE(standin::SelectListItem(rollout, c.listCtrl, 0));
    ASSERT_TRUE(standin::PressButton(rollout, c.removeCtrl));
    EXPECT_EQ(Listed(), (std::vector<INode*>{roofs[0], roofs[2]}));
    EXPECT_EQ(Ctl(c.listCtrl).items, (std::vector<std::wstring>{L"roof b", L"roof c"}));

    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{roofs[0], roofs[1], roofs[2]}));
    // The first undo brings back the removed roof; the second undoes the last pick, roofs[2]
    // ("roof c"), which leaves roofs 0 and 1, shown sorted as "roof a" and "roof c".
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{roofs[0], roofs[1]}));
    EXPECT_EQ(Ctl(c.listCtrl).items, (std::vector<std::wstring>{L"roof a", L"roof c"}));
}

INSTANTIATE_TEST_SUITE_P(EveryObject, ObjectNodeList, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ObjectClass>& param) {
                             // Test names cannot contain spaces, so a name such as "fast snow"
                             // becomes "fast_snow".
                             std::string n = param.param.name;
                             for (char& ch : n) {
                                 if (ch == ' ') ch = '_';
                             }
                             return n;
                         });

}  // namespace

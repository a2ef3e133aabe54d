// Parameter maps: rollouts, their controls and user dialog procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "paramblock_fixture.h"

namespace {

using namespace paramblocktest;

// ---- rollouts --------------------------------------------------------------------------------------

struct ProcLog {
    // Every message the procedure's DlgProc receives, in order of arrival.
    std::vector<UINT> messages;
    // Counts DeleteThis calls; it lives outside the procedure so the test can still read it after
    // the procedure has deleted itself.
    int deleted = 0;
};

// Records each message into a ProcLog owned by the test, and claims WM_COMMAND as handled by
// returning TRUE while returning FALSE for every other message.
class RecordingProc : public ParamMap2UserDlgProc {
  public:
    explicit RecordingProc(ProcLog& log) : log_(log) {}
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        // Checks that the window handed to the procedure is the one its map reports as its own.
        EXPECT_EQ(map->GetHWnd(), hWnd);
        log_.messages.push_back(msg);
        if (msg == WM_COMMAND) lastCommand = LOWORD(wParam);
        return msg == WM_COMMAND ? TRUE : FALSE;
    }
    void DeleteThis() override {
        ++log_.deleted;
        delete this;
    }
    int lastCommand = 0;

  private:
    ProcLog& log_;
};

class RolloutTest : public ParamBlockTest {
  protected:
    // Returns the rollout window of the given map, or nullptr when that map is not open, so it can
    // still be called after the panel closes.
    HWND Rollout(MapID map) {
        IParamMap2* m = testBlock.GetParamMap(map);
        return m != nullptr ? m->GetHWnd() : nullptr;
    }
    // Finds the test's control record behind the child window that has this control id in the
    // rollout.
    static standin::Control* Control(HWND rollout, int id) {
        return standin::FindControl(GetDlgItem(rollout, id));
    }
};

// Opening the panel creates one rollout per declared map, in map order, each bound to the object's
// block and showing its values.
TEST_F(RolloutTest, OneRolloutPerMapInMapOrder) {
    Owned<TestObject> obj(new TestObject);
    IObjParam* ip = &standin::TheInterface();
    testDesc.BeginEditParams(ip, obj.get(), 0, nullptr);
    const std::vector<standin::Rollout*> rollouts = standin::OpenRollouts();
    ASSERT_EQ(rollouts.size(), 3u);
    // Taken from testBlock's declaration: map 2 is declared with APPENDROLL_CLOSED, so only the
    // third rollout starts closed.
    const struct {
        int dlg;
        const wchar_t* title;
        bool open;
    } expected[] = {{kDlgMain, L"Main", true}, {kDlgSecond, L"Second", true}, {kDlgThird, L"Third", false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rollouts[i]->templateId, expected[i].dlg);
        EXPECT_EQ(rollouts[i]->title, expected[i].title);
        EXPECT_EQ(rollouts[i]->Open(), expected[i].open);
        ASSERT_TRUE(rollouts[i]->mapId.has_value());
        // The rollout's map id equals its position, so rollouts are ordered by map id.
        EXPECT_EQ(*rollouts[i]->mapId, i);
        IParamMap2* map = testBlock.GetParamMap(static_cast<MapID>(i));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetHWnd(), rollouts[i]->hwnd);
        EXPECT_EQ(map->GetParamBlock(), obj->pblock2);
        EXPECT_EQ(standin::FindParamMap(rollouts[i]->hwnd), map);
    }
    // The controls show the block.
    EXPECT_EQ(Control(Rollout(0), kCountSpin)->intValue, 64);
    // The edit box paired with the spinner shows the same default, as text.
    EXPECT_EQ(Control(Rollout(0), kCountEdit)->text, L"64");
    EXPECT_FLOAT_EQ(Control(Rollout(1), kSizeSpin)->floatValue, 20.0f);
    EXPECT_TRUE(Control(Rollout(1), kShowCheck)->checked);
    // pMode defaults to 1, which selects the second radio button, kModeB.
    EXPECT_TRUE(Control(Rollout(2), kModeB)->checked);
    EXPECT_FALSE(Control(Rollout(2), kLockButton)->enabled);  // p_enabled FALSE

    // Ending the edit closes every rollout and map, and the block no longer reports a map.
    testDesc.EndEditParams(ip, obj.get(), 0, nullptr);
    EXPECT_TRUE(standin::OpenRollouts().empty());
    EXPECT_EQ(testBlock.GetParamMap(0), nullptr);
    EXPECT_TRUE(standin::OpenParamMaps().empty());
}

// Beginning an edit of a second object of the same class while the panel is open keeps the same
// three windows and rebinds the maps to the second object's block.
TEST_F(RolloutTest, EditingAnotherObjectOfTheClassKeepsThePanel) {
    Owned<TestObject> first(new TestObject);
    Owned<TestObject> second(new TestObject);
    second->pblock2->SetValue(pCount, 0, 500);
    IObjParam* ip = &standin::TheInterface();
    testDesc.BeginEditParams(ip, first.get(), 0, nullptr);
    // Kept to show that the second BeginEditParams reuses this window rather than making a new
    // one.
    const HWND main = Rollout(0);
    testDesc.BeginEditParams(ip, second.get(), 0, nullptr);
    EXPECT_EQ(standin::OpenRollouts().size(), 3u);
    EXPECT_EQ(Rollout(0), main);
    EXPECT_EQ(testBlock.GetParamMap(0)->GetParamBlock(), second->pblock2);
    EXPECT_EQ(Control(main, kCountSpin)->intValue, 500);
    // A spinner change goes to the block the map is bound to now; the first object keeps its
    // default of 64.
    ASSERT_TRUE(standin::SetSpinner(main, kCountSpin, 600.0f));
    EXPECT_EQ(second->pblock2->GetInt(pCount), 600);
    EXPECT_EQ(first->pblock2->GetInt(pCount), 64);
    // A single EndEditParams, for the object begun last, closes the whole panel.
    testDesc.EndEditParams(ip, second.get(), 0, nullptr);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// Each control writes its parameter through the interface path, clamping to the range and adding
// one undo step; undo repaints the panel, and animate mode makes a spinner set a key.
TEST_F(RolloutTest, ControlsSetTheirParametersAsOneUndoStep) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    testDesc.BeginEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);

    // pCount's range is 32 to 10000, so 20000 is stored as 10000 and the spinner is redrawn with
    // the clamped value.
    ASSERT_TRUE(standin::SetSpinner(Rollout(0), kCountSpin, 20000.0f));
    EXPECT_EQ(pb->GetInt(pCount), 10000);  // clamped to the range
    EXPECT_EQ(Control(Rollout(0), kCountSpin)->intValue, 10000);
    ASSERT_TRUE(standin::SetSpinner(Rollout(0), kWidthSpin, 0.25f));
    EXPECT_EQ(pb->GetFloat(pWidth), 0.25f);
    ASSERT_TRUE(standin::PressButton(Rollout(1), kShowCheck));
    EXPECT_EQ(pb->GetInt(pShow), FALSE);
    ASSERT_TRUE(standin::PressButton(Rollout(2), kModeC));
    EXPECT_EQ(pb->GetInt(pMode), 2);
    // One undo step for each of the four control changes above.
    EXPECT_EQ(standin::UndoStepNames().size(), 4u);

    // Undo goes back one step at a time, latest first: the mode, then the check box.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetInt(pMode), 1);
    EXPECT_TRUE(Control(Rollout(2), kModeB)->checked);  // the panel follows undo
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetInt(pShow), TRUE);
    EXPECT_TRUE(Control(Rollout(1), kShowCheck)->checked);

    // In animate mode a spinner sets a key at the current time.
    standin::TheInterface().SetTime(320);
    AnimateOn();
    ASSERT_TRUE(standin::SetSpinner(Rollout(1), kSizeSpin, 50.0f));
    AnimateOff();
    // pSize starts at its default of 20 and gets 50 at time 320, so two keys are expected, and 35
    // at time 160 is the midpoint of 20 and 50.
    EXPECT_EQ(pb->NumKeys(pSize), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(pSize, 160), 35.0f);
    testDesc.EndEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
}

// A user procedure hears the rollout's messages while attached, and the map calls its DeleteThis
// when the panel closes or the maps are reset.
TEST_F(RolloutTest, UserProcedureHearsTheRolloutAndIsDeletedOnClose) {
    Owned<TestObject> obj(new TestObject);
    IObjParam* ip = &standin::TheInterface();
    ProcLog log;
    testDesc.BeginEditParams(ip, obj.get(), 0, nullptr);
    // Classes attach their procedure once the panel is open.
    testBlock.SetUserDlgProc(0, new RecordingProc(log));
    // Attaching to an already open map sends WM_INITDIALOG at once.
    EXPECT_EQ(log.messages, std::vector<UINT>{WM_INITDIALOG});
    // kUnbound is bound to no parameter, so pressing it reaches the procedure only as WM_COMMAND;
    // the spinner change then arrives as CC_SPINNER_CHANGE and still updates pCount.
    ASSERT_TRUE(standin::PressButton(Rollout(0), kUnbound));
    ASSERT_TRUE(standin::SetSpinner(Rollout(0), kCountSpin, 100.0f));
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_INITDIALOG, WM_COMMAND, CC_SPINNER_CHANGE}));
    EXPECT_EQ(obj->pblock2->GetInt(pCount), 100);

    testDesc.EndEditParams(ip, obj.get(), 0, nullptr);
    // Closing sends WM_DESTROY last and calls DeleteThis exactly once.
    EXPECT_EQ(log.messages.back(), WM_DESTROY);
    EXPECT_EQ(log.deleted, 1);
    EXPECT_EQ(testBlock.GetUserDlgProc(0), nullptr);  // back to the declaration's (none)

    // A procedure installed before the panel opens hears WM_INITDIALOG when it does.
    ProcLog early;
    testBlock.SetUserDlgProc(1, new RecordingProc(early));
    testDesc.BeginEditParams(ip, obj.get(), 0, nullptr);
    EXPECT_EQ(early.messages, std::vector<UINT>{WM_INITDIALOG});
    // Resetting the maps closes them without sending WM_DESTROY, yet DeleteThis is still called.
    standin::ResetParamMaps();  // no messages, but the procedure is freed
    EXPECT_EQ(early.messages.size(), 1u);
    EXPECT_EQ(early.deleted, 1);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

TEST_F(RolloutTest, InvalidateUIRefreshesOpenMapsAndIsCounted) {
    Owned<TestObject> obj(new TestObject);
    // The count is cumulative over the run, so the test compares against the value read first.
    const int before = standin::InvalidateUICount(&testBlock);
    testDesc.InvalidateUI();  // nothing open: counted all the same
    EXPECT_EQ(standin::InvalidateUICount(&testBlock), before + 1);
    testDesc.BeginEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
    IParamMap2* map = testBlock.GetParamMap(1);
    const int refreshes = standin::ParamMapRefreshCount(map);
    // Either the class or the block can invalidate; each call adds one to the block's count and
    // refreshes the open map once.
    testBlock.InvalidateUI();
    EXPECT_EQ(standin::InvalidateUICount(&testBlock), before + 2);
    EXPECT_EQ(standin::ParamMapRefreshCount(map), refreshes + 1);
    // A change made by code shows in the panel.
    obj->pblock2->SetValue(pSize, 0, 7.0f);
    // Setting a value from code updates the spinner without any refresh call.
    EXPECT_FLOAT_EQ(Control(Rollout(1), kSizeSpin)->floatValue, 7.0f);
    INode* n = NewNode(L"picked");
    obj->pblock2->SetValue(pTarget, 0, n);
    // A pick button shows the picked node's name as its text.
    EXPECT_EQ(Control(Rollout(1), kTargetPick)->text, L"picked");
    testDesc.EndEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
}

// A declaration whose second map names a missing control or template throws RunTimeException from
// BeginEditParams, and neither map stays open.
TEST_F(RolloutTest, BadTemplatesAreReportedBeforeAnythingOpens) {
    struct Case {
        const char* what;
        int secondTemplate;
        std::wstring expected;
    };
    // kDlgBroken holds only kCountEdit, so the spinner 1004 that pCount names is missing; template
    // 999 is never added to the module.
    const Case cases[] = {
        {"control missing", kDlgBroken, L"has no control 1004 for parameter 1 \"count\""},
        {"template missing", 999, L"has no dialog template 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh class for each case, so the broken declaration is registered with it rather than
        // with testDesc.
        TestDesc brokenDesc(L"Broken");
        // Map 0 is fine; map 1 is not.
        ParamBlockDesc2 broken(0, L"broken", 0, &brokenDesc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 2,
                               0, kDlgMain, 100, 0, 0, NULL, 1, c.secondTemplate, 101, 0, 0, NULL, pCount,
                               L"count", TYPE_INT, 0, 0, p_ui, 1, TYPE_SPINNER, EDITTYPE_INT, kCountEdit,
                               kCountSpin, 1, p_end, p_end);
        Owned<TestObject> obj(new TestObject(brokenDesc));
        try {
            brokenDesc.BeginEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
            // Reached only if BeginEditParams returns normally.
            ADD_FAILURE() << "no exception";
        } catch (const RunTimeException& e) {
            // The wide message is narrowed one character at a time only for the failure output.
            EXPECT_NE(e.GetMessage().find(c.expected), std::wstring::npos)
                << std::string(e.GetMessage().begin(), e.GetMessage().end());
        }
        // Map 0 would open on its own, yet nothing is left open after map 1 fails.
        EXPECT_TRUE(standin::OpenRollouts().empty());
        EXPECT_TRUE(standin::OpenParamMaps().empty());
    }
}

}  // namespace

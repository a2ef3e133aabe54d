// Pick modes on the command-mode stack: entering and leaving, picks through the viewport hit test, the
// filter, the closest hit and the right click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/input/command_modes.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/input/pick_mode.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/top_view.h"

namespace {

using standin::TheInterface;
using standin::TheScene;
using testsupport::TopPixel;

// Builds a node from testsupport::SquareTriObject with the given cx and z and a fixed 10 between
// them. The tests rely on three things: a click at TopPixel(cx, 0) hits the node, a click far from
// every cx misses, and two nodes at the same cx overlap, with the larger z as the closest hit.
INode* QuadNode(const wchar_t* name, float cx, float z) {
    return TheScene().CreateNode(testsupport::SquareTriObject(cx, 10, z), name);
}

// Records what the host asks; picks what PickNode finds through its own filter.
class RecordingPick : public PickModeCallback, public PickNodeCallback {
  public:
    // Hands the hit test to the host's PickNode with this object as filter, so Filter and
    // AllowFrozenPick decide which nodes count. An empty click answers FALSE, and then the host
    // does not go on to Pick.
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override {
        (void)vpt, (void)flags;
        log.push_back("hittest");
        return ip->PickNode(hWnd, m, this) != nullptr;
    }
    // Takes whatever the preceding PickNode left as the viewport's closest hit; the returned
    // endAfterPick decides whether the mode ends after this pick.
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override {
        (void)ip;
        picked.push_back(vpt->GetClosestHit());
        return endAfterPick;
    }
    // TRUE ends the mode and FALSE keeps it; no hit test comes first, as the logs in the tests
    // hold no hittest entry.
    BOOL RightClick(IObjParam*, ViewExp*) override {
        log.push_back("rightclick");
        return endOnRightClick;
    }
    void EnterMode(IObjParam*) override { log.push_back("enter"); }
    void ExitMode(IObjParam*) override { log.push_back("exit"); }
    PickNodeCallback* GetFilter() override { return this; }
    // Refuses only the node in refused; while refused is null every node passes.
    BOOL Filter(INode* node) override { return refused != node; }
    BOOL AllowFrozenPick() override { return frozenToo; }

    std::vector<std::string> log;
    std::vector<INode*> picked;
    INode* refused = nullptr;
    BOOL endAfterPick = FALSE;
    // TRUE by default, so a right click ends the mode unless a test changes this.
    BOOL endOnRightClick = TRUE;
    BOOL frozenToo = FALSE;
};

// Changes nothing; stands for a modifier whose pick mode must not pick what depends on it.
class IdleMod : public Modifier {
  public:
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    // No channel is changed, so the modifier reads geometry and leaves it as it is.
    ChannelMask ChannelsChanged() override { return 0; }
    Class_ID InputType() override { return triObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// Refuses nodes that depend on `mod`, through the host's dependency test.
class NotDependingOn : public PickNodeCallback {
  public:
    explicit NotDependingOn(ReferenceTarget* mod) : mod_(mod) {}
    // Arms the node's dependency mark, sends REFMSG_TEST_DEPENDENCY from mod to everything that
    // depends on it, then reads the mark. A set mark means the message reached the node, so the
    // node depends on mod and is refused. The broadcast has to sit between Begin and End for the
    // mark to mean anything.
    BOOL Filter(INode* node) override {
        node->BeginDependencyTest();
        mod_->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
        return node->EndDependencyTest() ? FALSE : TRUE;
    }

  private:
    ReferenceTarget* mod_;
};

// Member initialisers run before SetUp, so top is read before the reset and then used after it.
// That needs viewport 0 to keep its window across ResetHost.
class PickModeTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    HWND top = standin::GetViewport(0).GetHWnd();
    Interface& ip = TheInterface();
};

TEST_F(PickModeTest, SettingEntersSettingAgainOrClearingLeaves) {
    RecordingPick a;
    ip.SetPickMode(&a);
    EXPECT_EQ(ip.GetCurPickMode(), &a);
    EXPECT_TRUE(standin::IsPickCommandMode(ip.GetCommandMode()));
    EXPECT_EQ(ip.GetCommandMode()->Class(), PICK_COMMAND);
    ip.SetPickMode(&a);  // the checked button pressed again
    // Setting the current callback again ends the mode and leaves the select mode as the command
    // mode.
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(ip.GetCommandMode(), &standin::SelectMode());
    ip.SetPickMode(&a);
    ip.ClearPickMode();
    ip.ClearPickMode();  // nothing left to end
    // Only two enter/exit pairs appear, because the second ClearPickMode found no pick mode and
    // called nothing.
    EXPECT_EQ(a.log, (std::vector<std::string>{"enter", "exit", "enter", "exit"}));
}

TEST_F(PickModeTest, AnotherCallbackTakesOverAndACoveringModeExitsIt) {
    RecordingPick a, b;
    ip.SetPickMode(&a);
    // a exits before b enters, and the stack keeps a size of two, so b replaces a instead of
    // sitting on top of it.
    ip.SetPickMode(&b);
    EXPECT_EQ(ip.GetCurPickMode(), &b);
    EXPECT_EQ(ip.GetCommandStackSize(), 2);
    EXPECT_EQ(a.log, (std::vector<std::string>{"enter", "exit"}));
    EXPECT_EQ(b.log, (std::vector<std::string>{"enter"}));
    ip.SetPickMode(nullptr);
    EXPECT_EQ(b.log, (std::vector<std::string>{"enter", "exit"}));
}

TEST_F(PickModeTest, ClicksPickTheClosestAcceptedNodeAndTheModeStays) {
    INode* low = QuadNode(L"low", 0, 0);
    INode* high = QuadNode(L"high", 0, 5);
    INode* aside = QuadNode(L"aside", 40, 0);
    RecordingPick a;
    ip.SetPickMode(&a);
    // Trace: (0,0) hits low and high, and high at z 5 is closest, so high is picked. (40,0) picks
    // aside. With high refused, (0,0) picks low. (80,80) hits nothing, so HitTest answers FALSE
    // and Pick is not called. Each Pick answers FALSE, so the mode stays.
    standin::MouseClick(top, TopPixel(0, 0));
    standin::MouseClick(top, TopPixel(40, 0));
    a.refused = high;
    standin::MouseClick(top, TopPixel(0, 0));
    standin::MouseClick(top, TopPixel(80, 80));  // empty space: no pick
    EXPECT_EQ(a.picked, (std::vector<INode*>{high, aside, low}));
    EXPECT_EQ(ip.GetCurPickMode(), &a);
    // The hit list keeps only what the filter accepted.
    EXPECT_EQ(standin::GetViewport(0).HitCount(), 0);
    // The empty click left the hit list empty. Picking at (0,0) again, with high still refused,
    // leaves low as the only entry.
    ip.PickNode(top, TopPixel(0, 0), &a);
    EXPECT_EQ(standin::GetViewport(0).HitCount(), 1);
    EXPECT_EQ(standin::GetViewport(0).GetClosestHit(), low);
}

TEST_F(PickModeTest, TheDependencyTestKeepsOutTheNodesOfAModifier) {
    INode* carrier = QuadNode(L"carrier", 0, 0);
    INode* other = QuadNode(L"other", 40, 0);
    auto* mod = new IdleMod;
    standin::AddModifier(carrier, mod);
    NotDependingOn filter(mod);
    // carrier carries mod, so the filter refuses it, and nothing else lies under (0,0).
    EXPECT_EQ(ip.PickNode(top, TopPixel(0, 0), &filter), nullptr);
    EXPECT_EQ(ip.PickNode(top, TopPixel(40, 0), &filter), other);
    EXPECT_EQ(ip.PickNode(top, TopPixel(0, 0)), carrier);  // hit, only filtered out
}

TEST_F(PickModeTest, APickAnsweringTrueEndsTheMode) {
    QuadNode(L"quad", 0, 0);
    RecordingPick a;
    a.endAfterPick = TRUE;
    ip.SetPickMode(&a);
    // A pick answering TRUE ends the mode at once, so exit is the last callback logged.
    standin::MouseClick(top, TopPixel(0, 0));
    EXPECT_EQ(a.picked.size(), 1u);
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(a.log.back(), "exit");
}

TEST_F(PickModeTest, FreeMovesHitTestWithoutPicking) {
    QuadNode(L"quad", 0, 0);
    RecordingPick a;
    ip.SetPickMode(&a);
    // Moves run the hit test but never call Pick; hovering follows whether the last move hit
    // something.
    standin::MouseMove(top, TopPixel(0, 0));
    EXPECT_TRUE(standin::PickModeHovering());
    standin::MouseMove(top, TopPixel(90, 0));
    EXPECT_FALSE(standin::PickModeHovering());
    EXPECT_TRUE(a.picked.empty());
}

TEST_F(PickModeTest, ARightClickEndsTheModeOnlyWhenTheCallbackSaysSo) {
    RecordingPick a;
    a.endOnRightClick = FALSE;
    ip.SetPickMode(&a);
    standin::MouseRightClick(top, TopPixel(0, 0));
    EXPECT_EQ(ip.GetCurPickMode(), &a);
    a.endOnRightClick = TRUE;
    standin::MouseRightClick(top, TopPixel(0, 0));
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(a.log, (std::vector<std::string>{"enter", "rightclick", "rightclick", "exit"}));
}

TEST_F(PickModeTest, FrozenNodesOnlyWhenTheModeAllowsThem) {
    INode* n = QuadNode(L"quad", 0, 0);
    n->Freeze(TRUE);
    RecordingPick a;
    ip.SetPickMode(&a);
    // With a null filter the active mode's AllowFrozenPick still decides, so the frozen node is
    // skipped until frozenToo is TRUE.
    EXPECT_EQ(ip.PickNode(top, TopPixel(0, 0), nullptr), nullptr);
    a.frozenToo = TRUE;
    EXPECT_EQ(ip.PickNode(top, TopPixel(0, 0), nullptr), n);
}

TEST_F(PickModeTest, PickNodeOutsideALiveViewportFindsNothing) {
    QuadNode(L"quad", 0, 0);
    EXPECT_EQ(ip.PickNode(top, TopPixel(0, 0)), ip.GetINodeByName(L"quad"));
    EXPECT_EQ(ip.PickNode(reinterpret_cast<HWND>(0x7), TopPixel(0, 0)), nullptr);
    // Once viewport 0 is not alive, PickNode on its window returns null and leaves no closest hit
    // behind.
    standin::GetViewport(0).SetAlive(false);
    EXPECT_EQ(ip.PickNode(top, TopPixel(0, 0)), nullptr);
    EXPECT_EQ(standin::GetViewport(0).GetClosestHit(), nullptr);
}

TEST_F(PickModeTest, AHitListForgetsADeletedNode) {
    INode* n = QuadNode(L"quad", 0, 0);
    ASSERT_EQ(ip.PickNode(top, TopPixel(0, 0)), n);
    // Deleting the node also takes it out of the hit list, so the viewport never hands back a node
    // the scene no longer holds.
    ip.DeleteNode(n, FALSE);
    EXPECT_EQ(standin::GetViewport(0).GetClosestHit(), nullptr);
}

TEST_F(PickModeTest, GetViewExpFindsEachViewportByItsWindow) {
    for (int i = 0; i < standin::ViewportCount(); ++i) {
        standin::Viewport& v = standin::GetViewport(i);
        EXPECT_EQ(&ip.GetViewExp(v.GetHWnd()), &v);
        // Each pair of viewports has different windows, so a lookup by window has only one answer.
        for (int j = 0; j < i; ++j) EXPECT_NE(standin::GetViewport(j).GetHWnd(), v.GetHWnd());
    }
    // A null or unknown window gets one shared ViewExp that is not alive, rather than null.
    ViewExp& none = ip.GetViewExp(nullptr);
    EXPECT_FALSE(none.IsAlive());
    EXPECT_EQ(&ip.GetViewExp(reinterpret_cast<HWND>(0x12345)), &none);
}

}  // namespace

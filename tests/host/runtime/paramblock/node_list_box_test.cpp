// The parameter map's node list box: the list shows the table, a row can be selected, "Remove" removes
// it and the pick button picks nodes in a viewport, each change one undo step.
#include <string>
#include <vector>

#include "paramblock_fixture.h"
#include "runtime/input/command_modes.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/host.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/top_view.h"

namespace paramblocktest {
namespace {

using testsupport::TopPixel;

// The edited object, drawn as a quad left of the origin so that its own node can be clicked.
class QuadObject : public TestObject {
  public:
    // The quad at x = -60 stays clear of the listed nodes at x = 0, 30 and 60, so each click in
    // the tests hits one node at most.
    void BuildMesh(TimeValue) override {
        mesh = testsupport::SquareMesh(-60, 10);
        ivalid = FOREVER;
    }
};

class NodeListBoxTest : public ParamBlockTest {
  protected:
    void SetUp() override {
        ParamBlockTest::SetUp();
        // The host is reset after the base fixture is set up, before any node is made.
        standin::ResetHost();
        obj = new QuadObject;
        own = NewNode(L"own", obj);
        // Nodes n0, n1 and n2 sit 30 units apart, at x = 0, 30 and 60.
        for (int i = 0; i < 3; ++i) {
            nodes.push_back(NewNode((L"n" + std::to_wstring(i)).c_str(),
                                    testsupport::SquareTriObject(30.0f * static_cast<float>(i), 10)));
        }
        // Opening the parameters builds the rollouts; map 0 is the one that holds the node list
        // controls.
        testDesc.BeginEditParams(&standin::TheInterface(), obj, 0, nullptr);
        rollout = testBlock.GetParamMap(0)->GetHWnd();
    }
    void TearDown() override {
        // The rollout is closed before the host reset, while its windows still exist.
        testDesc.EndEditParams(&standin::TheInterface(), obj, 0, nullptr);
        standin::ResetHost();
        ParamBlockTest::TearDown();
    }
    standin::Control& List() { return *standin::FindControl(GetDlgItem(rollout, kNodeList)); }
    standin::Control& PickButton() { return *standin::FindControl(GetDlgItem(rollout, kNodeAdd)); }
    // Reads every table entry, including empty ones as null.
    std::vector<INode*> Listed() {
        std::vector<INode*> out;
        for (int k = 0; k < pb()->Count(pNodes); ++k) out.push_back(pb()->GetINode(pNodes, 0, k));
        return out;
    }
    IParamBlock2* pb() { return obj->GetParamBlock(0); }
    void Append(INode* n) { pb()->Append(pNodes, 1, &n); }
    // Clicks the top viewport at world x and y = 0, the row where every quad lies.
    void ClickAt(float x) { standin::MouseClick(standin::GetViewport(0).GetHWnd(), TopPixel(x, 0)); }

    QuadObject* obj = nullptr;
    INode* own = nullptr;
    std::vector<INode*> nodes;
    HWND rollout = nullptr;
};

TEST_F(NodeListBoxTest, TheListShowsTheTablesNodes) {
    EXPECT_TRUE(List().items.empty());
    Append(nodes[2]);
    Append(nodes[0]);
    EXPECT_EQ(List().items, (std::vector<std::wstring>{L"n2", L"n0"}));
    // Each item's data is the table index of its entry.
    EXPECT_EQ(List().itemData, (std::vector<int>{0, 1}));
    // A deleted node leaves an empty entry, which is not shown.
    standin::TheInterface().DeleteNode(nodes[2], FALSE);
    EXPECT_EQ(pb()->Count(pNodes), 2);
    // After the deletion the table keeps both entries, but only n0 is shown; its item index 0 maps
    // to table index 1 through the item data.
    EXPECT_EQ(List().items, (std::vector<std::wstring>{L"n0"}));
    EXPECT_EQ(List().itemData, (std::vector<int>{1}));
}

TEST_F(NodeListBoxTest, RemoveTakesOutTheSelectedNodeAsOneUndoStep) {
    for (INode* n : nodes) Append(n);
    // The press succeeds even with nothing selected; it simply changes nothing.
    EXPECT_TRUE(standin::PressButton(rollout, kNodeRemove));  // nothing selected: nothing removed
    EXPECT_EQ(pb()->Count(pNodes), 3);
    EXPECT_TRUE(standin::SelectListItem(rollout, kNodeList, 1));
    EXPECT_EQ(List().selection, 1);
    // Index 3 is past the three items and throws instead of being ignored.
    EXPECT_THROW(standin::SelectListItem(rollout, kNodeList, 3), std::invalid_argument);
    standin::PressButton(rollout, kNodeRemove);
    EXPECT_EQ(Listed(), (std::vector<INode*>{nodes[0], nodes[2]}));
    EXPECT_EQ(List().items, (std::vector<std::wstring>{L"n0", L"n2"}));
    // The removal clears the selection instead of moving it onto a neighbour.
    EXPECT_EQ(List().selection, -1);
    // The removal is a single undo step, so one undo restores the whole table.
    ASSERT_EQ(standin::UndoStepNames().size(), 1u);
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{nodes[0], nodes[1], nodes[2]}));
    EXPECT_EQ(List().items, (std::vector<std::wstring>{L"n0", L"n1", L"n2"}));
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{nodes[0], nodes[2]}));
}

TEST_F(NodeListBoxTest, TheSelectionFollowsItsEntry) {
    Append(nodes[0]);
    Append(nodes[1]);
    standin::SelectListItem(rollout, kNodeList, 1);
    // Deleting entry 0 moves n1 from index 1 to index 0.
    pb()->Delete(pNodes, 0, 1);
    EXPECT_EQ(List().items, (std::vector<std::wstring>{L"n1"}));
    EXPECT_EQ(List().selection, -1);  // its entry moved to index 0: another entry now
    standin::SelectListItem(rollout, kNodeList, 0);
    Append(nodes[2]);
    // Appending leaves the selected entry at index 0, so the selection stays.
    EXPECT_EQ(List().selection, 0);
}

TEST_F(NodeListBoxTest, ThePickButtonPicksNodesUntilARightClick) {
    // The press checks the button and starts a pick mode in the viewport.
    standin::PressButton(rollout, kNodeAdd);
    EXPECT_TRUE(PickButton().checked);
    ASSERT_NE(standin::TheInterface().GetCurPickMode(), nullptr);
    ClickAt(0);
    ClickAt(30);
    ClickAt(30);   // already listed: not hit
    ClickAt(-60);  // the edited object's own node depends on the block: not hit
    ClickAt(200);  // empty space
    EXPECT_EQ(Listed(), (std::vector<INode*>{nodes[0], nodes[1]}));
    // Each successful pick is its own undo step.
    EXPECT_EQ(standin::UndoStepNames().size(), 2u);
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{nodes[0]}));
    ClickAt(30);  // removed, so it can be picked again
    EXPECT_EQ(Listed(), (std::vector<INode*>{nodes[0], nodes[1]}));
    EXPECT_TRUE(PickButton().checked);
    // A right click ends the pick mode and unchecks the button; later clicks add nothing.
    standin::MouseRightClick(standin::GetViewport(0).GetHWnd(), TopPixel(0, 0));
    EXPECT_EQ(standin::TheInterface().GetCurPickMode(), nullptr);
    EXPECT_FALSE(PickButton().checked);
    ClickAt(60);
    EXPECT_EQ(Listed().size(), 2u);
}

TEST_F(NodeListBoxTest, ThePickButtonPressedAgainOrTheRolloutClosedEndsTheMode) {
    standin::PressButton(rollout, kNodeAdd);
    // A second press toggles the mode off again.
    standin::PressButton(rollout, kNodeAdd);
    EXPECT_EQ(standin::TheInterface().GetCurPickMode(), nullptr);
    EXPECT_FALSE(PickButton().checked);
    standin::PressButton(rollout, kNodeAdd);
    // Closing the rollout while picking ends the mode and returns to the select mode.
    testDesc.EndEditParams(&standin::TheInterface(), obj, 0, nullptr);
    EXPECT_EQ(standin::TheInterface().GetCurPickMode(), nullptr);
    EXPECT_EQ(standin::TheInterface().GetCommandMode(), &standin::SelectMode());
}

}  // namespace
}  // namespace paramblocktest

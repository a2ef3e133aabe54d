// The track-view tree and the nodes' transform controllers: items, their ownership, and the messages a
// watched controller sends up the tree to the notifies registered there.
#include "runtime/interface/trackview_runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/interface/undo.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/scene.h"
#include "sdk/trackview.h"

namespace {

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;
using standin::TrackViewNode;

// Three keys that differ only in their second part serve as item kinds; kB is given to two items
// in one test so that the first-match rule of the lookups by key can be seen.
constexpr Class_ID kA(0x1234, 1), kB(0x1234, 2), kC(0x1234, 3);

// Records what a track-view node hands on.
class Recorder : public TVNodeNotify {
  public:
    // One notification as received: the message, the part passed by reference, and the sender,
    // kept in arrival order in `heard`.
    struct Heard {
        RefMessage message;
        PartID part;
        RefTargetHandle from;
    };
    // The call is recorded before onHear runs, so a hook that unregisters other notifies does it
    // while this message is still being handed out. Returning `answer` lets a test set REF_STOP
    // and end the message's travel here.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL) override {
        heard.push_back({message, partID, hTarget});
        if (onHear) onHear();
        return answer;
    }
    // The comparison yields 1 or 0, so the sum counts only entries of the asked message.
    int Count(RefMessage message) const {
        int n = 0;
        for (const Heard& h : heard) n += h.message == message;
        return n;
    }
    std::vector<Heard> heard;
    RefResult answer = REF_SUCCEED;
    std::function<void()> onHear;
};

// Each test starts from a reset host, so the track-view tree is rebuilt and no item added by an
// earlier test is left.
class TrackView : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        Root();  // made on first use
        // Taken after Root() has built the tree, so the live-node count it records covers the root
        // and its global-tracks item, and later counts measure only what a test adds.
        baseline = standin::TrackViewNodesAlive();
    }
    // The reset frees every item a test attached, including nodes still owned by the tree.
    void TearDown() override { standin::ResetHost(); }

    static ITrackViewNode* Root() { return GetCOREInterface()->GetTrackViewRootNode(); }
    static ITrackViewNode* Global() { return Root()->GetNode(standin::kGlobalTracksClassID); }
    static standin::Node* MakeNode(const MCHAR* name) {
        return standin::TheScene().CreateNode(nullptr, name);
    }
    // Sets the world transform at time 0 to a pure translation; in the message tests this is what
    // makes the watched controller send REFMSG_CHANGE.
    static void Move(INode* n, Point3 to) {
        Matrix3 tm = TransMatrix(to);
        n->SetNodeTM(0, tm);
    }

    long baseline = 0;
};

TEST_F(TrackView, TheRootHoldsTheGlobalTracks) {
    ITrackViewNode* root = Root();
    ASSERT_NE(root, nullptr);
    // A second Root() call returns the same pointer: the root is built once and kept until the
    // next reset.
    EXPECT_EQ(Root(), root);
    ASSERT_EQ(root->NumItems(), 1);
    EXPECT_STREQ(root->GetName(0), L"Global Tracks");
    EXPECT_EQ(root->FindItem(Class_ID(0xB27E9F2A, 0x73FAD370)), 0);
    ITrackViewNode* global = root->GetNode(Class_ID(0xB27E9F2A, 0x73FAD370));
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(root->GetNode(0), global);
    EXPECT_EQ(global->NumItems(), 0);
    // Two live nodes: the root and its single global-tracks item.
    EXPECT_EQ(baseline, 2);

    // A reset gives a fresh tree: what plug-ins added is gone.
    global->AddNode(CreateITrackViewNode(TRUE), L"mine", kA);
    // 3 = the baseline of 2 plus the node just added under the global tracks.
    EXPECT_EQ(standin::TrackViewNodesAlive(), 3);
    standin::ResetHost();
    // The reset frees the whole tree, the added node too, and nothing is rebuilt until the tree is
    // asked for again.
    EXPECT_EQ(standin::TrackViewNodesAlive(), 0);
    // Global() rebuilds the root and the global tracks from scratch, without the added item, and
    // the live count returns to 2.
    EXPECT_EQ(Global()->NumItems(), 0);
    EXPECT_EQ(standin::TrackViewNodesAlive(), 2);
}

TEST_F(TrackView, ItemsKeepTheirPlaceNameKeyAndKind) {
    ITrackViewNode* g = Global();
    // Cast to the runtime's node type to reach Hidden, ItemClassID and IsNodeItem.
    auto* hidden = static_cast<TrackViewNode*>(CreateITrackViewNode(TRUE));
    auto* shown = static_cast<TrackViewNode*>(CreateITrackViewNode(FALSE));
    EXPECT_TRUE(hidden->Hidden());
    EXPECT_FALSE(shown->Hidden());
    standin::Node* node = MakeNode(L"n");

    // The buffer is changed after AddNode, so a later GetName(0) that still reads "first" shows
    // that AddNode stored its own copy.
    MCHAR name[8] = L"first";
    g->AddNode(hidden, name, kA, TVNODE_APPEND);
    name[0] = L'F';  // names are copied
    // A null name is stored as an empty string, as the third table row expects.
    g->AddController(node->GetTMController(), nullptr, kB, TVNODE_APPEND);
    // Inserting at position 1 moves the controller item from index 1 to 2, so the order becomes
    // first, between, controller.
    g->AddNode(shown, L"between", kB, 1);
    ASSERT_EQ(g->NumItems(), 3);

    struct Expected {
        const MCHAR* name;
        Class_ID cid;
        ITrackViewNode* node;
        Control* controller;
    };
    const Expected table[] = {{L"first", kA, hidden, nullptr},
                              {L"between", kB, shown, nullptr},
                              {L"", kB, nullptr, node->GetTMController()}};
    auto* tv = static_cast<TrackViewNode*>(g);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(g->GetName(i), table[i].name);
        EXPECT_EQ(tv->ItemClassID(i), table[i].cid);
        EXPECT_EQ(g->GetNode(i), table[i].node);
        EXPECT_EQ(g->GetController(i), table[i].controller);
        // An item is a node item exactly when it holds a track-view node rather than a controller.
        EXPECT_EQ(tv->IsNodeItem(i), table[i].node != nullptr);
    }
    // By key: the first item of the asked kind.
    EXPECT_EQ(g->FindItem(kB), 1);
    EXPECT_EQ(g->FindItem(kC), -1);
    EXPECT_EQ(g->GetNode(kB), shown);
    // Both items with key kB match, yet GetController(kB) returns the controller item at index 2
    // rather than the node item at 1. Lookups by key skip items that hold the other sort of thing,
    // so GetController(kA) finds nothing because the only kA item is a node.
    EXPECT_EQ(g->GetController(kB), node->GetTMController());
    EXPECT_EQ(g->GetController(kA), nullptr);
    EXPECT_EQ(g->GetNode(kC), nullptr);

    g->SetName(2, L"renamed");
    EXPECT_STREQ(g->GetName(2), L"renamed");
    // Inserting at 0 shifts every item down one place, so the item renamed at index 2 is now at
    // index 3.
    g->AddNode(CreateITrackViewNode(), L"front", kC, 0);
    EXPECT_STREQ(g->GetName(0), L"front");
    EXPECT_STREQ(g->GetName(3), L"renamed");

    // The children-hidden flag is kept apart from Hidden: a node created hidden starts with its
    // children shown.
    EXPECT_FALSE(hidden->ChildrenHidden());
    hidden->HideChildren(TRUE);
    EXPECT_TRUE(hidden->ChildrenHidden());
}

TEST_F(TrackView, BadArgumentsAreRefusedAndChangeNothing) {
    ITrackViewNode* g = Global();
    ITrackViewNode* child = CreateITrackViewNode();
    g->AddNode(child, L"child", kA);
    ITrackViewNode* grandchild = CreateITrackViewNode();
    child->AddNode(grandchild, L"grandchild", kA);

    // A null node or controller is refused with RunTimeException.
    EXPECT_THROW(g->AddNode(nullptr, L"x", kB), RunTimeException);
    EXPECT_THROW(g->AddController(nullptr, L"x", kB), RunTimeException);
    // A node under itself would close a loop.
    EXPECT_THROW(grandchild->AddNode(g, L"loop", kB), RunTimeException);
    // Adding a node under itself is the shortest loop and is refused the same way.
    EXPECT_THROW(child->AddNode(child, L"self", kB), RunTimeException);
    ITrackViewNode* spare = CreateITrackViewNode();
    // g holds one item, so 2 and 100 lie past the last insert position and -2 lies below the
    // first; each is refused with OutOfRangeException.
    for (int pos : {-2, 2, 100}) EXPECT_THROW(g->AddNode(spare, L"x", kB, pos), OutOfRangeException) << pos;
    // The counts are unchanged, so each refusal happens before anything is added.
    EXPECT_EQ(g->NumItems(), 1);
    EXPECT_EQ(child->NumItems(), 1);
    EXPECT_EQ(grandchild->NumItems(), 0);

    // With one item only index 0 is valid; -1 here is an index, not an append position, and is
    // refused by every indexed call.
    for (int i : {-1, 1}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(g->GetNode(i), OutOfRangeException);
        EXPECT_THROW(g->GetController(i), OutOfRangeException);
        EXPECT_THROW(g->GetName(i), OutOfRangeException);
        EXPECT_THROW(g->SetName(i, L"x"), OutOfRangeException);
        EXPECT_THROW(g->RemoveItem(i), OutOfRangeException);
    }
    g->RemoveItem(kC);  // no such key: nothing
    EXPECT_EQ(g->NumItems(), 1);
    // spare was never added, so no tree owns it and the test frees it itself.
    spare->DeleteMe();
}

// A removed node item takes its subtree with it; a controller item leaves the controller to its node.
TEST_F(TrackView, RemovingItemsFreesNodesButNotControllers) {
    ITrackViewNode* g = Global();
    ITrackViewNode* child = CreateITrackViewNode();
    g->AddNode(child, L"child", kA);
    child->AddNode(CreateITrackViewNode(), L"grandchild", kA);
    standin::Node* node = MakeNode(L"n");
    child->AddController(node->GetTMController(), L"tm", kB);
    g->AddController(node->GetTMController(), L"tm again", kB);
    // +2 counts the child and the grandchild; the two controller items add no track-view nodes.
    EXPECT_EQ(standin::TrackViewNodesAlive(), baseline + 2);

    // Removing by key kA frees the child node along with its grandchild, which brings the count
    // back to the baseline.
    g->RemoveItem(kA);
    EXPECT_EQ(standin::TrackViewNodesAlive(), baseline);
    ASSERT_EQ(g->NumItems(), 1);
    EXPECT_STREQ(g->GetName(0), L"tm again");
    g->RemoveItem(0);
    EXPECT_EQ(g->NumItems(), 0);

    // The controller still serves its node.
    Move(node, Point3(1, 2, 3));
    Matrix3 m;
    Interval valid = FOREVER;
    // The controller still answers after both items holding it were removed, so an item does not
    // own its controller.
    node->GetTMController()->GetValue(0, &m, valid);
    EXPECT_EQ(m.GetTrans(), Point3(1, 2, 3));
}

// A controller deleted with its node leaves an empty item behind.
TEST_F(TrackView, ControllerOfAFreedNodeLeavesAnEmptyItem) {
    ITrackViewNode* g = Global();
    standin::Node* node = MakeNode(L"n");
    g->AddController(node->GetTMController(), L"tm", kA);
    // The item notices that its controller was deleted: it keeps its name but its controller
    // becomes null.
    standin::TheScene().DeleteNode(node);
    ASSERT_EQ(g->NumItems(), 1);
    EXPECT_EQ(g->GetController(0), nullptr);
    EXPECT_STREQ(g->GetName(0), L"tm");
    g->RemoveItem(0);
    EXPECT_EQ(g->NumItems(), 0);
}

TEST_F(TrackView, TransformControllerPresentsTheLocalTransform) {
    standin::Node* parent = MakeNode(L"parent");
    standin::Node* child = MakeNode(L"child");
    parent->AttachChild(child);
    Move(parent, Point3(10, 0, 0));
    Move(child, Point3(10, 5, 0));  // world: 5 along y from its parent
    Control* c = child->GetTMController();
    EXPECT_EQ(c->SuperClassID(), CTRL_MATRIX3_CLASS_ID);

    Interval valid(0, 100);
    Matrix3 local;
    // CTRL_ABSOLUTE gives the local transform: child world (10,5,0) against parent (10,0,0) gives
    // a translation of (0,5,0).
    c->GetValue(0, &local, valid, CTRL_ABSOLUTE);
    EXPECT_TRUE(local.Equals(TransMatrix(Point3(0, 5, 0))));
    // Reading the transform leaves the validity interval as it was passed.
    EXPECT_EQ(valid, Interval(0, 100));
    Matrix3 world = parent->GetNodeTM(0);
    // CTRL_RELATIVE combines the local transform with the matrix passed in, here the parent's,
    // which gives the child's world transform back.
    c->GetValue(0, &world, valid, CTRL_RELATIVE);
    EXPECT_TRUE(world.Equals(child->GetNodeTM(0)));

    // Setting it moves the node, undoably.
    theHold.Begin();
    Matrix3 moved = TransMatrix(Point3(0, 7, 0));
    // The value set is local, so the child's world position becomes parent (10,0,0) + (0,7,0) =
    // (10,7,0). Because it runs inside a hold, Undo can return the node to (10,5,0).
    c->SetValue(0, &moved);
    theHold.Accept(L"move");
    EXPECT_TRUE(child->GetNodeTM(0).Equals(TransMatrix(Point3(10, 7, 0))));
    EXPECT_TRUE(standin::Undo());
    EXPECT_TRUE(child->GetNodeTM(0).Equals(TransMatrix(Point3(10, 5, 0))));

    // A relative SetValue is not supported and throws UnsupportedHostCall.
    EXPECT_THROW(c->SetValue(0, &moved, 1, CTRL_RELATIVE), UnsupportedHostCall);
    // The scene root's transform controller refuses any SetValue.
    EXPECT_THROW(standin::TheScene().Root()->GetTMController()->SetValue(0, &moved), RunTimeException);
}

// The fixture of the message tests: node -> item (the scene node's controller) under `watch`, which sits
// in `group` under the global tracks.
class TrackViewMessages : public TrackView {
  protected:
    // The controller item goes under watch and watch goes under group before any notify is
    // registered, so the message tests start with both recorders empty.
    void SetUp() override {
        TrackView::SetUp();
        node = MakeNode(L"watched");
        group = CreateITrackViewNode(TRUE);
        Global()->AddNode(group, L"group", kA);
        watch = CreateITrackViewNode(TRUE);
        group->AddNode(watch, L"watch", kB);
        watch->AddController(node->GetTMController(), node->GetName(), kC);
        watch->RegisterTVNodeNotify(&atWatch);
        group->RegisterTVNodeNotify(&atGroup);
    }
    standin::Node* node = nullptr;
    ITrackViewNode* group = nullptr;
    ITrackViewNode* watch = nullptr;
    // The recorders are fixture members, so they live as long as their registrations.
    Recorder atWatch, atGroup;
};

TEST_F(TrackViewMessages, MovingTheNodeTellsTheNotifiesUpTheTree) {
    // One move sends exactly one REFMSG_CHANGE with PART_TM to watch's notify, and the controller
    // is given as the sender.
    Move(node, Point3(0, 0, 5));
    ASSERT_EQ(atWatch.heard.size(), 1u);
    EXPECT_EQ(atWatch.heard[0].message, REFMSG_CHANGE);
    EXPECT_EQ(atWatch.heard[0].part, PART_TM);
    EXPECT_EQ(atWatch.heard[0].from, node->GetTMController());
    // The group hears it from its item, the watch node.
    ASSERT_EQ(atGroup.heard.size(), 1u);
    EXPECT_EQ(atGroup.heard[0].message, REFMSG_CHANGE);
    // At the next level up the message's sender is the child track-view node, not the controller.
    EXPECT_EQ(atGroup.heard[0].from, watch);

    // The end of a mouse cycle travels up the tree like a change and is heard once at each level.
    node->GetTMController()->MouseCycleCompleted(0);
    EXPECT_EQ(atWatch.Count(REFMSG_MOUSE_CYCLE_COMPLETED), 1);
    EXPECT_EQ(atGroup.Count(REFMSG_MOUSE_CYCLE_COMPLETED), 1);

    // Undo moves the node back: told again.
    theHold.Begin();
    Move(node, Point3(1, 0, 0));
    theHold.Accept(L"move");
    standin::Undo();
    // 3 = the move at the top of this test, the move inside the hold, and the undo that moves the
    // node back.
    EXPECT_EQ(atWatch.Count(REFMSG_CHANGE), 3);
}

// Only the node's own transform counts: a parent's move, the object offset and re-parenting that keeps
// the world transform leave the controller silent.
TEST_F(TrackViewMessages, OtherChangesOfTheNodeAreNotHeard) {
    standin::Node* parent = MakeNode(L"parent");
    parent->AttachChild(node);
    Move(parent, Point3(3, 0, 0));
    node->SetObjOffsetPos(Point3(0, 1, 0));
    node->SetName(L"renamed");
    // None of these changes the node's own local transform, so neither recorder hears anything.
    EXPECT_TRUE(atWatch.heard.empty());
    EXPECT_TRUE(atGroup.heard.empty());
}

TEST_F(TrackViewMessages, RegistrationsAndAnswers) {
    watch->RegisterTVNodeNotify(&atWatch);  // once is enough
    // The second registration of the same notify was not added: the node holds it only once.
    EXPECT_EQ(static_cast<TrackViewNode*>(watch)->Notifies().size(), 1u);
    Move(node, Point3(0, 0, 1));
    EXPECT_EQ(atWatch.heard.size(), 1u);

    // REF_STOP ends the message's travel at the watch node.
    atWatch.answer = REF_STOP;
    Move(node, Point3(0, 0, 2));
    EXPECT_EQ(atWatch.heard.size(), 2u);
    // Under REF_STOP watch's notify still hears the move, but group's count stays at 1.
    EXPECT_EQ(atGroup.heard.size(), 1u);
    // Set back so that later moves travel up to group again.
    atWatch.answer = REF_SUCCEED;

    // A notify unregistered by an earlier one in the same message is not told.
    Recorder second;
    watch->RegisterTVNodeNotify(&second);
    // atWatch was registered first and is told first; its hook removes `second` before `second`'s
    // turn in the same message.
    atWatch.onHear = [&] { watch->UnRegisterTVNodeNotify(&second); };
    Move(node, Point3(0, 0, 3));
    EXPECT_TRUE(second.heard.empty());
    atWatch.onHear = nullptr;

    watch->UnRegisterTVNodeNotify(&atWatch);
    watch->UnRegisterTVNodeNotify(&atWatch);  // not registered: nothing
    Move(node, Point3(0, 0, 4));
    // 3 = the moves to z 1, 2 and 3; the move to z 4 came after unregistering and is not heard.
    EXPECT_EQ(atWatch.heard.size(), 3u);
}

}  // namespace

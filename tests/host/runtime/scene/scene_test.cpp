#include "runtime/scene/scene_runtime.h"

#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/interface/undo.h"
#include "runtime/objects/creation.h"
#include "sdk/interface.h"
#include "sdk/scene.h"
#include "support/scene_objects.h"

namespace {

using namespace testobjects;
using standin::Node;
using standin::TheScene;

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Clears the undo records first and the scene second. A record may own a deleted node (see
    // HeldDeletion), so both must be cleared for live-object counts to start from the same point
    // in each test.
    static void Reset() {
        standin::ResetUndo();
        standin::ResetScene();
    }
    // Creates a node under the root. A null obj leaves the node without an object, and
    // EvalWorldState then yields a null obj.
    static Node* Make(const MCHAR* name, Object* obj = nullptr) { return TheScene().CreateNode(obj, name); }
    // Tests compare this with a value taken earlier in the same test, never with a fixed number.
    static long TrisAlive() { return standin::TriObjectCount().Alive(); }
};

// Holds one reference to a target and records the messages it gets.
class Watcher : public ReferenceMaker {
  public:
    // Referencing the target in slot 0 makes the watcher its dependent, so later NotifyRefChanged
    // calls arrive here. Without a target it observes nothing.
    explicit Watcher(ReferenceTarget* t = nullptr) {
        if (t) ReplaceReference(0, t);
    }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? target : NULL; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL) override {
        got.push_back({message, partID, hTarget});
        return REF_SUCCEED;
    }
    // True if any recorded message matches and carries at least the bits of part. A part of 0
    // therefore matches any part, so a PART_TM change passes Got(REFMSG_CHANGE, 0).
    bool Got(RefMessage message, PartID part) const {
        for (const Message& m : got) {
            if (m.message == message && (m.part & part) == part) return true;
        }
        return false;
    }
    struct Message {
        RefMessage message;
        PartID part;
        RefTargetHandle from;
    };
    // Every message received, in arrival order. Tests clear it to observe only later steps.
    std::vector<Message> got;
    // Kept by SetReference. It becomes null when the target is deleted, as
    // DeletionWithoutHoldFreesTheNode checks.
    ReferenceTarget* target = nullptr;

  protected:
    // Reached through ReplaceReference and when the runtime drops the reference. Slots other than
    // 0 are ignored.
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 0) target = rtarg;
    }
};

// The nodes among an object's dependents, the way objects look for their own node.
struct NodeFinder : DependentEnumProc {
    explicit NodeFinder(bool first) : stopAtFirst(first) {}
    // Skips dependents that are not nodes, such as a Watcher. With stopAtFirst the walk halts at
    // the first node found.
    int proc(ReferenceMaker* rm) override {
        if (rm->SuperClassID() != BASENODE_CLASS_ID) return DEP_ENUM_CONTINUE;
        nodes.push_back(static_cast<INode*>(rm));
        return stopAtFirst ? DEP_ENUM_HALT : DEP_ENUM_CONTINUE;
    }
    bool stopAtFirst;
    std::vector<INode*> nodes;
};

// Node names in the given order, so that a whole listing compares as one vector.
std::vector<std::wstring> Names(const std::vector<Node*>& nodes) {
    std::vector<std::wstring> out;
    for (Node* n : nodes) out.push_back(n->GetName());
    return out;
}

// Rotations and inverses leave rounding error, so matrices are compared within 1e-4.
void ExpectNear(const Matrix3& a, const Matrix3& b) {
    EXPECT_TRUE(a.Equals(b, 1e-4f));
}

// ---- tree, names, handles --------------------------------------------------------------------------

TEST_F(SceneTest, NodesLiveUnderTheRootWithUniqueHandles) {
    Node* root = TheScene().Root();
    EXPECT_TRUE(root->IsRootNode());
    EXPECT_EQ(root->GetParentNode(), nullptr);
    EXPECT_EQ(root->GetHandle(), 0u);
    Node* a = Make(L"A");
    Node* b = Make(L"A");  // names are the caller's: duplicates allowed
    EXPECT_EQ(a->GetParentNode(), root);
    EXPECT_FALSE(a->IsRootNode());
    EXPECT_NE(a->GetHandle(), 0u);
    EXPECT_NE(a->GetHandle(), b->GetHandle());
    EXPECT_EQ(a->SuperClassID(), BASENODE_CLASS_ID);
    EXPECT_FALSE(a->AutoDelete());
    // With duplicate names, FindByName returns a, the first one created.
    EXPECT_EQ(TheScene().FindByName(L"A"), a);
    EXPECT_EQ(TheScene().FindByName(L"B"), nullptr);
    EXPECT_EQ(TheScene().FindByHandle(b->GetHandle()), b);
    // Handle 0 is the root's. Unknown handles and out-of-range child indices give null instead of
    // throwing.
    EXPECT_EQ(TheScene().FindByHandle(0), root);
    EXPECT_EQ(TheScene().FindByHandle(9999), nullptr);
    EXPECT_EQ(root->GetChildNode(2), nullptr);
    EXPECT_EQ(root->GetChildNode(-1), nullptr);

    // Attached after the checks above, so only the rename's message is recorded.
    Watcher w(b);
    b->SetName(L"B");
    EXPECT_TRUE(w.Got(REFMSG_NODE_NAMECHANGE, 0));
    EXPECT_EQ(TheScene().FindByName(L"B"), b);
}

TEST_F(SceneTest, NodesAreListedDepthFirst) {
    Node* a = Make(L"a");
    Node* b = Make(L"b");
    Node* c = Make(L"c");
    Node* d = Make(L"d");
    a->AttachChild(c);
    c->AttachChild(d);
    // Each node is followed by its whole subtree before its next sibling, so c and d come between
    // a and b.
    EXPECT_EQ(Names(TheScene().Nodes()), (std::vector<std::wstring>{L"a", L"c", L"d", L"b"}));
    EXPECT_EQ(a->NumberOfChildren(), 1);
    EXPECT_EQ(a->GetChildNode(0), c);
    // Detaching d places it last among the root's children, so it now lists after b.
    d->Detach(0);
    EXPECT_EQ(d->GetParentNode(), TheScene().Root());
    EXPECT_EQ(Names(TheScene().Nodes()), (std::vector<std::wstring>{L"a", L"c", L"b", L"d"}));
    (void)b;
}

TEST_F(SceneTest, AttachRefusesLoopsAndTheRoot) {
    Node* a = Make(L"a");
    Node* b = Make(L"b");
    a->AttachChild(b);
    // Making a its own descendant, attaching a node to itself, re-parenting the root and a null
    // child each throw. The tree stays as it was.
    EXPECT_THROW(b->AttachChild(a), MaxSDK::Util::RunTimeException);
    EXPECT_THROW(a->AttachChild(a), MaxSDK::Util::RunTimeException);
    EXPECT_THROW(a->AttachChild(TheScene().Root()), MaxSDK::Util::RunTimeException);
    EXPECT_THROW(a->AttachChild(nullptr), MaxSDK::Util::RunTimeException);
    EXPECT_EQ(b->GetParentNode(), a);
    EXPECT_EQ(a->GetParentNode(), TheScene().Root());
}

// ---- transforms ------------------------------------------------------------------------------------

TEST_F(SceneTest, ChildrenFollowTheirParent) {
    Node* parent = Make(L"parent");
    Node* child = Make(L"child");
    Matrix3 pm = RotateZMatrix(1.0f) * TransMatrix(Point3(5, 0, 0));
    Matrix3 cm = TransMatrix(Point3(0, 3, 0));
    parent->SetNodeTM(0, pm);
    child->SetNodeTM(0, cm);

    // Because the world transform is kept, the child's local transform becomes cm * Inverse(pm).
    parent->AttachChild(child, TRUE);  // keeps its place in the world
    ExpectNear(child->GetNodeTM(0), cm);
    Matrix3 moved = TransMatrix(Point3(0, 0, 7));
    parent->SetNodeTM(0, moved);
    // World is local times the parent's world, so the child follows the parent: cm * Inverse(pm)
    // times the new parent world.
    ExpectNear(child->GetNodeTM(0), cm * Inverse(pm) * moved);

    Node* other = Make(L"other");
    other->SetNodeTM(0, pm);
    const Matrix3 local = child->LocalTM();
    // Here the local transform is kept and the world transform is recomputed from the new parent.
    other->AttachChild(child, FALSE);  // keeps its place relative to the parent
    ExpectNear(child->GetNodeTM(0), local * pm);
    // The root's transform is fixed, and setting it throws.
    EXPECT_THROW(TheScene().Root()->SetNodeTM(0, pm), MaxSDK::Util::RunTimeException);
}

TEST_F(SceneTest, ObjectTransformAppliesTheOffsetFirst) {
    Node* n = Make(L"n");
    Matrix3 tm = RotateZMatrix(0.5f) * TransMatrix(Point3(10, 20, 30));
    n->SetNodeTM(0, tm);
    n->SetObjOffsetPos(Point3(1, 0, 0));
    n->SetObjOffsetScale(Point3(2, 3, 4));
    EXPECT_EQ(n->GetObjOffsetPos(), Point3(1, 0, 0));
    EXPECT_EQ(n->GetObjOffsetScale(), Point3(2, 3, 4));
    const Point3 p(1, 1, 1);
    // Scale applies before the offset position, and both before the node transform. (1,1,1) scaled
    // by (2,3,4) gives (2,3,4); adding (1,0,0) gives (3,3,4); tm is applied last.
    const Point3 expected = (Point3(2, 3, 4) + Point3(1, 0, 0)) * tm;
    const Point3 got = p * n->GetObjectTM(0);
    EXPECT_NEAR(got.x, expected.x, 1e-4f);
    EXPECT_NEAR(got.y, expected.y, 1e-4f);
    EXPECT_NEAR(got.z, expected.z, 1e-4f);
    // No space warps are involved, so the before- and after-WSM transforms both equal the object
    // transform.
    EXPECT_EQ(n->GetObjTMBeforeWSM(0), n->GetObjectTM(0));
    EXPECT_EQ(n->GetObjTMAfterWSM(0), n->GetObjectTM(0));
    ExpectNear(n->GetNodeTM(0), tm);  // the offset is the object's alone

    Interval valid(0, 100);
    n->GetObjectTM(50, &valid);
    EXPECT_EQ(valid, Interval(0, 100));  // a constant transform narrows nothing
}

TEST_F(SceneTest, MovingANodeTellsItsDependentsAndThoseBelow) {
    Node* parent = Make(L"parent");
    Node* child = Make(L"child");
    Node* other = Make(L"other");
    parent->AttachChild(child);
    Watcher onParent(parent), onChild(child), onOther(other);
    Matrix3 tm = TransMatrix(Point3(1, 2, 3));
    // A PART_TM change reaches the node's dependents and those of its descendants, but not
    // unrelated nodes.
    parent->SetNodeTM(0, tm);
    EXPECT_TRUE(onParent.Got(REFMSG_CHANGE, PART_TM));
    EXPECT_TRUE(onChild.Got(REFMSG_CHANGE, PART_TM));
    EXPECT_TRUE(onOther.got.empty());

    onParent.got.clear();
    onChild.got.clear();
    parent->SetObjOffsetPos(Point3(1, 0, 0));  // moves the parent's object only
    EXPECT_TRUE(onParent.Got(REFMSG_CHANGE, PART_TM));
    // An object offset leaves the parent's node transform unchanged, so the children get no
    // message.
    EXPECT_TRUE(onChild.got.empty());
}

TEST_F(SceneTest, MovingAListedNodeMakesTheListingObjectRebuild) {
    TestBox* box = new TestBox;
    Node* boxNode = Make(L"box", box);
    Node* source = Make(L"source");
    // The box's node list now holds source, so moving source must invalidate the box.
    ListNodes(box, {source});
    boxNode->EvalWorldState(0);
    ASSERT_TRUE(box->ivalid.InInterval(0));
    Matrix3 tm = TransMatrix(Point3(0, 0, 1));
    source->SetNodeTM(0, tm);
    // The move emptied the box's validity interval, so the next evaluation rebuilds it exactly
    // once.
    EXPECT_TRUE(box->ivalid.Empty());
    const int builds = box->builds;
    boxNode->EvalWorldState(0);
    EXPECT_EQ(box->builds, builds + 1);
}

TEST_F(SceneTest, MoveIsUndoable) {
    Node* n = Make(L"n");
    Matrix3 first = TransMatrix(Point3(1, 0, 0));
    Matrix3 second = TransMatrix(Point3(2, 0, 0));
    n->SetNodeTM(0, first);
    // Only the change between Begin and Accept is recorded. The first move was made outside a hold
    // and cannot be undone.
    theHold.Begin();
    n->SetNodeTM(0, second);
    theHold.Accept(L"Move");
    Watcher w(n);
    // Undo restores the transform and notifies dependents just as a move does.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(n->GetNodeTM(0), first);
    EXPECT_TRUE(w.Got(REFMSG_CHANGE, PART_TM));
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(n->GetNodeTM(0), second);
}

// ---- objects and evaluation ------------------------------------------------------------------------

TEST_F(SceneTest, EvalWorldStateAsksTheObject) {
    TestBox* box = new TestBox;
    Node* n = Make(L"n", box);
    EXPECT_EQ(n->GetObjectRef(), box);
    const ObjectState& os = n->EvalWorldState(0);
    EXPECT_EQ(os.obj, box);
    // The node counts this second evaluation, but the box is not rebuilt because its validity
    // still covers time 0.
    n->EvalWorldState(0);
    EXPECT_EQ(box->builds, 1);  // the object's own validity decides
    EXPECT_EQ(n->EvalCount(), 2);

    // For a hidden node, passing FALSE returns the last state without evaluating; passing TRUE
    // forces an evaluation.
    n->Hide(TRUE);
    EXPECT_TRUE(n->IsHidden());
    EXPECT_EQ(n->EvalWorldState(0, FALSE).obj, box);  // the last state, not evaluated again
    EXPECT_EQ(n->EvalCount(), 2);
    n->EvalWorldState(0, TRUE);
    EXPECT_EQ(n->EvalCount(), 3);

    // A node without an object yields a state whose obj is null.
    EXPECT_EQ(Make(L"empty")->EvalWorldState(0).obj, nullptr);
}

TEST_F(SceneTest, AChangeOfAnObjectReachesObjectsListingItsNode) {
    TestBox* source = new TestBox;
    TestBox* lister = new TestBox;
    Node* sourceNode = Make(L"source", source);
    Node* listerNode = Make(L"lister", lister);
    // The lister's node list holds sourceNode, so a change in source must travel from source to
    // sourceNode and on to lister.
    ListNodes(lister, {sourceNode});
    Watcher w(sourceNode);
    // Both are evaluated first so their validity intervals are non-empty and the emptying can be
    // observed.
    listerNode->EvalWorldState(0);
    sourceNode->EvalWorldState(0);
    source->pblock2->SetValue(pSize, 0, 3.0f);
    EXPECT_TRUE(source->ivalid.Empty());
    EXPECT_TRUE(lister->ivalid.Empty());
    // The node passes its object's change on to its own dependents.
    EXPECT_TRUE(w.Got(REFMSG_CHANGE, 0));
}

TEST_F(SceneTest, ObjectReferenceRefusesLoopsAndFreesWhatItDrops) {
    TestBox* box = new TestBox;
    Node* n = Make(L"n", CreateNewTriObject());
    ListNodes(box, {n});
    Object* before = n->GetObjectRef();
    EXPECT_THROW(n->SetObjectRef(box), MaxSDK::Util::RunTimeException);  // the box lists n
    EXPECT_EQ(n->GetObjectRef(), before);

    // Baseline taken while n already holds one TriObject.
    const long tris = TrisAlive();
    Watcher w(n);
    Node* holder = Make(L"holder", box);
    // The new TriObject is created and the old one freed, so the count returns to the baseline.
    n->SetObjectRef(CreateNewTriObject());
    EXPECT_EQ(TrisAlive(), tris);  // the old one, no longer referenced, went
    EXPECT_TRUE(w.Got(REFMSG_CHANGE, 0));
    (void)holder;
}

TEST_F(SceneTest, DependentsWalkFromAnObjectReachesItsNodes) {
    TestBox* box = new TestBox;
    NodeFinder none(false);
    // An object that is not yet in the scene has no node among its dependents.
    box->DoEnumDependents(&none);
    EXPECT_TRUE(none.nodes.empty());  // not in the scene yet

    Node* first = Make(L"first", box);
    Node* second = Make(L"second", box);  // an instance
    NodeFinder all(false), one(true), viaBlock(true);
    box->DoEnumDependents(&all);
    box->DoEnumDependents(&one);
    // A walk starting at the box's parameter block passes through the box and reaches its nodes.
    box->pblock2->DoEnumDependents(&viaBlock);
    EXPECT_EQ(all.nodes, (std::vector<INode*>{first, second}));
    EXPECT_EQ(one.nodes, (std::vector<INode*>{first}));
    EXPECT_EQ(viaBlock.nodes, (std::vector<INode*>{first}));
    // Both nodes share one object, so both evaluate to the same pointer.
    EXPECT_EQ(first->EvalWorldState(0).obj, second->EvalWorldState(0).obj);
}

TEST_F(SceneTest, WireColourCallsAreRecorded) {
    Node* n = Make(L"n");
    Watcher w(n);
    // Each call is recorded in order, while only the last value is kept as the colour.
    n->SetWireColor(0xFFFFFF);
    n->SetWireColor(0x0000FF);
    EXPECT_EQ(n->GetWireColor(), 0x0000FFu);
    EXPECT_EQ(n->WireColorCalls(), (std::vector<DWORD>{0xFFFFFF, 0x0000FF}));
    EXPECT_TRUE(w.got.empty());  // no evaluation depends on it
    n->Freeze(TRUE);
    n->Select(true);
    EXPECT_TRUE(n->IsFrozen());
    EXPECT_TRUE(n->Selected());
}

TEST_F(SceneTest, VertexColourDisplayIsKeptAndRecordedWithoutMessages) {
    Node* n = Make(L"n");
    EXPECT_EQ(n->GetCVertMode(), FALSE);
    EXPECT_EQ(n->GetVertexColorType(), nvct_color);
    EXPECT_EQ(n->GetShadeCVerts(), FALSE);
    Watcher w(n);
    using Setting = Node::DisplaySetting;
    n->SetCVertMode(7);  // any non-zero value turns it on
    n->SetVertexColorType(3);
    n->SetShadeCVerts(TRUE);
    EXPECT_EQ(n->GetCVertMode(), TRUE);
    EXPECT_EQ(n->GetVertexColorType(), 3) << "a type is kept as given";
    EXPECT_EQ(n->GetShadeCVerts(), TRUE);
    n->SetCVertMode(FALSE);
    n->SetShadeCVerts(FALSE);
    EXPECT_EQ(n->GetCVertMode(), FALSE);
    EXPECT_EQ(n->GetShadeCVerts(), FALSE);
    // Every set call is recorded in call order with its raw value, so the first entry holds 7, not
    // TRUE.
    EXPECT_EQ(n->DisplayCalls(), (std::deque<Node::DisplayCall>{{Setting::kCVertMode, 7},
                                                                {Setting::kVertexColorType, 3},
                                                                {Setting::kShadeCVerts, TRUE},
                                                                {Setting::kCVertMode, FALSE},
                                                                {Setting::kShadeCVerts, FALSE}}));
    EXPECT_TRUE(w.got.empty()) << "no evaluation depends on it";

    // A modifier may set it at every evaluation: the newest calls are kept.
    for (int i = 0; i < static_cast<int>(Node::kDisplayCallLimit) + 10; ++i) n->SetVertexColorType(i);
    // After kDisplayCallLimit + 10 calls the list is capped at the limit by dropping the oldest
    // entries. Values 0 to 9 are gone, the front holds 10, and the back holds kDisplayCallLimit +
    // 9.
    ASSERT_EQ(n->DisplayCalls().size(), Node::kDisplayCallLimit);
    EXPECT_EQ(n->DisplayCalls().back().value, static_cast<int>(Node::kDisplayCallLimit) + 9);
    EXPECT_EQ(n->DisplayCalls().front().value, 10);
}

// ---- deletion --------------------------------------------------------------------------------------

TEST_F(SceneTest, DeletionWithoutHoldFreesTheNode) {
    // Baseline taken before this test makes its TriObject.
    const long tris = TrisAlive();
    TriObject* shared = CreateNewTriObject();
    Node* a = Make(L"a", shared);
    Node* b = Make(L"b", shared);
    Node* child = Make(L"child");
    Matrix3 tm = TransMatrix(Point3(4, 0, 0));
    a->SetNodeTM(0, tm);
    // The child keeps an identity local transform, so its world transform is a's translation by
    // (4,0,0).
    a->AttachChild(child, FALSE);
    const Matrix3 childWorld = child->GetNodeTM(0);
    const ULONG handle = a->GetHandle();
    Watcher w(a);

    // Without a hold the node is freed at once: its dependents get REFMSG_TARGET_DELETED and their
    // reference is cleared.
    TheScene().DeleteNode(a);
    EXPECT_TRUE(w.Got(REFMSG_TARGET_DELETED, 0));
    EXPECT_EQ(w.target, nullptr);
    EXPECT_EQ(TheScene().FindByHandle(handle), nullptr);
    // Children move to the root and keep their world transform.
    EXPECT_EQ(child->GetParentNode(), TheScene().Root());
    EXPECT_EQ(child->GetNodeTM(0), childWorld);
    EXPECT_EQ(TrisAlive(), tris + 1);  // b still shows it

    TheScene().DeleteNode(b);
    EXPECT_EQ(TrisAlive(), tris);
    // Deleting the second node that shares the TriObject frees it, leaving only child in the
    // scene.
    EXPECT_EQ(TheScene().Nodes(), (std::vector<Node*>{child}));
}

TEST_F(SceneTest, DeletionRefusesWhatIsNotANodeOfTheScene) {
    // Null and the root are both refused.
    EXPECT_THROW(TheScene().DeleteNode(nullptr), MaxSDK::Util::RunTimeException);
    EXPECT_THROW(TheScene().DeleteNode(TheScene().Root()), MaxSDK::Util::RunTimeException);
    Node* n = Make(L"n");
    // Inside a hold the record keeps the node, yet deleting it a second time is still refused.
    theHold.Begin();
    TheScene().DeleteNode(n);
    EXPECT_THROW(TheScene().DeleteNode(n), MaxSDK::Util::RunTimeException);  // already gone
    theHold.Accept(L"Delete");
}

// Builds group with the children before, victim and after; kid under victim; and a lister whose
// node list holds victim and after. It then deletes victim inside an accepted hold.
class HeldDeletion : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        tris = TrisAlive();
        lister = new TestBox;
        listerNode = Make(L"lister", lister);
        group = Make(L"group");
        before = Make(L"before");
        victim = Make(L"victim", CreateNewTriObject());
        after = Make(L"after");
        kid = Make(L"kid");
        group->AttachChild(before);
        group->AttachChild(victim);
        group->AttachChild(after);
        Matrix3 tm = RotateZMatrix(0.3f) * TransMatrix(Point3(1, 2, 3));
        victim->SetNodeTM(0, tm);
        // kid keeps its local transform, so its world transform is kidLocal times victim's world.
        victim->AttachChild(kid, FALSE);
        kidLocal = kid->LocalTM();
        kidWorld = kid->GetNodeTM(0);
        // Entry 0 is victim and entry 1 is after. Deletion must empty entry 0 without shifting
        // after down.
        ListNodes(lister, {victim, after});
        handle = victim->GetHandle();
        object = victim->GetObjectRef();

        theHold.Begin();
        TheScene().DeleteNode(victim);
        theHold.Accept(L"Delete");
    }

    // State after deletion: the node is out of the scene and unreachable by handle, and its list
    // entry is emptied in place. The node has let go of its object, which the record still holds.
    // kid sits under the root with its world transform, and group has two children.
    void ExpectDeleted() {
        EXPECT_EQ(TheScene().FindByHandle(handle), nullptr);
        EXPECT_FALSE(victim->InScene());
        EXPECT_EQ(lister->pblock2->GetINode(pNodes, 0, 0), nullptr);
        EXPECT_EQ(lister->pblock2->GetINode(pNodes, 0, 1), after);
        EXPECT_EQ(victim->GetObjectRef(), nullptr);
        EXPECT_EQ(TrisAlive(), tris + 1);  // kept for undo
        EXPECT_EQ(kid->GetParentNode(), TheScene().Root());
        ExpectNear(kid->GetNodeTM(0), kidWorld);
        EXPECT_EQ(group->NumberOfChildren(), 2);
    }

    // State after undo: the node is back under group between before and after, kid is re-attached
    // with its original local transform, and its list entry is restored.
    void ExpectRestored() {
        EXPECT_EQ(TheScene().FindByHandle(handle), victim);
        EXPECT_TRUE(victim->InScene());
        EXPECT_EQ(victim->GetObjectRef(), object);
        EXPECT_EQ(victim->GetParentNode(), group);
        EXPECT_EQ(group->GetChildNode(1), victim);  // its place among its siblings
        EXPECT_EQ(kid->GetParentNode(), victim);
        EXPECT_EQ(kid->LocalTM(), kidLocal);
        EXPECT_EQ(lister->pblock2->GetINode(pNodes, 0, 0), victim);
        EXPECT_EQ(victim->EvalWorldState(0).obj, object);
    }

    long tris = 0;
    TestBox* lister = nullptr;
    Node *listerNode = nullptr, *group = nullptr, *before = nullptr, *victim = nullptr, *after = nullptr,
         *kid = nullptr;
    Matrix3 kidLocal, kidWorld;
    ULONG handle = 0;
    Object* object = nullptr;
};

TEST_F(HeldDeletion, EmptiesEntriesAndKeepsTheNodeForUndo) {
    ExpectDeleted();
}

TEST_F(HeldDeletion, UndoRestoresAndRedoDeletesAgain) {
    ASSERT_TRUE(standin::Undo());
    ExpectRestored();
    ASSERT_TRUE(standin::Redo());
    ExpectDeleted();
    ASSERT_TRUE(standin::Undo());
    ExpectRestored();
}

// Dropping the undo record frees the node and its TriObject, and the list entry stays empty.
TEST_F(HeldDeletion, DroppingTheRecordFreesNodeAndObject) {
    standin::ResetUndo();
    EXPECT_EQ(TrisAlive(), tris);
    EXPECT_EQ(lister->pblock2->GetINode(pNodes, 0, 0), nullptr);
}

// After undo the scene owns the node again, so dropping the record must not free anything.
TEST_F(HeldDeletion, RecordDroppedAfterUndoLeavesTheSceneAlone) {
    ASSERT_TRUE(standin::Undo());
    standin::ResetUndo();
    ExpectRestored();
    EXPECT_EQ(TrisAlive(), tris + 1);
}

// ResetScene leaves alone the nodes a record owns. Their TriObject goes only when the record is
// dropped.
TEST_F(HeldDeletion, ResetSceneLeavesTheRecordItsNode) {
    standin::ResetScene();
    EXPECT_EQ(TrisAlive(), tris + 1);  // still the record's
    EXPECT_TRUE(TheScene().Nodes().empty());
    standin::ResetUndo();
    EXPECT_EQ(TrisAlive(), tris);
}

// Records made before a ResetScene must not touch nodes created after it, even one that reuses an
// old handle.
TEST_F(SceneTest, RecordsOfAResetSceneDoNothing) {
    Node* n = Make(L"n");
    Matrix3 tm = TransMatrix(Point3(1, 0, 0));
    theHold.Begin();
    n->SetNodeTM(0, tm);
    TheScene().DeleteNode(n);
    theHold.Accept(L"Move and delete");
    standin::ResetScene();
    Node* fresh = Make(L"fresh");  // takes the handle n had
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(TheScene().Nodes(), (std::vector<Node*>{fresh}));
    // Undo neither puts n back nor applies n's old transform to fresh.
    EXPECT_TRUE(fresh->GetNodeTM(0).IsIdentity());
}

TEST_F(SceneTest, CancelledDeletionPutsTheNodeBack) {
    Node* n = Make(L"n", CreateNewTriObject());
    theHold.Begin();
    TheScene().DeleteNode(n);
    // Cancel rolls the held deletion back at once, restoring both name lookup and the object.
    theHold.Cancel();
    EXPECT_EQ(TheScene().FindByName(L"n"), n);
    EXPECT_NE(n->GetObjectRef(), nullptr);
}

// Reset frees every node, their objects and the references between them (b's box lists a), and
// numbers new handles from 1 again.
TEST_F(SceneTest, ResetFreesEveryNodeAndObject) {
    const long tris = TrisAlive();
    const int boxes = TestBox::destroyed;
    Node* a = Make(L"a", CreateNewTriObject());
    Make(L"b", new TestBox)->AttachChild(a);
    ListNodes(static_cast<TestBox*>(TheScene().FindByName(L"b")->GetObjectRef()), {a});
    standin::ResetScene();
    EXPECT_TRUE(TheScene().Nodes().empty());
    EXPECT_EQ(TrisAlive(), tris);
    EXPECT_EQ(TestBox::destroyed, boxes + 1);
    EXPECT_EQ(Make(L"again")->GetHandle(), 1u);
}

// ---- class directory -------------------------------------------------------------------------------

TEST(ClassDirectory, KnowsTheMeshClassAndRefusesClashingIds) {
    standin::ClassDirectory& dir = standin::TheClassDirectory();
    ClassDesc* tri = dir.Find(GEOMOBJECT_CLASS_ID, triObjectClassID);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri, standin::TriObjectClassDesc());
    // Both spellings of the name find the same descriptor.
    EXPECT_EQ(dir.FindByName(L"Editable Mesh"), tri);
    EXPECT_EQ(dir.FindByName(L"EditableMesh"), tri);
    // Find needs both the super class and the class id to match.
    EXPECT_EQ(dir.Find(OSM_CLASS_ID, triObjectClassID), nullptr);
    Object* made = static_cast<Object*>(tri->Create(FALSE));
    EXPECT_EQ(made->ClassID(), triObjectClassID);
    made->DeleteMe();

    dir.Add(&boxDesc);
    dir.Add(&boxDesc);  // again: nothing
    EXPECT_EQ(dir.FindByName(L"TestBox"), &boxDesc);
    TestBoxDesc clash;
    // A different descriptor with the same ids is refused.
    EXPECT_THROW(dir.Add(&clash), MaxSDK::Util::RunTimeException);
    const auto count = dir.All().size();
    // Remove takes the entry out, so later lookups by name fail.
    dir.Remove(&boxDesc);
    EXPECT_EQ(dir.All().size(), count - 1);
    EXPECT_EQ(dir.FindByName(L"TestBox"), nullptr);
}

// ---- creation --------------------------------------------------------------------------------------

TEST(CreationView, MapsPixelsToTheConstructionPlane) {
    // With origin (100,50) and 0.5 units per pixel, pixel (13,27) maps to (100 + 6.5, 50 − 13.5) =
    // (106.5, 36.5). Screen y runs downward, and world z is 0 in every case.
    standin::CreationView v;
    v.origin = Point3(100, 50, 7);
    v.unitsPerPixel = 0.5f;
    struct Case {
        bool snapping;
        IPoint2 in;
        Point3 world;
        IPoint2 out;
    };
    // With snapping, the world point lands on a multiple of 10 and the pixel moves to match.
    // (106.5,36.5) becomes (110,40), which is pixel (20,20). Pixel (−3,200) gives (98.5,−50),
    // which becomes (100,−50) at pixel (0,200).
    const Case cases[] = {
        {false, {0, 0}, {100, 50, 0}, {0, 0}},
        {false, {13, 27}, {106.5f, 36.5f, 0.0f}, {13, 27}},
        {true, {13, 27}, {110, 40, 0}, {20, 20}},
        {true, {-3, 200}, {100, -50, 0}, {0, 200}},
    };
    for (const Case& c : cases) {
        v.snapping = c.snapping;
        IPoint2 out;
        Matrix3 plane(FALSE);
        EXPECT_EQ(v.SnapPoint(c.in, out, &plane, SNAP_IN_PLANE), c.world);
        EXPECT_EQ(out, c.out);
        // The plane matrix passed in comes back as the identity.
        EXPECT_TRUE(plane.IsIdentity());
    }
    // Each call is recorded with its flags and whether a plane was passed.
    ASSERT_EQ(v.snapCalls.size(), std::size(cases));
    EXPECT_EQ(v.snapCalls[1].flags, SNAP_IN_PLANE);
    EXPECT_TRUE(v.snapCalls[1].plane2dGiven);
}

TEST_F(SceneTest, ClickPlacesTheNodeAtTheSnappedPoint) {
    standin::CreationView v;
    v.snapping = true;
    INode* node = standin::CreateByClick(&boxDesc, &v, IPoint2(13, -27));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TheScene().Nodes(), (std::vector<Node*>{static_cast<Node*>(node)}));
    // The node is named after the class.
    EXPECT_STREQ(node->GetName(), L"TestBox");
    ASSERT_NE(node->GetObjectRef(), nullptr);
    EXPECT_EQ(node->GetObjectRef()->ClassID(), kBoxClassID);
    Matrix3 expected = TransMatrix(Point3(10, 30, 0));
    // The snapped point becomes the node's translation.
    EXPECT_EQ(node->GetNodeTM(0), expected);
    // One click snaps exactly once.
    ASSERT_EQ(v.snapCalls.size(), 1u);
    EXPECT_EQ(v.snapCalls[0].flags, SNAP_IN_PLANE);
}

// In each case creation ends without a node: the box made for it is destroyed, nothing enters the
// scene, and no point is snapped.
TEST_F(SceneTest, CreationsThatPlaceNothing) {
    struct Case {
        const char* what;
        bool withView, alive;
        std::vector<standin::CreationMessage> messages;
        std::vector<int> answers;
    };
    const std::vector<Case> cases = {
        {"dead view", true, false, {{MOUSE_POINT, 0, 0, {1, 1}}}, {CREATE_STOP}},
        {"no view", false, true, {{MOUSE_POINT, 0, 0, {1, 1}}}, {CREATE_STOP}},
        {"abort", true, true, {{MOUSE_ABORT, 0, 0, {1, 1}}}, {CREATE_ABORT}},
        {"left unfinished", true, true, {{MOUSE_FREEMOVE, 0, 0, {1, 1}}}, {CREATE_CONTINUE, CREATE_ABORT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::CreationView v;
        v.alive = c.alive;
        const int destroyed = TestBox::destroyed;
        standin::CreationRecord record;
        // In the unfinished case the callback answers CREATE_CONTINUE, and when the messages run
        // out creation is aborted, so the answers end with CREATE_ABORT.
        EXPECT_EQ(standin::CreateByMessages(&boxDesc, c.withView ? &v : nullptr, c.messages, &record),
                  nullptr);
        EXPECT_EQ(record.results, c.answers);
        EXPECT_TRUE(TheScene().Nodes().empty());
        EXPECT_EQ(TestBox::destroyed, destroyed + 1);
        EXPECT_TRUE(v.snapCalls.empty());
    }
}

TEST_F(SceneTest, CreationRunsUntilTheCallbackStops) {
    standin::CreationView v;
    standin::CreationRecord record;
    // Messages are sent until the callback answers CREATE_STOP. The first MOUSE_POINT, at pixel
    // (4,4), stops it and gives the position (4,−4,0) because screen y runs downward.
    INode* node = standin::CreateByMessages(
        &boxDesc, &v, {{MOUSE_MOVE, 1, 0, {0, 0}}, {MOUSE_POINT, 0, 0, {4, 4}}, {MOUSE_POINT, 0, 0, {9, 9}}},
        &record);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(record.results, (std::vector<int>{CREATE_CONTINUE, CREATE_STOP}));  // the third never sent
    EXPECT_EQ(record.mat.GetTrans(), Point3(4, -4, 0));
    EXPECT_EQ(node->GetNodeTM(0).GetTrans(), Point3(4, -4, 0));
}

TEST_F(SceneTest, CreationNeedsAClassOfObjectsWithACallback) {
    standin::CreationView v;
    const long tris = TrisAlive();
    // A class that yields no node here also leaves no TriObject behind, and a null class throws.
    EXPECT_EQ(standin::CreateByClick(standin::TriObjectClassDesc(), &v, IPoint2(0, 0)), nullptr);
    EXPECT_EQ(TrisAlive(), tris);
    EXPECT_THROW(standin::CreateByClick(nullptr, &v, IPoint2(0, 0)), MaxSDK::Util::RunTimeException);

    // A descriptor reporting a modifier super class is refused before Create is ever called.
    struct ModifierDesc : TestBoxDesc {
        SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
        void* Create(BOOL) override {
            ADD_FAILURE() << "a modifier class must not be created by click";
            return nullptr;
        }
    } modifier;
    EXPECT_THROW(standin::CreateByClick(&modifier, &v, IPoint2(0, 0)), MaxSDK::Util::RunTimeException);
}

}  // namespace

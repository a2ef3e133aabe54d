// The parameter block: values, keys, tables, references, undo and cloning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "paramblock_fixture.h"

namespace {

using namespace paramblocktest;

// ---- values ----------------------------------------------------------------------------------------

TEST_F(ParamBlockTest, FreshBlockHoldsDefaults) {
    // Constructing the object builds its block automatically in reference slot 0.
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(obj->GetReference(0), pb);
    EXPECT_EQ(pb->GetOwner(), obj.get());
    EXPECT_EQ(pb->GetDesc(), &testBlock);
    EXPECT_EQ(pb->ID(), 0);
    // The ten parameters of the declaration.
    EXPECT_EQ(pb->NumParams(), 10);

    Interval valid = FOREVER;
    float f = -1;
    int i = -1;
    // Non-null sentinels, so that only a read that really writes null passes the checks.
    INode* n = reinterpret_cast<INode*>(1);
    Texmap* m = reinterpret_cast<Texmap*>(1);
    pb->GetValue(pWidth, 0, f, valid);
    EXPECT_EQ(f, 0.1f);
    pb->GetValue(pSize, 0, f, valid);  // a world value reads as float
    EXPECT_EQ(f, 20.0f);
    pb->GetValue(pBias, 0, f, valid);
    EXPECT_EQ(f, 0.0f);
    pb->GetValue(pCount, 0, i, valid);
    EXPECT_EQ(i, 64);
    pb->GetValue(pShow, 0, i, valid);  // a bool reads as int
    EXPECT_EQ(i, TRUE);
    pb->GetValue(pLock, 0, i, valid);
    EXPECT_EQ(i, FALSE);
    pb->GetValue(pMode, 0, i, valid);
    EXPECT_EQ(i, 1);
    pb->GetValue(pTarget, 0, n, valid);
    EXPECT_EQ(n, nullptr);
    pb->GetValue(pMask, 0, m, valid);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(pb->Count(pNodes), 0);
    EXPECT_EQ(valid, FOREVER);    // constants narrow nothing
    EXPECT_EQ(pb->NumRefs(), 2);  // the node and the texture map, both empty
    EXPECT_EQ(pb->GetLocalName(pWidth), MSTR(L"width"));
    // Width's local string exists, so it reads "width"; count's has no string and reads empty.
    EXPECT_EQ(pb->GetLocalName(pCount), MSTR(L""));  // no such string
    // No change has been notified yet, so no parameter is named.
    EXPECT_EQ(pb->LastNotifyParamID(), -1);
}

TEST_F(ParamBlockTest, ReadsAndWritesCheckTypesIdsAndIndices) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    Interval valid = FOREVER;
    int i = 0;
    float f = 0;
    try {
        // Width is a float, so reading it as int throws, and the message names the parameter.
        pb->GetValue(pWidth, 0, i, valid);
        ADD_FAILURE() << "no exception";
    } catch (const RunTimeException& e) {
        EXPECT_NE(e.GetMessage().find(L"\"width\""), std::wstring::npos);
    }
    // Type checks hold both ways: an int read as float and a float written as int both throw, as
    // do reads and writes of the undeclared id 99.
    EXPECT_THROW(pb->GetValue(pCount, 0, f, valid), RunTimeException);
    EXPECT_THROW(pb->SetValue(pWidth, 0, 3), RunTimeException);
    EXPECT_THROW(pb->GetValue(99, 0, f, valid), RunTimeException);
    EXPECT_THROW(pb->SetValue(99, 0, 1.0f), RunTimeException);
    // Count only applies to table parameters.
    EXPECT_THROW(pb->Count(pWidth), RunTimeException);
    INode* n = nullptr;
    // Indices are checked against the table's current size, 0 here, so index 0 and index -1,
    // deleting one entry and a negative count all throw.
    EXPECT_THROW(pb->GetValue(pNodes, 0, n, valid, 0), TabOutOfRangeException);
    EXPECT_THROW(pb->SetValue(pNodes, 0, n, -1), TabOutOfRangeException);
    EXPECT_THROW(pb->Delete(pNodes, 0, 1), TabOutOfRangeException);
    EXPECT_THROW(pb->SetCount(pNodes, -1), TabOutOfRangeException);
    Owned<TestTexmap> map(new TestTexmap);
    // A texture map cannot be stored in the node parameter.
    EXPECT_THROW(pb->SetValue(pTarget, 0, static_cast<ReferenceTarget*>(map.get())), RunTimeException);
}

TEST_F(ParamBlockTest, KeysInterpolateAndNarrowValidity) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    AnimateOn();
    // The first key away from 0 brings a key at 0 with the value the parameter had.
    ASSERT_TRUE(pb->SetValue(pWidth, 160, 0.2f));
    ASSERT_TRUE(pb->SetValue(pWidth, 480, 0.6f));
    ASSERT_TRUE(pb->SetValue(pCount, 0, 64));
    ASSERT_TRUE(pb->SetValue(pCount, 300, 67));
    ASSERT_TRUE(pb->SetValue(pMode, 100, 2));  // not animatable: a plain value
    AnimateOff();

    EXPECT_TRUE(pb->IsAnimated(pWidth));
    // Three keys: the one added at 0, then those at 160 and 480.
    EXPECT_EQ(pb->NumKeys(pWidth), 3);
    EXPECT_FALSE(pb->IsAnimated(pMode));
    const std::vector<standin::ParamKey> keys = standin::ParamKeys(pb, pWidth);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].time, 0);
    EXPECT_EQ(std::get<float>(keys[0].value), 0.1f);
    EXPECT_EQ(keys[2].time, 480);
    EXPECT_EQ(std::get<float>(keys[2].value), 0.6f);

    struct FloatCase {
        TimeValue t;
        float value;
        Interval valid;
    };
    // Linear interpolation: at 80, halfway between 0.1 at 0 and 0.2 at 160, the value is 0.15; at
    // 320, halfway between 0.2 and 0.6, it is 0.4. Between keys the value holds only for that
    // instant; before the first key it holds up to 0, after the last key from 480 on.
    const FloatCase floats[] = {
        {-100, 0.1f, Interval(TIME_NegInfinity, 0)},
        {0, 0.1f, Interval(TIME_NegInfinity, 0)},
        {80, 0.15f, Interval(80, 80)},
        {160, 0.2f, Interval(160, 160)},
        {320, 0.4f, Interval(320, 320)},
        {480, 0.6f, Interval(480, TIME_PosInfinity)},
        {5000, 0.6f, Interval(480, TIME_PosInfinity)},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.t);
        Interval valid = FOREVER;
        EXPECT_NEAR(Float(pb, pWidth, c.t, &valid), c.value, 1e-6f);
        EXPECT_EQ(valid, c.valid);
    }
    struct IntCase {
        TimeValue t;
        int value;
    };
    // Ints interpolate and round half up: at 50, 64 + 3 × 50 / 300 = 64.5 becomes 65, while at 49,
    // 64.49 stays 64.
    const IntCase ints[] = {{49, 64}, {50, 65}, {100, 65}, {200, 66}, {300, 67}, {900, 67}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(pb->GetInt(pCount, c.t), c.value);
    }
    // A read narrows what the caller already has.
    Interval valid(50, 200);
    // At 600 the value holds from 480 on, and that interval intersected with 50 to 200 is empty.
    Float(pb, pWidth, 600, &valid);
    EXPECT_EQ(valid, NEVER);
    valid = Interval(50, 200);
    // A constant leaves the caller's interval as it was.
    Float(pb, pBias, 100, &valid);
    EXPECT_EQ(valid, Interval(50, 200));

    // Outside animate mode: a key at t changes; elsewhere every key moves by the difference.
    ASSERT_TRUE(pb->SetValue(pWidth, 160, 0.3f));
    EXPECT_NEAR(Float(pb, pWidth, 160), 0.3f, 1e-6f);
    EXPECT_NEAR(Float(pb, pWidth, 0), 0.1f, 1e-6f);
    // The curve gives 0.45 at 320, so setting 0.55 adds 0.1 to every key: 0.1 becomes 0.2, 0.3
    // becomes 0.4 and 0.6 becomes 0.7.
    ASSERT_TRUE(pb->SetValue(pWidth, 320, 0.55f));  // was 0.45 there
    EXPECT_NEAR(Float(pb, pWidth, 0), 0.2f, 1e-6f);
    EXPECT_NEAR(Float(pb, pWidth, 480), 0.7f, 1e-6f);
    EXPECT_EQ(pb->NumKeys(pWidth), 3);
}

TEST_F(ParamBlockTest, ChangesNotifyTheOwnerAndNameTheParameter) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    // Messages from construction are dropped so the counts start at 0.
    obj->messages.clear();
    ASSERT_TRUE(pb->SetValue(pSize, 0, 3.0f));
    // One change notice per write.
    EXPECT_EQ(obj->Changes(), 1);
    EXPECT_EQ(pb->LastNotifyParamID(), pSize);
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    INode* list[] = {a, b};
    pb->Append(pNodes, 2, list);
    EXPECT_EQ(obj->Changes(), 2);
    EXPECT_EQ(pb->LastNotifyParamID(), pNodes);
    ASSERT_TRUE(pb->SetValue(pNodes, 0, a, 1));
    // A sentinel that LastNotifyParamID must overwrite with the table index.
    int tab = -2;
    EXPECT_EQ(pb->LastNotifyParamID(tab), pNodes);
    EXPECT_EQ(tab, 1);
    // A change of a listed node reaches the owner through the block, naming the parameter.
    ASSERT_TRUE(pb->SetValue(pShow, 0, 0));
    const int before = obj->Changes();
    Matrix3 tm = TransMatrix(Point3(1, 2, 3));
    a->SetNodeTM(0, tm);
    EXPECT_GT(obj->Changes(), before);
    EXPECT_EQ(pb->LastNotifyParamID(tab), pNodes);
    EXPECT_EQ(tab, 0);
}

TEST_F(ParamBlockTest, NodeTableEntriesAreReferences) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    INode* c = NewNode(L"c");
    INode* list[] = {a, b, c};
    EXPECT_EQ(pb->Append(pNodes, 3, list), 0);
    ASSERT_EQ(pb->Count(pNodes), 3);
    // References in declaration order: the table's entries, then the node, then the texture map.
    ASSERT_EQ(pb->NumRefs(), 5);
    EXPECT_EQ(pb->GetReference(0), a);
    EXPECT_EQ(pb->GetReference(2), c);
    EXPECT_EQ(pb->GetReference(3), nullptr);
    ASSERT_TRUE(pb->SetValue(pTarget, 0, b));
    EXPECT_EQ(pb->GetReference(3), b);
    const std::vector<ReferenceMaker*> deps = b->Dependents();
    EXPECT_EQ(std::count(deps.begin(), deps.end(), pb), 1);  // once, however many references

    // Removing entries drops their references; inserting takes new ones.
    EXPECT_EQ(pb->Delete(pNodes, 0, 1), 2);
    EXPECT_FALSE(pb->GetReference(0) == a);
    EXPECT_TRUE(a->Dependents().empty());
    INode* first[] = {a};
    EXPECT_EQ(pb->Insert(pNodes, 0, 1, first), 0);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 2), c);
    // The count cut to 1 keeps only a; c is checked because b is still referenced by the target
    // parameter.
    pb->SetCount(pNodes, 1);
    EXPECT_TRUE(c->Dependents().empty());
    pb->ZeroCount(pNodes);
    EXPECT_EQ(pb->Count(pNodes), 0);
    using C = RecordingAccessor::Change;
    const std::vector<C> expected = {{tab_append, 0, 3, 3},
                                     {tab_delete, 0, 1, 2},
                                     {tab_insert, 0, 1, 3},
                                     {tab_setcount, 0, 1, 1},
                                     {tab_setcount, 0, 0, 0}};
    // The accessor saw every table change, in order.
    EXPECT_EQ(nodesAccessor.changes, expected);
    EXPECT_GT(nodesAccessor.gets, 0);  // the reads went through the accessor
}

TEST_F(ParamBlockTest, DeletedNodeLeavesAnEmptyEntryThatUndoRefills) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    INode* c = NewNode(L"c");
    INode* list[] = {a, b, c};
    pb->Append(pNodes, 3, list);
    ASSERT_TRUE(pb->SetValue(pTarget, 0, b));
    obj->messages.clear();
    nodesAccessor.changes.clear();

    // The deletion runs inside a hold so that it can be undone.
    theHold.Begin();
    standin::TheScene().DeleteNode(b);
    theHold.Accept(L"Delete");
    // The deleted node's entry is emptied, not removed, so the count stays 3.
    ASSERT_EQ(pb->Count(pNodes), 3);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 1), nullptr);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 2), c);
    // The single node parameter loses the node as well.
    EXPECT_EQ(pb->GetINode(pTarget), nullptr);
    EXPECT_TRUE(b->Dependents().empty());
    EXPECT_GE(obj->Changes(), 1);
    using C = RecordingAccessor::Change;
    // The only table change is the entry at index 1 losing its node.
    EXPECT_EQ(nodesAccessor.changes, (std::vector<C>{{tab_ref_deleted, 1, 1, 3}}));

    // Undo puts the node back in both places, and the block becomes its single dependent again.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->Count(pNodes), 3);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 1), b);
    EXPECT_EQ(pb->GetINode(pTarget), b);
    EXPECT_EQ(b->Dependents(), std::vector<ReferenceMaker*>{pb});

    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(pb->GetINode(pNodes, 0, 1), nullptr);
    EXPECT_EQ(pb->Count(pNodes), 3);

    // Without a hold the node is freed at once; the entry empties all the same.
    standin::TheScene().DeleteNode(c);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 2), nullptr);
    EXPECT_EQ(pb->Count(pNodes), 3);
}

TEST_F(ParamBlockTest, ReferenceThatWouldCloseALoopIsRefused) {
    auto* obj = new TestObject;
    INode* self = NewNode(L"self", obj);  // the node references the object, which owns the block
    IParamBlock2* pb = obj->pblock2;
    obj->messages.clear();
    // The node depends on the object that owns the block, so referencing it would close a loop;
    // the write is refused and returns false.
    EXPECT_FALSE(pb->SetValue(pTarget, 0, self));
    EXPECT_EQ(pb->GetINode(pTarget), nullptr);
    INode* list[] = {self};
    // Append skips the refused node silently, leaving the table empty.
    pb->Append(pNodes, 1, list);
    EXPECT_EQ(pb->Count(pNodes), 0);
    // The refused changes send no notice.
    EXPECT_EQ(obj->Changes(), 0);
    // The stored-value path refuses the same loop by throwing instead.
    EXPECT_THROW(standin::SetStoredValue(pb, pTarget, {TYPE_INODE, {self}, {}}), RunTimeException);
    EXPECT_EQ(pb->GetINode(pTarget), nullptr);

    // Two objects listing each other's nodes.
    auto* other = new TestObject;
    INode* otherNode = NewNode(L"other", other);
    INode* mine[] = {otherNode};
    pb->Append(pNodes, 1, mine);
    ASSERT_EQ(pb->Count(pNodes), 1);
    INode* back[] = {NewNode(L"plain"), self};
    // self depends on this object, whose table now lists otherNode, which depends on other; so
    // other's block keeps only the plain node, and its target write is refused.
    EXPECT_EQ(other->pblock2->Append(pNodes, 2, back), 0);
    EXPECT_EQ(other->pblock2->Count(pNodes), 1);  // the plain node only
    EXPECT_FALSE(other->pblock2->SetValue(pTarget, 0, self));
}

TEST_F(ParamBlockTest, UndoAndRedoRestoreValuesKeysAndTables) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    INode* a = NewNode(L"a");
    TestTexmap* map = new TestTexmap;
    // A baseline, since other tests may already have destroyed maps.
    const int destroyedBefore = TestTexmap::destroyed;

    // All four changes inside one hold make up a single undo step named "Change".
    theHold.Begin();
    pb->SetValue(pWidth, 0, 0.5f);
    AnimateOn();
    pb->SetValue(pSize, 160, 40.0f);
    AnimateOff();
    pb->Append(pNodes, 1, &a);
    pb->SetValue(pMask, 0, static_cast<Texmap*>(map));
    theHold.Accept(L"Change");

    theHold.Begin();
    pb->SetValue(pMask, 0, static_cast<Texmap*>(nullptr));  // the map stays alive for undo
    theHold.Accept(L"Clear map");
    EXPECT_EQ(TestTexmap::destroyed, destroyedBefore);

    // The first undo reverses only clearing the map.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetTexmap(pMask), map);
    // The second undo reverses all four changes of the first step together.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetFloat(pWidth), 0.1f);
    EXPECT_FALSE(pb->IsAnimated(pSize));
    // With its keys gone, size reads 20 at any time.
    EXPECT_EQ(pb->GetFloat(pSize, 500), 20.0f);
    EXPECT_EQ(pb->Count(pNodes), 0);
    EXPECT_EQ(pb->GetTexmap(pMask), nullptr);
    EXPECT_TRUE(a->Dependents().empty());

    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(pb->GetFloat(pWidth), 0.5f);
    // Redo brings back both keys, the one at 0 and the one at 160.
    EXPECT_EQ(pb->NumKeys(pSize), 2);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(pb->GetTexmap(pMask), map);

    // Once the history is gone, the unreferenced map goes too.
    ASSERT_TRUE(standin::Undo());
    standin::ResetUndo();
    EXPECT_EQ(TestTexmap::destroyed, destroyedBefore + 1);
}

TEST_F(ParamBlockTest, CancelledChangesAreRolledBack) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    theHold.Begin();
    pb->SetValue(pCount, 0, 500);
    // ResetAll inside the hold is rolled back with the writes around it.
    pb->ResetAll();
    pb->SetValue(pShow, 0, 0);
    theHold.Cancel();
    EXPECT_EQ(pb->GetInt(pCount), 64);
    EXPECT_EQ(pb->GetInt(pShow), 1);
    // A cancelled hold leaves no undo step.
    EXPECT_TRUE(standin::UndoStepNames().empty());
}

TEST_F(ParamBlockTest, CloneCopiesValuesAndKeysAndSharesNodes) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    INode* a = NewNode(L"a");
    pb->Append(pNodes, 1, &a);
    pb->SetValue(pTarget, 0, a);
    pb->SetValue(pMask, 0, static_cast<Texmap*>(new TestTexmap));
    AnimateOn();
    pb->SetValue(pWidth, 160, 0.9f);
    AnimateOff();
    RemapDir remap;
    auto* copy = static_cast<IParamBlock2*>(pb->Clone(remap));
    // The test owns the copy, so it is freed at the end.
    Owned<ReferenceTarget> owned(copy);
    EXPECT_EQ(copy->GetDesc(), &testBlock);
    EXPECT_EQ(copy->NumKeys(pWidth), 2);
    // The copied keys interpolate alike: halfway between 0.1 at 0 and 0.9 at 160 gives 0.5.
    EXPECT_FLOAT_EQ(copy->GetFloat(pWidth, 80), 0.5f);
    // Nodes are shared by the copy, not copied.
    EXPECT_EQ(copy->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(copy->GetINode(pTarget), a);
    ASSERT_NE(copy->GetTexmap(pMask), nullptr);
    // The texture map is cloned, and the remap directory records the original against its copy.
    EXPECT_NE(copy->GetTexmap(pMask), pb->GetTexmap(pMask));
    EXPECT_EQ(remap.FindMapping(pb->GetTexmap(pMask)), copy->GetTexmap(pMask));
    // Independent values.
    copy->SetValue(pCount, 0, 99);
    EXPECT_EQ(pb->GetInt(pCount), 64);
}

}  // namespace

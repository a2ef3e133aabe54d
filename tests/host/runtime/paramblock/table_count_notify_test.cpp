// What part a block's change names: PART_TOPO when a table's count changes (undo and redo too),
// PART_ALL for every other change.
#include <vector>

#include "paramblock_fixture.h"

namespace paramblocktest {
namespace {

// Records the part ID of every REFMSG_CHANGE this object hears, then hands each message on to
// TestObject so the base handling still runs.
class PartRecorder : public TestObject {
  public:
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override {
        if (message == REFMSG_CHANGE) parts.push_back(partID);
        return TestObject::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    }
    std::vector<PartID> parts;
};

TEST(PartIds, AllIsEveryPartButTheTransform) {
    EXPECT_EQ(PART_ALL, 0x800037FFu);
    EXPECT_EQ(PART_ALL & PART_TOPO, PART_TOPO);
    EXPECT_EQ(PART_ALL & PART_TM, 0u);
}

TEST_F(ParamBlockTest, ATableCountChangeNotifiesTopology) {
    Owned<PartRecorder> obj(new PartRecorder);
    IParamBlock2* pb = obj->GetParamBlock(0);
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    struct Case {
        const char* what;
        std::function<void()> change;
        PartID part;
    };
    // Each case expects exactly one change message. Setting an existing entry leaves the count
    // alone, so it names PART_ALL; append, insert, set count and delete alter it.
    const Case cases[] = {
        {"append", [&] { pb->Append(pNodes, 1, &a); }, PART_TOPO},
        {"insert", [&] { pb->Insert(pNodes, 0, 1, &b); }, PART_TOPO},
        {"set an entry", [&] { pb->SetValue(pNodes, 0, a, 0); }, PART_ALL},
        {"set count", [&] { pb->SetCount(pNodes, 4); }, PART_TOPO},
        {"delete", [&] { pb->Delete(pNodes, 0, 1); }, PART_TOPO},
        {"a value", [&] { pb->SetValue(pCount, 0, 100); }, PART_ALL},
    };
    // The cases share one block and run in order. After the append and insert the count is 2, so
    // entry 0 exists to set, and setting the count to 4 is a real change.
    for (const Case& c : cases) {
        obj->parts.clear();
        c.change();
        EXPECT_EQ(obj->parts, std::vector<PartID>{c.part}) << c.what;
    }
    obj->parts.clear();
    // Setting the current count and deleting zero entries must send nothing at all.
    pb->SetCount(pNodes, pb->Count(pNodes));  // no change, no message
    pb->Delete(pNodes, 0, 0);
    EXPECT_TRUE(obj->parts.empty());
}

TEST_F(ParamBlockTest, UndoingACountChangeNotifiesTopologyToo) {
    Owned<PartRecorder> obj(new PartRecorder);
    IParamBlock2* pb = obj->GetParamBlock(0);
    INode* a = NewNode(L"a");
    theHold.Begin();
    pb->Append(pNodes, 1, &a);
    theHold.Accept(L"append");
    theHold.Begin();
    pb->SetValue(pCount, 0, 100);
    theHold.Accept(L"value");
    // Cleared after both holds so only the undo and redo messages are recorded.
    obj->parts.clear();
    // Undo reverses the value change first (PART_ALL), then the append (PART_TOPO). Redo replays
    // the append, again as PART_TOPO.
    ASSERT_TRUE(standin::Undo());
    ASSERT_TRUE(standin::Undo());
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(obj->parts, (std::vector<PartID>{PART_ALL, PART_TOPO, PART_TOPO}));
}

}  // namespace
}  // namespace paramblocktest

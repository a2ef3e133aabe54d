// Values beyond the SDK: clamped values from the user interface, and stored values.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "paramblock_fixture.h"

namespace {

using namespace paramblocktest;

// SetValueFromUI clamps to the declared range and refuses NaN; SetValue from code stores values as
// given.
TEST_F(ParamBlockTest, UserInterfaceValuesAreClampedCodeValuesAreNot) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    // set and ui are doubles so one table can hold both integer and float cases.
    struct Case {
        ParamID id;
        double set, ui;  // what SetValueFromUI leaves
    };
    // Width's range 0 to 1 turns 5 into 1 and -1 into 0; count's range 32 to 10000 turns 5 into 32
    // and 20000 into 10000; mode's range 0 to 2 turns 7 into 2.
    const Case cases[] = {{pWidth, 5.0, 1.0}, {pWidth, -1.0, 0.0},    {pWidth, 0.25, 0.25},
                          {pCount, 5, 32},    {pCount, 20000, 10000}, {pCount, 100, 100},
                          {pMode, 7, 2},      {pBias, -1e6, -1e6}};  // no range: as given
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.set);
        // pCount and pMode are integer parameters; the others take floats.
        if (c.id == pCount || c.id == pMode) {
            ASSERT_TRUE(standin::SetValueFromUI(pb, c.id, 0, static_cast<int>(c.set)));
            EXPECT_EQ(pb->GetInt(c.id), static_cast<int>(c.ui));
        } else {
            ASSERT_TRUE(standin::SetValueFromUI(pb, c.id, 0, static_cast<float>(c.set)));
            EXPECT_EQ(pb->GetFloat(c.id), static_cast<float>(c.ui));
        }
    }
    // NaN is refused with RunTimeException rather than clamped.
    EXPECT_THROW(standin::SetValueFromUI(pb, pWidth, 0, std::nanf("")), RunTimeException);
    // Code keeps 5 for width and 1 for count, both outside their ranges.
    ASSERT_TRUE(pb->SetValue(pWidth, 0, 5.0f));
    EXPECT_EQ(pb->GetFloat(pWidth), 5.0f);
    ASSERT_TRUE(pb->SetValue(pCount, 0, 1));
    EXPECT_EQ(pb->GetInt(pCount), 1);
}

// Every parameter's stored value, entries and keys alike, copies into another block unchanged, and
// malformed values are refused without touching the block.
TEST_F(ParamBlockTest, StoredValuesRoundTripEverything) {
    Owned<TestObject> from(new TestObject);
    Owned<TestObject> to(new TestObject);
    IParamBlock2* pb = from->pblock2;
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    // The null middle entry checks that empty table slots copy too.
    INode* list[] = {a, nullptr, b};
    pb->Append(pNodes, 3, list);
    pb->SetValue(pTarget, 0, b);
    pb->SetValue(pMode, 0, 2);
    // Keys are set only while animate mode is on: pCount gets 100 at time 160 and pLock gets 1 at
    // 320.
    AnimateOn();
    pb->SetValue(pCount, 160, 100);
    pb->SetValue(pLock, 320, 1);
    AnimateOff();
    // Copies every parameter by id, writing the value read from one block into the other.
    for (int i = 0; i < pb->NumParams(); ++i) {
        const ParamID id = pb->IndextoID(i);
        standin::SetStoredValue(to->pblock2, id, standin::GetStoredValue(pb, id));
    }
    for (int i = 0; i < pb->NumParams(); ++i) {
        const ParamID id = pb->IndextoID(i);
        SCOPED_TRACE(id);
        const standin::ParamValue x = standin::GetStoredValue(pb, id);
        const standin::ParamValue y = standin::GetStoredValue(to->pblock2, id);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.entries, y.entries);
        ASSERT_EQ(x.keys.size(), y.keys.size());
        for (std::size_t k = 0; k < x.keys.size(); ++k) {
            EXPECT_EQ(x.keys[k].time, y.keys[k].time);
            EXPECT_EQ(x.keys[k].value, y.keys[k].value);
        }
    }
    EXPECT_EQ(to->pblock2->GetINode(pNodes, 0, 2), b);
    // 82 is halfway between the default 64 and the keyed 100 at time 160, so the copy interpolates
    // as the source does.
    EXPECT_EQ(to->pblock2->GetInt(pCount, 80), 82);
    const std::vector<ReferenceMaker*> deps = b->Dependents();
    // The copied block refers to b twice, through pTarget and the third pNodes entry, yet appears
    // once among b's dependents.
    EXPECT_EQ(std::count(deps.begin(), deps.end(), to->pblock2), 1);

    struct Bad {
        const char* what;
        ParamID id;
        standin::ParamValue value;
    };
    // Each value breaks one rule: a type other than the parameter's, two entries for a plain
    // parameter, an int in a float parameter, keys on a table, keys on pMode, which lacks
    // P_ANIMATABLE, or two keys at one time.
    const Bad bad[] = {
        {"other type", pWidth, {TYPE_INT, {1}, {}}},
        {"two entries", pWidth, {TYPE_FLOAT, {1.0f, 2.0f}, {}}},
        {"wrong alternative", pWidth, {TYPE_FLOAT, {1}, {}}},
        {"keys on a table", pNodes, {TYPE_INODE_TAB, {}, {{0, static_cast<INode*>(nullptr)}}}},
        {"keys on a constant parameter", pMode, {TYPE_INT, {1}, {{0, 1}, {10, 2}}}},
        {"two keys at one time", pCount, {TYPE_INT, {1}, {{10, 1}, {10, 2}}}},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        const standin::ParamValue before = standin::GetStoredValue(to->pblock2, c.id);
        EXPECT_THROW(standin::SetStoredValue(to->pblock2, c.id, c.value), RunTimeException);
        // A refused value leaves the stored entries as they were.
        EXPECT_EQ(standin::GetStoredValue(to->pblock2, c.id).entries, before.entries);
    }
}

}  // namespace

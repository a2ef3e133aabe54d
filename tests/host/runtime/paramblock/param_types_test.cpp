// The table of parameter types against what declarations and blocks do with each type.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "paramblock_fixture.h"

namespace {

using namespace paramblocktest;
using standin::StoredKind;

// Known types print their enum name and anything else prints as "type N": TYPE_REFTARG + 1 prints
// as 19 and TYPE_TAB | 19 as 2067, so TYPE_REFTARG is 18 and TYPE_TAB is 2048, while 0x1000 |
// TYPE_INT gives 4097, an unknown type.
TEST(ParamTypesTest, NamesCoverTablesAndRefuseOtherValues) {
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {TYPE_FLOAT, "TYPE_FLOAT"},
        {TYPE_RADIOBTN_INDEX, "TYPE_RADIOBTN_INDEX"},
        {TYPE_REFTARG, "TYPE_REFTARG"},
        {TYPE_INODE_TAB, "TYPE_INODE_TAB"},
        {TYPE_REFTARG + 1, "type 19"},
        {TYPE_TAB | (TYPE_REFTARG + 1), "type 2067"},
        {0x1000 | TYPE_INT, "type 4097"},  // a bit beside TYPE_TAB
        {-1, "type -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(standin::ParamTypeName(c.type), c.name);
        // A case counts as known when its expected name starts with TYPE_; rfind from position 0
        // tests only that prefix.
        const bool known = std::string(c.name).rfind("TYPE_", 0) == 0;
        EXPECT_EQ(standin::FindParamType(c.type) != nullptr, known);
        if (!known) {
            EXPECT_EQ(standin::StoredKindOf(c.type), StoredKind::kNone);
        }
    }
    // A table of nodes reports the same stored kind as a single node.
    EXPECT_EQ(standin::StoredKindOf(TYPE_INODE_TAB), StoredKind::kNode);
}

// Declarations take exactly the types with a stored kind, and a block hands their values back in the
// alternative of ParamScalar that the kind names, plain or as a table.
TEST(ParamTypesTest, StoredKindsAreWhatBlocksStore) {
    // Each listed type is tried both plain and as a table.
    for (const standin::ParamTypeInfo& info : standin::ParamTypes()) {
        for (const int type : {static_cast<int>(info.type), info.type | TYPE_TAB}) {
            SCOPED_TRACE(standin::ParamTypeName(type));
            const bool table = is_tab(type);
            // The table form takes an extra count, here 1, so both forms declare parameter id 1
            // with one entry.
            const auto declare = [&] {
                return table ? new ParamBlockDesc2(0, L"types", 0, nullptr, 0, 1, L"p", type, 1, 0, 0, p_end,
                                                   p_end)
                             : new ParamBlockDesc2(0, L"types", 0, nullptr, 0, 1, L"p", type, 0, 0, p_end,
                                                   p_end);
            };
            if (info.stored == StoredKind::kNone) {
                // Declaring a type without a stored kind throws from the constructor; delete runs
                // only if construction unexpectedly succeeds.
                EXPECT_THROW(delete declare(), UnsupportedHostCall);
                continue;
            }
            std::unique_ptr<ParamBlockDesc2> desc(declare());
            Owned<IParamBlock2> pb(CreateParameterBlock2(desc.get(), nullptr));
            const standin::ParamValue v = standin::GetStoredValue(pb.get(), 1);
            ASSERT_EQ(v.entries.size(), 1u);
            // The variant's alternative index must equal the StoredKind value, so the enum follows
            // the order of ParamScalar's alternatives.
            EXPECT_EQ(static_cast<int>(v.entries[0].index()), static_cast<int>(info.stored));
        }
    }
}

// The texts a person entering values sees.
TEST(ParamTypesTest, ValueTexts) {
    const struct {
        ParamType2 type;
        const char* text;
        const char* plural;
    } cases[] = {
        {TYPE_FLOAT, "a number", "numbers"},
        {TYPE_WORLD, "a number", "numbers"},
        {TYPE_INT, "an integer", "integers"},
        {TYPE_TIMEVALUE, "an integer", "integers"},
        {TYPE_BOOL, "true or false", "booleans"},
        {TYPE_INODE, "a node name", "node names"},
        {TYPE_TEXMAP, "a texture map", "texture maps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Looked up through the table form, whose texts are checked against the wording listed for
        // the element type.
        const standin::ParamTypeInfo* info = standin::FindParamType(c.type | TYPE_TAB);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->text, c.text);
        EXPECT_STREQ(info->plural, c.plural);
    }
    // StoredKindText gives the singular text for a stored kind, and kNone reads as "nothing".
    EXPECT_STREQ(standin::StoredKindText(StoredKind::kPoint3), "a point");
    EXPECT_STREQ(standin::StoredKindText(StoredKind::kNone), "nothing");
}

}  // namespace

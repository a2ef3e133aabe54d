// The declaration reader and the descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "paramblock_fixture.h"

namespace {

using namespace paramblocktest;

// ---- the declaration -------------------------------------------------------------------------------

TEST_F(ParamBlockTest, HeaderAndMapsAreParsed) {
    // The block is the first one its class declares, so its id and its reference slot are both 0;
    // the owner's reference 0 holds it in the parameter block tests.
    EXPECT_EQ(testBlock.ID, 0);
    EXPECT_STREQ(testBlock.int_name, L"params");
    EXPECT_EQ(testBlock.flags, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP);
    // The same flags compared against a fixed number, so a change in the values of the flag
    // constants themselves also fails the test.
    EXPECT_EQ(testBlock.flags, 0x26u);
    EXPECT_EQ(testBlock.ref_no, 0);
    EXPECT_EQ(testBlock.cd, &testDesc);
    // The block registered with its class descriptor when it was constructed, and the descriptor
    // can find it by its id.
    ASSERT_EQ(testDesc.NumParamBlockDescs(), 1);
    EXPECT_EQ(testDesc.GetParamBlockDescByID(0), &testBlock);

    // One expected row per declared map: its id, dialog template, title string and rollup flags.
    struct MapRow {
        MapID id;
        int dlg, title, rollup;
    };
    // The third map is the only one declared to open closed.
    const MapRow maps[] = {
        {0, kDlgMain, 100, 0}, {1, kDlgSecond, 101, 0}, {2, kDlgThird, 102, APPENDROLL_CLOSED}};
    // The sizes must match before the loop indexes testBlock.maps with the rows' positions.
    ASSERT_EQ(testBlock.maps.size(), std::size(maps));
    for (std::size_t i = 0; i < std::size(maps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(testBlock.maps[i].map_id, maps[i].id);
        EXPECT_EQ(testBlock.maps[i].dlg_template, maps[i].dlg);
        EXPECT_EQ(testBlock.maps[i].title, maps[i].title);
        EXPECT_EQ(testBlock.maps[i].rollup_flags, maps[i].rollup);
        // No map is expected to carry a dialog procedure.
        EXPECT_EQ(testBlock.maps[i].dlg_proc, nullptr);
    }
}

// Each row is one parameter's expected definition; the rows follow declaration order, which is
// also the block's index order.
TEST_F(ParamBlockTest, EveryParameterIsParsed) {
    struct Row {
        ParamID id;
        const wchar_t* name;
        ParamType2 type;
        int flags, localName;
        bool hasDefault;
        double def;  // float or int default
        bool hasRange;
        double lo, hi;
        MapID map;
        ControlType2 ctrl;
        std::vector<int> ids;
        EditSpinnerType spin;
        float scale;
    };
    // The spin and scale fields of rows whose control is not a spinner are placeholders; the loop
    // compares them only for TYPE_SPINNER rows. The node list row keeps a 0 among its four control
    // ids, and ctrl_IDs must match that list as it stands.
    const Row rows[] = {
        {pNodes,
         L"nodeList",
         TYPE_INODE_TAB,
         0x1004,
         12,
         false,
         0,
         false,
         0,
         0,
         0,
         TYPE_NODELISTBOX,
         {kNodeList, kNodeAdd, 0, kNodeRemove},
         EDITTYPE_FLOAT,
         0.0f},
        {pCount,
         L"count",
         TYPE_INT,
         P_ANIMATABLE,
         201,
         true,
         64,
         true,
         32,
         10000,
         0,
         TYPE_SPINNER,
         {kCountEdit, kCountSpin},
         EDITTYPE_INT,
         1.0f},
        {pWidth,
         L"width",
         TYPE_FLOAT,
         P_ANIMATABLE,
         202,
         true,
         0.1f,
         true,
         0.0f,
         1.0f,
         0,
         TYPE_SPINNER,
         {kWidthEdit, kWidthSpin},
         EDITTYPE_FLOAT,
         0.01f},
        {pSize,
         L"size",
         TYPE_WORLD,
         P_ANIMATABLE,
         204,
         true,
         20.0f,
         true,
         0.0f,
         999999.0f,
         1,
         TYPE_SPINNER,
         {kSizeEdit, kSizeSpin},
         EDITTYPE_UNIVERSE,
         0.1f},
        {pShow,
         L"show",
         TYPE_BOOL,
         0,
         205,
         true,
         1,
         false,
         0,
         0,
         1,
         TYPE_SINGLECHEKBOX,
         {kShowCheck},
         EDITTYPE_FLOAT,
         0.0f},
        {pTarget,
         L"target",
         TYPE_INODE,
         0,
         206,
         false,
         0,
         false,
         0,
         0,
         1,
         TYPE_PICKNODEBUTTON,
         {kTargetPick},
         EDITTYPE_FLOAT,
         0.0f},
        {pMask,
         L"mask",
         TYPE_TEXMAP,
         0,
         207,
         false,
         0,
         false,
         0,
         0,
         2,
         TYPE_TEXMAPBUTTON,
         {kMaskButton},
         EDITTYPE_FLOAT,
         0.0f},
        {pMode,
         L"mode",
         TYPE_INT,
         0,
         208,
         true,
         1,
         true,
         0,
         2,
         2,
         TYPE_RADIO,
         {kModeA, kModeB, kModeC},
         EDITTYPE_FLOAT,
         0.0f},
        {pLock,
         L"lock",
         TYPE_BOOL,
         P_ANIMATABLE,
         209,
         false,
         0,
         false,
         0,
         0,
         2,
         TYPE_CHECKBUTTON,
         {kLockButton},
         EDITTYPE_FLOAT,
         0.0f},
        {pBias,
         L"bias",
         TYPE_FLOAT,
         0,
         210,
         false,
         0,
         false,
         0,
         0,
         2,
         TYPE_EDITBOX,
         {kBiasEdit},
         EDITTYPE_FLOAT,
         0.0f},
    };
    // The counts must match before the loop reads testBlock by the rows' indices.
    ASSERT_EQ(testBlock.Count(), static_cast<int>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        // Failures are labelled with the parameter id, not the row index.
        SCOPED_TRACE(testing::Message() << "parameter " << r.id);
        // IndextoID and IDtoIndex must be inverse: index i is the i-th declared parameter.
        EXPECT_EQ(testBlock.IndextoID(static_cast<int>(i)), r.id);  // declaration order
        EXPECT_EQ(testBlock.IDtoIndex(r.id), static_cast<int>(i));
        const ParamDef& d = testBlock.GetParamDef(r.id);
        EXPECT_STREQ(d.int_name, r.name);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.flags, r.flags);
        EXPECT_EQ(d.local_name, r.localName);
        // No parameter is expected to have an initial table count.
        EXPECT_EQ(d.init_count, 0);
        EXPECT_EQ(d.has_default, r.hasDefault);
        // World values count as floats here because they are stored in the float member of the
        // defaults and ranges.
        const bool isFloat = r.type == TYPE_FLOAT || r.type == TYPE_WORLD;
        if (r.hasDefault) {
            // Defaults are kept as double in the rows; narrowing back to float recovers the
            // declaration's single-precision literal exactly. For example, 0.1f widened to double
            // and narrowed again is 0.1f, so the exact comparison holds. Int defaults such as 64
            // are exact in either type.
            EXPECT_EQ(isFloat ? d.def.f : d.def.i, isFloat ? static_cast<float>(r.def) : r.def);
        }
        EXPECT_EQ(d.has_range, r.hasRange);
        if (r.hasRange) {
            // Range ends take the same path: 999999.0f for size is exact as a float, so it
            // compares equal after the round trip.
            EXPECT_EQ(isFloat ? d.range_low.f : d.range_low.i, isFloat ? static_cast<float>(r.lo) : r.lo);
            EXPECT_EQ(isFloat ? d.range_high.f : d.range_high.i, isFloat ? static_cast<float>(r.hi) : r.hi);
        }
        // Every parameter in the block is declared with a control, so each must report UI.
        EXPECT_TRUE(d.has_ui);
        EXPECT_EQ(d.map_id, r.map);
        EXPECT_EQ(d.ctrl_type, r.ctrl);
        EXPECT_EQ(d.ctrl_IDs, r.ids);
        // Spinner type and scale exist only for spinners.
        if (r.ctrl == TYPE_SPINNER) {
            EXPECT_EQ(d.spin_type, r.spin);
            EXPECT_EQ(d.scale, r.scale);  // single precision, like the declaration's literal
        }
    }
    // Reads and writes of the node table go through this accessor; the table tests count its
    // calls.
    EXPECT_EQ(testBlock.GetParamDef(pNodes).accessor, &nodesAccessor);
    // The mask parameter is restricted to one texture map class as well as to the texture map
    // superclass.
    EXPECT_TRUE(testBlock.GetParamDef(pMask).has_class_ID);
    EXPECT_EQ(testBlock.GetParamDef(pMask).class_ID, kMaskClass);
    EXPECT_EQ(testBlock.GetParamDef(pMask).sclass_ID, TEXMAP_CLASS_ID);
    EXPECT_EQ(testBlock.GetParamDef(pWidth).tooltip, 203);
    // The lock button is declared disabled; the width check shows enabled is the default for the
    // others.
    EXPECT_EQ(testBlock.GetParamDef(pLock).enabled, FALSE);
    EXPECT_EQ(testBlock.GetParamDef(pWidth).enabled, TRUE);
    // An id the block never declared throws instead of returning some definition.
    EXPECT_THROW(testBlock.GetParamDef(77), RunTimeException);
}

TEST_F(ParamBlockTest, MalformedDeclarationsThrowNamingBlockAndParameter) {
    // A separate descriptor keeps failed declarations away from testDesc and lets each case check
    // that nothing registered.
    TestDesc other(L"Other");
    // With P_AUTO_CONSTRUCT alone the declaration takes a reference number (the 0 after the flags)
    // and no map arguments; compare the flags-0 declarations further down, which go straight to
    // the parameters.
    const ULONG plain = P_AUTO_CONSTRUCT;
    struct Case {
        const char* what;
        std::function<void()> declare;
        std::wstring expected;  // part of the message
    };
    const Case cases[] = {
        {"unknown tag",
         [&] {
             // p_end + 100 is not a tag. The message names the parameter by its id 1 and its name.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"count", TYPE_INT, 0, 0, p_end + 100, 5,
                               p_end, p_end);
         },
         L"parameter 1 \"count\": expected a tag"},
        {"unsupported tag",
         [&] {
             // p_validator is a known tag that the reader refuses by name.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"count", TYPE_INT, 0, 0, p_validator,
                               nullptr, p_end, p_end);
         },
         L"p_validator is not supported"},
        {"unknown type",
         [&] {
             // The error names parameter 3 and the unsupported type.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 3, L"name", TYPE_STRING, 0, 0, p_end, p_end);
         },
         L"parameter 3 \"name\": TYPE_STRING is not supported"},
        {"duplicate id",
         [&] {
             // Both parameters use id 1, and the error blames the second declaration, "b".
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_end, 1, L"b",
                               TYPE_INT, 0, 0, p_end, p_end);
         },
         L"parameter 1 \"b\": the parameter id is declared twice"},
        {"missing p_end of a parameter",
         [&] {
             // Parameter a lacks its p_end, so the reader meets the next parameter's id 2 where a
             // tag or p_end belongs, and reports it as found.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_default, 5, 2, L"b",
                               TYPE_INT, 0, 0, p_end, p_end);
         },
         L"parameter 1 \"a\": expected a tag or p_end, found 2"},
        {"default for a node",
         [&] {
             // A node has no default value that p_default could give.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 4, L"node", TYPE_INODE, 0, 0, p_default, 0,
                               p_end, p_end);
         },
         L"p_default does not fit TYPE_INODE"},
        {"repeated tag",
         [&] {
             // The first p_default is accepted; only its repetition is refused.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_FLOAT, 0, 0, p_default, 1.0,
                               p_default, 2.0, p_end, p_end);
         },
         L"p_default given twice"},
        {"inverted range",
         [&] {
             // 5 as low end and 1 as high end are refused rather than swapped.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_range, 5, 1, p_end,
                               p_end);
         },
         L"low end lies above the high end"},
        {"control that does not fit the type",
         [&] {
             // A pick-node button can only serve a node parameter.
             ParamBlockDesc2 d(0, L"bad", 0, &other, P_AUTO_UI, kDlgMain, 100, 0, 0, NULL, 1, L"a",
                               TYPE_FLOAT, 0, 0, p_ui, TYPE_PICKNODEBUTTON, 7, p_end, p_end);
         },
         L"TYPE_PICKNODEBUTTON does not fit TYPE_FLOAT"},
        {"p_ui on an undeclared map",
         [&] {
             // With P_MULTIMAP the first argument after the flags is the map count; here one map
             // with id 0 is declared, so a control on map 3 is refused.
             ParamBlockDesc2 d(0, L"bad", 0, &other, P_AUTO_UI | P_MULTIMAP, 1, 0, kDlgMain, 100, 0, 0, NULL,
                               1, L"a", TYPE_BOOL, 0, 0, p_ui, 3, TYPE_SINGLECHEKBOX, 7, p_end, p_end);
         },
         L"p_ui names map 3"},
        {"unsupported control",
         [&] {
             // TYPE_SLIDER is refused by name even though it is a control type.
             ParamBlockDesc2 d(0, L"bad", 0, &other, P_AUTO_UI, kDlgMain, 100, 0, 0, NULL, 1, L"a",
                               TYPE_FLOAT, 0, 0, p_ui, TYPE_SLIDER, p_end, p_end);
         },
         L"TYPE_SLIDER is not supported"},
        {"no map", [&] { ParamBlockDesc2 d(0, L"bad", 0, &other, P_AUTO_UI | P_MULTIMAP, 0, p_end); },
         L"map count 0"},
        {"unsupported block flags", [&] { ParamBlockDesc2 d(0, L"bad", 0, &other, P_CLASS_PARAMS, p_end); },
         L"block flags 0x1 are not supported"},
        {"script name used twice",
         [&] {
             // The error names the earlier parameter that already holds the script name "a".
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_end, 2, L"a",
                               TYPE_INT, 0, 0, p_end, p_end);
         },
         L"already used by parameter 1"},
    };
    // Every case must throw UnsupportedHostCall; any other exception type escapes the catch, and
    // gtest reports it as a failure of the whole test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.declare();
            // Reached only when the declaration returned normally.
            ADD_FAILURE() << "no exception";
        } catch (const UnsupportedHostCall& e) {
            // Every message must identify the block by name and id as well as containing the
            // case's text. For the failure output, the wide message is narrowed one character at a
            // time, which is enough for these ASCII messages.
            EXPECT_NE(e.GetMessage().find(L"\"bad\" (block 0)"), std::wstring::npos)
                << std::string(e.GetMessage().begin(), e.GetMessage().end());
            EXPECT_NE(e.GetMessage().find(c.expected), std::wstring::npos)
                << std::string(e.GetMessage().begin(), e.GetMessage().end());
        }
        // A descriptor that failed never registers.
        EXPECT_EQ(other.NumParamBlockDescs(), 0);
    }
}

// Points and class ids are classes passed through the argument list: each must be read whole, and the
// arguments after it in place.
TEST_F(ParamBlockTest, PointsAndClassIdsAreReadWhole) {
    // The position's components lie well outside the range -1 to 1 declared below, and the stored
    // default still equals it unchanged.
    const Point3 pos(1.5f, -2.0f, 3e5f);
    const Point3 tint(0.25f, 0.5f, 1.0f);
    const Class_ID cls(0x12345678, 0x9ABCDEF0);
    // clang-format off
    ParamBlockDesc2 d(0, L"classes", 0, nullptr, P_AUTO_CONSTRUCT, 0,
        1, L"pos", TYPE_POINT3, 0, 0,
            p_default, pos,
            p_range, -1.0f, 1.0f,
            p_end,
        2, L"target", TYPE_REFTARG, 0, 0,
            p_classID, cls,
            p_sclassID, TEXMAP_CLASS_ID,
            p_end,
        3, L"tint", TYPE_RGBA, 0, 0,
            p_default, tint,
            p_end,
        4, L"count", TYPE_INT, 0, 0,
            p_default, 7,
            p_end,
        p_end);
    // clang-format on
    ASSERT_EQ(d.Count(), 4);
    // A point's default is held through a pointer, so it is checked for null before it is
    // dereferenced.
    const ParamDef& p = d.GetParamDef(1);
    ASSERT_TRUE(p.has_default);
    ASSERT_NE(p.def.p, nullptr);
    EXPECT_EQ(*p.def.p, pos);
    // A point's range is kept as two floats.
    EXPECT_EQ(p.range_low.f, -1.0f);
    EXPECT_EQ(p.range_high.f, 1.0f);
    EXPECT_EQ(d.GetParamDef(2).class_ID, cls);
    EXPECT_EQ(d.GetParamDef(2).sclass_ID, TEXMAP_CLASS_ID);
    ASSERT_NE(d.GetParamDef(3).def.p, nullptr);
    EXPECT_EQ(*d.GetParamDef(3).def.p, tint);
    // The int parameter declared after all the classes still has its own name and default, which
    // shows that the argument reading stayed in step past each point and class id.
    EXPECT_STREQ(d.GetParamDef(4).int_name, L"count");
    EXPECT_EQ(d.GetParamDef(4).def.i, 7);

    // A block built from the descriptor without an owner still starts from the declared defaults.
    Owned<IParamBlock2> pb(CreateParameterBlock2(&d, nullptr));
    Point3 v;
    Interval valid = FOREVER;
    pb->GetValue(1, 0, v, valid);
    EXPECT_EQ(v, pos);
    pb->GetValue(3, 0, v, valid);
    EXPECT_EQ(v, tint);
}

TEST_F(ParamBlockTest, DescriptorsSurviveEitherDestructionOrder) {
    auto* cd = new TestDesc(L"Temp");
    // Flags 0: no reference number and no maps, so the parameters follow at once.
    auto* a = new ParamBlockDesc2(0, L"a", 0, cd, 0, 1, L"x", TYPE_INT, 0, 0, p_end, p_end);
    auto* b = new ParamBlockDesc2(1, L"b", 0, cd, 0, 1, L"x", TYPE_INT, 0, 0, p_end, p_end);
    EXPECT_EQ(cd->NumParamBlockDescs(), 2);
    // Block id 1 already belongs to b on this class, so even a temporary declaration with it
    // throws.
    EXPECT_THROW(ParamBlockDesc2(1, L"dup", 0, cd, 0, p_end), RunTimeException);  // block id taken
    // Deleting a unregisters it, and b moves to index 0.
    delete a;
    ASSERT_EQ(cd->NumParamBlockDescs(), 1);
    EXPECT_EQ(cd->GetParamBlockDesc(0), b);
    // Deleting the class descriptor first clears b's back pointer, so b has no descriptor left to
    // unregister from when it is deleted afterwards.
    delete cd;
    EXPECT_EQ(b->cd, nullptr);
    delete b;
}

TEST_F(ParamBlockTest, MakeAutoParamBlocksNeedsTheReference) {
    class NoRefs : public ReferenceTarget {
      public:
        // NoRefs overrides nothing about references, so it offers no reference slot for the
        // block's reference number 0.
        RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
            return REF_SUCCEED;
        }
    };
    Owned<NoRefs> owner(new NoRefs);
    EXPECT_THROW(testDesc.MakeAutoParamBlocks(owner.get()), RunTimeException);
}

}  // namespace

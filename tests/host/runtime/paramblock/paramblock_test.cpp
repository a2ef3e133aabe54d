/*
 * Tests the host runtime's parameter blocks end to end. One class descriptor declares one block
 * with three UI maps and ten parameters, and the tests check four areas: how that declaration
 * parses, how values, keys, node tables and references behave, how undo, cloning and stored values
 * round-trip, and how rollouts tie controls to parameters. Module builds a single resource table
 * of strings and dialog templates, and the descriptor's HInstance returns it, so rollout titles,
 * local names and templates resolve there. TestObject owns the auto-constructed block and logs the
 * messages it hears. The fixture resets the shared runtime state and the global accessor before
 * and after every test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/modules/resources.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/scene.h"
#include "sdk/ui.h"
#include "runtime/ui/ui_runtime.h"
#include "runtime/interface/undo.h"

namespace {

using MaxSDK::Util::RunTimeException;
using MaxSDK::Util::TabOutOfRangeException;

constexpr DWORD kChildVisible = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE

// ---- the test module: string table and three rollout templates -------------------------------------
enum : int {
    // Dialog template ids for the three maps; kDlgBroken lacks controls the count spinner needs,
    // for the bad-template test.
    kDlgMain = 501,
    kDlgSecond = 502,
    kDlgThird = 503,
    kDlgBroken = 504,
    // map 0
    kNodeList = 1000,
    kNodeAdd = 1001,
    kNodeRemove = 1002,
    kCountEdit = 1003,
    kCountSpin = 1004,
    kWidthEdit = 1005,
    kWidthSpin = 1006,
    kUnbound = 1007,
    // map 1
    kSizeEdit = 1010,
    kSizeSpin = 1011,
    kShowCheck = 1012,
    kTargetPick = 1013,
    // map 2
    kMaskButton = 1020,
    kModeA = 1021,
    kModeB = 1022,
    kModeC = 1023,
    kLockButton = 1024,
    kBiasEdit = 1025,
};

// Builds one template control; every control gets kChildVisible ORed with the extra style, so
// callers pass only the kind-specific bits such as a checkbox or radio style.
standin::DialogControl Ctl(const wchar_t* cls, const wchar_t* text, int id, DWORD style = 0) {
    standin::DialogControl c;
    c.className = cls;
    c.text = text;
    c.id = id;
    c.style = kChildVisible | style;
    return c;
}

// Every test dialog shares one language, size and font; only the id and control list vary, which
// is all the rollout code looks at in these tests.
standin::DialogTemplate Dialog(int id, std::vector<standin::DialogControl> controls) {
    standin::DialogTemplate d;
    d.id = static_cast<UINT>(id);
    d.language = 1033;
    d.cx = 108;
    d.cy = 100;
    d.fontName = L"MS Sans Serif";
    d.fontSize = 8;
    d.controls = std::move(controls);
    return d;
}

// Builds the module once on first call and never frees it, so every descriptor's HInstance and
// every open rollout see the same table for the whole test run.
HINSTANCE__& Module() {
    static HINSTANCE__* module = [] {
        auto* m = new HINSTANCE__;
        m->path = "paramblock_test";
        // Strings 100 to 102 are the map titles and 202 and 204 are local names; 201 and 203 are
        // deliberately absent, so the count's local name and the width tooltip resolve to nothing.
        standin::ResourceTable& t = m->resources;
        t.AddString(100, 1033, L"Main");
        t.AddString(101, 1033, L"Second");
        t.AddString(102, 1033, L"Third");
        t.AddString(202, 1033, L"width");
        t.AddString(204, 1033, L"size");
        // Map 0's template holds the node list and its buttons, the count and width spinner pairs,
        // and one unbound button that no parameter claims.
        t.AddDialog(
            Dialog(kDlgMain, {Ctl(L"ListBox", L"", kNodeList), Ctl(L"CustButton", L"Pick", kNodeAdd),
                              Ctl(L"CustButton", L"Remove", kNodeRemove), Ctl(L"CustEdit", L"", kCountEdit),
                              Ctl(L"SpinnerControl", L"", kCountSpin), Ctl(L"CustEdit", L"", kWidthEdit),
                              Ctl(L"SpinnerControl", L"", kWidthSpin), Ctl(L"CustButton", L"Do", kUnbound)}));
        t.AddDialog(
            Dialog(kDlgSecond, {Ctl(L"CustEdit", L"", kSizeEdit), Ctl(L"SpinnerControl", L"", kSizeSpin),
                                Ctl(L"Button", L"Show", kShowCheck, standin::kBsAutoCheckBox),
                                Ctl(L"CustButton", L"None", kTargetPick)}));
        t.AddDialog(
            Dialog(kDlgThird, {Ctl(L"CustButton", L"None", kMaskButton),
                               Ctl(L"Button", L"A", kModeA, standin::kBsAutoRadioButton | standin::kWsGroup),
                               Ctl(L"Button", L"B", kModeB, standin::kBsAutoRadioButton),
                               Ctl(L"Button", L"C", kModeC, standin::kBsAutoRadioButton),
                               Ctl(L"CustButton", L"Lock", kLockButton), Ctl(L"CustEdit", L"", kBiasEdit)}));
        // Holds the count edit but not its spinner, so binding the count spinner to this template
        // fails.
        t.AddDialog(Dialog(kDlgBroken, {Ctl(L"CustEdit", L"", kCountEdit)}));
        return m;
    }();
    return *module;
}

// ---- a test class with a block using every tag, type and control kind -------------------------------
constexpr Class_ID kTestClassID(0x7E571001, 0x1);

// Class descriptor whose HInstance is the test module, so parameter maps built for its blocks look
// up templates and strings there; the name is given per instance so other tests can make separate
// descriptors.
class TestDesc : public ClassDesc2 {
  public:
    explicit TestDesc(const wchar_t* name) : name_(name) {}
    int IsPublic() override { return TRUE; }
    // Returns no instance; tests build TestObject directly instead.
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return name_; }
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const MCHAR* NonLocalizedClassName() override {
        return name_;
    }
#endif
    SClass_ID SuperClassID() override {
        return GEOMOBJECT_CLASS_ID;
    }
    Class_ID ClassID() override {
        return kTestClassID;
    }
    const MCHAR* Category() override {
        return L"Tests";
    }
    HINSTANCE HInstance() override {
        return &Module();
    }

  private:
    const wchar_t* name_;
};

// Records the host's calls.
struct RecordingAccessor : PBAccessor {
    // Counts reads of the node table that the host routes through the accessor; the value itself
    // is left as the block supplies it.
    void Get(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue, Interval&) override { ++gets; }
    void Set(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) override { ++sets; }
    // Records each table change with the table's length read after the change, so a test can tell
    // what was done and what was left; a test can ask for the expected sequence exactly.
    void TabChanged(tab_changes code, Tab<PB2Value>* tab, ReferenceMaker*, ParamID, int tabIndex,
                    int count) override {
        changes.push_back({code, tabIndex, count, tab->Count()});
    }
    // One recorded table change; defaulted equality lets tests compare whole sequences with
    // EXPECT_EQ.
    struct Change {
        tab_changes code;
        int tabIndex, count, length;
        bool operator==(const Change&) const = default;
    };
    // Counters are global state via nodesAccessor, so Reset clears them between tests.
    int gets = 0, sets = 0;
    std::vector<Change> changes;
};

// Parameter ids, used both in the declaration and in every read and write; they are declared in
// the block out of this numeric order.
enum : ParamID {
    pWidth = 0,
    pCount = 1,
    pSize = 2,
    pShow = 3,
    pTarget = 4,
    pMask = 5,
    pNodes = 6,
    pMode = 7,
    pLock = 8,
    pBias = 9,
};

// The descriptor, accessor and texture map class id are inline globals because the block
// declaration below takes their addresses at static initialisation.
inline TestDesc testDesc(L"ParamTest");
inline RecordingAccessor nodesAccessor;
inline const Class_ID kMaskClass(0xC10, 0);

// Declared out of id order, as classes do.
// clang-format off
inline ParamBlockDesc2 testBlock(
    0, L"params", 0, &testDesc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
    0,  // reference number
    3,  // maps
    0, kDlgMain, 100, 0, 0, NULL,
    1, kDlgSecond, 101, 0, 0, NULL,
    2, kDlgThird, 102, 0, APPENDROLL_CLOSED, NULL,
    pNodes, L"nodeList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, 12,
        p_ui, 0, TYPE_NODELISTBOX, kNodeList, kNodeAdd, 0, kNodeRemove,
        p_accessor, &nodesAccessor,
        p_end,
    pCount, L"count", TYPE_INT, P_ANIMATABLE, 201,
        p_default, 64,
        p_range, 32, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, kCountEdit, kCountSpin, 1,
        p_end,
    pWidth, L"width", TYPE_FLOAT, P_ANIMATABLE, 202,
        p_default, 0.1f,
        p_range, 0.0f, 1.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, kWidthEdit, kWidthSpin, 0.01f,
        p_tooltip, 203,
        p_end,
    pSize, L"size", TYPE_WORLD, P_ANIMATABLE, 204,
        p_default, 20.0f,
        p_range, 0.0f, 999999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_UNIVERSE, kSizeEdit, kSizeSpin, 0.1f,
        p_end,
    pShow, L"show", TYPE_BOOL, 0, 205,
        p_default, TRUE,
        p_ui, 1, TYPE_SINGLECHEKBOX, kShowCheck,
        p_end,
    pTarget, L"target", TYPE_INODE, 0, 206,
        p_ui, 1, TYPE_PICKNODEBUTTON, kTargetPick,
        p_end,
    pMask, L"mask", TYPE_TEXMAP, 0, 207,
        p_classID, kMaskClass,
        p_sclassID, TEXMAP_CLASS_ID,
        p_ui, 2, TYPE_TEXMAPBUTTON, kMaskButton,
        p_end,
    pMode, L"mode", TYPE_INT, 0, 208,
        p_default, 1,
        p_range, 0, 2,
        p_ui, 2, TYPE_RADIO, 3, kModeA, kModeB, kModeC,
        p_end,
    pLock, L"lock", TYPE_BOOL, P_ANIMATABLE, 209,
        p_ui, 2, TYPE_CHECKBUTTON, kLockButton,
        p_enabled, FALSE,
        p_end,
    pBias, L"bias", TYPE_FLOAT, 0, 210,
        p_ui, 2, TYPE_EDITBOX, kBiasEdit,
        p_end,
    p_end);
// clang-format on

// An object owning one block, recording the messages it hears.
class TestObject : public SimpleObject2 {
  public:
    // Lets the descriptor's auto-construct flag create the block into the owner's reference slot,
    // which makes pblock2 valid immediately; a test can pass another descriptor.
    explicit TestObject(TestDesc& desc = testDesc) { desc.MakeAutoParamBlocks(this); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    // Builds no geometry; it only marks the mesh valid forever so the base class does not ask
    // again.
    void BuildMesh(TimeValue) override { ivalid = FOREVER; }
    // Logs every message before passing it on, so tests can count REFMSG_CHANGE deliveries from
    // the block.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override {
        messages.push_back(message);
        return SimpleObject2::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    }
    // Counts only change messages; other messages the owner hears are ignored.
    int Changes() const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), REFMSG_CHANGE));
    }
    std::vector<RefMessage> messages;
};

// Minimal texture map whose destructor bumps a static counter, so tests can see exactly when the
// undo system or the block lets go of it.
class TestTexmap : public Texmap {
  public:
    ~TestTexmap() override { ++destroyed; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // A clone is a fresh map with no state, so tests compare pointers and the remap table, not
    // contents.
    RefTargetHandle Clone(RemapDir&) override { return new TestTexmap; }
    static inline int destroyed = 0;
};

// Releases reference targets through DeleteMe rather than delete, so Owned can hold objects,
// blocks and maps under the reference system's rules.
struct Deleter {
    void operator()(ReferenceTarget* t) const { t->DeleteMe(); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// Shared fixture for the value tests and the rollout tests.
class ParamBlockTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs both before and after each test so no animate mode, open map, undo history, scene node
    // or accessor record carries into the next test, even after a failure.
    static void Reset() {
        AnimateOff();
        standin::ResetParamMaps();
        standin::ResetUndo();
        standin::ResetScene();
        standin::ResetInterface();
        // The accessor is a global shared by every block of testBlock, so its tallies must be
        // cleared by hand.
        nodesAccessor.gets = nodesAccessor.sets = 0;
        nodesAccessor.changes.clear();
    }
    // The scene creates and owns the node; tests never free nodes themselves.
    static INode* NewNode(const wchar_t* name, Object* obj = nullptr) {
        return standin::TheScene().CreateNode(obj, name);
    }
    // Reads a float; if the caller passes an interval, the read narrows that interval in place,
    // otherwise it narrows a throwaway FOREVER.
    static float Float(IParamBlock2* pb, ParamID id, TimeValue t, Interval* valid = nullptr) {
        Interval v = FOREVER;
        float f = 0;
        pb->GetValue(id, t, f, valid ? *valid : v);
        return f;
    }
};

// ---- the declaration -------------------------------------------------------------------------------

TEST_F(ParamBlockTest, HeaderAndMapsAreParsed) {
    // The block header and registration: one block on testDesc, found by its id.
    EXPECT_EQ(testBlock.ID, 0);
    EXPECT_STREQ(testBlock.int_name, L"params");
    EXPECT_EQ(testBlock.flags, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP);
    // Pins the combined flag value as a number, so a change to any of the three flag constants
    // shows up here.
    EXPECT_EQ(testBlock.flags, 0x26u);
    EXPECT_EQ(testBlock.ref_no, 0);
    EXPECT_EQ(testBlock.cd, &testDesc);
    ASSERT_EQ(testDesc.NumParamBlockDescs(), 1);
    EXPECT_EQ(testDesc.GetParamBlockDescByID(0), &testBlock);

    // Expected title string ids and rollup flags per map; only map 2 starts closed.
    struct MapRow {
        MapID id;
        int dlg, title, rollup;
    };
    const MapRow maps[] = {
        {0, kDlgMain, 100, 0}, {1, kDlgSecond, 101, 0}, {2, kDlgThird, 102, APPENDROLL_CLOSED}};
    // Map rows are kept in declaration order, so index i matches map id i.
    ASSERT_EQ(testBlock.maps.size(), std::size(maps));
    for (std::size_t i = 0; i < std::size(maps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(testBlock.maps[i].map_id, maps[i].id);
        EXPECT_EQ(testBlock.maps[i].dlg_template, maps[i].dlg);
        EXPECT_EQ(testBlock.maps[i].title, maps[i].title);
        EXPECT_EQ(testBlock.maps[i].rollup_flags, maps[i].rollup);
        EXPECT_EQ(testBlock.maps[i].dlg_proc, nullptr);
    }
}

// Compares every parameter's parsed definition with a table of what the declaration says, then
// checks the tags that only some parameters carry.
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
    // Rows follow declaration order, pNodes first; for non-spinner rows the spin type and scale
    // fields are filler and are not checked.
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
    // The block holds exactly the declared parameters; the loop then checks both id-to-index maps.
    ASSERT_EQ(testBlock.Count(), static_cast<int>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << "parameter " << r.id);
        EXPECT_EQ(testBlock.IndextoID(static_cast<int>(i)), r.id);  // declaration order
        EXPECT_EQ(testBlock.IDtoIndex(r.id), static_cast<int>(i));
        const ParamDef& d = testBlock.GetParamDef(r.id);
        EXPECT_STREQ(d.int_name, r.name);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.flags, r.flags);
        EXPECT_EQ(d.local_name, r.localName);
        EXPECT_EQ(d.init_count, 0);
        EXPECT_EQ(d.has_default, r.hasDefault);
        // World values are floats in the definition's union, so both float kinds read the f
        // member.
        const bool isFloat = r.type == TYPE_FLOAT || r.type == TYPE_WORLD;
        if (r.hasDefault) {
            // The ternaries pick the union member matching the type; with these small ints and
            // single-precision literals the comparisons are exact.
            EXPECT_EQ(isFloat ? d.def.f : d.def.i, isFloat ? static_cast<float>(r.def) : r.def);
        }
        EXPECT_EQ(d.has_range, r.hasRange);
        if (r.hasRange) {
            EXPECT_EQ(isFloat ? d.range_low.f : d.range_low.i, isFloat ? static_cast<float>(r.lo) : r.lo);
            EXPECT_EQ(isFloat ? d.range_high.f : d.range_high.i, isFloat ? static_cast<float>(r.hi) : r.hi);
        }
        // Every parameter in the declaration carries p_ui, so each has UI.
        EXPECT_TRUE(d.has_ui);
        EXPECT_EQ(d.map_id, r.map);
        EXPECT_EQ(d.ctrl_type, r.ctrl);
        EXPECT_EQ(d.ctrl_IDs, r.ids);
        // Spin type and scale only mean something for spinners.
        if (r.ctrl == TYPE_SPINNER) {
            EXPECT_EQ(d.spin_type, r.spin);
            EXPECT_EQ(d.scale, r.scale);  // single precision, like the declaration's literal
        }
    }
    // Checks the tags that appear on one parameter each: accessor, class and super-class ids,
    // tooltip string and p_enabled; a parameter without p_enabled is enabled.
    EXPECT_EQ(testBlock.GetParamDef(pNodes).accessor, &nodesAccessor);
    EXPECT_TRUE(testBlock.GetParamDef(pMask).has_class_ID);
    EXPECT_EQ(testBlock.GetParamDef(pMask).class_ID, kMaskClass);
    EXPECT_EQ(testBlock.GetParamDef(pMask).sclass_ID, TEXMAP_CLASS_ID);
    EXPECT_EQ(testBlock.GetParamDef(pWidth).tooltip, 203);
    EXPECT_EQ(testBlock.GetParamDef(pLock).enabled, FALSE);
    EXPECT_EQ(testBlock.GetParamDef(pWidth).enabled, TRUE);
    // An id not declared throws rather than returning an empty definition.
    EXPECT_THROW(testBlock.GetParamDef(77), RunTimeException);
}

// Each case feeds the constructor a broken argument list and checks that the message names the
// block and the fault.
TEST_F(ParamBlockTest, MalformedDeclarationsThrowNamingBlockAndParameter) {
    // A separate descriptor, so failed declarations never touch testDesc's registered block.
    TestDesc other(L"Other");
    // With only P_AUTO_CONSTRUCT, the list after the flags is a reference number, then the
    // parameters.
    const ULONG plain = P_AUTO_CONSTRUCT;
    struct Case {
        const char* what;
        std::function<void()> declare;
        std::wstring expected;  // part of the message
    };
    const Case cases[] = {
        {"unknown tag",
         [&] {
             // A value past p_end where a tag is expected.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"count", TYPE_INT, 0, 0, p_end + 100, 5,
                               p_end, p_end);
         },
         L"parameter 1 \"count\": expected a tag"},
        {"unsupported tag",
         [&] {
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"count", TYPE_INT, 0, 0, p_validator,
                               nullptr, p_end, p_end);
         },
         L"p_validator is not supported"},
        {"unknown type",
         [&] {
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 3, L"name", TYPE_STRING, 0, 0, p_end, p_end);
         },
         L"parameter 3 \"name\": TYPE_STRING is not supported"},
        {"duplicate id",
         [&] {
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_end, 1, L"b",
                               TYPE_INT, 0, 0, p_end, p_end);
         },
         L"parameter 1 \"b\": the parameter id is declared twice"},
        {"missing p_end of a parameter",
         [&] {
             // p_end is missing after p_default, so the next parameter's id 2 is read where a tag
             // or p_end should be.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_default, 5, 2, L"b",
                               TYPE_INT, 0, 0, p_end, p_end);
         },
         L"parameter 1 \"a\": expected a tag or p_end, found 2"},
        {"default for a node",
         [&] {
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 4, L"node", TYPE_INODE, 0, 0, p_default, 0,
                               p_end, p_end);
         },
         L"p_default does not fit TYPE_INODE"},
        {"repeated tag",
         [&] {
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_FLOAT, 0, 0, p_default, 1.0,
                               p_default, 2.0, p_end, p_end);
         },
         L"p_default given twice"},
        {"inverted range",
         [&] {
             // Low 5 above high 1.
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_range, 5, 1, p_end,
                               p_end);
         },
         L"low end lies above the high end"},
        {"control that does not fit the type",
         [&] {
             // Without P_MULTIMAP the single map is given without a map count, and p_ui takes no
             // map id.
             ParamBlockDesc2 d(0, L"bad", 0, &other, P_AUTO_UI, kDlgMain, 100, 0, 0, NULL, 1, L"a",
                               TYPE_FLOAT, 0, 0, p_ui, TYPE_PICKNODEBUTTON, 7, p_end, p_end);
         },
         L"TYPE_PICKNODEBUTTON does not fit TYPE_FLOAT"},
        {"p_ui on an undeclared map",
         [&] {
             // One map, id 0, is declared, so p_ui on map 3 has nowhere to go.
             ParamBlockDesc2 d(0, L"bad", 0, &other, P_AUTO_UI | P_MULTIMAP, 1, 0, kDlgMain, 100, 0, 0, NULL,
                               1, L"a", TYPE_BOOL, 0, 0, p_ui, 3, TYPE_SINGLECHEKBOX, 7, p_end, p_end);
         },
         L"p_ui names map 3"},
        {"unsupported control",
         [&] {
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
             ParamBlockDesc2 d(0, L"bad", 0, &other, plain, 0, 1, L"a", TYPE_INT, 0, 0, p_end, 2, L"a",
                               TYPE_INT, 0, 0, p_end, p_end);
         },
         L"already used by parameter 1"},
    };
    // Each case must throw; a declaration that does not throw is a failure in its own right.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.declare();
            ADD_FAILURE() << "no exception";
        } catch (const UnsupportedHostCall& e) {
            // Every message carries the block's name and id, whatever the fault.
            EXPECT_NE(e.GetMessage().find(L"\"bad\" (block 0)"), std::wstring::npos)
                << std::string(e.GetMessage().begin(), e.GetMessage().end());
            EXPECT_NE(e.GetMessage().find(c.expected), std::wstring::npos)
                << std::string(e.GetMessage().begin(), e.GetMessage().end());
        }
        // A descriptor that failed never registers.
        EXPECT_EQ(other.NumParamBlockDescs(), 0);
    }
}

// Deletes a block descriptor before its class descriptor and the class descriptor before another
// block descriptor, checking that each side drops its link to the other.
TEST_F(ParamBlockTest, DescriptorsSurviveEitherDestructionOrder) {
    auto* cd = new TestDesc(L"Temp");
    // Flags 0 means no reference number and no maps, so the parameter list follows the flags at
    // once.
    auto* a = new ParamBlockDesc2(0, L"a", 0, cd, 0, 1, L"x", TYPE_INT, 0, 0, p_end, p_end);
    auto* b = new ParamBlockDesc2(1, L"b", 0, cd, 0, 1, L"x", TYPE_INT, 0, 0, p_end, p_end);
    EXPECT_EQ(cd->NumParamBlockDescs(), 2);
    // Block ids must be unique per class descriptor; the temporary never registers.
    EXPECT_THROW(ParamBlockDesc2(1, L"dup", 0, cd, 0, p_end), RunTimeException);  // block id taken
    delete a;
    ASSERT_EQ(cd->NumParamBlockDescs(), 1);
    EXPECT_EQ(cd->GetParamBlockDesc(0), b);
    // Deleting the class descriptor clears b's back pointer, so deleting b afterwards does not
    // reach the freed descriptor.
    delete cd;
    EXPECT_EQ(b->cd, nullptr);
    delete b;
}

// ---- values ----------------------------------------------------------------------------------------

TEST_F(ParamBlockTest, FreshBlockHoldsDefaults) {
    // A fresh object's auto-constructed block, read before any change.
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(obj->GetReference(0), pb);
    EXPECT_EQ(pb->GetOwner(), obj.get());
    EXPECT_EQ(pb->GetDesc(), &testBlock);
    EXPECT_EQ(pb->ID(), 0);
    // Ten declared parameters.
    EXPECT_EQ(pb->NumParams(), 10);

    Interval valid = FOREVER;
    float f = -1;
    int i = -1;
    // Non-null sentinel pointers, never dereferenced, prove that the reads below write nullptr
    // rather than leaving the variable as it was.
    INode* n = reinterpret_cast<INode*>(1);
    Texmap* m = reinterpret_cast<Texmap*>(1);
    pb->GetValue(pWidth, 0, f, valid);
    EXPECT_EQ(f, 0.1f);
    pb->GetValue(pSize, 0, f, valid);  // a world value reads as float
    EXPECT_EQ(f, 20.0f);
    // Bias and lock have no p_default, so they read as zero.
    pb->GetValue(pBias, 0, f, valid);
    EXPECT_EQ(f, 0.0f);
    pb->GetValue(pCount, 0, i, valid);
    EXPECT_EQ(i, 64);
    pb->GetValue(pShow, 0, i, valid);  // a bool reads as int
    EXPECT_EQ(i, TRUE);
    pb->GetValue(pLock, 0, i, valid);
    EXPECT_EQ(i, FALSE);
    // Mode's default 1 picks the second radio button in the rollout tests.
    pb->GetValue(pMode, 0, i, valid);
    EXPECT_EQ(i, 1);
    pb->GetValue(pTarget, 0, n, valid);
    EXPECT_EQ(n, nullptr);
    pb->GetValue(pMask, 0, m, valid);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(pb->Count(pNodes), 0);
    EXPECT_EQ(valid, FOREVER);    // constants narrow nothing
    // Only the target node and the mask map hold reference slots while the node table is empty.
    EXPECT_EQ(pb->NumRefs(), 2);  // the node and the texture map, both empty
    EXPECT_EQ(pb->GetLocalName(pWidth), MSTR(L"width"));
    EXPECT_EQ(pb->GetLocalName(pCount), MSTR(L""));  // no such string
    // -1 before any change has been notified.
    EXPECT_EQ(pb->LastNotifyParamID(), -1);
}

// Every mismatch throws: wrong value type either way, an unknown id, a table call on a scalar,
// indices outside the empty node table, and a texture map given to a node parameter.
TEST_F(ParamBlockTest, ReadsAndWritesCheckTypesIdsAndIndices) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    Interval valid = FOREVER;
    int i = 0;
    float f = 0;
    try {
        // Reads an int from a float parameter; the message must name the parameter.
        pb->GetValue(pWidth, 0, i, valid);
        ADD_FAILURE() << "no exception";
    } catch (const RunTimeException& e) {
        EXPECT_NE(e.GetMessage().find(L"\"width\""), std::wstring::npos);
    }
    EXPECT_THROW(pb->GetValue(pCount, 0, f, valid), RunTimeException);
    EXPECT_THROW(pb->SetValue(pWidth, 0, 3), RunTimeException);
    EXPECT_THROW(pb->GetValue(99, 0, f, valid), RunTimeException);
    EXPECT_THROW(pb->SetValue(99, 0, 1.0f), RunTimeException);
    EXPECT_THROW(pb->Count(pWidth), RunTimeException);
    INode* n = nullptr;
    // Index 0 is already out of range while the table is empty.
    EXPECT_THROW(pb->GetValue(pNodes, 0, n, valid, 0), TabOutOfRangeException);
    EXPECT_THROW(pb->SetValue(pNodes, 0, n, -1), TabOutOfRangeException);
    EXPECT_THROW(pb->Delete(pNodes, 0, 1), TabOutOfRangeException);
    EXPECT_THROW(pb->SetCount(pNodes, -1), TabOutOfRangeException);
    Owned<TestTexmap> map(new TestTexmap);
    EXPECT_THROW(pb->SetValue(pTarget, 0, static_cast<ReferenceTarget*>(map.get())), RunTimeException);
}

// Keys, interpolation and validity intervals of animated reads.
TEST_F(ParamBlockTest, KeysInterpolateAndNarrowValidity) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    AnimateOn();
    // The first key away from 0 brings a key at 0 with the value the parameter had.
    ASSERT_TRUE(pb->SetValue(pWidth, 160, 0.2f));
    // With width's automatic key at 0, keys sit at 0 with 0.1, at 160 with 0.2 and at 480 with
    // 0.6.
    ASSERT_TRUE(pb->SetValue(pWidth, 480, 0.6f));
    ASSERT_TRUE(pb->SetValue(pCount, 0, 64));
    ASSERT_TRUE(pb->SetValue(pCount, 300, 67));
    ASSERT_TRUE(pb->SetValue(pMode, 100, 2));  // not animatable: a plain value
    AnimateOff();

    EXPECT_TRUE(pb->IsAnimated(pWidth));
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
    // Linear between keys: at 80, halfway from 0.1 to 0.2, 0.15; at 320, halfway from 0.2 to 0.6,
    // 0.4. A read at a key or between keys is valid at that instant only, a read before the first
    // key from negative infinity up to it, a read after the last key from it onward.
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
        // The helper writes into this loop's own interval, so each case starts from FOREVER.
        EXPECT_NEAR(Float(pb, pWidth, c.t, &valid), c.value, 1e-6f);
        EXPECT_EQ(valid, c.valid);
    }
    struct IntCase {
        TimeValue t;
        int value;
    };
    // Keys 64 at 0 and 67 at 300 give 64 plus one per 100 ticks, rounded to nearest: 49 gives
    // 64.49 and reads 64, 50 gives 64.5 and reads 65.
    const IntCase ints[] = {{49, 64}, {50, 65}, {100, 65}, {200, 66}, {300, 67}, {900, 67}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(pb->GetInt(pCount, c.t), c.value);
    }
    // A read narrows what the caller already has.
    Interval valid(50, 200);
    // A read at 600 is valid from 480 onward; intersecting it with 50 to 200 leaves nothing.
    Float(pb, pWidth, 600, &valid);
    EXPECT_EQ(valid, NEVER);
    valid = Interval(50, 200);
    // Bias is a constant, valid forever, so the caller's interval stays as it was.
    Float(pb, pBias, 100, &valid);
    EXPECT_EQ(valid, Interval(50, 200));

    // Outside animate mode: a key at t changes; elsewhere every key moves by the difference.
    ASSERT_TRUE(pb->SetValue(pWidth, 160, 0.3f));
    // There is a key at 160, so only that key changes and the key at 0 keeps 0.1.
    EXPECT_NEAR(Float(pb, pWidth, 160), 0.3f, 1e-6f);
    EXPECT_NEAR(Float(pb, pWidth, 0), 0.1f, 1e-6f);
    // At 320 the curve now reads 0.3 plus half of 0.6 minus 0.3, so 0.45; setting 0.55 shifts
    // every key by 0.1.
    ASSERT_TRUE(pb->SetValue(pWidth, 320, 0.55f));  // was 0.45 there
    // The key at 0 goes from 0.1 to 0.2 and the key at 480 from 0.6 to 0.7; no key is added.
    EXPECT_NEAR(Float(pb, pWidth, 0), 0.2f, 1e-6f);
    EXPECT_NEAR(Float(pb, pWidth, 480), 0.7f, 1e-6f);
    EXPECT_EQ(pb->NumKeys(pWidth), 3);
}

// Values entered through the UI are clamped to p_range; values set by code are stored as given.
TEST_F(ParamBlockTest, UserInterfaceValuesAreClampedCodeValuesAreNot) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    struct Case {
        ParamID id;
        double set, ui;  // what SetValueFromUI leaves
    };
    // Width clamps to 0 to 1, count to 32 to 10000, mode to 0 to 2; bias has no range, so even
    // -1e6 passes through.
    const Case cases[] = {{pWidth, 5.0, 1.0}, {pWidth, -1.0, 0.0},    {pWidth, 0.25, 0.25},
                          {pCount, 5, 32},    {pCount, 20000, 10000}, {pCount, 100, 100},
                          {pMode, 7, 2},      {pBias, -1e6, -1e6}};  // no range: as given
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.set);
        // The two int parameters go through the int overload; the rest through the float one.
        if (c.id == pCount || c.id == pMode) {
            ASSERT_TRUE(standin::SetValueFromUI(pb, c.id, 0, static_cast<int>(c.set)));
            EXPECT_EQ(pb->GetInt(c.id), static_cast<int>(c.ui));
        } else {
            ASSERT_TRUE(standin::SetValueFromUI(pb, c.id, 0, static_cast<float>(c.set)));
            EXPECT_EQ(pb->GetFloat(c.id), static_cast<float>(c.ui));
        }
    }
    // NaN cannot be clamped and is refused with an exception rather than stored.
    EXPECT_THROW(standin::SetValueFromUI(pb, pWidth, 0, std::nanf("")), RunTimeException);
    // Code writes ignore the range: 5.0 is above width's high end and 1 below count's low end.
    ASSERT_TRUE(pb->SetValue(pWidth, 0, 5.0f));
    EXPECT_EQ(pb->GetFloat(pWidth), 5.0f);
    ASSERT_TRUE(pb->SetValue(pCount, 0, 1));
    EXPECT_EQ(pb->GetInt(pCount), 1);
}

// Every change reaches the owner as one REFMSG_CHANGE, and the block remembers which parameter,
// and which table entry, changed last.
TEST_F(ParamBlockTest, ChangesNotifyTheOwnerAndNameTheParameter) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    // Drops the messages sent while the block was being built.
    obj->messages.clear();
    ASSERT_TRUE(pb->SetValue(pSize, 0, 3.0f));
    EXPECT_EQ(obj->Changes(), 1);
    EXPECT_EQ(pb->LastNotifyParamID(), pSize);
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    INode* list[] = {a, b};
    // Appending two nodes counts as a single change.
    pb->Append(pNodes, 2, list);
    EXPECT_EQ(obj->Changes(), 2);
    EXPECT_EQ(pb->LastNotifyParamID(), pNodes);
    // Setting table entry 1 records both the parameter and the index.
    ASSERT_TRUE(pb->SetValue(pNodes, 0, a, 1));
    // -2 is a sentinel; the call must overwrite it.
    int tab = -2;
    EXPECT_EQ(pb->LastNotifyParamID(tab), pNodes);
    EXPECT_EQ(tab, 1);
    // A change of a listed node reaches the owner through the block, naming the parameter.
    ASSERT_TRUE(pb->SetValue(pShow, 0, 0));
    // pShow was notified last, so the checks below can only pass if the node change updated the
    // record.
    const int before = obj->Changes();
    Matrix3 tm = TransMatrix(Point3(1, 2, 3));
    // Moving node a, listed at index 0, sends a change through the block to the owner.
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
    // On the empty table Append yields 0.
    EXPECT_EQ(pb->Append(pNodes, 3, list), 0);
    ASSERT_EQ(pb->Count(pNodes), 3);
    // References in declaration order: the table's entries, then the node, then the texture map.
    ASSERT_EQ(pb->NumRefs(), 5);
    // Table entries take reference slots 0 to 2, the target node slot 3 and the map slot 4; the
    // unset target slot is null.
    EXPECT_EQ(pb->GetReference(0), a);
    EXPECT_EQ(pb->GetReference(2), c);
    EXPECT_EQ(pb->GetReference(3), nullptr);
    ASSERT_TRUE(pb->SetValue(pTarget, 0, b));
    EXPECT_EQ(pb->GetReference(3), b);
    // b is referenced both as a table entry and as the target, yet appears once among its
    // dependents.
    const std::vector<ReferenceMaker*> deps = b->Dependents();
    EXPECT_EQ(std::count(deps.begin(), deps.end(), pb), 1);  // once, however many references

    // Removing entries drops their references; inserting takes new ones.
    EXPECT_EQ(pb->Delete(pNodes, 0, 1), 2);
    // After the delete, slot 0 holds b, which moved down one place.
    EXPECT_FALSE(pb->GetReference(0) == a);
    // a's only reference came from the deleted entry, so a has no dependents left.
    EXPECT_TRUE(a->Dependents().empty());
    INode* first[] = {a};
    // On this table Insert at 0 yields 0.
    EXPECT_EQ(pb->Insert(pNodes, 0, 1, first), 0);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 2), c);
    // Shrinking to one entry drops c's reference.
    pb->SetCount(pNodes, 1);
    EXPECT_TRUE(c->Dependents().empty());
    // Empties the table; the accessor logs it as a set-count to 0.
    pb->ZeroCount(pNodes);
    EXPECT_EQ(pb->Count(pNodes), 0);
    using C = RecordingAccessor::Change;
    // Each entry is code, index, count and the length after the change; the set-count entries
    // carry the new count as count.
    const std::vector<C> expected = {{tab_append, 0, 3, 3},
                                     {tab_delete, 0, 1, 2},
                                     {tab_insert, 0, 1, 3},
                                     {tab_setcount, 0, 1, 1},
                                     {tab_setcount, 0, 0, 0}};
    // Every table call reached the accessor's TabChanged, in order.
    EXPECT_EQ(nodesAccessor.changes, expected);
    EXPECT_GT(nodesAccessor.gets, 0);  // the reads went through the accessor
}

// A deleted node leaves a null entry in place in the table rather than shrinking it, and undo puts
// the node back.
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

    // Deleting inside a hold keeps b alive for undo while the block drops its references.
    theHold.Begin();
    standin::TheScene().DeleteNode(b);
    theHold.Accept(L"Delete");
    // The table keeps its length; only the deleted node's entry is null, and the plain node
    // parameter also empties.
    ASSERT_EQ(pb->Count(pNodes), 3);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 1), nullptr);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 2), c);
    EXPECT_EQ(pb->GetINode(pTarget), nullptr);
    EXPECT_TRUE(b->Dependents().empty());
    EXPECT_GE(obj->Changes(), 1);
    using C = RecordingAccessor::Change;
    // A single change is recorded: entry 1 lost its reference, one entry, length still 3.
    EXPECT_EQ(nodesAccessor.changes, (std::vector<C>{{tab_ref_deleted, 1, 1, 3}}));

    // Undo restores both the table entry and the target, and b's only dependent is the block
    // again.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->Count(pNodes), 3);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 1), b);
    EXPECT_EQ(pb->GetINode(pTarget), b);
    EXPECT_EQ(b->Dependents(), std::vector<ReferenceMaker*>{pb});

    // Redo empties the entry again without changing the table's length.
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(pb->GetINode(pNodes, 0, 1), nullptr);
    EXPECT_EQ(pb->Count(pNodes), 3);

    // Without a hold the node is freed at once; the entry empties all the same.
    standin::TheScene().DeleteNode(c);
    // Without a hold the result in the table is the same.
    EXPECT_EQ(pb->GetINode(pNodes, 0, 2), nullptr);
    EXPECT_EQ(pb->Count(pNodes), 3);
}

// The block refuses any reference that would make a cycle in the reference graph, in every write
// path.
TEST_F(ParamBlockTest, ReferenceThatWouldCloseALoopIsRefused) {
    // Held by a raw pointer because the node created below takes it; the scene reset frees it.
    auto* obj = new TestObject;
    INode* self = NewNode(L"self", obj);  // the node references the object, which owns the block
    IParamBlock2* pb = obj->pblock2;
    obj->messages.clear();
    // The block belongs to obj and self references obj, so pointing the block at self would close
    // a cycle; SetValue returns false.
    EXPECT_FALSE(pb->SetValue(pTarget, 0, self));
    EXPECT_EQ(pb->GetINode(pTarget), nullptr);
    INode* list[] = {self};
    // Append drops the node silently: no entry and no change message.
    pb->Append(pNodes, 1, list);
    EXPECT_EQ(pb->Count(pNodes), 0);
    EXPECT_EQ(obj->Changes(), 0);
    // The stored-value path refuses the same node with an exception instead.
    EXPECT_THROW(standin::SetStoredValue(pb, pTarget, {TYPE_INODE, {self}, {}}), RunTimeException);
    EXPECT_EQ(pb->GetINode(pTarget), nullptr);

    // Two objects listing each other's nodes.
    auto* other = new TestObject;
    // A second object with a node of its own; obj's block listing that node makes a cycle through
    // both objects possible.
    INode* otherNode = NewNode(L"other", other);
    INode* mine[] = {otherNode};
    pb->Append(pNodes, 1, mine);
    ASSERT_EQ(pb->Count(pNodes), 1);
    // The plain node is accepted and self is dropped, since other's block would then reach itself
    // through self, obj and otherNode.
    INode* back[] = {NewNode(L"plain"), self};
    EXPECT_EQ(other->pblock2->Append(pNodes, 2, back), 0);
    EXPECT_EQ(other->pblock2->Count(pNodes), 1);  // the plain node only
    // The same chain refuses self as other's target.
    EXPECT_FALSE(other->pblock2->SetValue(pTarget, 0, self));
}

// Two undo steps: the first changes a value, adds a key, appends a node and sets the map, the
// second clears the map.
TEST_F(ParamBlockTest, UndoAndRedoRestoreValuesKeysAndTables) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    INode* a = NewNode(L"a");
    TestTexmap* map = new TestTexmap;
    // The counter is static and other tests bump it, so only the difference counts here.
    const int destroyedBefore = TestTexmap::destroyed;

    theHold.Begin();
    pb->SetValue(pWidth, 0, 0.5f);
    AnimateOn();
    pb->SetValue(pSize, 160, 40.0f);
    AnimateOff();
    // The pointer-to-node form appends exactly one node.
    pb->Append(pNodes, 1, &a);
    pb->SetValue(pMask, 0, static_cast<Texmap*>(map));
    theHold.Accept(L"Change");

    theHold.Begin();
    // The undo record still holds the map, so clearing the parameter does not destroy it.
    pb->SetValue(pMask, 0, static_cast<Texmap*>(nullptr));  // the map stays alive for undo
    theHold.Accept(L"Clear map");
    EXPECT_EQ(TestTexmap::destroyed, destroyedBefore);

    // The first undo brings back the map; the second goes back to the state before any change, key
    // and node included.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetTexmap(pMask), map);
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetFloat(pWidth), 0.1f);
    EXPECT_FALSE(pb->IsAnimated(pSize));
    // With the key gone, size is constant again at its default.
    EXPECT_EQ(pb->GetFloat(pSize, 500), 20.0f);
    EXPECT_EQ(pb->Count(pNodes), 0);
    EXPECT_EQ(pb->GetTexmap(pMask), nullptr);
    EXPECT_TRUE(a->Dependents().empty());

    // Redo replays the whole first step: value, both keys, the node and the map.
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(pb->GetFloat(pWidth), 0.5f);
    EXPECT_EQ(pb->NumKeys(pSize), 2);
    EXPECT_EQ(pb->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(pb->GetTexmap(pMask), map);

    // Once the history is gone, the unreferenced map goes too.
    ASSERT_TRUE(standin::Undo());
    // Dropping the history after the last undo releases the map; no reference to it remains, so it
    // is destroyed.
    standin::ResetUndo();
    EXPECT_EQ(TestTexmap::destroyed, destroyedBefore + 1);
}

// Cancel rolls back every change made since Begin, including a full reset to defaults, and adds no
// undo step.
TEST_F(ParamBlockTest, CancelledChangesAreRolledBack) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    theHold.Begin();
    pb->SetValue(pCount, 0, 500);
    pb->ResetAll();
    pb->SetValue(pShow, 0, 0);
    theHold.Cancel();
    EXPECT_EQ(pb->GetInt(pCount), 64);
    EXPECT_EQ(pb->GetInt(pShow), 1);
    EXPECT_TRUE(standin::UndoStepNames().empty());
}

// Cloning copies values and keys, shares nodes by pointer, and clones the texture map through the
// remap directory.
TEST_F(ParamBlockTest, CloneCopiesValuesAndKeysAndSharesNodes) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    INode* a = NewNode(L"a");
    pb->Append(pNodes, 1, &a);
    pb->SetValue(pTarget, 0, a);
    // The block takes the map; the Owned object's teardown releases it.
    pb->SetValue(pMask, 0, static_cast<Texmap*>(new TestTexmap));
    AnimateOn();
    pb->SetValue(pWidth, 160, 0.9f);
    AnimateOff();
    RemapDir remap;
    // Clone returns a ReferenceTarget; the cast matches what Clone of a block builds.
    auto* copy = static_cast<IParamBlock2*>(pb->Clone(remap));
    // Owning the copy releases it through DeleteMe when the test ends.
    Owned<ReferenceTarget> owned(copy);
    EXPECT_EQ(copy->GetDesc(), &testBlock);
    EXPECT_EQ(copy->NumKeys(pWidth), 2);
    // Width's automatic key at 0 with 0.1 and the key at 160 with 0.9 give 0.5 at 80.
    EXPECT_FLOAT_EQ(copy->GetFloat(pWidth, 80), 0.5f);
    EXPECT_EQ(copy->GetINode(pNodes, 0, 0), a);
    EXPECT_EQ(copy->GetINode(pTarget), a);
    ASSERT_NE(copy->GetTexmap(pMask), nullptr);
    // The map is a new object, and the remap directory records the original-to-copy pair.
    EXPECT_NE(copy->GetTexmap(pMask), pb->GetTexmap(pMask));
    EXPECT_EQ(remap.FindMapping(pb->GetTexmap(pMask)), copy->GetTexmap(pMask));
    // Independent values.
    copy->SetValue(pCount, 0, 99);
    // The copy's values are independent of the original's.
    EXPECT_EQ(pb->GetInt(pCount), 64);
}

// Reads each parameter's stored value from one block and writes it to another, then checks that
// every type, entry and key matches, and that malformed values are refused.
TEST_F(ParamBlockTest, StoredValuesRoundTripEverything) {
    Owned<TestObject> from(new TestObject);
    Owned<TestObject> to(new TestObject);
    IParamBlock2* pb = from->pblock2;
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    // A null entry in the middle shows that empty table entries round-trip too.
    INode* list[] = {a, nullptr, b};
    pb->Append(pNodes, 3, list);
    pb->SetValue(pTarget, 0, b);
    pb->SetValue(pMode, 0, 2);
    AnimateOn();
    // Count gets keys at 0 with 64 and at 160 with 100; lock gets keys at 0 and 320.
    pb->SetValue(pCount, 160, 100);
    pb->SetValue(pLock, 320, 1);
    AnimateOff();
    // Parameters are copied by index in declaration order.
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
    // Halfway between 64 and 100 is 82.
    EXPECT_EQ(to->pblock2->GetInt(pCount, 80), 82);
    // The copy takes one reference to b, though b is both a table entry and the target.
    const std::vector<ReferenceMaker*> deps = b->Dependents();
    EXPECT_EQ(std::count(deps.begin(), deps.end(), to->pblock2), 1);

    struct Bad {
        const char* what;
        ParamID id;
        standin::ParamValue value;
    };
    // Each value is wrong in one way: a type that doesn't match, two entries for a scalar, an int
    // alternative for a float, keys on a table, keys on a parameter that is not animatable, two
    // keys at one time.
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
        // A refused write must leave the previous entries as they were.
        const standin::ParamValue before = standin::GetStoredValue(to->pblock2, c.id);
        EXPECT_THROW(standin::SetStoredValue(to->pblock2, c.id, c.value), RunTimeException);
        EXPECT_EQ(standin::GetStoredValue(to->pblock2, c.id).entries, before.entries);
    }
}

// MakeAutoParamBlocks needs an owner with a reference slot for the block; one without references
// makes it throw.
TEST_F(ParamBlockTest, MakeAutoParamBlocksNeedsTheReference) {
    class NoRefs : public ReferenceTarget {
      public:
        RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
            return REF_SUCCEED;
        }
    };
    Owned<NoRefs> owner(new NoRefs);
    EXPECT_THROW(testDesc.MakeAutoParamBlocks(owner.get()), RunTimeException);
}

// ---- rollouts --------------------------------------------------------------------------------------

struct ProcLog {
    // Messages the user procedure heard, and how many times it was deleted.
    std::vector<UINT> messages;
    int deleted = 0;
};

// Procedure that logs each message into a shared log, so the log outlives the procedure once the
// map deletes it.
class RecordingProc : public ParamMap2UserDlgProc {
  public:
    explicit RecordingProc(ProcLog& log) : log_(log) {}
    // Checks that each call gets the window of the map that calls it.
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        EXPECT_EQ(map->GetHWnd(), hWnd);
        log_.messages.push_back(msg);
        if (msg == WM_COMMAND) lastCommand = LOWORD(wParam);
        // Claims WM_COMMAND as handled and nothing else.
        return msg == WM_COMMAND ? TRUE : FALSE;
    }
    // Records the deletion before deleting itself, so a test sees exactly one deletion per
    // procedure.
    void DeleteThis() override {
        ++log_.deleted;
        delete this;
    }
    int lastCommand = 0;

  private:
    ProcLog& log_;
};

// Adds lookups of a map's rollout window and of one control's state.
class RolloutTest : public ParamBlockTest {
  protected:
    // Null while the map is not open.
    HWND Rollout(MapID map) {
        IParamMap2* m = testBlock.GetParamMap(map);
        return m != nullptr ? m->GetHWnd() : nullptr;
    }
    // Null when the rollout has no control with that id.
    static standin::Control* Control(HWND rollout, int id) {
        return standin::FindControl(GetDlgItem(rollout, id));
    }
};

// Opening the editor makes one rollout per map in map order, each bound to its map and showing the
// block's values.
TEST_F(RolloutTest, OneRolloutPerMapInMapOrder) {
    Owned<TestObject> obj(new TestObject);
    IObjParam* ip = &standin::TheInterface();
    testDesc.BeginEditParams(ip, obj.get(), 0, nullptr);
    const std::vector<standin::Rollout*> rollouts = standin::OpenRollouts();
    ASSERT_EQ(rollouts.size(), 3u);
    // Titles come from string ids 100 to 102; only map 2 was declared closed.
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
        EXPECT_EQ(*rollouts[i]->mapId, i);
        IParamMap2* map = testBlock.GetParamMap(static_cast<MapID>(i));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetHWnd(), rollouts[i]->hwnd);
        EXPECT_EQ(map->GetParamBlock(), obj->pblock2);
        // The runtime can find the map from its rollout window.
        EXPECT_EQ(standin::FindParamMap(rollouts[i]->hwnd), map);
    }
    // The controls show the block.
    EXPECT_EQ(Control(Rollout(0), kCountSpin)->intValue, 64);
    // The edit beside the spinner shows the same value as text.
    EXPECT_EQ(Control(Rollout(0), kCountEdit)->text, L"64");
    EXPECT_FLOAT_EQ(Control(Rollout(1), kSizeSpin)->floatValue, 20.0f);
    EXPECT_TRUE(Control(Rollout(1), kShowCheck)->checked);
    // Mode 1 checks the second of the three radio buttons.
    EXPECT_TRUE(Control(Rollout(2), kModeB)->checked);
    EXPECT_FALSE(Control(Rollout(2), kLockButton)->enabled);  // p_enabled FALSE

    // Ending the edit closes every rollout and clears every map.
    testDesc.EndEditParams(ip, obj.get(), 0, nullptr);
    EXPECT_TRUE(standin::OpenRollouts().empty());
    EXPECT_EQ(testBlock.GetParamMap(0), nullptr);
    EXPECT_TRUE(standin::OpenParamMaps().empty());
}

// Starting to edit a second object of the same class while the panel is open keeps the same
// rollouts and rebinds them to the new block.
TEST_F(RolloutTest, EditingAnotherObjectOfTheClassKeepsThePanel) {
    Owned<TestObject> first(new TestObject);
    Owned<TestObject> second(new TestObject);
    // A value other than the default, so the control shows which block is bound.
    second->pblock2->SetValue(pCount, 0, 500);
    IObjParam* ip = &standin::TheInterface();
    testDesc.BeginEditParams(ip, first.get(), 0, nullptr);
    const HWND main = Rollout(0);
    testDesc.BeginEditParams(ip, second.get(), 0, nullptr);
    EXPECT_EQ(standin::OpenRollouts().size(), 3u);
    // The same window remains: nothing was rebuilt.
    EXPECT_EQ(Rollout(0), main);
    EXPECT_EQ(testBlock.GetParamMap(0)->GetParamBlock(), second->pblock2);
    EXPECT_EQ(Control(main, kCountSpin)->intValue, 500);
    // The spinner writes to the second object only; the first keeps its default.
    ASSERT_TRUE(standin::SetSpinner(main, kCountSpin, 600.0f));
    EXPECT_EQ(second->pblock2->GetInt(pCount), 600);
    EXPECT_EQ(first->pblock2->GetInt(pCount), 64);
    // One EndEditParams for the second object closes the panel the first one opened.
    testDesc.EndEditParams(ip, second.get(), 0, nullptr);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// Each control action is one undo step, values from the UI clamp, and undo updates the controls.
TEST_F(RolloutTest, ControlsSetTheirParametersAsOneUndoStep) {
    Owned<TestObject> obj(new TestObject);
    IParamBlock2* pb = obj->pblock2;
    testDesc.BeginEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);

    // 20000 is above count's range, so both the parameter and the spinner show 10000.
    ASSERT_TRUE(standin::SetSpinner(Rollout(0), kCountSpin, 20000.0f));
    EXPECT_EQ(pb->GetInt(pCount), 10000);  // clamped to the range
    EXPECT_EQ(Control(Rollout(0), kCountSpin)->intValue, 10000);
    ASSERT_TRUE(standin::SetSpinner(Rollout(0), kWidthSpin, 0.25f));
    EXPECT_EQ(pb->GetFloat(pWidth), 0.25f);
    // Pressing the auto-checkbox clears show, which started TRUE.
    ASSERT_TRUE(standin::PressButton(Rollout(1), kShowCheck));
    EXPECT_EQ(pb->GetInt(pShow), FALSE);
    // Pressing the third radio button writes its index, 2.
    ASSERT_TRUE(standin::PressButton(Rollout(2), kModeC));
    EXPECT_EQ(pb->GetInt(pMode), 2);
    // Four control actions, four undo steps.
    EXPECT_EQ(standin::UndoStepNames().size(), 4u);

    // Undo steps back one action at a time, latest first, and the panel follows.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetInt(pMode), 1);
    EXPECT_TRUE(Control(Rollout(2), kModeB)->checked);  // the panel follows undo
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(pb->GetInt(pShow), TRUE);
    EXPECT_TRUE(Control(Rollout(1), kShowCheck)->checked);

    // In animate mode a spinner sets a key at the current time.
    standin::TheInterface().SetTime(320);
    // At time 320 in animate mode the spinner's write adds a key there and one at 0 holding the
    // old 20.
    AnimateOn();
    ASSERT_TRUE(standin::SetSpinner(Rollout(1), kSizeSpin, 50.0f));
    AnimateOff();
    EXPECT_EQ(pb->NumKeys(pSize), 2);
    // Halfway between 20 at 0 and 50 at 320.
    EXPECT_FLOAT_EQ(pb->GetFloat(pSize, 160), 35.0f);
    testDesc.EndEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
}

// A user procedure on a map hears the rollout's messages and is deleted with the rollout.
TEST_F(RolloutTest, UserProcedureHearsTheRolloutAndIsDeletedOnClose) {
    Owned<TestObject> obj(new TestObject);
    IObjParam* ip = &standin::TheInterface();
    ProcLog log;
    testDesc.BeginEditParams(ip, obj.get(), 0, nullptr);
    // Classes attach their procedure once the panel is open.
    testBlock.SetUserDlgProc(0, new RecordingProc(log));
    // Attached to an open map, it is sent WM_INITDIALOG right away.
    EXPECT_EQ(log.messages, std::vector<UINT>{WM_INITDIALOG});
    // The unbound button arrives as WM_COMMAND; the spinner bound to count arrives as
    // CC_SPINNER_CHANGE and still sets count.
    ASSERT_TRUE(standin::PressButton(Rollout(0), kUnbound));
    ASSERT_TRUE(standin::SetSpinner(Rollout(0), kCountSpin, 100.0f));
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_INITDIALOG, WM_COMMAND, CC_SPINNER_CHANGE}));
    EXPECT_EQ(obj->pblock2->GetInt(pCount), 100);

    // Closing sends WM_DESTROY last and deletes the procedure once.
    testDesc.EndEditParams(ip, obj.get(), 0, nullptr);
    EXPECT_EQ(log.messages.back(), WM_DESTROY);
    EXPECT_EQ(log.deleted, 1);
    // Closing restores the declared procedure, which is null.
    EXPECT_EQ(testBlock.GetUserDlgProc(0), nullptr);  // back to the declaration's (none)

    // A procedure installed before the panel opens hears WM_INITDIALOG when it does.
    ProcLog early;
    // Set on map 1 before the panel opens; the procedure is kept until the map opens.
    testBlock.SetUserDlgProc(1, new RecordingProc(early));
    testDesc.BeginEditParams(ip, obj.get(), 0, nullptr);
    EXPECT_EQ(early.messages, std::vector<UINT>{WM_INITDIALOG});
    // Resetting the maps sends no further message but still deletes the procedure.
    standin::ResetParamMaps();  // no messages, but the procedure is freed
    EXPECT_EQ(early.messages.size(), 1u);
    EXPECT_EQ(early.deleted, 1);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// InvalidateUI is counted on every call and refreshes the open maps.
TEST_F(RolloutTest, InvalidateUIRefreshesOpenMapsAndIsCounted) {
    Owned<TestObject> obj(new TestObject);
    // The count is per block descriptor and other tests bump it, so only differences count.
    const int before = standin::InvalidateUICount(&testBlock);
    // The class descriptor's call reaches this block even though no map is open.
    testDesc.InvalidateUI();  // nothing open: counted all the same
    EXPECT_EQ(standin::InvalidateUICount(&testBlock), before + 1);
    testDesc.BeginEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
    IParamMap2* map = testBlock.GetParamMap(1);
    const int refreshes = standin::ParamMapRefreshCount(map);
    // One call refreshes the open map once.
    testBlock.InvalidateUI();
    EXPECT_EQ(standin::InvalidateUICount(&testBlock), before + 2);
    EXPECT_EQ(standin::ParamMapRefreshCount(map), refreshes + 1);
    // A change made by code shows in the panel.
    obj->pblock2->SetValue(pSize, 0, 7.0f);
    // A write from code updates the open spinner without an explicit refresh.
    EXPECT_FLOAT_EQ(Control(Rollout(1), kSizeSpin)->floatValue, 7.0f);
    INode* n = NewNode(L"picked");
    obj->pblock2->SetValue(pTarget, 0, n);
    // The pick button shows the picked node's name.
    EXPECT_EQ(Control(Rollout(1), kTargetPick)->text, L"picked");
    testDesc.EndEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
}

// A bad template on any map is reported before any rollout or map opens, so nothing is left half
// built.
TEST_F(RolloutTest, BadTemplatesAreReportedBeforeAnythingOpens) {
    struct Case {
        const char* what;
        int secondTemplate;
        std::wstring expected;
    };
    // The first case lacks the count spinner, control 1004; the second names a template the module
    // does not have.
    const Case cases[] = {
        {"control missing", kDlgBroken, L"has no control 1004 for parameter 1 \"count\""},
        {"template missing", 999, L"has no dialog template 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh class descriptor per case, so the block registered on it goes away at the end of
        // each iteration.
        TestDesc brokenDesc(L"Broken");
        // Map 0 is fine; map 1 is not.
        ParamBlockDesc2 broken(0, L"broken", 0, &brokenDesc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 2,
                               0, kDlgMain, 100, 0, 0, NULL, 1, c.secondTemplate, 101, 0, 0, NULL, pCount,
                               L"count", TYPE_INT, 0, 0, p_ui, 1, TYPE_SPINNER, EDITTYPE_INT, kCountEdit,
                               kCountSpin, 1, p_end, p_end);
        // The object builds its block from the broken descriptor rather than testDesc.
        Owned<TestObject> obj(new TestObject(brokenDesc));
        try {
            brokenDesc.BeginEditParams(&standin::TheInterface(), obj.get(), 0, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const RunTimeException& e) {
            // The message names the template fault and, for a missing control, the parameter too.
            EXPECT_NE(e.GetMessage().find(c.expected), std::wstring::npos)
                << std::string(e.GetMessage().begin(), e.GetMessage().end());
        }
        // Nothing is left open after the failure, not even map 0, which had no fault of its own.
        EXPECT_TRUE(standin::OpenRollouts().empty());
        EXPECT_TRUE(standin::OpenParamMaps().empty());
    }
}

}  // namespace

// What the parameter-block tests share: a test module (string table and rollout templates), a class whose
// block uses every tag, type and control kind, an object owning that block, and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/interface/undo.h"
#include "runtime/modules/resources.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/scene.h"
#include "sdk/ui.h"

namespace paramblocktest {

using MaxSDK::Util::RunTimeException;
using MaxSDK::Util::TabOutOfRangeException;

inline constexpr DWORD kChildVisible = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE

// ---- the test module: string table and three rollout templates -------------------------------------
enum : int {
    // kDlgBroken lacks the spinner that pCount names and exists only for the bad-template test.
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
    // No parameter declares this button, so its clicks reach only a user dialog procedure.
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

// Builds one child control description; every control gets kChildVisible plus any extra style
// bits.
inline standin::DialogControl Ctl(const wchar_t* cls, const wchar_t* text, int id, DWORD style = 0) {
    standin::DialogControl c;
    c.className = cls;
    c.text = text;
    c.id = id;
    c.style = kChildVisible | style;
    return c;
}

// Every template shares one size, font and language; only the id and controls differ.
inline standin::DialogTemplate Dialog(int id, std::vector<standin::DialogControl> controls) {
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

// Built on the first call and never freed, so every TestDesc returns the same module with the same
// strings and templates.
inline HINSTANCE__& Module() {
    static HINSTANCE__* module = [] {
        auto* m = new HINSTANCE__;
        m->path = "paramblock_test";
        standin::ResourceTable& t = m->resources;
        // Strings 100 to 102 are the rollout titles the map declarations name; 202 and 204 are the
        // local names of width and size.
        t.AddString(100, 1033, L"Main");
        t.AddString(101, 1033, L"Second");
        t.AddString(102, 1033, L"Third");
        t.AddString(202, 1033, L"width");
        t.AddString(204, 1033, L"size");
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
        // Holds kCountEdit but not kCountSpin.
        t.AddDialog(Dialog(kDlgBroken, {Ctl(L"CustEdit", L"", kCountEdit)}));
        return m;
    }();
    return *module;
}

// ---- a test class with a block using every tag, type and control kind -------------------------------
constexpr Class_ID kTestClassID(0x7E571001, 0x1);

// A class description with a caller-supplied name so several classes can share the module; Create
// makes nothing.
class TestDesc : public ClassDesc2 {
  public:
    // Keeps the pointer, not a copy, so the name must outlive the class.
    explicit TestDesc(const wchar_t* name) : name_(name) {}
    int IsPublic() override { return TRUE; }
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
    // Counts reads and writes without touching the value.
    void Get(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue, Interval&) override { ++gets; }
    void Set(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) override { ++sets; }
    void TabChanged(tab_changes code, Tab<PB2Value>* tab, ReferenceMaker*, ParamID, int tabIndex,
                    int count) override {
        // Records the change together with the table's length at the time of the call.
        changes.push_back({code, tabIndex, count, tab->Count()});
    }
    struct Change {
        tab_changes code;
        int tabIndex, count, length;
        // Defaulted so tests can compare recorded lists with expected ones using ==.
        bool operator==(const Change&) const = default;
    };
    int gets = 0, sets = 0;
    std::vector<Change> changes;
};

// Parameter ids; testBlock declares them in another order, so an id is not its declaration
// position.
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

// Inline variables, so every test file shares this one class, accessor and block;
// ParamBlockTest::Reset clears the accessor's records around each test.
inline TestDesc testDesc(L"ParamTest");
inline RecordingAccessor nodesAccessor;
// Class restriction for pMask, used together with TEXMAP_CLASS_ID.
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
    // Builds the P_AUTO_CONSTRUCT blocks of desc, testDesc by default, which fills the pblock2
    // that tests read.
    explicit TestObject(TestDesc& desc = testDesc) { desc.MakeAutoParamBlocks(this); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    // Builds no mesh; it only marks the cache valid forever.
    void BuildMesh(TimeValue) override { ivalid = FOREVER; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override {
        // Each message is logged before the base class handles it.
        messages.push_back(message);
        return SimpleObject2::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    }
    // Counts only REFMSG_CHANGE among the logged messages.
    int Changes() const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), REFMSG_CHANGE));
    }
    std::vector<RefMessage> messages;
};

// A texture map that counts destructions in a static shared by all instances.
class TestTexmap : public Texmap {
  public:
    ~TestTexmap() override { ++destroyed; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // Returns a fresh map; no state is copied.
    RefTargetHandle Clone(RemapDir&) override { return new TestTexmap; }
    static inline int destroyed = 0;
};

// Lets Owned free reference targets with DeleteMe instead of delete.
struct Deleter {
    void operator()(ReferenceTarget* t) const { t->DeleteMe(); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

class ParamBlockTest : public ::testing::Test {
  protected:
    // Reset runs on both sides, so no test inherits open maps, undo steps, scene nodes, animate
    // mode or accessor records from the one before.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        AnimateOff();
        standin::ResetParamMaps();
        standin::ResetUndo();
        standin::ResetScene();
        standin::ResetInterface();
        nodesAccessor.gets = nodesAccessor.sets = 0;
        nodesAccessor.changes.clear();
    }
    // Creates a node in the test scene; obj may be null.
    static INode* NewNode(const wchar_t* name, Object* obj = nullptr) {
        return standin::TheScene().CreateNode(obj, name);
    }
    // Reads a float at time t; the validity interval goes to valid when one is given, else to a
    // local interval.
    static float Float(IParamBlock2* pb, ParamID id, TimeValue t, Interval* valid = nullptr) {
        Interval v = FOREVER;
        float f = 0;
        pb->GetValue(id, t, f, valid ? *valid : v);
        return f;
    }
};

}  // namespace paramblocktest

// Class descriptors and parameter blocks.
//
// A plug-in class describes each of its parameter blocks with one static ParamBlockDesc2, declared in the
// variadic form: block header, then per parameter its id, script name, type, [table count], flags,
// local-name string id and tagged options, each parameter ended by p_end, and a final p_end. The host
// builds the block from it (with every parameter at its default), keeps it as a reference of the owner,
// binds its rollouts, animates it and saves it with the scene.
//
// Values: a constant parameter is valid FOREVER; an animatable one may hold keys (linear between keys for
// floats, integers rounded), and a read at time t narrows the caller's validity interval to the span over
// which the value holds. Values set from the user interface or scripts are clamped to the declared range;
// SetValue from code is not.
#pragma once

#include <vector>

#include "containers.h"
#include "geom.h"
#include "reference.h"

class ClassDesc2;
class ParamBlockDesc2;
class ParamMap2UserDlgProc;
class IParamMap2;
class IObjParam;
class Interface;
class PBAccessor;

// A texture map, as far as parameter blocks see one: a reference target of the texture-map super class.
class Texmap : public ReferenceTarget {
  public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
};

typedef short ParamID;
typedef short MapID;
typedef int StringResID;
typedef int ResID;

// ---- parameter types -------------------------------------------------------------------------------
enum ParamType2 {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_ANGLE = 5,
    TYPE_PCNT_FRAC = 6,
    TYPE_WORLD = 7,
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_HSV = 10,
    TYPE_COLOR_CHANNEL = 11,
    TYPE_TIMEVALUE = 12,
    TYPE_RADIOBTN_INDEX = 13,
    TYPE_MTL = 14,
    TYPE_TEXMAP = 15,
    TYPE_BITMAP = 16,
    TYPE_INODE = 17,
    TYPE_REFTARG = 18,
    TYPE_TAB = 0x800,
    TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
    TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
    TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB,
    TYPE_WORLD_TAB = TYPE_WORLD | TYPE_TAB,
    TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB,
    TYPE_INODE_TAB = TYPE_INODE | TYPE_TAB,
};
inline bool is_tab(int type) {
    return (type & TYPE_TAB) != 0;
}
inline int base_type(int type) {
    return type & ~TYPE_TAB;
}

// ---- block flags -----------------------------------------------------------------------------------
constexpr ULONG P_CLASS_PARAMS = 0x0001;
constexpr ULONG P_AUTO_CONSTRUCT = 0x0002;
constexpr ULONG P_AUTO_UI = 0x0004;
constexpr ULONG P_USE_PARAMS = 0x0008;
constexpr ULONG P_INCLUDE_PARAMS = 0x0010;
constexpr ULONG P_MULTIMAP = 0x0020;
constexpr ULONG P_CALLSETS_ON_LOAD = 0x0040;
constexpr ULONG P_VERSION = 0x0100;

// ---- parameter flags -------------------------------------------------------------------------------
constexpr int P_ANIMATABLE = 0x0001;
constexpr int P_TRANSIENT = 0x0002;
constexpr int P_NO_INIT = 0x0004;
constexpr int P_COMPUTED_NAME = 0x0008;
constexpr int P_INVISIBLE = 0x0010;
constexpr int P_RESET_DEFAULT = 0x0020;
constexpr int P_SUBANIM = 0x0040;
constexpr int P_NO_REF = 0x0100;
constexpr int P_OWNERS_REF = 0x0200;
constexpr int P_VARIABLE_SIZE = 0x1000;
constexpr int P_READ_ONLY = 0x4000;

// ---- declaration tags ------------------------------------------------------------------------------
// Outside the range of parameter ids, so the parser can tell a tag from the next declaration.
enum ParamTags {
    p_end = -0x10000000,
    p_default,
    p_ms_default,
    p_range,
    p_ui,
    p_validator,
    p_accessor,
    p_classID,
    p_sclassID,
    p_enabled,
    p_tooltip,
    p_refno,
};

// ---- control kinds ---------------------------------------------------------------------------------
enum ControlType2 {
    TYPE_SPINNER = 0,
    TYPE_RADIO = 1,
    TYPE_SINGLECHEKBOX = 2,
    TYPE_MULTICHEKBOX = 3,
    TYPE_COLORSWATCH = 4,
    TYPE_EDITBOX = 5,
    TYPE_CHECKBUTTON = 6,
    TYPE_PICKNODEBUTTON = 7,
    TYPE_TEXMAPBUTTON = 8,
    TYPE_MTLBUTTON = 9,
    TYPE_BITMAPBUTTON = 10,
    TYPE_INTLISTBOX = 11,
    TYPE_FLOATLISTBOX = 12,
    TYPE_SLIDER = 13,
    TYPE_COMBOBOX = 14,
    TYPE_BUTTON = 15,
    TYPE_NODELISTBOX = 16,
};
enum EditSpinnerType {
    EDITTYPE_INT = 0,
    EDITTYPE_FLOAT = 1,
    EDITTYPE_UNIVERSE = 2,
    EDITTYPE_POS_INT = 3,
    EDITTYPE_POS_FLOAT = 4,
    EDITTYPE_POS_UNIVERSE = 5,
    EDITTYPE_TIME = 6,
};

// ---- values and accessors --------------------------------------------------------------------------
// One parameter value as accessors see it.
struct PB2Value {
    union {
        int i;
        float f;
        Point3* p;
        ReferenceTarget* r;
    };
    BYTE flags = 0;
    PB2Value() : i(0) {}
};

enum tab_changes { tab_insert, tab_append, tab_delete, tab_ref_deleted, tab_setcount, tab_sort };

// A class may watch or adjust values of one parameter; the default does nothing.
class PBAccessor : public MaxHeapOperators {
  public:
    virtual ~PBAccessor() = default;
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
                     Interval& valid) {
        (void)v, (void)owner, (void)id, (void)tabIndex, (void)t, (void)valid;
    }
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {
        (void)v, (void)owner, (void)id, (void)tabIndex, (void)t;
    }
    virtual void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id,
                            int tabIndex, int count) {
        (void)changeCode, (void)tab, (void)owner, (void)id, (void)tabIndex, (void)count;
    }
    virtual void DeleteThis() {}
};

// ---- parameter definition (what the declaration gave) ----------------------------------------------
struct ParamDef {
    ParamID ID = -1;
    const MCHAR* int_name = nullptr;  // script name
    ParamType2 type = TYPE_FLOAT;
    int flags = 0;
    StringResID local_name = 0;
    int init_count = 0;  // tables only
    // Default and range as declared (floats also in .f, ints and bools in .i).
    PB2Value def;
    bool has_default = false;
    PB2Value range_low, range_high;
    bool has_range = false;
    // User interface.
    bool has_ui = false;
    MapID map_id = 0;
    ControlType2 ctrl_type = TYPE_SPINNER;
    EditSpinnerType spin_type = EDITTYPE_FLOAT;
    std::vector<int> ctrl_IDs;  // control ids in declaration order
    float scale = 0.0f;         // spinner scale (integer spinners: 1)
    PBAccessor* accessor = nullptr;
    Class_ID class_ID;
    bool has_class_ID = false;
    SClass_ID sclass_ID = 0;
    StringResID tooltip = 0;  // p_tooltip
    BOOL enabled = TRUE;      // p_enabled: whether the bound controls start enabled
};

// ---- ParamBlockDesc2 -------------------------------------------------------------------------------
struct ParamMapDesc {
    MapID map_id = 0;
    int dlg_template = 0;
    StringResID title = 0;
    int test_flags = 0;
    int rollup_flags = 0;
    ParamMap2UserDlgProc* dlg_proc = nullptr;
};

class ParamBlockDesc2 : public MaxHeapOperators {
  public:
    // ParamBlockDesc2(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd,
    //                 ULONG flags, [ref no (P_AUTO_CONSTRUCT)],
    //                 [P_AUTO_UI: with P_MULTIMAP: map count, then per map: map id, dialog template,
    //                  title string, test flags, rollup flags, dialog proc;
    //                  without: dialog template, title string, test flags, rollup flags, dialog proc],
    //                 parameter declarations ..., p_end)
    // Parameter declaration: id, script name, type, [init count for tables], flags, local-name string,
    // then tags: p_default v | p_range lo hi | p_ui [map id if P_MULTIMAP] kind args... | p_accessor a |
    // p_classID id | p_sclassID id | p_tooltip string | p_enabled bool | p_end. Floats are passed as float
    // (promoted), ints and bools as int, ids and classes by value. A malformed declaration throws
    // UnsupportedHostCall naming the block and the parameter (an unknown tag, type or control kind, a
    // repeated parameter id, a tag that does not fit the type, more than kMaxParams parameters), so that
    // a bad declaration never reads arguments that are not there. With P_VERSION, a version number
    // follows the flags. The descriptor registers itself with `cd` (when given); either may be destroyed
    // first.
    ParamBlockDesc2(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, ULONG flags,
                    ...);
    virtual ~ParamBlockDesc2();
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    static constexpr int kMaxParams = 1024;

    BlockID ID = 0;
    const MCHAR* int_name = nullptr;
    StringResID local_name = 0;
    ClassDesc2* cd = nullptr;  // NULL once the class descriptor is gone
    ULONG flags = 0;
    int version = 0;
    int ref_no = 0;
    std::vector<ParamMapDesc> maps;
    std::vector<ParamDef> paramdefs;  // in declaration order

    int Count() const { return static_cast<int>(paramdefs.size()); }
    int IDtoIndex(ParamID id) const;  // -1 when absent
    ParamID IndextoID(int i) const;
    ParamDef& GetParamDef(ParamID id);  // throws for an unknown id
    const ParamMapDesc* GetMap(MapID map) const;

    // Installs the user dialog procedure of a map's rollout. When the rollout is open, the procedure takes
    // over at once (it gets WM_INITDIALOG; a previous one gets WM_DESTROY and DeleteThis); else it takes
    // effect when the rollout opens. The rollout owns its procedure: closing it sends WM_DESTROY, calls
    // DeleteThis, and the map falls back to the procedure given in the declaration. An unknown map throws
    // MaxSDK::Util::RunTimeException.
    void SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc = NULL);
    void SetUserDlgProc(ParamMap2UserDlgProc* proc = NULL) { SetUserDlgProc(0, proc); }
    ParamMap2UserDlgProc* GetUserDlgProc(MapID map = 0) const;
    IParamMap2* GetParamMap(MapID map = 0) const;

    // Makes open rollouts show the current values.
    void InvalidateUI();
    void InvalidateUI(ParamID id, int tabIndex = -1);
};

// ---- IParamBlock2 ----------------------------------------------------------------------------------
class IParamBlock2 : public ReferenceTarget {
  public:
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }

    virtual BlockID ID() = 0;
    virtual ParamBlockDesc2* GetDesc() = 0;
    virtual ReferenceMaker* GetOwner() = 0;
    virtual int NumParams() = 0;
    virtual ParamID IndextoID(int i) = 0;
    virtual int IDtoIndex(ParamID id) = 0;
    virtual ParamType2 GetParameterType(ParamID id) = 0;
    virtual MSTR GetLocalName(ParamID id, int tabIndex = -1) = 0;

    // Reads at time t; `ivalid` is narrowed to the span over which the value holds. For a table, tabIndex
    // picks the entry. An unknown id, a type mismatch or an index outside the table throws.
    virtual BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& ivalid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid,
                          int tabIndex = 0) = 0;

    // Writes at time t. An animatable float, int, bool or point parameter (not a table) takes a key at t
    // when animate mode is on (its first key, at a time other than 0, comes with a key at 0 holding the
    // value it had). Outside animate mode, a keyed parameter changes the key at t when there is one, else
    // every key moves by the difference between the new value and the value at t. A node that would close
    // a reference loop is refused: FALSE, nothing changed. An unknown id, a type mismatch or an index
    // outside the table throws (as for reads).
    virtual BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0) = 0;

    // Convenience reads (validity not reported).
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);

    // Tables. Append and Insert return the index of the first new entry; nodes that would close a
    // reference loop are left out. Removing entries drops their references.
    virtual int Count(ParamID id) = 0;
    virtual void ZeroCount(ParamID id) = 0;
    virtual void SetCount(ParamID id, int n) = 0;
    virtual int Delete(ParamID id, int start, int num) = 0;
    virtual int Append(ParamID id, int num, INode** el, int allocExtra = 0) = 0;
    virtual int Insert(ParamID id, int start, int num, INode** el) = 0;
    virtual int Append(ParamID id, int num, float* el, int allocExtra = 0) = 0;
    virtual int Append(ParamID id, int num, int* el, int allocExtra = 0) = 0;

    // Animation of one parameter: whether it has keys, and the key times.
    virtual BOOL IsAnimated(ParamID id) = 0;
    virtual int NumKeys(ParamID id) = 0;

    // The id of the parameter the last change message was about (-1 when none).
    virtual ParamID LastNotifyParamID() = 0;
    virtual ParamID LastNotifyParamID(int& tabIndex) = 0;

    // Resets every parameter to its default (tables emptied).
    virtual void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE) = 0;
};

// ---- class descriptors -----------------------------------------------------------------------------
class ClassDesc : public MaxHeapOperators {
  public:
    virtual ~ClassDesc();
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
#if FROSTMANTLE_HOST_RELEASE >= 2022
    virtual const MCHAR* NonLocalizedClassName() = 0;
#endif
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual int OkToCreate(Interface* i) {
        (void)i;
        return TRUE;
    }
    virtual int BeginCreate(Interface* i) {
        (void)i;
        return 0;
    }
    virtual int EndCreate(Interface* i) {
        (void)i;
        return 0;
    }
    virtual BOOL HasClassParams() {
        return FALSE;
    }
    virtual const MCHAR* InternalName() {
        return NULL;
    }
    virtual HINSTANCE HInstance() {
        return NULL;
    }
    virtual DWORD InitialRollupPageState() {
        return 0x7FFFFFFF;
    }
    virtual int NumActionTables() {
        return 0;
    }
    virtual int NumManipulators() {
        return 0;
    }
    virtual BOOL NeedsToSave() {
        return FALSE;
    }
};

class ClassDesc2 : public ClassDesc {
  public:
    ~ClassDesc2() override;

    // Creates every P_AUTO_CONSTRUCT block of this class for `owner`, with default values, and sets it as
    // the owner's reference (the descriptor's ref no).
    virtual void MakeAutoParamBlocks(ReferenceMaker* owner);
    // Opens one rollout per map of every P_AUTO_UI block of `obj`, in map order; EndEditParams closes
    // them. The templates and titles come from this class's module (HInstance()).
    virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
    virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
    virtual void InvalidateUI();
    void InvalidateUI(ParamBlockDesc2* pbd, ParamID id = -1, int tabIndex = -1);
    void SetUserDlgProc(ParamBlockDesc2* pbd, MapID map, ParamMap2UserDlgProc* proc = NULL);
    IParamMap2* GetParamMap(ParamBlockDesc2* pbd, MapID map = 0);

    int NumParamBlockDescs() const { return static_cast<int>(pbdescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i);
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id);
    // Called by each ParamBlockDesc2 of this class while the module loads.
    void AddParamBlockDesc(ParamBlockDesc2* pbd);

  private:
    friend class ParamBlockDesc2;
    std::vector<ParamBlockDesc2*> pbdescs_;
};

// Creates a parameter block from its descriptor for `owner` (defaults set); the owner references it.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner);

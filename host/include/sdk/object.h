// Objects, the procedural-object frame, triangle-mesh objects, creation callbacks and modifiers.
//
// Evaluation: a node asks its base object for its state at t (Eval). A SimpleObject2 rebuilds its mesh
// (BuildMesh) whenever `ivalid` does not hold t; a change message from its parameter block empties
// `ivalid`. A procedural object converts to a TriObject by copying its mesh.
#pragma once

#include "containers.h"
#include "geom.h"
#include "mesh.h"
#include "paramblock.h"
#include "reference.h"
#include "viewport.h"

class INode;
class Object;
class ModContext;
class IObjParam;

constexpr ULONG TRIOBJ_CLASS_ID = 0x0009;
constexpr ULONG EDITTRIOBJ_CLASS_ID = 0xE44F10B3;
constexpr ULONG GENERIC_AMSOLID_CLASS_ID = 0x5BB661E8;
const Class_ID triObjectClassID(TRIOBJ_CLASS_ID, 0);
const Class_ID defObjectClassID(0x0E, 0);
const Class_ID mapObjectClassID(0x0F, 0);

// Display requirement answered by objects that draw themselves through Display.
constexpr unsigned long ObjectDisplayRequireLegacyDisplayMode = 1;

// ---- channels --------------------------------------------------------------------------------------
constexpr ChannelMask TOPO_CHANNEL = 1 << 0;
constexpr ChannelMask GEOM_CHANNEL = 1 << 1;
constexpr ChannelMask TEXMAP_CHANNEL = 1 << 2;
constexpr ChannelMask MTL_CHANNEL = 1 << 3;
constexpr ChannelMask SELECT_CHANNEL = 1 << 4;
constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1 << 5;
constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1 << 6;
constexpr ChannelMask VERTCOLOR_CHANNEL = 1 << 7;
constexpr ChannelMask GFX_DATA_CHANNEL = 1 << 8;
constexpr ChannelMask DISP_APPROX_CHANNEL = 1 << 9;
constexpr ChannelMask EXTENSION_CHANNEL = 1 << 13;
constexpr ChannelMask TM_CHANNEL = 1 << 14;
constexpr ChannelMask OBJ_CHANNELS =
    TOPO_CHANNEL | GEOM_CHANNEL | SELECT_CHANNEL | TEXMAP_CHANNEL | MTL_CHANNEL | SUBSEL_TYPE_CHANNEL |
    DISP_ATTRIB_CHANNEL | VERTCOLOR_CHANNEL | GFX_DATA_CHANNEL | DISP_APPROX_CHANNEL | EXTENSION_CHANNEL;
constexpr int NUM_OBJ_CHANS = 14;
// Channel numbers: channel n is the one whose mask is 1 << n.
constexpr int TOPO_CHAN_NUM = 0;
constexpr int GEOM_CHAN_NUM = 1;
constexpr int TEXMAP_CHAN_NUM = 2;
constexpr int MTL_CHAN_NUM = 3;
constexpr int SELECT_CHAN_NUM = 4;
constexpr int SUBSEL_TYPE_CHAN_NUM = 5;
constexpr int DISP_ATTRIB_CHAN_NUM = 6;
constexpr int VERT_COLOR_CHAN_NUM = 7;
constexpr int GFX_DATA_CHAN_NUM = 8;
constexpr int DISP_APPROX_CHAN_NUM = 9;
constexpr int EXTENSION_CHAN_NUM = 13;

// ---- creation --------------------------------------------------------------------------------------
constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;
constexpr int MOUSE_DBLCLICK = 3;
constexpr int MOUSE_INIT = 4;
constexpr int MOUSE_UNINIT = 5;
constexpr int MOUSE_FREEMOVE = 6;
constexpr int MOUSE_KEYBOARD = 7;
constexpr int MOUSE_PROPCLICK = 8;
constexpr int MOUSE_SNAPCLICK = 9;

constexpr int MOUSE_SHIFT = 1 << 0;
constexpr int MOUSE_CTRL = 1 << 1;
constexpr int MOUSE_ALT = 1 << 2;
constexpr int MOUSE_LBUTTON = 1 << 3;
constexpr int MOUSE_MBUTTON = 1 << 4;
constexpr int MOUSE_RBUTTON = 1 << 5;

constexpr int CREATE_STOP = 0;
constexpr int CREATE_CONTINUE = 1;
constexpr int CREATE_ABORT = -1;

constexpr DWORD SNAP_IN_PLANE = 1 << 0;
constexpr DWORD SNAP_IN_3D = 0;

class CreateMouseCallBack : public MaxHeapOperators {
  public:
    virtual ~CreateMouseCallBack() = default;
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
    virtual int override(int mode) { return mode; }
    virtual BOOL StartNewCreation() { return TRUE; }
    virtual BOOL TolerateOrthoMode() { return FALSE; }
};

// ---- object state ----------------------------------------------------------------------------------
class ObjectState {
  public:
    ObjectState() = default;
    explicit ObjectState(Object* ob) : obj(ob) {}
    Object* obj = nullptr;
    Matrix3* tm = nullptr;  // transform of a world-space modifier, when any
    Interval tmValid = FOREVER;
    Interval mtlValid = FOREVER;
    Interval Validity(TimeValue t) const;
};

// ---- the object hierarchy --------------------------------------------------------------------------
class BaseObject : public ReferenceTarget {
  public:
    // Default: no hit, nothing drawn (0).
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                        ViewExp* vpt);
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags);
    // Default: the local box, taken through the node's object transform at t when a node is given.
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
    // Default: the empty box.
    virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
    virtual CreateMouseCallBack* GetCreateMouseCallBack() = 0;
    virtual const MCHAR* GetObjectName(bool localized = true) const;  // default: ""

    virtual unsigned long GetObjectDisplayRequirement() const { return 0; }
    virtual BOOL HasUVW() { return FALSE; }
    virtual void SetGenUVW(BOOL sw) { (void)sw; }
    virtual BOOL OKToChangeTopology(MSTR& modName) {
        (void)modName;
        return TRUE;
    }
};

class Object : public BaseObject {
  public:
    Object();  // every channel valid FOREVER

    virtual ObjectState Eval(TimeValue t) = 0;
    virtual Interval ObjectValidity(TimeValue t);  // default: FOREVER
    virtual int IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) = 0;
    virtual int IsRenderable() { return TRUE; }
    virtual void InitNodeName(MSTR& s) { s = GetObjectName(); }
    // Whether this object is of class `classID` (default: its own class only).
    virtual BOOL IsSubClassOf(Class_ID classID) { return classID == ClassID(); }
    // Default: TRUE for the object's own class only.
    virtual int CanConvertToType(Class_ID obtype);
    // Returns this object when it is already of `obtype`, else a new object the caller owns, or NULL when
    // it cannot convert (default: this for its own class, else NULL).
    virtual Object* ConvertToType(TimeValue t, Class_ID obtype);
    // The classes the object can be collapsed to, with their display names. The host's answer for every
    // object: triObjectClassID, named "Editable Mesh". The names are new strings the caller deletes.
    virtual void GetCollapseTypes(Tab<Class_ID>& clist, Tab<TSTR*>& nlist);
    // Channel validities (nchan is a channel number, 0 to NUM_OBJ_CHANS - 1; any other throws
    // MaxSDK::Util::OutOfRangeException). UpdateValidity intersects: FOREVER leaves a channel unchanged.
    virtual Interval ChannelValidity(TimeValue t, int nchan);
    virtual void SetChannelValidity(int nchan, Interval v);
    virtual void UpdateValidity(int nchan, Interval v);
    // Empties the validity of every channel in the mask.
    virtual void InvalidateChannels(ChannelMask channels);
    virtual int IsDeformable() { return FALSE; }
    virtual int NumPoints() { return 0; }
    // Default: the object has no points; any index throws MaxSDK::Util::OutOfRangeException.
    virtual Point3 GetPoint(int i);
    virtual void SetPoint(int i, const Point3& p);
    virtual Object* FindBaseObject() { return this; }
    // Channel validities kept for objects flowing up a modifier stack.
    Interval channelValid[NUM_OBJ_CHANS];
};

class GeomObject : public Object {
  public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

// The frame of a procedural mesh object: `mesh` holds the result, valid over `ivalid`.
class SimpleObjectBase : public GeomObject {
  public:
    ~SimpleObjectBase() override;

    Mesh mesh;
    Interval ivalid = NEVER;
    BOOL suspendSnap = FALSE;

    // Rebuilds `mesh` for time t and sets `ivalid`.
    virtual void BuildMesh(TimeValue t) = 0;
    // Rebuilds when `ivalid` does not hold t.
    void UpdateMesh(TimeValue t);
    virtual BOOL OKtoDisplay(TimeValue t) {
        (void)t;
        return TRUE;
    }
    virtual void InvalidateUI() {}

    // The host remembers which object's parameters are being edited (one at a time): a change of that
    // object's block calls InvalidateUI.
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;

    // The host's mesh hit test: 0 without a live viewport or when the node fails HIT_SELONLY or
    // HIT_UNSELONLY (no node: unselected); else the mesh at t, through the node's object transform at t
    // and the viewport's camera, tested against the region MakeHitRegion makes of type, crossing, a pick
    // distance of 4 pixels and p (faces with a vertex at or behind a perspective eye are left out). 1 on
    // a hit, else 0. A NULL p with a live viewport throws MaxSDK::Util::RunTimeException.
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    // The host's default drawing of the mesh comes with the viewports; until then: 0.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    // The mesh at t (rebuilt when needed): its box, through the node's object transform for the world box.
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;

    // Both bring the mesh up to date for t first.
    ObjectState Eval(TimeValue t) override;
    Interval ObjectValidity(TimeValue t) override;
    int IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) override;  // FALSE
    // TRUE for triObjectClassID and the object's own class. The conversion to triObjectClassID returns a
    // new TriObject holding a copy of the mesh at t (its channels valid over `ivalid`); the caller owns it.
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    int IsDeformable() override { return TRUE; }
    int NumPoints() override { return mesh.getNumVerts(); }
    Point3 GetPoint(int i) override { return mesh.getVert(i); }
    void SetPoint(int i, const Point3& p) override { mesh.setVert(i, p); }
};

// A procedural object whose parameters live in one block, reference 0.
class SimpleObject2 : public SimpleObjectBase {
  public:
    IParamBlock2* pblock2 = nullptr;

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i, bool localized = true) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    // A change of the block empties `ivalid` and refreshes open rollouts.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override;
};

// ---- triangle-mesh objects -------------------------------------------------------------------------
// The host counts TriObjects made and destroyed (see the runtime's scene_runtime.h), so that tests can tell
// who frees converted meshes.
class TriObject : public GeomObject {
  public:
    TriObject();
    ~TriObject() override;

    Mesh mesh;
    Mesh& GetMesh() { return mesh; }

    Class_ID ClassID() override { return triObjectClassID; }
    void GetClassName(MSTR& s, bool localized = true) const override;
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    ObjectState Eval(TimeValue t) override;
    // The intersection of the channel validities (conversions and modifiers narrow those).
    Interval ObjectValidity(TimeValue t) override;
    int IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) override;  // FALSE
    // The mesh's faces, placed by the node's object transform (the identity without a node), with the
    // selection flags and regions of SimpleObjectBase::HitTest.
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    // Only to triObjectClassID, which returns this object.
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    int IsDeformable() override { return TRUE; }
    int NumPoints() override { return mesh.getNumVerts(); }
    Point3 GetPoint(int i) override { return mesh.getVert(i); }
    void SetPoint(int i, const Point3& p) override { mesh.setVert(i, p); }
    RefTargetHandle Clone(RemapDir& remap) override;  // a copy of the mesh and channel validities
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

TriObject* CreateNewTriObject();  // an empty TriObject

// ---- modifiers (the skeleton the modifier stack builds on) ------------------------------------------
// Data a modifier keeps per application (per ModContext); the context owns it.
class LocalModData : public MaxHeapOperators {
  public:
    virtual ~LocalModData() = default;
    virtual LocalModData* Clone() = 0;  // a deep copy the caller owns
    virtual void* GetInterface(ULONG id) {
        (void)id;
        return NULL;
    }
};

// Owns tm, box and localData; a copy copies all three (localData through Clone).
class ModContext : public MaxHeapOperators {
  public:
    Matrix3* tm = nullptr;
    Box3* box = nullptr;
    LocalModData* localData = nullptr;
    ModContext() = default;
    ModContext(const ModContext& mc);
    ModContext& operator=(const ModContext&) = delete;
    ~ModContext();
};

class Modifier : public BaseObject {
  public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    virtual Interval LocalValidity(TimeValue t) {
        (void)t;
        return FOREVER;
    }
    virtual ChannelMask ChannelsUsed() = 0;
    virtual ChannelMask ChannelsChanged() = 0;
    virtual Class_ID InputType() = 0;
    virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
    virtual BOOL DependOnTopology(ModContext& mc) {
        (void)mc;
        return FALSE;
    }
    virtual BOOL ChangeTopology() { return TRUE; }
    // A context's local data in the scene file: written inside a chunk of the host's, read back into *pld
    // (the host gives the new data to the context). The host calls these only for contexts that hold
    // local data; the defaults save nothing and load nothing.
    virtual IOResult SaveLocalData(ISave* isave, LocalModData* ld) {
        (void)isave, (void)ld;
        return IO_OK;
    }
    virtual IOResult LoadLocalData(ILoad* iload, LocalModData** pld) {
        (void)iload, (void)pld;
        return IO_OK;
    }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    BOOL IsEnabled() { return !TestAFlag(A_MOD_DISABLED); }
    void DisableMod() {
        SetAFlag(A_MOD_DISABLED);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    void EnableMod() {
        ClearAFlag(A_MOD_DISABLED);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
};

// ---- derived objects (modifier stacks) --------------------------------------------------------------
const Class_ID derivObjClassID(0x00000002, 0);

// An object that carries a modifier stack: reference 0 is the base object, references 1 to n the
// modifiers; each modifier has its own ModContext, which the derived object owns. Index 0 is the top of
// the stack (applied last); evaluation starts from the base and runs from the highest index down.
//
// Eval(t): the base object's state at t, then every enabled modifier in turn. A modifier whose InputType
// is neither defObjectClassID nor a class the flowing object is or can convert to is skipped; for a
// specific InputType the host converts the flowing object first. A TriObject base is copied before the
// first modifier that changes channels, so no modifier ever changes the base object; a procedural base
// reaches the modifier as itself. Objects a modifier puts in place of the flowing one belong to the
// derived object, which frees them when they are replaced or re-evaluated (never the base object). The
// result is cached while its validity (the base's ObjectValidity, each modifier's LocalValidity and the
// channel validities the flowing objects report) holds t and no REFMSG_CHANGE came from below.
class IDerivedObject : public GeomObject {
  public:
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return derivObjClassID; }
    // Inserts `mod` before index `before` (0: on top). `mc` (taken over; NULL: a new empty one) is the
    // modifier's context. Throws MaxSDK::Util::RunTimeException for NULL or when the reference would close
    // a loop.
    virtual void AddModifier(Modifier* mod, ModContext* mc = NULL, int before = 0) = 0;
    // Drops the modifier at index (deleted when nothing else references it); out of range: nothing.
    virtual void DeleteModifier(int index = 0) = 0;
    virtual int NumModifiers() = 0;
    virtual Modifier* GetModifier(int index) = 0;  // NULL outside 0 to NumModifiers() - 1
    virtual ModContext* GetModContext(int index) = 0;
    // Makes `pob` the base object. Throws MaxSDK::Util::RunTimeException when that would close a loop.
    virtual void ReferenceObject(Object* pob) = 0;
    virtual Object* GetObjRef() = 0;
};

// A new derived object on `pob` (may be NULL) without modifiers.
IDerivedObject* CreateDerivedObject(Object* pob = NULL);

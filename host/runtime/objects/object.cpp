/*
 * Implements the host's object classes: validity bookkeeping for objects and their channels,
 * procedural objects that rebuild a cached mesh on demand, the triangle-mesh object they convert
 * to, and the modifier context's deep copy. A procedural object keeps its mesh valid for the
 * interval ivalid. Hit testing, bounds, evaluation and conversion first call UpdateMesh, which
 * calls BuildMesh only when the asked time lies outside that interval. A change message from the
 * parameter block resets ivalid to NEVER, which forces the next rebuild. A file-wide pointer
 * records which object the command panel edits, and two atomic counters record how many triangle
 * objects were made and destroyed.
 */
#include "sdk/object.h"

#include <atomic>
#include <string>

#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "sdk/scene.h"

namespace {

using MaxSDK::Util::OutOfRangeException;

// The object whose parameters the command panel shows (host thread only).
SimpleObjectBase* editing = nullptr;

std::atomic<long> triObjectsMade{0};
std::atomic<long> triObjectsDestroyed{0};

// Returns nchan unchanged when it indexes a channel array (0 to NUM_OBJ_CHANS - 1), so callers can
// use the call itself as the subscript. Otherwise it throws with the calling method's name in the
// message; e.g. -1 passed to ChannelValidity gives "Object::ChannelValidity: channel -1 is out of
// range".
int CheckChannel(int nchan, const wchar_t* call) {
    if (nchan < 0 || nchan >= NUM_OBJ_CHANS) {
        throw OutOfRangeException(std::wstring(call) + L": channel " + std::to_wstring(nchan) +
                                  L" is out of range (0 to " + std::to_wstring(NUM_OBJ_CHANS - 1) + L")");
    }
    return nchan;
}

}  // namespace

namespace standin {

SimpleObjectBase* EditedObject() {
    return editing;
}

TriObjectCounts TriObjectCount() {
    return {triObjectsMade.load(), triObjectsDestroyed.load()};
}

// Evaluates the node at t and, when the result converts to a triangle mesh, points mesh at it and
// sets toWorld. A null evaluated object returns early and leaves status as initialized. A refused
// or failed conversion sets status and leaves mesh untouched.
WorldMesh::WorldMesh(INode* node, TimeValue t) {
    const ObjectState& os = node->EvalWorldState(t);
    Object* obj = os.obj;
    if (!obj) return;
    if (!obj->CanConvertToType(triObjectClassID)) {
        status = Status::kNotConvertible;
        return;
    }
    Object* converted = obj->ConvertToType(t, triObjectClassID);
    if (!converted) {
        status = Status::kConversionFailed;
        return;
    }
    // ConvertToType may return the object itself or a new one. Only a new object belongs to this
    // WorldMesh and is deleted by its destructor, so mesh stays valid while this WorldMesh lives
    // when converted, or while the evaluated object lives otherwise.
    if (converted != obj) owned_ = converted;
    status = Status::kMesh;
    mesh = &static_cast<TriObject*>(converted)->GetMesh();
    toWorld = os.tm ? *os.tm : node->GetObjectTM(t);
}

WorldMesh::~WorldMesh() {
    if (owned_) owned_->DeleteThis();
}

}  // namespace standin

// ---- ObjectState -----------------------------------------------------------------------------------
Interval ObjectState::Validity(TimeValue t) const {
    // Intersects the object's validity, the transform's (only when the state carries one) and the
    // material's. A state without an object is never valid; e.g. an object valid 0-100 with
    // material valid 50-200 gives 50-100.
    Interval v = obj ? obj->ObjectValidity(t) : NEVER;
    if (tm) v &= tmValid;
    v &= mtlValid;
    return v;
}

// ---- BaseObject ------------------------------------------------------------------------------------
int BaseObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                        ViewExp* vpt) {
    (void)t, (void)inode, (void)type, (void)crossing, (void)flags, (void)p, (void)vpt;
    return 0;
}

int BaseObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    (void)t, (void)inode, (void)vpt, (void)flags;
    return 0;
}

void BaseObject::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    GetLocalBoundBox(t, inode, vp, box);
    if (inode) box = box * inode->GetObjectTM(t);
}

void BaseObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    (void)t, (void)inode, (void)vp;
    box.Init();
}

const MCHAR* BaseObject::GetObjectName(bool localized) const {
    (void)localized;
    return L"";
}

// ---- Object ----------------------------------------------------------------------------------------
Object::Object() {
    // Each channel starts valid forever; UpdateValidity and InvalidateChannels only narrow from
    // there.
    for (Interval& v : channelValid) v = FOREVER;
}

Interval Object::ObjectValidity(TimeValue t) {
    (void)t;
    return FOREVER;
}

int Object::CanConvertToType(Class_ID obtype) {
    return obtype == ClassID() ? TRUE : FALSE;
}

Object* Object::ConvertToType(TimeValue t, Class_ID obtype) {
    (void)t;
    return obtype == ClassID() ? this : NULL;
}

// Offers one collapse target, the triangle mesh, with a heap-allocated name appended in step with
// its class id, so the two lists stay index-aligned.
void Object::GetCollapseTypes(Tab<Class_ID>& clist, Tab<TSTR*>& nlist) {
    const Class_ID tri = triObjectClassID;
    TSTR* name = new TSTR(L"Editable Mesh");
    clist.Append(1, &tri);
    nlist.Append(1, &name);
}

Interval Object::ChannelValidity(TimeValue t, int nchan) {
    (void)t;
    return channelValid[CheckChannel(nchan, L"Object::ChannelValidity")];
}

void Object::SetChannelValidity(int nchan, Interval v) {
    channelValid[CheckChannel(nchan, L"Object::SetChannelValidity")] = v;
}

// Intersects rather than replaces, so repeated calls can only shorten the channel's validity; e.g.
// FOREVER, then 0-50, then 20-80 leaves 20-50.
void Object::UpdateValidity(int nchan, Interval v) {
    channelValid[CheckChannel(nchan, L"Object::UpdateValidity")] &= v;
}

// Bit n of the mask stands for channel n; e.g. a mask of 5 (bits 0 and 2) sets channels 0 and 2 to
// NEVER and leaves the rest as they were. Bits at or above NUM_OBJ_CHANS are ignored.
void Object::InvalidateChannels(ChannelMask channels) {
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) {
        if (channels & (ChannelMask(1) << n)) channelValid[n] = NEVER;
    }
}

Point3 Object::GetPoint(int i) {
    throw OutOfRangeException(L"Object::GetPoint: point " + std::to_wstring(i) +
                              L" of an object without points");
}

void Object::SetPoint(int i, const Point3& p) {
    (void)p;
    throw OutOfRangeException(L"Object::SetPoint: point " + std::to_wstring(i) +
                              L" of an object without points");
}

// ---- SimpleObjectBase ------------------------------------------------------------------------------
SimpleObjectBase::~SimpleObjectBase() {
    // Clears the panel pointer so EditedObject does not hand out a destroyed object.
    if (editing == this) editing = nullptr;
}

// Rebuilds only when t falls outside ivalid, so repeated queries at the same time reuse the cached
// mesh until ivalid is reset.
void SimpleObjectBase::UpdateMesh(TimeValue t) {
    if (!ivalid.InInterval(t)) BuildMesh(t);
}

void SimpleObjectBase::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    (void)ip, (void)flags, (void)prev;
    // Only one object counts as edited: a later BeginEditParams replaces the pointer.
    // EndEditParams clears it only if it still names this object, so an end call that arrives
    // after another object began editing leaves that other object in place.
    editing = this;
}

void SimpleObjectBase::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    (void)ip, (void)flags, (void)next;
    if (editing == this) editing = nullptr;
}

int SimpleObjectBase::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                              ViewExp* vpt) {
    if (!vpt || !vpt->IsAlive()) return 0;
    if (!p) throw MaxSDK::Util::RunTimeException(L"SimpleObjectBase::HitTest: no mouse point given");
    // Without a node the object counts as unselected.
    const bool selected = inode && inode->Selected();
    // The selection filters run before UpdateMesh, so an object that is filtered out is not
    // rebuilt.
    if ((flags & HIT_SELONLY) && !selected) return 0;
    if ((flags & HIT_UNSELONLY) && selected) return 0;
    UpdateMesh(t);
    const Matrix3 tm = inode ? inode->GetObjectTM(t) : Matrix3();
    return standin::MeshHitTest(mesh, tm, type, crossing, p, *vpt);
}

int SimpleObjectBase::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    (void)t, (void)inode, (void)vpt, (void)flags;
    return 0;
}

void SimpleObjectBase::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    (void)vp;
    UpdateMesh(t);
    if (inode) {
        // Transforming the vertices gives a tighter box than transforming the local box's corners.
        Matrix3 tm = inode->GetObjectTM(t);
        box = mesh.getBoundingBox(&tm);
    } else {
        box = mesh.getBoundingBox();
    }
}

void SimpleObjectBase::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    (void)inode, (void)vp;
    UpdateMesh(t);
    box = mesh.getBoundingBox();
}

ObjectState SimpleObjectBase::Eval(TimeValue t) {
    UpdateMesh(t);
    return ObjectState(this);
}

Interval SimpleObjectBase::ObjectValidity(TimeValue t) {
    UpdateMesh(t);
    return ivalid;
}

int SimpleObjectBase::IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) {
    (void)t, (void)r, (void)at, (void)norm;
    return FALSE;
}

int SimpleObjectBase::CanConvertToType(Class_ID obtype) {
    return obtype == triObjectClassID || Object::CanConvertToType(obtype) ? TRUE : FALSE;
}

Object* SimpleObjectBase::ConvertToType(TimeValue t, Class_ID obtype) {
    if (obtype == ClassID()) return this;
    if (obtype != triObjectClassID) return NULL;
    UpdateMesh(t);
    TriObject* tri = CreateNewTriObject();
    // If copying the mesh throws, the new TriObject is deleted before rethrowing, so it does not
    // leak.
    try {
        tri->mesh = mesh;
    } catch (...) {
        tri->DeleteThis();
        throw;
    }
    // Every channel of the copy gets ivalid, so TriObject::ObjectValidity, which intersects the
    // channels, reports the same interval as the source.
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) tri->SetChannelValidity(n, ivalid);
    return tri;
}

// ---- SimpleObject2 ---------------------------------------------------------------------------------
RefTargetHandle SimpleObject2::GetReference(int i) {
    return i == 0 ? pblock2 : NULL;
}

void SimpleObject2::SetReference(int i, RefTargetHandle rtarg) {
    if (i == 0) pblock2 = static_cast<IParamBlock2*>(rtarg);
}

Animatable* SimpleObject2::SubAnim(int i) {
    return i == 0 ? pblock2 : NULL;
}

MSTR SimpleObject2::SubAnimName(int i, bool localized) {
    (void)localized;
    return i == 0 ? MSTR(L"Parameters") : MSTR();
}

IParamBlock2* SimpleObject2::GetParamBlock(int i) {
    return i == 0 ? pblock2 : NULL;
}

IParamBlock2* SimpleObject2::GetParamBlockByID(BlockID id) {
    return pblock2 && pblock2->ID() == id ? pblock2 : NULL;
}

RefResult SimpleObject2::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                          RefMessage message, BOOL propagate) {
    (void)changeInt, (void)partID, (void)propagate;
    // Only changes of the parameter block matter here. Resetting ivalid makes the next UpdateMesh
    // rebuild, and the panel is refreshed only when this is the object being edited. Every message
    // is answered REF_SUCCEED, so NotifyDependents keeps passing it on.
    if (message == REFMSG_CHANGE && hTarget != nullptr && hTarget == pblock2) {
        ivalid = NEVER;
        if (editing == this) InvalidateUI();
    }
    return REF_SUCCEED;
}

// ---- TriObject -------------------------------------------------------------------------------------
TriObject::TriObject() {
    ++triObjectsMade;
}

TriObject::~TriObject() {
    ++triObjectsDestroyed;
}

void TriObject::GetClassName(MSTR& s, bool localized) const {
    (void)localized;
    s = L"Editable Mesh";
}

ObjectState TriObject::Eval(TimeValue t) {
    (void)t;
    return ObjectState(this);
}

// A TriObject's validity is the intersection of all its channels; e.g. channels valid 0-100 and
// 10-200 give 10-100.
Interval TriObject::ObjectValidity(TimeValue t) {
    Interval v = FOREVER;
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) v &= ChannelValidity(t, n);
    return v;
}

int TriObject::IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) {
    (void)t, (void)r, (void)at, (void)norm;
    return FALSE;
}

// Filters like SimpleObjectBase::HitTest, but tests the stored mesh directly with no rebuild.
int TriObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                       ViewExp* vpt) {
    if (!vpt || !vpt->IsAlive()) return 0;
    if (!p) throw MaxSDK::Util::RunTimeException(L"TriObject::HitTest: no mouse point given");
    const bool selected = inode && inode->Selected();
    if ((flags & HIT_SELONLY) && !selected) return 0;
    if ((flags & HIT_UNSELONLY) && selected) return 0;
    const Matrix3 tm = inode ? inode->GetObjectTM(t) : Matrix3();
    return standin::MeshHitTest(mesh, tm, type, crossing, p, *vpt);
}

int TriObject::CanConvertToType(Class_ID obtype) {
    return obtype == triObjectClassID ? TRUE : FALSE;
}

Object* TriObject::ConvertToType(TimeValue t, Class_ID obtype) {
    (void)t;
    return obtype == triObjectClassID ? this : NULL;
}

void TriObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    (void)t, (void)inode, (void)vp;
    box = mesh.getBoundingBox();
}

RefTargetHandle TriObject::Clone(RemapDir& remap) {
    TriObject* clone = CreateNewTriObject();
    try {
        clone->mesh = mesh;
    } catch (...) {
        clone->DeleteThis();
        throw;
    }
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) clone->channelValid[n] = channelValid[n];
    BaseClone(this, clone, remap);
    return clone;
}

TriObject* CreateNewTriObject() {
    return new TriObject;
}

// ---- ModContext ------------------------------------------------------------------------------------
ModContext::ModContext(const ModContext& mc) : MaxHeapOperators() {
    // Deep-copies each member that is present. If a later copy throws, the matrix and box already
    // made are deleted before rethrowing. localData is copied last, so a failure never leaves it
    // allocated here.
    try {
        if (mc.tm) tm = new Matrix3(*mc.tm);
        if (mc.box) box = new Box3(*mc.box);
        if (mc.localData) localData = mc.localData->Clone();
    } catch (...) {
        delete tm;
        delete box;
        throw;
    }
}

ModContext::~ModContext() {
    delete tm;
    delete box;
    delete localData;
}

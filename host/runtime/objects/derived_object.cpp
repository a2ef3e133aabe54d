#include "runtime/objects/derived_object.h"

#include <algorithm>
#include <string>

#include "runtime/interface/core_interface.h"
#include "runtime/scene/scene_runtime.h"

using MaxSDK::Util::RunTimeException;

namespace standin {

namespace {

// The modifier the Modify panel shows (host thread only).
Modifier* shown = nullptr;

// The evaluation holds open, and which hold (counted up at each outermost start and end) is the current
// one; a result held in any earlier one is not used (host thread only).
int holdDepth = 0;
long holdSerial = 0;

Interval ChannelsValidity(Object* o, TimeValue t) {
    Interval v = FOREVER;
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) v &= o->ChannelValidity(t, n);
    return v;
}

// A copy of a TriObject's mesh and channel validities, owned by the pipeline.
Object* CopyTriObject(TriObject* from) {
    TriObject* copy = CreateNewTriObject();
    try {
        copy->mesh = from->mesh;
    } catch (...) {
        copy->DeleteThis();
        throw;
    }
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) copy->channelValid[n] = from->channelValid[n];
    return copy;
}

}  // namespace

// ---- DerivedObject ---------------------------------------------------------------------------------
DerivedObject::DerivedObject(Object* base) {
    if (base) ReferenceObject(base);
}

DerivedObject::~DerivedObject() {
    DropResult();
}

void DerivedObject::DropResult() {
    if (ownsResult_ && result_) result_->DeleteThis();
    result_ = nullptr;
    ownsResult_ = false;
    MarkStale();
}

void DerivedObject::MarkStale() {
    resultValid_ = NEVER;
    heldIn_ = 0;
}

bool DerivedObject::HeldAt(TimeValue t) const {
    return holdDepth > 0 && heldIn_ == holdSerial && heldAt_ == t;
}

void DerivedObject::AddModifier(Modifier* mod, ModContext* mc, int before) {
    std::unique_ptr<ModContext> context(mc ? mc : new ModContext);
    if (!mod) throw RunTimeException(L"AddModifier: no modifier");
    const int at = std::clamp(before, 0, NumModifiers());
    contexts_.insert(contexts_.begin() + at, std::move(context));
    mods_.insert(mods_.begin() + at, nullptr);
    if (ReplaceReference(1 + at, mod) != REF_SUCCEED) {
        mods_.erase(mods_.begin() + at);
        contexts_.erase(contexts_.begin() + at);
        throw RunTimeException(
            L"AddModifier: the modifier depends on this object; referencing it would "
            L"close a loop");
    }
    MarkStale();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void DerivedObject::DeleteModifier(int index) {
    if (index < 0 || index >= NumModifiers()) return;
    DeleteReference(1 + index);
    mods_.erase(mods_.begin() + index);
    contexts_.erase(contexts_.begin() + index);
    MarkStale();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Modifier* DerivedObject::GetModifier(int index) {
    return index >= 0 && index < NumModifiers() ? mods_[static_cast<std::size_t>(index)] : NULL;
}

ModContext* DerivedObject::GetModContext(int index) {
    return index >= 0 && index < NumModifiers() ? contexts_[static_cast<std::size_t>(index)].get() : NULL;
}

void DerivedObject::ReferenceObject(Object* pob) {
    if (ReplaceReference(0, pob) != REF_SUCCEED) {
        throw RunTimeException(
            L"ReferenceObject: the object depends on this derived object; referencing "
            L"it would close a loop");
    }
    MarkStale();
}

void DerivedObject::GetClassName(MSTR& s, bool localized) const {
    (void)localized;
    s = L"Derived Object";
}

INode* DerivedObject::FindNode() {
    for (ReferenceMaker* m : Dependents()) {
        if (INode* n = dynamic_cast<INode*>(m)) return n;
    }
    return NULL;
}

ObjectState DerivedObject::Eval(TimeValue t) {
    if (result_ && (resultValid_.InInterval(t) || HeldAt(t))) return ObjectState(result_);
    if (evaluating_) throw RunTimeException(L"Derived object: evaluation re-entered");
    ObjectState os = RunStack(t);
    bool heard = heardWhileRunning_;
    // A modifier that changed itself while it ran (a cache it filled, say) asked for another pass: it
    // gets exactly one. A change asked for in that pass too leaves the result valid for no time, so the
    // next request runs the stack again rather than this one looping.
    if (changedWhileRunning_ && result_) {
        ++reruns_;
        os = RunStack(t);
        heard = true;
        if (changedWhileRunning_) resultValid_ = NEVER;
    }
    // A pass that heard a change may not be the last word at t: the next request runs the stack again.
    if (holdDepth > 0 && result_ && !heard) {
        heldIn_ = holdSerial;
        heldAt_ = t;
    }
    return os;
}

ObjectState DerivedObject::RunStack(TimeValue t) {
    // The node's last state may still name the old result, but the node asks again before using it.
    DropResult();
    changedWhileRunning_ = false;
    heardWhileRunning_ = false;
    if (!base_) return ObjectState();

    evaluating_ = true;
    ++evalCount_;
    INode* node = FindNode();
    ObjectState os = base_->Eval(t);
    Interval valid = base_->ObjectValidity(t);
    Object* const baseState = os.obj;
    auto isBase = [&](Object* o) { return o == baseState || o == base_; };
    Object* flowing = os.obj;
    bool owned = false;
    try {
        for (int i = NumModifiers() - 1; i >= 0 && flowing; --i) {
            Modifier* mod = mods_[static_cast<std::size_t>(i)];
            if (!mod || !mod->IsEnabled()) continue;
            const Class_ID in = mod->InputType();
            if (in != defObjectClassID && !flowing->IsSubClassOf(in)) {
                if (!flowing->CanConvertToType(in)) continue;
                Object* converted = flowing->ConvertToType(t, in);
                if (!converted) continue;
                if (converted != flowing) {
                    if (owned) flowing->DeleteThis();
                    flowing = converted;
                    owned = !isBase(flowing);
                }
            }
            valid &= mod->LocalValidity(t);
            // The scene's own mesh is never the one a modifier changes.
            if (!owned && mod->ChannelsChanged() != 0) {
                if (TriObject* tri = dynamic_cast<TriObject*>(flowing)) {
                    flowing = CopyTriObject(tri);
                    owned = true;
                }
            }
            os.obj = flowing;
            mod->ModifyObject(t, *contexts_[static_cast<std::size_t>(i)], &os, node);
            if (os.obj != flowing) {
                if (owned) flowing->DeleteThis();
                flowing = os.obj;
                owned = flowing && !isBase(flowing);
            }
            if (flowing) valid &= ChannelsValidity(flowing, t);
        }
    } catch (...) {
        if (owned) flowing->DeleteThis();
        evaluating_ = false;
        throw;
    }
    evaluating_ = false;
    result_ = flowing;
    ownsResult_ = owned;
    resultValid_ = valid;
    os.obj = result_;
    return os;
}

Interval DerivedObject::ObjectValidity(TimeValue t) {
    (void)t;
    return result_ ? resultValid_ : NEVER;
}

int DerivedObject::IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) {
    (void)t, (void)r, (void)at, (void)norm;
    return FALSE;
}

void DerivedObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    Object* o = Eval(t).obj;
    if (o) {
        o->GetLocalBoundBox(t, inode, vp, box);
    } else {
        box.Init();
    }
}

RefResult DerivedObject::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                          RefMessage message, BOOL propagate) {
    (void)changeInt, (void)partID, (void)propagate;
    // Messages sent while the stack runs come from the evaluation itself; a modifier's own change is kept
    // for the pass that follows (Eval).
    if (evaluating_) {
        if (message == REFMSG_CHANGE) heardWhileRunning_ = true;
        if (message == REFMSG_CHANGE && hTarget != nullptr &&
            std::find(mods_.begin(), mods_.end(), hTarget) != mods_.end()) {
            changedWhileRunning_ = true;
        }
        return REF_SUCCEED;
    }
    if (message == REFMSG_CHANGE) MarkStale();
    if (message == REFMSG_TARGET_DELETED && hTarget != nullptr && hTarget == base_ && !ownsResult_) {
        // The result is the base itself: it must not outlive it.
        result_ = nullptr;
        MarkStale();
    }
    return REF_SUCCEED;
}

RefTargetHandle DerivedObject::GetReference(int i) {
    if (i == 0) return base_;
    return GetModifier(i - 1);
}

void DerivedObject::SetReference(int i, RefTargetHandle rtarg) {
    if (i == 0) {
        base_ = static_cast<Object*>(rtarg);
        return;
    }
    if (i >= 1 && i <= NumModifiers()) mods_[static_cast<std::size_t>(i - 1)] = static_cast<Modifier*>(rtarg);
}

// ---- evaluation holds ------------------------------------------------------------------------------
EvaluationHold::EvaluationHold() {
    if (holdDepth++ == 0) ++holdSerial;
}

EvaluationHold::~EvaluationHold() {
    if (--holdDepth == 0) ++holdSerial;
}

// ---- stacks on nodes -------------------------------------------------------------------------------
DerivedObject* GetDerivedObject(INode* node) {
    return node ? dynamic_cast<DerivedObject*>(node->GetObjectRef()) : nullptr;
}

void AddModifier(INode* node, Modifier* mod, ModContext* mc) {
    std::unique_ptr<ModContext> context(mc);
    if (!node || !mod) throw RunTimeException(L"AddModifier: no node or no modifier");
    Object* ref = node->GetObjectRef();
    if (!ref) throw RunTimeException(L"AddModifier: the node has no object");
    DerivedObject* d = dynamic_cast<DerivedObject*>(ref);
    const bool fresh = d == nullptr;
    if (fresh) {
        d = new DerivedObject(ref);
        try {
            node->SetObjectRef(d);
        } catch (...) {
            d->DeleteThis();
            throw;
        }
    }
    try {
        d->AddModifier(mod, context.release());
    } catch (...) {
        // The node goes back to its object; the empty derived object goes with its last reference.
        if (fresh) node->SetObjectRef(ref);
        throw;
    }
}

bool RemoveModifier(INode* node, Modifier* mod) {
    DerivedObject* d = GetDerivedObject(node);
    if (!d || !mod) return false;
    int index = -1;
    for (int i = 0; i < d->NumModifiers(); ++i) {
        if (d->GetModifier(i) == mod) {
            index = i;
            break;
        }
    }
    if (index < 0) return false;
    if (shown == mod) CloseModifyPanel();
    if (d->NumModifiers() == 1) {
        node->SetObjectRef(d->GetObjRef());
    } else {
        d->DeleteModifier(index);
    }
    return true;
}

// ---- the Modify panel ------------------------------------------------------------------------------
void OpenModifyPanel(INode* node, Modifier* mod) {
    DerivedObject* d = GetDerivedObject(node);
    bool onStack = false;
    for (int i = 0; d && mod && i < d->NumModifiers(); ++i) onStack = onStack || d->GetModifier(i) == mod;
    if (!onStack) throw RunTimeException(L"OpenModifyPanel: the modifier is not on the node's stack");
    if (shown == mod) return;
    Modifier* prev = shown;
    if (prev) {
        shown = nullptr;
        prev->EndEditParams(&TheInterface(), 0, mod);
    }
    mod->BeginEditParams(&TheInterface(), 0, prev);
    shown = mod;
}

void CloseModifyPanel() {
    Modifier* prev = shown;
    if (!prev) return;
    shown = nullptr;
    prev->EndEditParams(&TheInterface(), 0, NULL);
}

Modifier* EditedModifier() {
    return shown;
}

void ForgetModifyPanel() {
    shown = nullptr;
}

}  // namespace standin

IDerivedObject* CreateDerivedObject(Object* pob) {
    return new standin::DerivedObject(pob);
}

/*
 * Implements the reference graph: makers hold numbered references to targets, and each target
 * keeps a list of its dependents. ReplaceReference links a maker to a target. It refuses loops,
 * registers the maker with the target and in the maker's held_ list, and unregisters the old
 * target, which may then delete itself once nothing refers to it. Notification walks dependents
 * recursively. A per-target notifying_ count defers deletions requested during a notification
 * until the outermost one returns. DeleteMe and the destructors unlink both upward and downward,
 * so no maker keeps a pointer to freed memory.
 */
#include "sdk/reference.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/text.h"

namespace {

// Wildcard super class: passed as sclass, it lets every dependent through the filters in
// MarkDependents and NotifyDependents.
constexpr SClass_ID kAllClasses = 0xFFFFFFFF;

ReferenceTarget* AsTarget(ReferenceMaker* m) {
    return m->IsRefTarget() ? dynamic_cast<ReferenceTarget*>(m) : nullptr;
}

}  // namespace

// ---- Animatable ------------------------------------------------------------------------------------
Animatable::~Animatable() = default;

void Animatable::DeleteThis() {
    delete this;
}

void Animatable::GetClassName(MSTR& s, bool localized) const {
    (void)localized;
    s = MSTR();
}

Class_ID Animatable::ClassID() {
    return Class_ID(0, 0);
}

Animatable* Animatable::SubAnim(int i) {
    (void)i;
    return NULL;
}

MSTR Animatable::SubAnimName(int i, bool localized) {
    (void)i;
    (void)localized;
    return MSTR();
}

void Animatable::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    (void)ip;
    (void)flags;
    (void)prev;
}

void Animatable::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    (void)ip;
    (void)flags;
    (void)next;
}

IParamBlock2* Animatable::GetParamBlock(int i) {
    (void)i;
    return NULL;
}

IParamBlock2* Animatable::GetParamBlockByID(BlockID id) {
    (void)id;
    return NULL;
}

void* Animatable::GetInterface(ULONG id) {
    (void)id;
    return NULL;
}

// ---- ReferenceMaker --------------------------------------------------------------------------------
ReferenceMaker::~ReferenceMaker() {
    // Whatever the destruction unleashes must not try to delete this maker again.
    dying_ = true;
    SetAFlag(A_IS_DELETED);
    // When a ReferenceTarget is destroyed, its own destructor has already emptied held_, so this
    // call returns at once. For a plain maker, this is where its targets are released and possibly
    // auto-deleted.
    ReleaseHeldRefs();
}

RefTargetHandle ReferenceMaker::GetReference(int i) {
    (void)i;
    return NULL;
}

void ReferenceMaker::SetReference(int i, RefTargetHandle rtarg) {
    (void)i;
    (void)rtarg;
    // Reached only for a class that declares references (NumRefs) but cannot store them.
    throw UnsupportedHostCall("ReferenceMaker::SetReference (the class does not store its references)");
}

IOResult ReferenceMaker::Save(ISave* isave) {
    (void)isave;
    return IO_OK;
}

IOResult ReferenceMaker::Load(ILoad* iload) {
    (void)iload;
    return IO_OK;
}

// Depth-first search over references from this maker, true when target is reachable, including
// target == this. The seen set keeps cycles and shared subgraphs from being walked twice; e.g.
// with A referencing B and B referencing C, A->DependsOn(C) is true and C->DependsOn(A) is false.
bool ReferenceMaker::DependsOn(const ReferenceTarget* target) {
    if (target == nullptr) return false;
    const ReferenceMaker* wanted = target;
    std::vector<ReferenceMaker*> stack{this};
    std::unordered_set<ReferenceMaker*> seen{this};
    while (!stack.empty()) {
        ReferenceMaker* m = stack.back();
        stack.pop_back();
        if (m == wanted) return true;
        for (int i = 0; i < m->NumRefs(); ++i) {
            ReferenceTarget* t = m->GetReference(i);
            if (t != nullptr && seen.insert(t).second) stack.push_back(t);
        }
    }
    return false;
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld) {
    if (which < 0 || which >= NumRefs()) return REF_FAIL;
    // If B references A, A->ReplaceReference(i, B) fails because B depends on A. Pointing a target
    // at itself fails the same way, since DependsOn counts its starting maker.
    if (newtarg != nullptr) {
        // Only a target can be referenced, so only a target can close a loop.
        if (ReferenceTarget* self = AsTarget(this); self != nullptr && newtarg->DependsOn(self))
            return REF_FAIL;
    }
    ReferenceTarget* old = GetReference(which);

    // The new target learns of its dependent before the class sees it, so that anything the class does
    // in SetReference already finds the graph complete.
    if (newtarg != nullptr) {
        newtarg->AddDependent(this);
        held_.push_back(newtarg);
    }
    // If the class's SetReference throws, both registrations are undone, so the graph is as it was
    // before the call.
    try {
        SetReference(which, newtarg);
    } catch (...) {
        if (newtarg != nullptr) {
            newtarg->RemoveDependent(this);
            held_.erase(std::find(held_.begin(), held_.end(), newtarg));
        }
        throw;
    }

    // The old target is dropped only after the new one is set. Replacing a slot with the target it
    // already holds adds one entry and removes one, so that target keeps its dependent and is not
    // auto-deleted.
    if (old != nullptr) {
        const auto it = std::find(held_.begin(), held_.end(), old);
        // A slot the class filled without ReplaceReference was never registered: nothing to drop.
        if (it != held_.end()) {
            held_.erase(it);
            old->RemoveDependent(this);
            if (delOld) old->AutoDeleteIfUnreferenced();
        }
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which) {
    return ReplaceReference(which, NULL, TRUE);
}

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
    for (int i = 0; i < NumRefs(); ++i) {
        if (GetReference(i) != nullptr) DeleteReference(i);
    }
    return REF_SUCCEED;
}

// Moves every reference to this target over to newtarg. It works on a copy of the dependents list,
// since each replacement edits the live one.
RefResult ReferenceMaker::ReplaceMe(RefTargetHandle newtarg, BOOL delOld) {
    ReferenceTarget* self = AsTarget(this);
    if (self == nullptr) return REF_FAIL;
    if (newtarg == self) return REF_SUCCEED;
    RefResult result = REF_SUCCEED;
    for (ReferenceMaker* m : self->Dependents()) {
        if (!self->IsDependent(m)) continue;  // dropped by an earlier replacement
        for (int i = 0; i < m->NumRefs(); ++i) {
            if (m->GetReference(i) != self) continue;
            // This target stays alive until every maker has moved over.
            if (m->ReplaceReference(i, newtarg, FALSE) != REF_SUCCEED) result = REF_FAIL;
        }
    }
    // Deletion is considered only after every maker has moved. A maker whose replacement failed
    // (e.g. because newtarg depends on it) still holds this target, which then stays alive, and
    // REF_FAIL reports it.
    if (delOld) self->AutoDeleteIfUnreferenced();
    return result;
}

void ReferenceMaker::DeleteMe() {
    if (dying_) return;
    ReferenceTarget* self = AsTarget(this);
    // While this target is notifying, deleting it would free the object whose loop is running. The
    // request is recorded instead, and NotifyDependents carries it out when the outermost
    // notification ends.
    if (self != nullptr && self->notifying_ > 0) {
        self->pendingDelete_ = ReferenceTarget::PendingDelete::kAlways;
        return;
    }
    dying_ = true;
    SetAFlag(A_IS_DELETED);
    if (self != nullptr) {
        // Only the direct dependents are told: passed on, the message would name a target that lives.
        self->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, kAllClasses, FALSE);
        self->ClearRefsToMe();
    }
    DeleteAllRefsFromMe();
    DeleteThis();
}

void ReferenceMaker::ReleaseHeldRefs() {
    if (held_.empty()) return;
    std::vector<ReferenceTarget*> held;
    // Swapping empties held_ first, so anything triggered below finds no held targets here and a
    // nested call returns at once.
    held.swap(held_);
    for (ReferenceTarget* t : held) t->RemoveDependent(this);
    // Decide which targets are left without references before deleting any: deleting one may delete
    // others (those only it referenced), which must then not be touched here.
    std::vector<ReferenceTarget*> orphans;
    for (ReferenceTarget* t : held) {
        if (!t->HasDependents() && std::find(orphans.begin(), orphans.end(), t) == orphans.end()) {
            orphans.push_back(t);
        }
    }
    for (ReferenceTarget* t : orphans) t->AutoDeleteIfUnreferenced();
}

// ---- ReferenceTarget -------------------------------------------------------------------------------
ReferenceTarget::~ReferenceTarget() {
    dying_ = true;
    SetAFlag(A_IS_DELETED);
    // Detach from what this target references first, so that no message reaches it from below while the
    // makers above drop their references.
    ReleaseHeldRefs();
    try {
        ClearRefsToMe();
    } catch (...) {
        // A maker's SetReference failed: unlink by hand rather than leave it pointing at freed memory.
    }
    // Makers still listed after ClearRefsToMe lose this target from held_, one entry per listed
    // occurrence, so none of them later calls RemoveDependent on freed memory.
    for (ReferenceMaker* m : dependents_) {
        const auto it = std::find(m->held_.begin(), m->held_.end(), this);
        if (it != m->held_.end()) m->held_.erase(it);
    }
    dependents_.clear();
}

void ReferenceTarget::AddDependent(ReferenceMaker* maker) {
    // Duplicates are kept: a maker holding this target in two slots is listed twice, matching its
    // two held_ entries, and RemoveDependent removes one at a time.
    dependents_.push_back(maker);
}

bool ReferenceTarget::RemoveDependent(ReferenceMaker* maker) {
    const auto it = std::find(dependents_.begin(), dependents_.end(), maker);
    if (it == dependents_.end()) return false;
    dependents_.erase(it);
    return true;
}

bool ReferenceTarget::IsDependent(const ReferenceMaker* maker) const {
    return std::find(dependents_.begin(), dependents_.end(), maker) != dependents_.end();
}

std::vector<ReferenceMaker*> ReferenceTarget::Dependents() const {
    std::vector<ReferenceMaker*> out;
    for (ReferenceMaker* m : dependents_) {
        if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
    return out;
}

int ReferenceTarget::NumDependents() const {
    return static_cast<int>(Dependents().size());
}

void ReferenceTarget::AutoDeleteIfUnreferenced() {
    // Leaves alone a target that has dependents, one whose AutoDelete is false, and one already
    // being destroyed. A pending kAlways is never downgraded.
    if (!dependents_.empty() || !AutoDelete() || dying_) return;
    if (notifying_ > 0) {
        if (pendingDelete_ == PendingDelete::kNone) pendingDelete_ = PendingDelete::kIfUnreferenced;
        return;
    }
    DeleteMe();
}

void ReferenceTarget::ClearRefsToMe() {
    for (ReferenceMaker* m : Dependents()) {
        if (!IsDependent(m)) continue;
        for (int i = 0; i < m->NumRefs(); ++i) {
            if (m->GetReference(i) == this) m->ReplaceReference(i, NULL, FALSE);
        }
    }
}

void ReferenceTarget::MarkDependents(SClass_ID sclass, BOOL propagate) {
    std::vector<ReferenceTarget*> todo;
    for (ReferenceMaker* m : Dependents()) {
        if (sclass != kAllClasses && m->SuperClassID() != sclass) continue;
        if (ReferenceTarget* mt = AsTarget(m)) todo.push_back(mt);
    }
    std::vector<ReferenceTarget*> seen;
    while (!todo.empty()) {
        ReferenceTarget* t = todo.back();
        todo.pop_back();
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        t->SetAFlag(A_DEPENDENCY_TEST);
        if (!propagate) continue;
        for (ReferenceMaker* m : t->Dependents()) {
            if (ReferenceTarget* mt = AsTarget(m)) todo.push_back(mt);
        }
    }
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle hTarg) {
    struct Busy {
        int& count;
        explicit Busy(int& c) : count(c) { ++count; }
        ~Busy() { --count; }
    };
    if (message == REFMSG_TEST_DEPENDENCY) {
        MarkDependents(sclass, propagate);
        return REF_SUCCEED;
    }
    {
        Busy busy(notifying_);
        ReferenceTarget* named = hTarg != nullptr ? hTarg : this;
        for (ReferenceMaker* m : Dependents()) {
            // A maker that dropped its reference (or was deleted) while an earlier one was told is skipped.
            if (!IsDependent(m)) continue;
            if (sclass != kAllClasses && m->SuperClassID() != sclass) continue;
            // Each maker gets its own copy of partID. Whatever that maker writes into part is what
            // its own dependents receive.
            PartID part = partID;
            const RefResult r = m->NotifyRefChanged(changeInt, named, part, message, propagate);
            // REF_STOP, a non-propagating message, or a maker that dropped this target while
            // handling it ends the message at that maker. Deeper levels use kAllClasses, so the
            // class filter applies only to direct dependents.
            if (r == REF_STOP || !propagate || !IsDependent(m)) continue;
            if (ReferenceTarget* mt = AsTarget(m))
                mt->NotifyDependents(changeInt, part, message, kAllClasses, propagate);
        }
    }
    // Only the outermost notification of this target runs the deferred deletion. std::exchange
    // clears the flag first, so the deletion cannot trigger it again.
    if (notifying_ == 0 && pendingDelete_ != PendingDelete::kNone) {
        const PendingDelete pending = std::exchange(pendingDelete_, PendingDelete::kNone);
        if (pending == PendingDelete::kAlways) {
            DeleteMe();
        } else {
            AutoDeleteIfUnreferenced();
        }
    }
    return REF_SUCCEED;
}

// Walks breadth-first over dependents, their dependents, and so on, calling proc once per maker
// and never on this target. DEP_ENUM_SKIP does not queue that maker's dependents, DEP_ENUM_HALT
// ends the walk and returns TRUE, and a finished walk returns FALSE.
int ReferenceTarget::DoEnumDependents(DependentEnumProc* dep) {
    if (dep == nullptr) return FALSE;
    std::unordered_set<ReferenceMaker*> seen{this};
    std::deque<ReferenceMaker*> queue;
    for (ReferenceMaker* m : Dependents()) {
        if (seen.insert(m).second) queue.push_back(m);
    }
    while (!queue.empty()) {
        ReferenceMaker* m = queue.front();
        queue.pop_front();
        const int r = dep->proc(m);
        if (r == DEP_ENUM_HALT) return TRUE;
        if (r == DEP_ENUM_SKIP) continue;
        if (ReferenceTarget* t = AsTarget(m)) {
            for (ReferenceMaker* d : t->Dependents()) {
                if (seen.insert(d).second) queue.push_back(d);
            }
        }
    }
    return FALSE;
}

RefTargetHandle ReferenceTarget::Clone(RemapDir& remap) {
    (void)remap;
    MSTR name;
    GetClassName(name, false);
    const std::string call =
        "ReferenceTarget::Clone (class \"" + standin::ToUtf8(name.str()) + "\" cannot be cloned)";
    throw UnsupportedHostCall(call.c_str());
}

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {
    (void)from;
    (void)to;
    (void)remap;
}

// ---- cloning ---------------------------------------------------------------------------------------
RefTargetHandle RemapDir::CloneRef(RefTargetHandle oldTarg) {
    // A target already cloned through this remap returns its earlier clone, so a target shared by
    // several references is cloned once and the copies share it.
    if (oldTarg == nullptr) return NULL;
    if (RefTargetHandle done = FindMapping(oldTarg)) return done;
    RefTargetHandle clone = oldTarg->Clone(*this);
    AddEntry(oldTarg, clone);
    return clone;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from) {
    const auto it = map_.find(from);
    return it == map_.end() ? NULL : it->second;
}

void RemapDir::AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) {
    if (hfrom != nullptr) map_[hfrom] = hto;
}

RefTargetHandle CloneRefHierarchy(RefTargetHandle target) {
    RemapDir remap;
    return remap.CloneRef(target);
}

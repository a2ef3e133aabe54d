// The parameter block: stored values and keys, typed reads and writes, tables, references and cloning.
#include "runtime/paramblock/param_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "base/text.h"
#include "runtime/paramblock/descriptors.h"
#include "runtime/paramblock/param_maps.h"
#include "runtime/paramblock/target_keeper.h"
#include "sdk/interface.h"
#include "sdk/scene.h"

using MaxSDK::Util::RunTimeException;

namespace standin {

namespace {

// Blocks alive, by serial, so that undo records of freed blocks do nothing.
struct LiveBlocks {
    // Serial given to each live block at construction, keyed by address. If a freed block's
    // address is reused, the new block gets a new serial: a block at address A with serial 5 is
    // freed, a new one lands at A with serial 9, and IsLive(A, 5) is then false.
    std::unordered_map<const ParamBlock2*, std::uint64_t> serials;
    // Starts at 1 and only increases, so no two blocks share a serial.
    std::uint64_t nextSerial = 1;
};

LiveBlocks& Live() {
    // Never destroyed: blocks may go while modules unload, after this file's statics.
    static LiveBlocks* live = new LiveBlocks;
    return *live;
}

// Whether a typed read or write of `w` fits the type.
bool Fits(int type, StoredKind w) {
    // A kRefTarg access fits any type stored as a reference (node, texmap or reference target),
    // which lets the ReferenceTarget* overloads reach all of them; every other kind must match
    // exactly. Example: a TYPE_INODE parameter read as kRefTarg passes, read as kFloat fails in
    // Require.
    const StoredKind stored = StoredKindOf(type);
    return w == StoredKind::kRefTarg ? IsReference(stored) : stored == w;
}

// Only float, int and point defaults come from the definition, and a point default only when
// has_default is set and its pointer is non-null; reference kinds start as a default-constructed
// Entry.
Entry DefaultEntry(const ParamDef& def) {
    Entry e;
    switch (KindOf(def.type)) {
        case Kind::Float:
            e.f = def.def.f;
            break;
        case Kind::Int:
            e.i = def.def.i;
            break;
        case Kind::Point:
            if (def.has_default && def.def.p != nullptr) e.p = *def.def.p;
            break;
        default:
            break;
    }
    return e;
}

// Points travel by pointer, so the caller supplies `holder`, which must outlive the returned
// value; an accessor that edits *v.p edits only this copy until FromPB reads it back.
PB2Value ToPB(const Entry& e, Kind k, Point3& holder) {
    PB2Value v;
    switch (k) {
        case Kind::Float:
            v.f = e.f;
            break;
        case Kind::Int:
            v.i = e.i;
            break;
        case Kind::Point:
            holder = e.p;
            v.p = &holder;
            break;
        case Kind::Ref:
            v.r = e.r;
            break;
        case Kind::None:
            break;
    }
    return v;
}

// Starts from `e` so that fields outside kind `k` keep their values; a null point pointer leaves
// the point unchanged.
Entry FromPB(const PB2Value& v, Kind k, Entry e) {
    switch (k) {
        case Kind::Float:
            e.f = v.f;
            break;
        case Kind::Int:
            e.i = v.i;
            break;
        case Kind::Point:
            if (v.p != nullptr) e.p = *v.p;
            break;
        case Kind::Ref:
            e.r = v.r;
            break;
        case Kind::None:
            break;
    }
    return e;
}

// The sum is taken in 64 bits and clamped, so INT_MAX plus 10 gives INT_MAX instead of wrapping.
int SaturatedAdd(int a, long long d) {
    const long long s = static_cast<long long>(a) + d;
    return static_cast<int>(
        std::clamp<long long>(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The keyed value at t, and the span over which it holds.
Entry Interpolate(const std::vector<Key>& keys, Kind k, TimeValue t, Interval& valid) {
    // The key list must not be empty, and callers reach here only when it has keys. At or before
    // the first key its value holds from negative infinity up to that key's time.
    if (t <= keys.front().t) {
        valid &= Interval(TIME_NegInfinity, keys.front().t);
        return keys.front().v;
    }
    if (t >= keys.back().t) {
        valid &= Interval(keys.back().t, TIME_PosInfinity);
        return keys.back().v;
    }
    // Between the first and last key the value changes with time, so validity narrows to the
    // single instant t.
    valid &= Interval(t, t);
    // t lies strictly between the first and last key times, so upper_bound finds a key that is
    // neither begin nor end, and hi - 1 is a valid lower key.
    const auto hi =
        std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue v, const Key& key) { return v < key.t; });
    const auto lo = hi - 1;
    if (lo->t == t) return lo->v;
    // Example: keys 10 at time 0 and 20 at time 100, t = 25: u = 0.25, a float gives 12.5, and an
    // int gives lround(12.5) = 13. Reference kinds keep the lower key's value.
    const double u = (static_cast<double>(t) - lo->t) / (static_cast<double>(hi->t) - lo->t);
    const auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    Entry e = lo->v;
    switch (k) {
        case Kind::Float:
            e.f = static_cast<float>(lerp(lo->v.f, hi->v.f));
            break;
        case Kind::Int:
            e.i = static_cast<int>(std::lround(lerp(lo->v.i, hi->v.i)));
            break;
        case Kind::Point:
            for (int c = 0; c < 3; ++c) e.p[c] = static_cast<float>(lerp(lo->v.p[c], hi->v.p[c]));
            break;
        default:
            break;
    }
    return e;
}

// Copies only the field of kind `k`; the other fields of `to` stay as they were.
void Assign(Entry& to, const Entry& from, Kind k) {
    switch (k) {
        case Kind::Float:
            to.f = from.f;
            break;
        case Kind::Int:
            to.i = from.i;
            break;
        case Kind::Point:
            to.p = from.p;
            break;
        case Kind::Ref:
            to.r = from.r;
            break;
        case Kind::None:
            break;
    }
}

}  // namespace

// Node, texmap and reference-target storage all map to Ref, and kNone falls through to Kind::None.
Kind KindOf(int type) {
    switch (StoredKindOf(type)) {
        case StoredKind::kFloat:
            return Kind::Float;
        case StoredKind::kInt:
            return Kind::Int;
        case StoredKind::kPoint3:
            return Kind::Point;
        case StoredKind::kNode:
        case StoredKind::kTexmap:
        case StoredKind::kRefTarg:
            return Kind::Ref;
        case StoredKind::kNone:
            break;
    }
    return Kind::None;
}

// Each parameter gets one state, so params_ indices equal descriptor indices; the serial is
// registered once the states are built.
ParamBlock2::ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
    params_.resize(desc->paramdefs.size());
    for (std::size_t i = 0; i < params_.size(); ++i) params_[i] = DefaultState(static_cast<int>(i));
    LiveBlocks& live = Live();
    serial_ = live.nextSerial++;
    live.serials[this] = serial_;
}

// Erasing the serial first makes any remaining undo record carrying it inert before the block's
// entries go away.
ParamBlock2::~ParamBlock2() {
    Live().serials.erase(this);
    ForgetBlock(this);
}

// When the block has dependents and the stored owner is null or not among them, the first
// dependent becomes the owner, replacing even an owner given at construction.
ReferenceMaker* ParamBlock2::GetOwner() {
    const std::vector<ReferenceMaker*> deps = Dependents();
    // A clone learns its owner when the owner's clone references it.
    if (!deps.empty() && (owner_ == nullptr || std::find(deps.begin(), deps.end(), owner_) == deps.end())) {
        owner_ = deps.front();
    }
    return owner_;
}

// tabIndex is ignored; an unknown id throws in Index, and a missing class or string gives an empty
// name.
MSTR ParamBlock2::GetLocalName(ParamID id, int tabIndex) {
    (void)tabIndex;
    return MSTR(LoadText(desc_->cd, Def(Index(id, "GetLocalName")).local_name));
}

// Every GetValue overload returns TRUE: failures throw from Get instead of returning FALSE.
BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex) {
    v = Get(id, t, ivalid, tabIndex, StoredKind::kFloat).f;
    return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex) {
    v = Get(id, t, ivalid, tabIndex, StoredKind::kInt).i;
    return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex) {
    v = Get(id, t, ivalid, tabIndex, StoredKind::kPoint3).p;
    return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex) {
    v = static_cast<INode*>(Get(id, t, ivalid, tabIndex, StoredKind::kNode).r);
    return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& ivalid, int tabIndex) {
    v = static_cast<Texmap*>(Get(id, t, ivalid, tabIndex, StoredKind::kTexmap).r);
    return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid, int tabIndex) {
    v = Get(id, t, ivalid, tabIndex, StoredKind::kRefTarg).r;
    return TRUE;
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    Entry e;
    e.f = v;
    return Set(id, t, e, tabIndex, StoredKind::kFloat);
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    Entry e;
    e.i = v;
    return Set(id, t, e, tabIndex, StoredKind::kInt);
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) {
    Entry e;
    e.p = v;
    return Set(id, t, e, tabIndex, StoredKind::kPoint3);
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, INode* v, int tabIndex) {
    Entry e;
    e.r = v;
    return Set(id, t, e, tabIndex, StoredKind::kNode);
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex) {
    Entry e;
    e.r = v;
    return Set(id, t, e, tabIndex, StoredKind::kTexmap);
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    // This overload checks the target's dynamic type because kRefTarg passes Require for node and
    // texmap parameters alike.
    const int pi = Index(id, "SetValue");
    const int type = Def(pi).type;
    // The entry must hold what its type promises, whichever overload set it.
    if (v != nullptr && ((base_type(type) == TYPE_INODE && dynamic_cast<INode*>(v) == nullptr) ||
                         (base_type(type) == TYPE_TEXMAP && dynamic_cast<Texmap*>(v) == nullptr))) {
        throw RunTimeException(Who(pi) + L" is " + FromUtf8(ParamTypeName(type)) +
                               L": SetValue was given a reference target of another kind");
    }
    Entry e;
    e.r = v;
    return Set(id, t, e, tabIndex, StoredKind::kRefTarg);
}

// A negative count or one above kMaxTableCount throws. An unchanged count returns before Hold, so
// no record or message is made. New entries take the parameter's default.
void ParamBlock2::SetCount(ParamID id, int n) {
    const int pi = Table(id, "SetCount");
    ParamState& s = params_[pi];
    const int count = static_cast<int>(s.entries.size());
    if (n < 0) ThrowTabOutOfRange(n, count);
    if (n > kMaxTableCount) {
        throw RunTimeException(Who(pi) + L": SetCount " + std::to_wstring(n) + L" exceeds the table limit " +
                               std::to_wstring(kMaxTableCount));
    }
    if (n == count) return;
    Hold(pi);
    // References of the removed tail are released before the resize, while RefIndex still counts
    // those entries.
    if (n < count) DropRefs(pi, n, count - n);
    s.entries.resize(static_cast<std::size_t>(n), DefaultEntry(Def(pi)));
    Changed(pi, -1, PART_TOPO);
    TabChanged(pi, tab_setcount, 0, n);
}

// A bad range reports `start` when start itself is out of range, else `count`: with 5 entries,
// start 3 and num 4 exceed the 2 entries left, and 5 is reported. Returns the new length, and num
// 0 returns early without Hold.
int ParamBlock2::Delete(ParamID id, int start, int num) {
    const int pi = Table(id, "Delete");
    ParamState& s = params_[pi];
    const int count = static_cast<int>(s.entries.size());
    if (start < 0 || num < 0 || num > count - start)
        ThrowTabOutOfRange(start < 0 || start >= count ? start : count, count);
    if (num == 0) return count;
    Hold(pi);
    DropRefs(pi, start, num);
    s.entries.erase(s.entries.begin() + start, s.entries.begin() + start + num);
    Changed(pi, -1, PART_TOPO);
    TabChanged(pi, tab_delete, start, num);
    return static_cast<int>(s.entries.size());
}

// allocExtra is ignored; appending is inserting at the current end.
int ParamBlock2::Append(ParamID id, int num, INode** el, int allocExtra) {
    (void)allocExtra;
    const int pi = Table(id, "Append");
    return InsertNodes(pi, static_cast<int>(params_[pi].entries.size()), num, el, tab_append);
}

int ParamBlock2::Insert(ParamID id, int start, int num, INode** el) {
    return InsertNodes(Table(id, "Insert"), start, num, el, tab_insert);
}

// Float and int tables append through AppendValues, which checks the parameter's type.
int ParamBlock2::Append(ParamID id, int num, float* el, int allocExtra) {
    (void)allocExtra;
    return AppendValues(id, num, el, StoredKind::kFloat);
}

int ParamBlock2::Append(ParamID id, int num, int* el, int allocExtra) {
    (void)allocExtra;
    return AppendValues(id, num, el, StoredKind::kInt);
}

// With callSetHandlers, a non-table, non-reference parameter's accessor sees its default and may
// change it before the default is applied. Each parameter gets its own Hold and a silent
// ApplyState, followed by one change message for the whole block.
void ParamBlock2::ResetAll(BOOL updateUI, BOOL callSetHandlers) {
    for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
        const ParamDef& def = Def(pi);
        ParamState fresh = DefaultState(pi);
        const Kind k = KindOf(def.type);
        if (callSetHandlers && def.accessor != nullptr && !is_tab(def.type) && k != Kind::Ref) {
            Point3 holder;
            PB2Value v = ToPB(fresh.entries[0], k, holder);
            def.accessor->Set(v, GetOwner(), def.ID, 0, 0);
            fresh.entries[0] = FromPB(v, k, fresh.entries[0]);
        }
        Hold(pi);
        ApplyState(pi, fresh);
    }
    // -1 in both fields tells readers that every parameter changed, not one.
    lastId_ = -1;
    lastTab_ = -1;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (updateUI) RefreshMaps(this, -1, -1);
}

// ---- references: every node, texture-map and reference-target entry, in declaration order
int ParamBlock2::NumRefs() {
    // Every reference-kind entry counts, so table lengths shift the reference numbers of later
    // parameters; an insertion into an earlier table renumbers every later reference.
    int n = 0;
    for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
        if (KindOf(Def(pi).type) == Kind::Ref) n += static_cast<int>(params_[pi].entries.size());
    }
    return n;
}

// Indices past the last reference give nullptr.
RefTargetHandle ParamBlock2::GetReference(int i) {
    int pi = 0, e = 0;
    return RefSlot(i, pi, e) ? params_[pi].entries[e].r : nullptr;
}

RefResult ParamBlock2::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                        RefMessage message, BOOL propagate) {
    (void)changeInt, (void)partID, (void)propagate;
    // A deleted target leaves empty entries behind; tables keep their length.
    if (message == REFMSG_TARGET_DELETED) {
        EmptyEntriesOf(hTarget);
        // The deleted target's message is not this block's to pass on.
        return REF_STOP;
    }
    // Any other message only records the first entry holding hTarget in lastId_ and lastTab_ and
    // returns REF_SUCCEED.
    for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
        if (KindOf(Def(pi).type) != Kind::Ref) continue;
        const auto& entries = params_[pi].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (entries[e].r == hTarget) {
                lastId_ = Def(pi).ID;
                lastTab_ = is_tab(Def(pi).type) ? static_cast<int>(e) : -1;
                return REF_SUCCEED;
            }
        }
    }
    return REF_SUCCEED;
}

// Non-reference parameters are copied whole, keys included. Reference tables are first sized with
// empty entries so that RefIndex finds the right slots, then filled through ReplaceReference. Any
// throw deletes the partly built clone.
RefTargetHandle ParamBlock2::Clone(RemapDir& remap) {
    ReferenceMaker* owner = nullptr;
    if (auto* ownerTarget = dynamic_cast<ReferenceTarget*>(owner_)) owner = remap.FindMapping(ownerTarget);
    auto* pb = new ParamBlock2(desc_, owner);
    try {
        for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
            const int type = Def(pi).type;
            if (KindOf(type) != Kind::Ref) {
                pb->params_[pi] = params_[pi];
                continue;
            }
            const auto& from = params_[pi].entries;
            pb->params_[pi].entries.assign(from.size(), Entry{});
            for (std::size_t e = 0; e < from.size(); ++e) {
                if (from[e].r == nullptr) continue;
                // Nodes belong to the scene: a clone lists the same nodes.
                ReferenceTarget* target =
                    base_type(type) == TYPE_INODE ? from[e].r : remap.CloneRef(from[e].r);
                pb->ReplaceReference(pb->RefIndex(pi, static_cast<int>(e)), target);
            }
        }
    } catch (...) {
        pb->DeleteThis();
        throw;
    }
    // Runs after every reference of the clone is in place.
    BaseClone(this, pb, remap);
    return pb;
}

// ---- runtime
int ParamBlock2::Index(ParamID id, const char* call) const {
    // Throws instead of returning -1, so every caller can index params_ directly.
    const int pi = desc_->IDtoIndex(id);
    if (pi < 0) {
        throw RunTimeException(L"IParamBlock2::" + FromUtf8(call) + L": block \"" +
                               NameText(desc_->int_name) + L"\" has no parameter with id " +
                               std::to_wstring(id));
    }
    return pi;
}

// Example: `parameter 3 "radius" of block "params"`; missing names appear as empty quotes.
std::wstring ParamBlock2::Who(int pi) const {
    const ParamDef& def = Def(pi);
    return L"parameter " + std::to_wstring(def.ID) + L" \"" + NameText(def.int_name) + L"\" of block \"" +
           NameText(desc_->int_name) + L"\"";
}

// Writes the slot directly with no Hold or message; an index past the last reference throws.
void ParamBlock2::SetReference(int i, RefTargetHandle rtarg) {
    int pi = 0, e = 0;
    if (!RefSlot(i, pi, e)) {
        throw RunTimeException(L"ParamBlock2::SetReference: no reference " + std::to_wstring(i));
    }
    params_[pi].entries[e].r = rtarg;
}

// A table starts with init_count copies of the default entry, any other parameter with one; keys
// start empty.
ParamState ParamBlock2::DefaultState(int pi) const {
    const ParamDef& def = Def(pi);
    ParamState s;
    s.entries.assign(is_tab(def.type) ? static_cast<std::size_t>(def.init_count) : 1, DefaultEntry(def));
    return s;
}

// Walks reference-kind parameters, subtracting each one's length. Example: A (ref, 2 entries), B
// (float), C (ref table, 3 entries), i = 3: A leaves i = 1, B is skipped, C matches with pi = 2, e
// = 1.
bool ParamBlock2::RefSlot(int i, int& pi, int& e) const {
    if (i < 0) return false;
    for (pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
        if (KindOf(Def(pi).type) != Kind::Ref) continue;
        const int n = static_cast<int>(params_[pi].entries.size());
        if (i < n) {
            e = i;
            return true;
        }
        i -= n;
    }
    return false;
}

// The inverse of RefSlot: the entries of earlier reference parameters plus e, so C's entry 1 above
// gives 2 + 1 = 3.
int ParamBlock2::RefIndex(int pi, int e) const {
    int base = 0;
    for (int p = 0; p < pi; ++p) {
        if (KindOf(Def(p).type) == Kind::Ref) base += static_cast<int>(params_[p].entries.size());
    }
    return base + e;
}

void ParamBlock2::Require(int pi, StoredKind w, const char* call) const {
    if (!Fits(Def(pi).type, w)) {
        throw RunTimeException(L"IParamBlock2::" + FromUtf8(call) + L": " + Who(pi) + L" is " +
                               FromUtf8(ParamTypeName(Def(pi).type)) + L", not " +
                               FromUtf8(StoredKindText(w)));
    }
}

int ParamBlock2::Table(ParamID id, const char* call) const {
    const int pi = Index(id, call);
    if (!is_tab(Def(pi).type)) {
        throw RunTimeException(L"IParamBlock2::" + FromUtf8(call) + L": " + Who(pi) + L" is not a table");
    }
    return pi;
}

// A non-table parameter always uses entry 0, whatever tabIndex says; a table checks tabIndex
// against its length.
int ParamBlock2::EntryIndex(int pi, int tabIndex) const {
    if (!is_tab(Def(pi).type)) return 0;
    const int count = static_cast<int>(params_[pi].entries.size());
    if (tabIndex < 0 || tabIndex >= count) ThrowTabOutOfRange(tabIndex, count);
    return tabIndex;
}

// A keyed parameter is read from its keys at t, otherwise from the stored entry, whose validity is
// left untouched. The accessor has the last word on both value and validity.
Entry ParamBlock2::Get(ParamID id, TimeValue t, Interval& valid, int tabIndex, StoredKind w) {
    const int pi = Index(id, "GetValue");
    Require(pi, w, "GetValue");
    const ParamDef& def = Def(pi);
    const ParamState& s = params_[pi];
    const int e = EntryIndex(pi, tabIndex);
    const Kind k = KindOf(def.type);
    Entry v = s.keys.empty() ? s.entries[e] : Interpolate(s.keys, k, t, valid);
    if (def.accessor != nullptr) {
        Point3 holder;
        PB2Value pv = ToPB(v, k, holder);
        def.accessor->Get(pv, GetOwner(), id, tabIndex, t, valid);
        v = FromPB(pv, k, v);
    }
    return v;
}

// The accessor sees the value first and may change it before it is stored.
BOOL ParamBlock2::Set(ParamID id, TimeValue t, Entry v, int tabIndex, StoredKind w) {
    const int pi = Index(id, "SetValue");
    Require(pi, w, "SetValue");
    const ParamDef& def = Def(pi);
    const bool tab = is_tab(def.type);
    const int e = EntryIndex(pi, tabIndex);
    const Kind k = KindOf(def.type);
    if (def.accessor != nullptr) {
        Point3 holder;
        PB2Value pv = ToPB(v, k, holder);
        def.accessor->Set(pv, GetOwner(), id, tabIndex, t);
        v = FromPB(pv, k, v);
    }
    ParamState& s = params_[pi];
    if (k == Kind::Ref) {
        // The same target returns TRUE with no Hold or message; a target that would close a loop,
        // or a refused ReplaceReference, gives FALSE.
        if (s.entries[e].r == v.r) return TRUE;
        if (ClosesLoop(v.r)) return FALSE;
        Hold(pi);
        if (ReplaceReference(RefIndex(pi, e), v.r) != REF_SUCCEED) return FALSE;
        Changed(pi, tab ? e : -1);
        return TRUE;
    }
    Hold(pi);
    // Animating an animatable scalar sets a key at t; a keyed scalar set while not animating moves
    // its whole curve; anything else overwrites the entry.
    if (!tab && (def.flags & P_ANIMATABLE) && Animating()) {
        SetKey(s, k, t, v);
    } else if (!tab && !s.keys.empty()) {
        MoveKeys(s, k, t, v);
    } else {
        Assign(s.entries[e], v, k);
    }
    Changed(pi, tab ? e : -1);
    return TRUE;
}

// Keys stay sorted by time, and a key already at t is overwritten. Example: unkeyed value 5 set to
// 8 at t = 100 while animating gives keys {0: 5, 100: 8}; entries[0] is unchanged and supplies the
// other fields of new keys.
void ParamBlock2::SetKey(ParamState& s, Kind k, TimeValue t, const Entry& v) {
    // The first key elsewhere than 0 keeps the value the parameter had, at 0.
    if (s.keys.empty() && t != 0) s.keys.push_back({0, s.entries[0]});
    const auto it = std::lower_bound(s.keys.begin(), s.keys.end(), t,
                                     [](const Key& key, TimeValue x) { return key.t < x; });
    if (it != s.keys.end() && it->t == t) {
        Assign(it->v, v, k);
    } else {
        Key key{t, s.entries[0]};
        Assign(key.v, v, k);
        s.keys.insert(it, key);
    }
}

// A key at exactly t changes alone. Otherwise every key shifts by the gap between the new value
// and the curve at t, so the curve passes through v there. Example: keys {0: 10, 100: 20}, 18 set
// at t = 50: the curve gives 15, so keys become {0: 13, 100: 23}.
void ParamBlock2::MoveKeys(ParamState& s, Kind k, TimeValue t, const Entry& v) {
    for (Key& key : s.keys) {
        if (key.t == t) {
            Assign(key.v, v, k);
            return;
        }
    }
    Interval ignored = FOREVER;
    const Entry now = Interpolate(s.keys, k, t, ignored);
    for (Key& key : s.keys) {
        switch (k) {
            case Kind::Float:
                key.v.f += v.f - now.f;
                break;
            case Kind::Int:
                key.v.i = SaturatedAdd(key.v.i, static_cast<long long>(v.i) - now.i);
                break;
            case Kind::Point:
                key.v.p += v.p - now.p;
                break;
            default:
                break;
        }
    }
}

// Records the parameter and entry for dependents to query, notifies them, then refreshes the maps.
void ParamBlock2::Changed(int pi, int tabIndex, PartID part) {
    lastId_ = Def(pi).ID;
    lastTab_ = tabIndex;
    NotifyDependents(FOREVER, part, REFMSG_CHANGE);
    RefreshMaps(this, lastId_, tabIndex);
}

// Without an accessor nothing is built. `holders` is sized before the loop so that the point
// pointers stored in `tab` stay valid while the accessor reads them.
void ParamBlock2::TabChanged(int pi, tab_changes code, int tabIndex, int count) {
    const ParamDef& def = Def(pi);
    if (def.accessor == nullptr) return;
    const Kind k = KindOf(def.type);
    Tab<PB2Value> tab;
    std::vector<Point3> holders(params_[pi].entries.size());
    for (std::size_t e = 0; e < params_[pi].entries.size(); ++e) {
        PB2Value v = ToPB(params_[pi].entries[e], k, holders[e]);
        tab.Append(1, &v);
    }
    def.accessor->TabChanged(code, &tab, GetOwner(), def.ID, tabIndex, count);
}

// Only releases the references; the caller removes or keeps the entries.
void ParamBlock2::DropRefs(int pi, int start, int num) {
    if (KindOf(Def(pi).type) != Kind::Ref) return;
    for (int e = start; e < start + num; ++e) {
        if (params_[pi].entries[e].r != nullptr) ReplaceReference(RefIndex(pi, e), nullptr);
    }
}

// Nodes that would close a loop are skipped without error, so fewer than `num` may go in;
// TabChanged reports the number inserted. Empty entries are inserted first so RefIndex already
// counts them when each reference is set. Returns `start` even when nothing was inserted.
int ParamBlock2::InsertNodes(int pi, int start, int num, INode** el, tab_changes code) {
    Require(pi, StoredKind::kNode, code == tab_append ? "Append" : "Insert");
    ParamState& s = params_[pi];
    const int count = static_cast<int>(s.entries.size());
    if (start < 0 || start > count) ThrowTabOutOfRange(start, count);
    if (num < 0) ThrowTabOutOfRange(num, count);
    if (num > 0 && el == nullptr)
        throw RunTimeException(L"IParamBlock2::Append/Insert: " + Who(pi) + L": no nodes given");
    // Written as a subtraction so that count + num cannot overflow.
    if (num > kMaxTableCount - count) {
        throw RunTimeException(L"IParamBlock2::Append/Insert: " + Who(pi) + L": the table would exceed " +
                               std::to_wstring(kMaxTableCount) + L" entries");
    }
    std::vector<ReferenceTarget*> nodes;
    for (int j = 0; j < num; ++j) {
        ReferenceTarget* n = el[j];
        if (!ClosesLoop(n)) nodes.push_back(n);
    }
    if (nodes.empty()) return start;
    Hold(pi);
    s.entries.insert(s.entries.begin() + start, nodes.size(), Entry{});
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        if (nodes[j] != nullptr) ReplaceReference(RefIndex(pi, start + static_cast<int>(j)), nodes[j]);
    }
    Changed(pi, -1, PART_TOPO);
    TabChanged(pi, code, start, static_cast<int>(nodes.size()));
    return start;
}

// T is float or int, and any T other than float goes into e.i. Returns the old length, which is
// the index of the first appended value.
template <class T>
int ParamBlock2::AppendValues(ParamID id, int num, const T* el, StoredKind w) {
    const int pi = Table(id, "Append");
    Require(pi, w, "Append");
    ParamState& s = params_[pi];
    const int count = static_cast<int>(s.entries.size());
    if (num < 0) ThrowTabOutOfRange(num, count);
    if (num > 0 && el == nullptr)
        throw RunTimeException(L"IParamBlock2::Append: " + Who(pi) + L": no values given");
    if (num > kMaxTableCount - count) {
        throw RunTimeException(L"IParamBlock2::Append: " + Who(pi) + L": the table would exceed " +
                               std::to_wstring(kMaxTableCount) + L" entries");
    }
    if (num == 0) return count;
    Hold(pi);
    for (int j = 0; j < num; ++j) {
        Entry e = DefaultEntry(Def(pi));
        if constexpr (std::is_same_v<T, float>) {
            e.f = el[j];
        } else {
            e.i = el[j];
        }
        s.entries.push_back(e);
    }
    Changed(pi, -1, PART_TOPO);
    TabChanged(pi, tab_append, count, num);
    return count;
}

// Entries that referenced a deleted target become empty; tables keep their length.
void ParamBlock2::EmptyEntriesOf(ReferenceTarget* target) {
    bool any = false;
    for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
        const ParamDef& def = Def(pi);
        if (KindOf(def.type) != Kind::Ref) continue;
        bool held = false;
        for (int e = 0; e < static_cast<int>(params_[pi].entries.size()); ++e) {
            if (params_[pi].entries[e].r != target) continue;
            if (!held) Hold(pi);
            held = true;
            ReplaceReference(RefIndex(pi, e), nullptr, FALSE);
            lastId_ = def.ID;
            lastTab_ = is_tab(def.type) ? e : -1;
            any = true;
            if (is_tab(def.type)) TabChanged(pi, tab_ref_deleted, e, 1);
        }
    }
    if (!any) return;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    RefreshMaps(this, -1, -1);
}

// Puts the parameter in state `s`, references included (no message).
void ParamBlock2::ApplyState(int pi, const ParamState& s) {
    ParamState& cur = params_[pi];
    if (KindOf(Def(pi).type) != Kind::Ref) {
        cur = s;
        return;
    }
    // Targets dropped here live until the new state is in place: they may come back elsewhere.
    TargetKeeper dropped;
    const std::size_t n = s.entries.size();
    for (std::size_t e = 0; e < cur.entries.size(); ++e) {
        ReferenceTarget* r = cur.entries[e].r;
        if (r != nullptr && (e >= n || s.entries[e].r != r)) {
            dropped.Keep(r);
            ReplaceReference(RefIndex(pi, static_cast<int>(e)), nullptr, FALSE);
        }
    }
    cur.entries.resize(n);
    cur.keys.clear();
    for (std::size_t e = 0; e < n; ++e) {
        ReferenceTarget* r = s.entries[e].r;
        if (r != nullptr && cur.entries[e].r != r)
            ReplaceReference(RefIndex(pi, static_cast<int>(e)), r, FALSE);
    }
}

// Accepts only this host's blocks and throws for any other implementation of the interface.
ParamBlock2* Ours(IParamBlock2* pb, const wchar_t* call) {
    auto* b = dynamic_cast<ParamBlock2*>(pb);
    if (b == nullptr) throw RunTimeException(std::wstring(call) + L": not a parameter block of this host");
    return b;
}

// Both the address and the serial must match, so a new block at a reused address is not mistaken
// for the one an undo record saw.
bool IsLive(const ParamBlock2* pb, std::uint64_t serial) {
    const auto it = Live().serials.find(pb);
    return it != Live().serials.end() && it->second == serial;
}

}  // namespace standin

// ---- IParamBlock2 ----------------------------------------------------------------------------------
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    // These readers start validity at FOREVER and discard it; GetValue either writes `v` or
    // throws.
    float v = 0.0f;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid, tabIndex);
    return v;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid, tabIndex);
    return v;
}

INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) {
    INode* v = nullptr;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid, tabIndex);
    return v;
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) {
    Texmap* v = nullptr;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid, tabIndex);
    return v;
}

// A null descriptor throws; a null owner is allowed and can be learned later in GetOwner.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    if (pdesc == nullptr) throw RunTimeException(L"CreateParameterBlock2: no descriptor");
    return new standin::ParamBlock2(pdesc, owner);
}

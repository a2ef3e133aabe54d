// Values beyond the SDK: clamped values from the user interface and scripts, and stored values.
#include "runtime/paramblock/param_values.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

#include "base/text.h"
#include "runtime/paramblock/param_block.h"
#include "sdk/scene.h"

using MaxSDK::Util::RunTimeException;

namespace standin {

namespace {

// True when ParamScalar's alternative at index K is T. The assertion below ties each StoredKind to
// its variant index, so a scalar's index() is the StoredKind of its type.
template <StoredKind K, class T>
constexpr bool kStoredAs =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(K), ParamScalar>, T>;
static_assert(kStoredAs<StoredKind::kFloat, float> && kStoredAs<StoredKind::kInt, int> &&
                  kStoredAs<StoredKind::kPoint3, Point3> && kStoredAs<StoredKind::kNode, INode*> &&
                  kStoredAs<StoredKind::kTexmap, Texmap*> &&
                  kStoredAs<StoredKind::kRefTarg, ReferenceTarget*>,
              "a StoredKind is the index of its alternative in ParamScalar");

// Reads the Entry field that the type's stored kind uses. Node and texture-map entries keep their
// pointer in e.r and are cast to their own alternative, so the variant index matches StoredKindOf.
// Reference targets, and any kind not listed, fall through to the ReferenceTarget* alternative.
ParamScalar ToScalar(const Entry& e, int type) {
    switch (StoredKindOf(type)) {
        case StoredKind::kFloat:
            return e.f;
        case StoredKind::kInt:
            return e.i;
        case StoredKind::kPoint3:
            return e.p;
        case StoredKind::kNode:
            return static_cast<INode*>(e.r);
        case StoredKind::kTexmap:
            return static_cast<Texmap*>(e.r);
        default:
            break;
    }
    return e.r;
}

// False when the alternative does not fit the type.
bool FromScalar(const ParamScalar& v, int type, Entry& e) {
    // Only the field of the matched kind is written; the other fields of e keep what they held.
    // This lets a key start as a copy of the first entry.
    switch (StoredKindOf(type)) {
        case StoredKind::kFloat:
            if (!std::holds_alternative<float>(v)) return false;
            e.f = std::get<float>(v);
            return true;
        case StoredKind::kInt:
            if (!std::holds_alternative<int>(v)) return false;
            e.i = std::get<int>(v);
            return true;
        case StoredKind::kPoint3:
            if (!std::holds_alternative<Point3>(v)) return false;
            e.p = std::get<Point3>(v);
            return true;
        case StoredKind::kNode:
            if (!std::holds_alternative<INode*>(v)) return false;
            e.r = std::get<INode*>(v);
            return true;
        case StoredKind::kTexmap:
            if (!std::holds_alternative<Texmap*>(v)) return false;
            e.r = std::get<Texmap*>(v);
            return true;
        default:
            break;
    }
    // kRefTarg and any unlisted kind accept only the ReferenceTarget* alternative. A TYPE_REFTARG
    // value given as the INode* alternative is refused here.
    if (!std::holds_alternative<ReferenceTarget*>(v)) return false;
    e.r = std::get<ReferenceTarget*>(v);
    return true;
}

}  // namespace

// ---- stored values ---------------------------------------------------------------------------------
ParamValue ParamBlock2::Stored(int pi) const {
    // Copies the entries and keys exactly as stored: no accessor runs and nothing is interpolated,
    // so keys come out in stored time order.
    const ParamDef& def = Def(pi);
    const ParamState& s = params_[pi];
    ParamValue out;
    out.type = def.type;
    for (const Entry& e : s.entries) out.entries.push_back(ToScalar(e, def.type));
    for (const Key& k : s.keys) out.keys.push_back({k.t, ToScalar(k.v, def.type)});
    return out;
}

// The whole new state is built in s before the block is touched, so every fail() throws with the
// parameter unchanged. Only after all checks is the old state held for undo, the new state applied
// and the change announced.
void ParamBlock2::SetStored(int pi, const ParamValue& v) {
    const ParamDef& def = Def(pi);
    const auto fail = [&](const std::wstring& what) {
        throw RunTimeException(L"SetStoredValue: " + Who(pi) + L": " + what);
    };
    if (v.type != def.type)
        fail(L"the value is " + FromUtf8(ParamTypeName(v.type)) + L", the parameter " +
             FromUtf8(ParamTypeName(def.type)));
    const bool tab = is_tab(def.type);
    // A plain parameter takes exactly one entry; a table may take zero.
    if (!tab && v.entries.size() != 1)
        fail(L"a plain parameter takes exactly one entry, not " + std::to_wstring(v.entries.size()));
    if (v.entries.size() > static_cast<std::size_t>(kMaxTableCount)) fail(L"too many entries");
    ParamState s;
    for (const ParamScalar& x : v.entries) {
        Entry e;
        if (!FromScalar(x, def.type, e)) fail(L"an entry does not fit the type");
        // ClosesLoop is false for a null pointer, so value kinds (whose e.r stays null) always
        // pass.
        if (ClosesLoop(e.r)) fail(L"a reference would close a loop");
        s.entries.push_back(e);
    }
    if (!v.keys.empty()) {
        if (tab || KindOf(def.type) == Kind::Ref || !(def.flags & P_ANIMATABLE))
            fail(L"keys on a parameter that cannot be animated");
        for (const ParamKey& k : v.keys) {
            // Tables were refused above and a plain parameter has exactly one entry, so entries[0]
            // exists. The key starts as that entry and FromScalar then sets only the field of its
            // kind.
            Key key{k.time, s.entries[0]};
            if (!FromScalar(k.value, def.type, key.v)) fail(L"a key does not fit the type");
            s.keys.push_back(key);
        }
        // Sorting comes before the neighbour check. Keys given at times 10, 0, 10 sort to 0, 10,
        // 10 and fail on the second 10.
        std::stable_sort(s.keys.begin(), s.keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
        for (std::size_t i = 1; i < s.keys.size(); ++i) {
            if (s.keys[i].t == s.keys[i - 1].t) fail(L"two keys at time " + std::to_wstring(s.keys[i].t));
        }
    }
    // Hold comes before ApplyState so that the undo record snapshots the state being replaced.
    Hold(pi);
    ApplyState(pi, s);
    Changed(pi, -1);
}

// ---- runtime API -----------------------------------------------------------------------------------
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, float v, int tabIndex) {
    ParamBlock2* b = Ours(pb, L"SetValueFromUI");
    const int pi = b->Index(id, "SetValueFromUI");
    const ParamDef& def = b->Def(pi);
    // A NaN is refused before clamping, because ClampToDeclaredRange passes NaN through unchanged.
    if (std::isnan(v))
        throw RunTimeException(L"SetValueFromUI: " + b->Who(pi) + L": the value is not a number");
    return pb->SetValue(id, t, ClampToDeclaredRange(def, v), tabIndex);
}

BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, int v, int tabIndex) {
    ParamBlock2* b = Ours(pb, L"SetValueFromUI");
    // Ints cannot be NaN; an unknown id or a foreign block still throws from Index or Ours before
    // anything is set.
    const ParamDef& def = b->Def(b->Index(id, "SetValueFromUI"));
    return pb->SetValue(id, t, ClampToDeclaredRange(def, v), tabIndex);
}

float ClampToDeclaredRange(const ParamDef& def, float v) {
    // Only float-kind types with a declared p_range are clamped. Point types may carry a range but
    // pass through unchanged. With a range of 0 to 100, 150.5 becomes 100.
    if (def.has_range && KindOf(def.type) == Kind::Float && !std::isnan(v))
        return std::clamp(v, def.range_low.f, def.range_high.f);
    return v;
}

int ClampToDeclaredRange(const ParamDef& def, int v) {
    // Int-kind types (int, bool, time value, radio index) with a range are clamped: with a range
    // of 1 to 5, -3 becomes 1.
    if (def.has_range && KindOf(def.type) == Kind::Int)
        return std::clamp(v, def.range_low.i, def.range_high.i);
    return v;
}

BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, INode* v, int tabIndex) {
    // Node values have no range: this only checks that the block is one of this host's, then sets
    // the node as given.
    Ours(pb, L"SetValueFromUI");
    return pb->SetValue(id, t, v, tabIndex);
}

ParamValue GetStoredValue(IParamBlock2* pb, ParamID id) {
    ParamBlock2* b = Ours(pb, L"GetStoredValue");
    return b->Stored(b->Index(id, "GetStoredValue"));
}

void SetStoredValue(IParamBlock2* pb, ParamID id, const ParamValue& value) {
    ParamBlock2* b = Ours(pb, L"SetStoredValue");
    b->SetStored(b->Index(id, "SetStoredValue"), value);
}

std::vector<ParamKey> ParamKeys(IParamBlock2* pb, ParamID id) {
    // Built from the full stored value, so it throws just as GetStoredValue does.
    return GetStoredValue(pb, id).keys;
}

}  // namespace standin

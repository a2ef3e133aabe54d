// Class descriptors, parameter-block descriptors (the variadic declaration), parameter blocks and their
// parameter maps.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/modules/resources.h"
#include "sdk/interface.h"
#include "sdk/scene.h"
#include "base/text.h"
#include "runtime/ui/ui_runtime.h"

using MaxSDK::Util::RunTimeException;
using standin::FromUtf8;
using standin::ToUtf8;

namespace standin {
// Declared early so the helpers in the anonymous namespace can name the block and map classes
// before their definitions.
class ParamBlock2;
class ParamMap2;
}  // namespace standin

namespace {

// These are the limits the declaration reader enforces: maps per block, tags per parameter,
// buttons per radio group and a table's initial count. kMaxTableCount (1 << 24, that is 16777216)
// also caps a table's length at run time.
constexpr int kMaxMaps = 32;
constexpr int kMaxTags = 64;
constexpr int kMaxRadioButtons = 64;
constexpr int kMaxInitCount = 1 << 20;
constexpr int kMaxTableCount = 1 << 24;

// A descriptor's or parameter's internal name for a message; it may be missing.
std::wstring NameText(const MCHAR* name) {
    // A null name gives an empty string, so message texts can be built from any descriptor or
    // parameter.
    return name != nullptr ? name : L"";
}

// How a type's values are stored.
enum class Kind { Float, Int, Point, Ref, None };

// Groups StoredAlternative's variant indexes: 0 float, 1 int, 2 point, and 3 to 5 (node, texture
// map, reference target) all Ref. The -1 returned for unstored or invalid types becomes None,
// which declarations refuse.
Kind KindOf(int type) {
    switch (standin::StoredAlternative(type)) {
        case 0: return Kind::Float;
        case 1: return Kind::Int;
        case 2: return Kind::Point;
        case 3:
        case 4:
        case 5: return Kind::Ref;
        default: return Kind::None;
    }
}

// The names are indexed by base type value. A value with bits outside TYPE_TAB and the low byte,
// or a base past the list, prints as "type N".
std::string TypeText(int type) {
    static const char* const kNames[] = {
        "TYPE_FLOAT",  "TYPE_INT",           "TYPE_RGBA",      "TYPE_POINT3",         "TYPE_BOOL",
        "TYPE_ANGLE",  "TYPE_PCNT_FRAC",     "TYPE_WORLD",     "TYPE_STRING",         "TYPE_FILENAME",
        "TYPE_HSV",    "TYPE_COLOR_CHANNEL", "TYPE_TIMEVALUE", "TYPE_RADIOBTN_INDEX", "TYPE_MTL",
        "TYPE_TEXMAP", "TYPE_BITMAP",        "TYPE_INODE",     "TYPE_REFTARG"};
    const int base = base_type(type);
    if ((type & ~(TYPE_TAB | 0xFF)) == 0 && base >= 0 && base < static_cast<int>(std::size(kNames))) {
        return std::string(kNames[base]) + (is_tab(type) ? "_TAB" : "");
    }
    return "type " + std::to_string(type);
}

// The names are indexed by control-type value in the order listed. Anything outside the list
// prints as "control kind N".
std::string ControlText(int ctrl) {
    static const char* const kNames[] = {"TYPE_SPINNER",      "TYPE_RADIO",          "TYPE_SINGLECHEKBOX",
                                         "TYPE_MULTICHEKBOX", "TYPE_COLORSWATCH",    "TYPE_EDITBOX",
                                         "TYPE_CHECKBUTTON",  "TYPE_PICKNODEBUTTON", "TYPE_TEXMAPBUTTON",
                                         "TYPE_MTLBUTTON",    "TYPE_BITMAPBUTTON",   "TYPE_INTLISTBOX",
                                         "TYPE_FLOATLISTBOX", "TYPE_SLIDER",         "TYPE_COMBOBOX",
                                         "TYPE_BUTTON",       "TYPE_NODELISTBOX"};
    if (ctrl >= 0 && ctrl < static_cast<int>(std::size(kNames))) return kNames[ctrl];
    return "control kind " + std::to_string(ctrl);
}

// tag - p_end indexes the names, so the list must follow the tag values from p_end to p_refno.
// Outside that span the result is NULL, which ValueText uses to tell tags from plain numbers.
const char* TagText(int tag) {
    static const char* const kNames[] = {"p_end",      "p_default",   "p_ms_default", "p_range",
                                         "p_ui",       "p_validator", "p_accessor",   "p_classID",
                                         "p_sclassID", "p_enabled",   "p_tooltip",    "p_refno"};
    if (tag >= p_end && tag <= p_refno) return kNames[tag - p_end];
    return nullptr;
}

std::string ValueText(int v) {
    // A tag found where a number was expected is shown by name, for example "tag p_range", which
    // exposes a declaration whose arguments are out of step.
    if (const char* tag = TagText(v)) return std::string("tag ") + tag;
    return std::to_string(v);
}

// Point defaults live for the process (a declaration's PB2Value only points to them).
const Point3* KeepPoint(const Point3& p) {
    // Both are allocated once and never freed, so pooled points stay valid while statics are
    // destroyed. A deque keeps earlier elements in place on push_back, so every pointer handed out
    // stays valid as defaults are added.
    static std::mutex* mutex = new std::mutex;
    static std::deque<Point3>* pool = new std::deque<Point3>;
    std::lock_guard lock(*mutex);
    pool->push_back(p);
    return &pool->back();
}

// ---- the declaration reader ------------------------------------------------------------------------
class DeclReader {
  public:
    // Reads the variadic declaration through ap in argument order. Each read consumes one
    // argument, so each step must ask for exactly the type the declaration passes.
    DeclReader(ParamBlockDesc2& desc, va_list* ap) : d_(desc), ap_(ap) {}

    // The header comes first, then parameters until p_end appears where a parameter id is
    // expected.
    void Parse() {
        ParseHeader();
        for (;;) {
            const int id = Int();
            if (id == p_end) return;
            // Checked before the id is used: a missing final p_end would otherwise let the reader
            // keep consuming arguments as parameters.
            if (d_.Count() >= ParamBlockDesc2::kMaxParams) {
                Fail("more than " + std::to_string(ParamBlockDesc2::kMaxParams) +
                     " parameters (is the final p_end missing?)");
            }
            // Ids must fit 0 to 32767. Anything else, often a tag read out of step, fails with its
            // value or tag name.
            if (id < 0 || id > 0x7FFF) {
                Fail("expected a parameter id (0 to 32767) or p_end, found " + ValueText(id) +
                     (d_.paramdefs.empty() ? "" : " (is the previous parameter's p_end missing?)"));
            }
            ParseParam(static_cast<ParamID>(id));
        }
    }

  private:
    // va_arg reads the next argument as that type. Float arguments reach a variadic function
    // promoted to double, so float defaults, ranges and scales are read with Double() and
    // narrowed.
    int Int() { return va_arg(*ap_, int); }
    double Double() { return va_arg(*ap_, double); }
    template <class T>
    T Value() {
        return va_arg(*ap_, T);
    }

    // The message names the block and, while a parameter is being read (current_), that
    // parameter's id and name. It then throws UnsupportedHostCall and never returns.
    [[noreturn]] void Fail(const std::string& what) const {
        std::string m =
            "ParamBlockDesc2 \"" + ToUtf8(d_.int_name) + "\" (block " + std::to_string(d_.ID) + ")";
        if (current_ != nullptr) {
            m += ", parameter " + std::to_string(current_->ID);
            if (current_->int_name != nullptr) m += " \"" + ToUtf8(current_->int_name) + "\"";
        }
        m += ": " + what;
        throw UnsupportedHostCall(m.c_str());
    }

    // Reads the header arguments the flags call for, in this order: version (P_VERSION), reference
    // number (P_AUTO_CONSTRUCT), then for P_AUTO_UI either one map or, with P_MULTIMAP, a count
    // followed by that many maps.
    void ParseHeader() {
        constexpr ULONG kSupported =
            P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_CALLSETS_ON_LOAD | P_VERSION;
        // Any flag bit outside the supported set is refused, and the unsupported bits are shown in
        // hex.
        if ((d_.flags & ~kSupported) != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(d_.flags & ~kSupported));
            Fail(std::string("block flags ") + hex + " are not supported");
        }
        if (d_.flags & P_VERSION) d_.version = Int();
        if (d_.flags & P_AUTO_CONSTRUCT) {
            d_.ref_no = Int();
            if (d_.ref_no < 0) Fail("negative reference number " + ValueText(d_.ref_no));
        }
        if (!(d_.flags & P_AUTO_UI)) return;
        const bool multi = (d_.flags & P_MULTIMAP) != 0;
        // Without P_MULTIMAP a single map is read and no map id argument is consumed.
        const int count = multi ? Int() : 1;
        if (count < 1 || count > kMaxMaps) {
            Fail("map count " + ValueText(count) + " outside 1 to " + std::to_string(kMaxMaps));
        }
        for (int i = 0; i < count; ++i) {
            ParamMapDesc m;
            if (multi) {
                const int id = Int();
                if (id < 0 || id > 0x7FFF) Fail("map id " + ValueText(id) + " outside 0 to 32767");
                // Duplicate map ids are refused, so each map id finds exactly one ParamMapDesc.
                if (d_.GetMap(static_cast<MapID>(id)) != nullptr)
                    Fail("map " + std::to_string(id) + " declared twice");
                m.map_id = static_cast<MapID>(id);
            }
            // Each map gives, in order: dialog template, title string id, two flag words and the
            // user procedure pointer.
            m.dlg_template = Int();
            m.title = Int();
            m.test_flags = Int();
            m.rollup_flags = Int();
            m.dlg_proc = Value<ParamMap2UserDlgProc*>();
            d_.maps.push_back(m);
        }
    }

    // Reads the script name, type, the initial count (tables only), flags, local name, then tags.
    // current_ points at the local def so Fail can name the parameter until the def is pushed.
    void ParseParam(ParamID id) {
        ParamDef def;
        def.ID = id;
        current_ = &def;
        def.int_name = Value<const MCHAR*>();
        // An empty or missing name is refused before the wcscmp below, which needs both names
        // non-null.
        if (def.int_name == nullptr || def.int_name[0] == 0) Fail("no script name");
        if (d_.IDtoIndex(id) >= 0) Fail("the parameter id is declared twice");
        // Script names must be unique within the block; the comparison is exact and
        // case-sensitive.
        for (const ParamDef& other : d_.paramdefs) {
            if (std::wcscmp(other.int_name, def.int_name) == 0) {
                Fail("the script name is already used by parameter " + std::to_string(other.ID));
            }
        }
        const int type = Int();
        // Types that KindOf maps to None (string, file name, HSV, material, bitmap) are refused
        // here, so every declared parameter has a storable kind.
        if (KindOf(type) == Kind::None) Fail(TypeText(type) + " is not supported");
        def.type = static_cast<ParamType2>(type);
        if (is_tab(type)) {
            // Only table types carry an initial count argument; plain types go straight to flags.
            def.init_count = Int();
            if (def.init_count < 0 || def.init_count > kMaxInitCount) {
                Fail("initial table count " + ValueText(def.init_count) + " outside 0 to " +
                     std::to_string(kMaxInitCount));
            }
        }
        def.flags = Int();
        def.local_name = Int();
        ParseTags(def);
        current_ = nullptr;
        d_.paramdefs.push_back(std::move(def));
    }

    void ParseTags(ParamDef& def) {
        // One flag per tag from p_end to p_refno, so a tag given twice fails instead of
        // overwriting.
        bool seen[p_refno - p_end + 1] = {};
        const Kind kind = KindOf(def.type);
        for (int n = 0;; ++n) {
            const int tag = Int();
            if (tag == p_end) return;
            // The check comes after p_end, so exactly kMaxTags tags still pass and the 65th fails.
            if (n >= kMaxTags) Fail("more than " + std::to_string(kMaxTags) + " tags (is p_end missing?)");
            if (tag < p_end || tag > p_refno) {
                Fail("expected a tag or p_end, found " + std::to_string(tag) + " (is p_end missing?)");
            }
            if (seen[tag - p_end]) Fail(std::string(TagText(tag)) + " given twice");
            seen[tag - p_end] = true;
            switch (tag) {
                case p_default:
                    if (kind == Kind::Float) {
                        // Floats arrive as doubles and are narrowed. Points arrive by value and
                        // are copied into the process-wide pool, because PB2Value holds only a
                        // pointer to them.
                        def.def.f = static_cast<float>(Double());
                    } else if (kind == Kind::Int) {
                        def.def.i = Int();
                    } else if (kind == Kind::Point) {
                        def.def.p = const_cast<Point3*>(KeepPoint(Value<Point3>()));
                    } else {
                        Fail("p_default does not fit " + TypeText(def.type));
                    }
                    def.has_default = true;
                    break;
                case p_range:
                    // Int ranges are read as ints; float and point ranges as doubles. The !(low <=
                    // high) form also fails when either end is NaN.
                    if (kind == Kind::Int) {
                        def.range_low.i = Int();
                        def.range_high.i = Int();
                        if (def.range_low.i > def.range_high.i)
                            Fail("p_range: the low end lies above the high end");
                    } else if (kind == Kind::Float || kind == Kind::Point) {
                        def.range_low.f = static_cast<float>(Double());
                        def.range_high.f = static_cast<float>(Double());
                        if (!(def.range_low.f <= def.range_high.f)) {
                            Fail("p_range: the low end lies above the high end (or is not a number)");
                        }
                    } else {
                        Fail("p_range does not fit " + TypeText(def.type));
                    }
                    def.has_range = true;
                    break;
                case p_ui:
                    ParseUI(def, kind);
                    break;
                case p_accessor:
                    // Kept as given. Get, Set, ResetAll and TabChanged call it whenever it is
                    // non-null.
                    def.accessor = Value<PBAccessor*>();
                    break;
                case p_classID:
                    // Class and superclass ids describe the target a reference parameter takes, so
                    // value kinds refuse them.
                    if (kind != Kind::Ref) Fail("p_classID does not fit " + TypeText(def.type));
                    def.class_ID = Value<Class_ID>();
                    def.has_class_ID = true;
                    break;
                case p_sclassID:
                    if (kind != Kind::Ref) Fail("p_sclassID does not fit " + TypeText(def.type));
                    def.sclass_ID = Value<SClass_ID>();
                    break;
                case p_tooltip:
                    def.tooltip = Int();
                    break;
                case p_enabled:
                    // Any nonzero argument enables. Zero leaves the parameter's controls disabled
                    // when its map opens.
                    def.enabled = Int() != 0 ? TRUE : FALSE;
                    break;
                default:
                    Fail(std::string(TagText(tag)) + " is not supported");
            }
        }
    }

    // Reads count ids, each 0 to 65535, in order. The position gives each id its role: for a
    // spinner the edit box then the spinner; for radio buttons the button's index is the value it
    // sets.
    void ControlIds(ParamDef& def, int count) {
        for (int i = 0; i < count; ++i) {
            const int id = Int();
            if (id < 0 || id > 0xFFFF) Fail("control id " + ValueText(id) + " outside 0 to 65535");
            def.ctrl_IDs.push_back(id);
        }
    }

    // With P_MULTIMAP the map id comes first; otherwise the parameter belongs to map 0. The map
    // must be declared when the block declares any maps.
    void ParseUI(ParamDef& def, Kind kind) {
        MapID map = 0;
        if (d_.flags & P_MULTIMAP) {
            const int id = Int();
            if (id < 0 || id > 0x7FFF) Fail("p_ui: map id " + ValueText(id) + " outside 0 to 32767");
            map = static_cast<MapID>(id);
        }
        if (!d_.maps.empty() && d_.GetMap(map) == nullptr) {
            Fail("p_ui names map " + std::to_string(map) + ", which the block does not declare");
        }
        const int ctrl = Int();
        const bool tab = is_tab(def.type);
        // Fails with both the control and the type names when the control does not suit the
        // parameter.
        const auto need = [&](bool fits) {
            if (!fits) Fail("p_ui: " + ControlText(ctrl) + " does not fit " + TypeText(def.type));
        };
        switch (ctrl) {
            case TYPE_SPINNER: {
                need(!tab && (kind == Kind::Float || kind == Kind::Int));
                const int edit = Int();
                // Edit types outside EDITTYPE_INT to EDITTYPE_TIME are refused before any control
                // id is read.
                if (edit < EDITTYPE_INT || edit > EDITTYPE_TIME)
                    Fail("p_ui: unknown spinner edit type " + ValueText(edit));
                def.spin_type = static_cast<EditSpinnerType>(edit);
                ControlIds(def, 2);
                // Integer edit types take the scale as an int argument, the others as a double,
                // matching what the caller pushes.
                const bool intScale =
                    edit == EDITTYPE_INT || edit == EDITTYPE_POS_INT || edit == EDITTYPE_TIME;
                def.scale = intScale ? static_cast<float>(Int()) : static_cast<float>(Double());
                break;
            }
            case TYPE_SINGLECHEKBOX:
            case TYPE_CHECKBUTTON:
                need(!tab && kind == Kind::Int);
                ControlIds(def, 1);
                break;
            case TYPE_PICKNODEBUTTON:
                // Only a plain node parameter; the map passes its clicks to the user procedure.
                need(def.type == TYPE_INODE);
                ControlIds(def, 1);
                break;
            case TYPE_TEXMAPBUTTON:
                need(def.type == TYPE_TEXMAP);
                ControlIds(def, 1);
                break;
            case TYPE_EDITBOX:
                need(!tab && (kind == Kind::Float || kind == Kind::Int));
                ControlIds(def, 1);
                break;
            case TYPE_COLORSWATCH:
                need(!tab && kind == Kind::Point);
                ControlIds(def, 1);
                break;
            // A plain button fits any type: the map binds no value to it and only checks that it
            // exists in the template.
            case TYPE_BUTTON:
                ControlIds(def, 1);
                break;
            case TYPE_NODELISTBOX:
                // A node list box needs a node table and takes four control ids.
                need(def.type == TYPE_INODE_TAB);
                ControlIds(def, 4);
                break;
            case TYPE_RADIO: {
                need(!tab && kind == Kind::Int);
                // The button count comes before the ids; a value of j selects the button at
                // position j.
                const int count = Int();
                if (count < 1 || count > kMaxRadioButtons) {
                    Fail("p_ui: radio button count " + ValueText(count) + " outside 1 to " +
                         std::to_string(kMaxRadioButtons));
                }
                ControlIds(def, count);
                break;
            }
            default:
                Fail("p_ui: " + ControlText(ctrl) + " is not supported");
        }
        // Recorded only after every argument of p_ui has been read and checked, so a failed p_ui
        // leaves has_ui false.
        def.has_ui = true;
        def.map_id = map;
        def.ctrl_type = static_cast<ControlType2>(ctrl);
    }

    ParamBlockDesc2& d_;
    va_list* ap_;
    const ParamDef* current_ = nullptr;
};

// ---- keeping targets alive -------------------------------------------------------------------------
// Holds references to auto-deleting targets (texture maps and the like) so that they outlive a change
// that may be undone; when it goes, those left unreferenced are deleted the host's way. Nodes are not
// held: the scene keeps them.
class TargetKeeper final : public ReferenceMaker {
  public:
    TargetKeeper() = default;
    // Null targets and targets that are not auto-delete are ignored, and each target is held once.
    // The slot is pushed first so that ReplaceReference can fill it through SetReference; if the
    // reference is refused, the empty slot is dropped again.
    void Keep(ReferenceTarget* t) {
        if (t == nullptr || !t->AutoDelete()) return;
        if (std::find(refs_.begin(), refs_.end(), t) != refs_.end()) return;
        refs_.push_back(nullptr);
        if (ReplaceReference(NumRefs() - 1, t, FALSE) != REF_SUCCEED) refs_.pop_back();
    }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    // An out-of-range index gives NULL rather than reading past refs_.
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs_[i] : nullptr; }
    // Messages from held targets are ignored: the keeper only holds them.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_DONTCARE;
    }

  protected:
    // Called by the reference machinery during ReplaceReference; out-of-range indexes are ignored.
    void SetReference(int i, RefTargetHandle t) override {
        if (i >= 0 && i < NumRefs()) refs_[i] = t;
    }

  private:
    std::vector<ReferenceTarget*> refs_;
};

// ---- bookkeeping of descriptors and open maps ------------------------------------------------------
using MapKey = std::pair<const ParamBlockDesc2*, MapID>;

// Process-wide state shared by blocks, maps and descriptors. open holds at most one map per
// descriptor and map id. declared holds the procedures to restore when a map closes. live maps
// each existing block to a serial, so undo records can tell a block freed and replaced at the same
// address from the original.
struct Registry {
    std::map<MapKey, standin::ParamMap2*> open;                           // by descriptor, then map id
    std::map<MapKey, ParamMap2UserDlgProc*> declared;                     // procedures given in declarations
    std::map<const ParamBlockDesc2*, int> invalidations;                  // InvalidateUI calls
    std::unordered_map<const standin::ParamBlock2*, std::uint64_t> live;  // blocks, by serial
    std::uint64_t nextSerial = 1;
};

Registry& Reg() {
    // Never destroyed: descriptors are statics of modules whose destructors may run after this file's.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

namespace standin {

// ---- stored state ----------------------------------------------------------------------------------
struct Entry {
    // Holds one value of any kind. Only the field of the parameter's kind is meaningful; r is a
    // reference the block holds for node, texture-map and reference-target entries.
    float f = 0.0f;
    int i = 0;
    Point3 p;
    ReferenceTarget* r = nullptr;
};
struct Key {
    TimeValue t = 0;
    Entry v;
};
// entries holds one element for a plain parameter or the table's elements for a table. Keys appear
// only on an animated plain parameter, sorted by time.
struct ParamState {
    std::vector<Entry> entries;
    std::vector<Key> keys;  // by time, one per time
};

namespace {

// What a typed read or write asks of a parameter's type.
enum class Want { Float, Int, Point, Node, Texmap, AnyRef };

// Node and texture-map access needs exactly that base type, plain or table. AnyRef takes any
// reference kind, so a node parameter can also be set through the ReferenceTarget* overload.
bool Fits(int type, Want w) {
    switch (w) {
        case Want::Float:
            return KindOf(type) == Kind::Float;
        case Want::Int:
            return KindOf(type) == Kind::Int;
        case Want::Point:
            return KindOf(type) == Kind::Point;
        case Want::Node:
            return base_type(type) == TYPE_INODE;
        case Want::Texmap:
            return base_type(type) == TYPE_TEXMAP;
        case Want::AnyRef:
            return KindOf(type) == Kind::Ref;
    }
    return false;
}

const char* WantText(Want w) {
    switch (w) {
        case Want::Float:
            return "a float";
        case Want::Int:
            return "an int";
        case Want::Point:
            return "a Point3";
        case Want::Node:
            return "a node";
        case Want::Texmap:
            return "a texture map";
        case Want::AnyRef:
            return "a reference target";
    }
    return "?";
}

// The starting value of a parameter. Points copy the pooled default only when p_default was given;
// reference entries start null.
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

// PB2Value holds points by pointer, so the point is copied into holder and v.p points there. The
// result is valid only while holder lives.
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

// Works on a copy of e and overwrites only the kind's field. A null point pointer leaves the point
// as it was.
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

// Adds in 64 bits and clamps to the int range, so INT_MAX + 10 stays INT_MAX instead of wrapping.
int SaturatedAdd(int a, long long d) {
    const long long s = static_cast<long long>(a) + d;
    return static_cast<int>(
        std::clamp<long long>(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The keyed value at t, and the span over which it holds.
Entry Interpolate(const std::vector<Key>& keys, Kind k, TimeValue t, Interval& valid) {
    // Needs at least one key; callers check. Before the first key or after the last, the end key's
    // value holds and validity narrows to that half-line; between keys it narrows to the instant
    // t.
    if (t <= keys.front().t) {
        valid &= Interval(TIME_NegInfinity, keys.front().t);
        return keys.front().v;
    }
    if (t >= keys.back().t) {
        valid &= Interval(keys.back().t, TIME_PosInfinity);
        return keys.back().v;
    }
    valid &= Interval(t, t);
    // hi is the first key after t. Strict inner times are guaranteed here, so lo->t <= t < hi->t
    // and both keys exist.
    const auto hi =
        std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue v, const Key& key) { return v < key.t; });
    const auto lo = hi - 1;
    if (lo->t == t) return lo->v;
    // Keys 0:10 and 100:20 at t 25 give u 0.25 and 12.5. Ints round to nearest, so int keys 0 and
    // 3 at u 0.5 give 2 (lround of 1.5).
    const double u = (static_cast<double>(t) - lo->t) / (static_cast<double>(hi->t) - lo->t);
    const auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    // Reference kinds are not blended: they keep the earlier key's value.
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

// Copies only the kind's field, so the target keeps its other fields.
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

// ---- the parameter map -----------------------------------------------------------------------------
class ParamMap2 final : public IParamMap2 {
  public:
    ParamMap2(IObjParam* ip, ParamBlockDesc2* desc, MapID id, ParamBlock2* pb, HWND hwnd)
        : ip_(ip), desc_(desc), id_(id), pb_(pb), hwnd_(hwnd) {}

    HWND GetHWnd() override { return hwnd_; }
    MapID GetMapID() override { return id_; }
    IParamBlock2* GetParamBlock() override;
    ParamBlockDesc2* GetDesc() override { return desc_; }
    // -1 for both means every parameter of this map.
    void Invalidate() override { Invalidate(-1, -1); }
    void Invalidate(ParamID id, int tabIndex = -1) override;
    void Enable(ParamID id, BOOL onOff, int tabIndex = -1) override;

    // Receives every message of the rollout through the handler OpenMaps installs.
    INT_PTR Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    // Hands the map a new user procedure (see ParamBlockDesc2::SetUserDlgProc).
    void SetProc(ParamMap2UserDlgProc* proc);
    // With no interface, values are shown and set at time 0.
    TimeValue Now() { return ip_ != nullptr ? ip_->GetTime() : 0; }
    // Control id 0 stands for no control (CheckControls skips it too), so it gives NULL. Otherwise
    // the result is the rollout's control with that id, or NULL.
    Control* Ctl(int id) { return id == 0 ? nullptr : FindControl(GetDlgItem(hwnd_, id)); }

    IObjParam* ip_;
    ParamBlockDesc2* desc_;
    MapID id_;
    ParamBlock2* pb_;  // NULL once the block is gone
    HWND hwnd_;
    // Returned by AddRolloutHandler; CloseMap needs it to remove the handler.
    int token_ = 0;
    bool rolloutGone_ = false;  // closed by someone else
    // Owned by the map once set: SetProc, WM_DESTROY and CloseMap call DeleteThis on it.
    ParamMap2UserDlgProc* proc_ = nullptr;
    // Counts every Invalidate call, including those where nothing can be shown.
    int refreshes_ = 0;

  private:
    void Show(const ParamDef& def);
    void SetFromUI(const ParamDef& def, float fv, int iv);
};

namespace {

void RefreshMaps(const ParamBlock2* pb, ParamID id, int tabIndex) {
    // The maps are copied out first, so the registry is not iterated while Invalidate reads the
    // block and runs its accessors.
    std::vector<ParamMap2*> maps;
    for (const auto& [key, m] : Reg().open) {
        if (m->pb_ == pb) maps.push_back(m);
    }
    for (ParamMap2* m : maps) m->Invalidate(id, tabIndex);
}

ParamMap2* OpenMap(const ParamBlockDesc2* desc, MapID id) {
    const auto it = Reg().open.find({desc, id});
    return it == Reg().open.end() ? nullptr : it->second;
}

// With a buffer length of 0, LoadStringW hands back a pointer into the resource and the string's
// length. The text is not null-terminated, hence the explicit length. No class descriptor or no
// string gives an empty text.
std::wstring LoadText(ClassDesc2* cd, int id) {
    HINSTANCE h = cd != nullptr ? cd->HInstance() : nullptr;
    const wchar_t* text = nullptr;
    const int n = LoadStringW(h, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

}  // namespace

// ---- the block -------------------------------------------------------------------------------------
class ParamBlock2 final : public IParamBlock2 {
  public:
    // Each parameter starts at its declared default, and tables at init_count entries. The serial
    // is unique for the process and marks this block as live for undo records.
    ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
        params_.resize(desc->paramdefs.size());
        for (std::size_t i = 0; i < params_.size(); ++i) params_[i] = DefaultState(static_cast<int>(i));
        Registry& reg = Reg();
        serial_ = reg.nextSerial++;
        reg.live[this] = serial_;
    }

    // Leaving the live set makes pending undo records skip this block. Open maps showing it are
    // detached and show nothing until OpenMaps gives them a block.
    ~ParamBlock2() override {
        Reg().live.erase(this);
        for (const auto& [key, m] : Reg().open) {
            if (m->pb_ == this) m->pb_ = nullptr;
        }
    }

    // ---- IParamBlock2
    BlockID ID() override { return desc_->ID; }
    ParamBlockDesc2* GetDesc() override { return desc_; }
    // owner_ is replaced by the first dependent when it is null or no longer among the dependents.
    ReferenceMaker* GetOwner() override {
        const std::vector<ReferenceMaker*> deps = Dependents();
        // A clone learns its owner when the owner's clone references it.
        if (!deps.empty() &&
            (owner_ == nullptr || std::find(deps.begin(), deps.end(), owner_) == deps.end())) {
            owner_ = deps.front();
        }
        return owner_;
    }
    int NumParams() override { return desc_->Count(); }
    ParamID IndextoID(int i) override { return desc_->IndextoID(i); }
    int IDtoIndex(ParamID id) override { return desc_->IDtoIndex(id); }
    ParamType2 GetParameterType(ParamID id) override { return Def(Index(id, "GetParameterType")).type; }
    // The table index is ignored: every entry shares the parameter's declared name.
    MSTR GetLocalName(ParamID id, int tabIndex = -1) override {
        (void)tabIndex;
        return MSTR(LoadText(desc_->cd, Def(Index(id, "GetLocalName")).local_name));
    }

    // Returns TRUE whenever it returns: an unknown id or a type that does not fit throws from Get
    // instead.
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0) override {
        v = Get(id, t, ivalid, tabIndex, Want::Float).f;
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0) override {
        v = Get(id, t, ivalid, tabIndex, Want::Int).i;
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex = 0) override {
        v = Get(id, t, ivalid, tabIndex, Want::Point).p;
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex = 0) override {
        v = static_cast<INode*>(Get(id, t, ivalid, tabIndex, Want::Node).r);
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& ivalid, int tabIndex = 0) override {
        v = static_cast<Texmap*>(Get(id, t, ivalid, tabIndex, Want::Texmap).r);
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid, int tabIndex = 0) override {
        v = Get(id, t, ivalid, tabIndex, Want::AnyRef).r;
        return TRUE;
    }

    // Only the field of the requested kind is set; Set checks it against the parameter's type,
    // runs any accessor and stores it.
    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) override {
        Entry e;
        e.f = v;
        return Set(id, t, e, tabIndex, Want::Float);
    }
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) override {
        Entry e;
        e.i = v;
        return Set(id, t, e, tabIndex, Want::Int);
    }
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0) override {
        Entry e;
        e.p = v;
        return Set(id, t, e, tabIndex, Want::Point);
    }
    BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0) override {
        Entry e;
        e.r = v;
        return Set(id, t, e, tabIndex, Want::Node);
    }
    BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0) override {
        Entry e;
        e.r = v;
        return Set(id, t, e, tabIndex, Want::Texmap);
    }
    // A null target passes the kind check and clears the entry.
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0) override {
        const int pi = Index(id, "SetValue");
        const int type = Def(pi).type;
        // The entry must hold what its type promises, whichever overload set it.
        if (v != nullptr && ((base_type(type) == TYPE_INODE && dynamic_cast<INode*>(v) == nullptr) ||
                             (base_type(type) == TYPE_TEXMAP && dynamic_cast<Texmap*>(v) == nullptr))) {
            throw RunTimeException(Who(pi) + L" is " + FromUtf8(TypeText(type)) +
                                   L": SetValue was given a reference target of another kind");
        }
        Entry e;
        e.r = v;
        return Set(id, t, e, tabIndex, Want::AnyRef);
    }

    // Table throws for an unknown id or a plain parameter.
    int Count(ParamID id) override { return static_cast<int>(params_[Table(id, "Count")].entries.size()); }
    void ZeroCount(ParamID id) override { SetCount(id, 0); }
    // Negative counts and counts above kMaxTableCount are refused. An unchanged count does nothing
    // and records no undo. Shrinking releases the dropped tail's references before the vector
    // shrinks; growing appends default entries, with null references.
    void SetCount(ParamID id, int n) override {
        const int pi = Table(id, "SetCount");
        ParamState& s = params_[pi];
        const int count = static_cast<int>(s.entries.size());
        if (n < 0) ThrowTabOutOfRange(n, count);
        if (n > kMaxTableCount) {
            throw RunTimeException(Who(pi) + L": SetCount " + std::to_wstring(n) +
                                   L" exceeds the table limit " + std::to_wstring(kMaxTableCount));
        }
        if (n == count) return;
        Hold(pi);
        if (n < count) DropRefs(pi, n, count - n);
        s.entries.resize(static_cast<std::size_t>(n), DefaultEntry(Def(pi)));
        Changed(pi, -1);
        // Reaches the accessor only when the parameter has one.
        TabChanged(pi, tab_setcount, 0, n);
    }
    int Delete(ParamID id, int start, int num) override {
        const int pi = Table(id, "Delete");
        ParamState& s = params_[pi];
        const int count = static_cast<int>(s.entries.size());
        // num <= count - start is checked in a form that cannot overflow. With 4 entries, start 2
        // and num 3 is refused. The index reported is start when start itself lies outside the
        // table, otherwise count.
        if (start < 0 || num < 0 || num > count - start)
            ThrowTabOutOfRange(start < 0 || start >= count ? start : count, count);
        // Deleting nothing returns the count without an undo record or message.
        if (num == 0) return count;
        Hold(pi);
        DropRefs(pi, start, num);
        s.entries.erase(s.entries.begin() + start, s.entries.begin() + start + num);
        Changed(pi, -1);
        TabChanged(pi, tab_delete, start, num);
        return static_cast<int>(s.entries.size());
    }
    // allocExtra is ignored: the vector grows as needed.
    int Append(ParamID id, int num, INode** el, int allocExtra = 0) override {
        (void)allocExtra;
        const int pi = Table(id, "Append");
        // Appending is inserting at the current count.
        return InsertNodes(pi, static_cast<int>(params_[pi].entries.size()), num, el, tab_append);
    }
    int Insert(ParamID id, int start, int num, INode** el) override {
        return InsertNodes(Table(id, "Insert"), start, num, el, tab_insert);
    }
    int Append(ParamID id, int num, float* el, int allocExtra = 0) override {
        (void)allocExtra;
        return AppendValues(id, num, el, Want::Float);
    }
    int Append(ParamID id, int num, int* el, int allocExtra = 0) override {
        (void)allocExtra;
        return AppendValues(id, num, el, Want::Int);
    }

    BOOL IsAnimated(ParamID id) override {
        return params_[Index(id, "IsAnimated")].keys.empty() ? FALSE : TRUE;
    }
    int NumKeys(ParamID id) override { return static_cast<int>(params_[Index(id, "NumKeys")].keys.size()); }
    // -1 until something changes. Changed, reference messages, deleted targets and ResetAll set
    // it.
    ParamID LastNotifyParamID() override { return lastId_; }
    ParamID LastNotifyParamID(int& tabIndex) override {
        tabIndex = lastTab_;
        return lastId_;
    }

    // Every parameter returns to its default state with its own undo record. For a plain value
    // parameter with an accessor, when callSetHandlers is set, the default first passes through
    // accessor Set, which may change it. Dependents then hear one change message, and maps refresh
    // unless updateUI is FALSE.
    void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE) override {
        for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
            const ParamDef& def = Def(pi);
            ParamState fresh = DefaultState(pi);
            const Kind k = KindOf(def.type);
            if (callSetHandlers && def.accessor != nullptr && !is_tab(def.type) && k != Kind::Ref) {
                Point3 holder;
                // A plain parameter's fresh state has exactly one entry.
                PB2Value v = ToPB(fresh.entries[0], k, holder);
                def.accessor->Set(v, GetOwner(), def.ID, 0, 0);
                fresh.entries[0] = FromPB(v, k, fresh.entries[0]);
            }
            Hold(pi);
            ApplyState(pi, fresh);
        }
        // No single parameter changed, so the last-notify id goes back to -1.
        lastId_ = -1;
        lastTab_ = -1;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        if (updateUI) RefreshMaps(this, -1, -1);
    }

    // ---- references: every node, texture-map and reference-target entry, in declaration order
    int NumRefs() override {
        // The reference index space holds the node, texture-map and reference-target entries in
        // declaration order. Resizing a table therefore shifts the indexes of every later
        // reference parameter.
        int n = 0;
        for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
            if (KindOf(Def(pi).type) == Kind::Ref) n += static_cast<int>(params_[pi].entries.size());
        }
        return n;
    }
    RefTargetHandle GetReference(int i) override {
        int pi = 0, e = 0;
        // An index past the reference entries gives NULL.
        return RefSlot(i, pi, e) ? params_[pi].entries[e].r : nullptr;
    }

    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override {
        (void)changeInt, (void)partID, (void)propagate;
        // A deleted target is cleared from every entry holding it; tables keep their length.
        if (message == REFMSG_TARGET_DELETED) {
            EmptyEntriesOf(hTarget);
            // The deleted target's message is not this block's to pass on.
            return REF_STOP;
        }
        // For any other message, the first entry holding the target is recorded as the last
        // change, and REF_SUCCEED lets the message go on to the block's dependents.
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

    // The clone's owner is the remapped clone of this block's owner if the remap already knows it;
    // otherwise it stays null until GetOwner finds it. Value parameters are copied whole, keys
    // included. Reference entries are rebuilt through ReplaceReference so the clone holds its own
    // references.
    RefTargetHandle Clone(RemapDir& remap) override {
        ReferenceMaker* owner = nullptr;
        if (auto* ownerTarget = dynamic_cast<ReferenceTarget*>(owner_))
            owner = remap.FindMapping(ownerTarget);
        auto* pb = new ParamBlock2(desc_, owner);
        try {
            for (int pi = 0; pi < static_cast<int>(params_.size()); ++pi) {
                const int type = Def(pi).type;
                if (KindOf(type) != Kind::Ref) {
                    pb->params_[pi] = params_[pi];
                    continue;
                }
                const auto& from = params_[pi].entries;
                // The entries start null so each reference is set through its index, which depends
                // on these sizes.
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
            // A failure deletes the partly built clone before passing the exception on.
            pb->DeleteThis();
            throw;
        }
        // Lets the host copy what it keeps for every clone once the parameters are in place.
        BaseClone(this, pb, remap);
        return pb;
    }

    void GetClassName(MSTR& s, bool localized = true) const override {
        (void)localized;
        s = L"ParamBlock2";
    }

    // ---- runtime
    int Index(ParamID id, const char* call) const {
        // Converts a parameter id to its declaration-order position (the index into params_ and
        // paramdefs). An unknown id throws, naming the SDK method that asked.
        const int pi = desc_->IDtoIndex(id);
        if (pi < 0) {
            throw RunTimeException(L"IParamBlock2::" + FromUtf8(call) + L": block \"" +
                                   NameText(desc_->int_name) + L"\" has no parameter with id " +
                                   std::to_wstring(id));
        }
        return pi;
    }
    const ParamDef& Def(int pi) const { return desc_->paramdefs[static_cast<std::size_t>(pi)]; }
    std::uint64_t Serial() const { return serial_; }
    // A full copy of one parameter's entries and keys, taken by undo records.
    ParamState Snapshot(int pi) const { return params_[static_cast<std::size_t>(pi)]; }

    // Undo and redo: the parameter as it was, dependents told.
    void Restore(int pi, const ParamState& s) {
        // Applies the state, then notifies dependents and refreshes maps for the whole parameter.
        ApplyState(pi, s);
        Changed(pi, -1);
    }

    std::wstring Who(int pi) const {
        const ParamDef& def = Def(pi);
        return L"parameter " + std::to_wstring(def.ID) + L" \"" + NameText(def.int_name) + L"\" of block \"" +
               NameText(desc_->int_name) + L"\"";
    }

    ParamValue Stored(int pi) const;
    void SetStored(int pi, const ParamValue& v);

  protected:
    // Called by the reference machinery with a flat index, which RefSlot splits into parameter and
    // entry. An index past the reference entries throws.
    void SetReference(int i, RefTargetHandle rtarg) override {
        int pi = 0, e = 0;
        if (!RefSlot(i, pi, e)) {
            throw RunTimeException(L"ParamBlock2::SetReference: no reference " + std::to_wstring(i));
        }
        params_[pi].entries[e].r = rtarg;
    }

  private:
    ParamState DefaultState(int pi) const {
        const ParamDef& def = Def(pi);
        ParamState s;
        s.entries.assign(is_tab(def.type) ? static_cast<std::size_t>(def.init_count) : 1, DefaultEntry(def));
        return s;
    }

    // Walks reference parameters in declaration order, subtracting each one's size. With a node
    // table of 2 entries followed by a texture map, i 2 gives the texture map's entry 0 and i 3
    // gives false.
    bool RefSlot(int i, int& pi, int& e) const {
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
    // Inverse of RefSlot: the sizes of earlier reference parameters plus e.
    int RefIndex(int pi, int e) const {
        int base = 0;
        for (int p = 0; p < pi; ++p) {
            if (KindOf(Def(p).type) == Kind::Ref) base += static_cast<int>(params_[p].entries.size());
        }
        return base + e;
    }

    // A target that is this block, or that depends on it, would close a reference cycle.
    bool ClosesLoop(ReferenceTarget* t) { return t != nullptr && (t == this || t->DependsOn(this)); }

    // Throws naming the parameter, its declared type and the kind the call asked for.
    void Require(int pi, Want w, const char* call) const {
        if (!Fits(Def(pi).type, w)) {
            throw RunTimeException(L"IParamBlock2::" + FromUtf8(call) + L": " + Who(pi) + L" is " +
                                   FromUtf8(TypeText(Def(pi).type)) + L", not " + FromUtf8(WantText(w)));
        }
    }
    int Table(ParamID id, const char* call) const {
        const int pi = Index(id, call);
        if (!is_tab(Def(pi).type)) {
            throw RunTimeException(L"IParamBlock2::" + FromUtf8(call) + L": " + Who(pi) + L" is not a table");
        }
        return pi;
    }
    // A plain parameter always uses entry 0, whatever tabIndex is. A table needs 0 <= tabIndex <
    // count.
    int EntryIndex(int pi, int tabIndex) const {
        if (!is_tab(Def(pi).type)) return 0;
        const int count = static_cast<int>(params_[pi].entries.size());
        if (tabIndex < 0 || tabIndex >= count) ThrowTabOutOfRange(tabIndex, count);
        return tabIndex;
    }

    // Reads the stored entry or, when keys exist, the interpolated value, which also narrows
    // valid. An accessor may then replace the value and narrow valid further. Keys exist only on
    // plain parameters, where e is 0.
    Entry Get(ParamID id, TimeValue t, Interval& valid, int tabIndex, Want w) {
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

    // The accessor sees the value first and may change it. For a reference, an unchanged target
    // returns TRUE with no undo or message; a target that would close a loop, or one
    // ReplaceReference refuses, returns FALSE. Values are keyed in animate mode, shift existing
    // keys otherwise, or replace the entry.
    BOOL Set(ParamID id, TimeValue t, Entry v, int tabIndex, Want w) {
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
            if (s.entries[e].r == v.r) return TRUE;
            if (ClosesLoop(v.r)) return FALSE;
            // Held before the reference changes, so undo can put back the old target.
            Hold(pi);
            if (ReplaceReference(RefIndex(pi, e), v.r) != REF_SUCCEED) return FALSE;
            Changed(pi, tab ? e : -1);
            return TRUE;
        }
        Hold(pi);
        // In animate mode an animatable plain parameter gets a key at t instead of a new constant.
        if (!tab && (def.flags & P_ANIMATABLE) && Animating()) {
            SetKey(s, k, t, v);
        } else if (!tab && !s.keys.empty()) {
            // A keyed parameter set outside animate mode moves its keys rather than dropping them.
            MoveKeys(s, k, t, v);
        } else {
            Assign(s.entries[e], v, k);
        }
        Changed(pi, tab ? e : -1);
        return TRUE;
    }

    // Setting 5 at time 10 on a constant 3 gives keys 0:3 and 10:5. At time 0 it gives the single
    // key 0:5; entries[0] keeps 3, but Get reads keys whenever there are any.
    static void SetKey(ParamState& s, Kind k, TimeValue t, const Entry& v) {
        // The first key elsewhere than 0 keeps the value the parameter had, at 0.
        if (s.keys.empty() && t != 0) s.keys.push_back({0, s.entries[0]});
        // A key already at t is overwritten, so there is never more than one key per time.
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

    // A key exactly at t takes the new value. Otherwise every key moves by the difference between
    // v and the interpolated value at t, so the curve passes through v there. Keys 0:10 and 100:20
    // set to 20 at t 50 (value 15) become 0:15 and 100:25. Int keys add with saturation.
    static void MoveKeys(ParamState& s, Kind k, TimeValue t, const Entry& v) {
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

    // Records an undo snapshot of parameter pi while a hold is open. Call it before the parameter
    // changes.
    void Hold(int pi);

    // The last-notify id and index are set before dependents are told, so they can ask which
    // parameter changed while the message runs. Then this block's open maps show that parameter
    // again.
    void Changed(int pi, int tabIndex) {
        lastId_ = Def(pi).ID;
        lastTab_ = tabIndex;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        RefreshMaps(this, lastId_, tabIndex);
    }

    // Only for parameters with an accessor, which gets every entry as a PB2Value. holders is sized
    // before the loop, so the points the values reference stay in place for the call.
    void TabChanged(int pi, tab_changes code, int tabIndex, int count) {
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

    // Entries are cleared while still in params_, because each reference index is computed from
    // the current table sizes.
    void DropRefs(int pi, int start, int num) {
        if (KindOf(Def(pi).type) != Kind::Ref) return;
        for (int e = start; e < start + num; ++e) {
            if (params_[pi].entries[e].r != nullptr) ReplaceReference(RefIndex(pi, e), nullptr);
        }
    }

    // start may equal count, which appends. The size check is written as num > max - count so it
    // cannot overflow. Nodes that would close a loop are skipped without error; if none remain,
    // nothing changes and start is returned.
    int InsertNodes(int pi, int start, int num, INode** el, tab_changes code) {
        Require(pi, Want::Node, code == tab_append ? "Append" : "Insert");
        ParamState& s = params_[pi];
        const int count = static_cast<int>(s.entries.size());
        if (start < 0 || start > count) ThrowTabOutOfRange(start, count);
        if (num < 0) ThrowTabOutOfRange(num, count);
        if (num > 0 && el == nullptr)
            throw RunTimeException(L"IParamBlock2::Append/Insert: " + Who(pi) + L": no nodes given");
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
        // Null entries are inserted first so RefIndex counts them; then each non-null node is set
        // by index.
        s.entries.insert(s.entries.begin() + start, nodes.size(), Entry{});
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            if (nodes[j] != nullptr) ReplaceReference(RefIndex(pi, start + static_cast<int>(j)), nodes[j]);
        }
        Changed(pi, -1);
        TabChanged(pi, code, start, static_cast<int>(nodes.size()));
        return start;
    }

    // For float or int tables. Each new entry is a default entry carrying the given value. Returns
    // the old count, which is the index of the first new entry. Require refuses an array of the
    // other kind.
    template <class T>
    int AppendValues(ParamID id, int num, const T* el, Want w) {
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
        Changed(pi, -1);
        TabChanged(pi, tab_append, count, num);
        return count;
    }

    // Entries that referenced a deleted target become empty; tables keep their length.
    void EmptyEntriesOf(ReferenceTarget* target) {
        // Each affected parameter gets one undo record, before its first entry is cleared. Tables
        // tell the accessor tab_ref_deleted per entry. Dependents get a single change message and
        // maps refresh, but only when some entry was emptied.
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
    void ApplyState(int pi, const ParamState& s) {
        // Value kinds take a plain copy, keys included. Reference kinds go through
        // ReplaceReference so the reference bookkeeping follows the entries.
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
            // An entry is released when its target changes or when it falls off a shorter table;
            // the release happens while the old sizes still give the right index.
            if (r != nullptr && (e >= n || s.entries[e].r != r)) {
                dropped.Keep(r);
                ReplaceReference(RefIndex(pi, static_cast<int>(e)), nullptr, FALSE);
            }
        }
        // Reference kinds never hold keys. Entries added by the resize start null and are filled
        // below.
        cur.entries.resize(n);
        cur.keys.clear();
        for (std::size_t e = 0; e < n; ++e) {
            ReferenceTarget* r = s.entries[e].r;
            if (r != nullptr && cur.entries[e].r != r)
                ReplaceReference(RefIndex(pi, static_cast<int>(e)), r, FALSE);
        }
    }

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    std::vector<ParamState> params_;  // in declaration order
    // -1 until a change: LastNotifyParamID reports this before anything has changed.
    ParamID lastId_ = -1;
    int lastTab_ = -1;
    std::uint64_t serial_ = 0;
};

// ---- undo ------------------------------------------------------------------------------------------
namespace {

// The address must still be registered under the same serial. A new block at a freed address has
// another serial, so old records leave it alone.
bool IsLive(const ParamBlock2* pb, std::uint64_t serial) {
    const auto it = Reg().live.find(pb);
    return it != Reg().live.end() && it->second == serial;
}

// One parameter as it was before a change; undo captures the state it replaces for redo.
class ParamRestore : public RestoreObj {
  public:
    // Snapshots the parameter before the change and keeps its auto-delete targets alive, so undo
    // can put them back.
    ParamRestore(ParamBlock2* pb, int pi) : pb_(pb), serial_(pb->Serial()), pi_(pi), undo_(pb->Snapshot(pi)) {
        KeepAll(undo_);
    }
    // On undo, the current state is first snapshotted for redo; then the old state is applied and
    // announced. Nothing happens once the block is gone.
    void Restore(int isUndo) override {
        if (!IsLive(pb_, serial_)) return;
        if (isUndo) {
            redo_ = pb_->Snapshot(pi_);
            KeepAll(redo_);
            haveRedo_ = true;
        }
        pb_->Restore(pi_, undo_);
    }
    // Redo has something to apply only after an undo has captured the redo state.
    void Redo() override {
        if (haveRedo_ && IsLive(pb_, serial_)) pb_->Restore(pi_, redo_);
    }
    MSTR Description() override { return MSTR(L"Parameter Change"); }

  private:
    // Null and non-auto-delete entries are skipped by Keep.
    void KeepAll(const ParamState& s) {
        for (const Entry& e : s.entries) keeper_.Keep(e.r);
    }

    ParamBlock2* pb_;
    std::uint64_t serial_;
    int pi_;
    ParamState undo_, redo_;
    bool haveRedo_ = false;
    TargetKeeper keeper_;
};

}  // namespace

// Outside a hold, changes are made with no undo record.
void ParamBlock2::Hold(int pi) {
    if (theHold.Holding()) theHold.Put(new ParamRestore(this, pi));
}

// ---- stored values ---------------------------------------------------------------------------------
namespace {

// Value kinds read their field. Reference entries are cast to the alternative of their base type,
// so the variant index equals StoredAlternative.
ParamScalar ToScalar(const Entry& e, int type) {
    switch (KindOf(type)) {
        case Kind::Float:
            return e.f;
        case Kind::Int:
            return e.i;
        case Kind::Point:
            return e.p;
        default:
            break;
    }
    if (base_type(type) == TYPE_INODE) return static_cast<INode*>(e.r);
    if (base_type(type) == TYPE_TEXMAP) return static_cast<Texmap*>(e.r);
    return e.r;
}

// False when the alternative does not fit the type.
bool FromScalar(const ParamScalar& v, int type, Entry& e) {
    // Accepts only the alternative of the type's storage: a TYPE_REFTARG value given as INode* is
    // refused, as is an int for a float parameter.
    switch (KindOf(type)) {
        case Kind::Float:
            if (!std::holds_alternative<float>(v)) return false;
            e.f = std::get<float>(v);
            return true;
        case Kind::Int:
            if (!std::holds_alternative<int>(v)) return false;
            e.i = std::get<int>(v);
            return true;
        case Kind::Point:
            if (!std::holds_alternative<Point3>(v)) return false;
            e.p = std::get<Point3>(v);
            return true;
        default:
            break;
    }
    if (base_type(type) == TYPE_INODE) {
        if (!std::holds_alternative<INode*>(v)) return false;
        e.r = std::get<INode*>(v);
    } else if (base_type(type) == TYPE_TEXMAP) {
        if (!std::holds_alternative<Texmap*>(v)) return false;
        e.r = std::get<Texmap*>(v);
    } else {
        if (!std::holds_alternative<ReferenceTarget*>(v)) return false;
        e.r = std::get<ReferenceTarget*>(v);
    }
    return true;
}

}  // namespace

// Stored entries and keys as they are, without the accessor or interpolation.
ParamValue ParamBlock2::Stored(int pi) const {
    const ParamDef& def = Def(pi);
    const ParamState& s = params_[pi];
    ParamValue out;
    out.type = def.type;
    for (const Entry& e : s.entries) out.entries.push_back(ToScalar(e, def.type));
    for (const Key& k : s.keys) out.keys.push_back({k.t, ToScalar(k.v, def.type)});
    return out;
}

// Every check runs before Hold, so a refused value throws with the parameter and the undo stack
// untouched.
void ParamBlock2::SetStored(int pi, const ParamValue& v) {
    const ParamDef& def = Def(pi);
    const auto fail = [&](const std::wstring& what) {
        throw RunTimeException(L"SetStoredValue: " + Who(pi) + L": " + what);
    };
    if (v.type != def.type)
        fail(L"the value is " + FromUtf8(TypeText(v.type)) + L", the parameter " +
             FromUtf8(TypeText(def.type)));
    const bool tab = is_tab(def.type);
    // A plain parameter needs exactly one entry; a table may be empty.
    if (!tab && v.entries.size() != 1)
        fail(L"a plain parameter takes exactly one entry, not " + std::to_wstring(v.entries.size()));
    if (v.entries.size() > static_cast<std::size_t>(kMaxTableCount)) fail(L"too many entries");
    ParamState s;
    for (const ParamScalar& x : v.entries) {
        Entry e;
        if (!FromScalar(x, def.type, e)) fail(L"an entry does not fit the type");
        if (ClosesLoop(e.r)) fail(L"a reference would close a loop");
        s.entries.push_back(e);
    }
    if (!v.keys.empty()) {
        if (tab || KindOf(def.type) == Kind::Ref || !(def.flags & P_ANIMATABLE))
            fail(L"keys on a parameter that cannot be animated");
        for (const ParamKey& k : v.keys) {
            // Tables and references were refused above, so entries[0] exists and seeds the key's
            // other fields.
            Key key{k.time, s.entries[0]};
            if (!FromScalar(k.value, def.type, key.v)) fail(L"a key does not fit the type");
            s.keys.push_back(key);
        }
        // A stable sort puts duplicate times side by side, so the neighbour check finds every
        // repeated time.
        std::stable_sort(s.keys.begin(), s.keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
        for (std::size_t i = 1; i < s.keys.size(); ++i) {
            if (s.keys[i].t == s.keys[i - 1].t) fail(L"two keys at time " + std::to_wstring(s.keys[i].t));
        }
    }
    // Undo, new state and one change message for the whole parameter, in that order.
    Hold(pi);
    ApplyState(pi, s);
    Changed(pi, -1);
}

// ---- the parameter map -----------------------------------------------------------------------------
IParamBlock2* ParamMap2::GetParamBlock() {
    // NULL once the block has been destroyed.
    return pb_;
}

// Every call is counted. Then each parameter bound to this map is shown (every one for id -1,
// otherwise only id); tabIndex is ignored. Nothing is shown without a block or after the rollout
// has closed.
void ParamMap2::Invalidate(ParamID id, int tabIndex) {
    (void)tabIndex;
    ++refreshes_;
    if (pb_ == nullptr || rolloutGone_) return;
    for (const ParamDef& def : desc_->paramdefs) {
        if (!def.has_ui || def.map_id != id_ || (id >= 0 && def.ID != id)) continue;
        Show(def);
    }
}

void ParamMap2::Enable(ParamID id, BOOL onOff, int tabIndex) {
    (void)tabIndex;
    // GetParamDef throws for an unknown id. Parameters without UI or bound to another map are
    // ignored.
    const ParamDef& def = desc_->GetParamDef(id);
    if (!def.has_ui || def.map_id != id_) return;
    for (int cid : def.ctrl_IDs) {
        if (Control* c = Ctl(cid)) c->enabled = onOff != FALSE;
    }
}

namespace {
std::wstring FloatText(float v) {
    wchar_t buf[64];
    // %g keeps six significant digits: 0.1f shows "0.1", and 1234567 shows "1.23457e+06".
    std::swprintf(buf, std::size(buf), L"%g", static_cast<double>(v));
    return buf;
}
}  // namespace

void ParamMap2::Show(const ParamDef& def) {
    // Values are read at the interface's current time, so an animated parameter shows its keyed
    // value.
    const TimeValue t = Now();
    Interval valid = FOREVER;
    const auto& ids = def.ctrl_IDs;
    const Kind k = KindOf(def.type);
    switch (def.ctrl_type) {
        case TYPE_SPINNER:
        case TYPE_EDITBOX: {
            float f = 0.0f;
            int i = 0;
            if (k == Kind::Float) {
                pb_->GetValue(def.ID, t, f, valid);
                constexpr float kIntMax = 2147483520.0f;  // largest float below 2^31
                // Clamping keeps the rounded value within int range; NaN shows 0 in the spinner's
                // int value.
                i = std::isnan(f) ? 0 : static_cast<int>(std::lround(std::clamp(f, -kIntMax, kIntMax)));
            } else {
                pb_->GetValue(def.ID, t, i, valid);
                f = static_cast<float>(i);
            }
            // The edit box shows the float text for float kinds and the integer otherwise.
            if (Control* edit = Ctl(ids[0]))
                edit->text = k == Kind::Float ? FloatText(f) : std::to_wstring(i);
            if (def.ctrl_type == TYPE_SPINNER) {
                if (Control* spin = Ctl(ids[1])) {
                    spin->floatValue = f;
                    spin->intValue = i;
                }
            }
            break;
        }
        case TYPE_SINGLECHEKBOX:
        case TYPE_CHECKBUTTON: {
            int v = 0;
            pb_->GetValue(def.ID, t, v, valid);
            if (Control* c = Ctl(ids[0])) c->checked = v != 0;
            break;
        }
        case TYPE_RADIO: {
            int v = 0;
            pb_->GetValue(def.ID, t, v, valid);
            for (std::size_t j = 0; j < ids.size(); ++j) {
                // Button j is checked only when the value is j; a value outside the buttons leaves
                // all unchecked.
                if (Control* c = Ctl(ids[j])) c->checked = static_cast<int>(j) == v;
            }
            break;
        }
        case TYPE_PICKNODEBUTTON: {
            INode* n = nullptr;
            pb_->GetValue(def.ID, t, n, valid);
            if (Control* c = Ctl(ids[0]))
                c->text = n != nullptr ? std::wstring(n->GetName()) : c->templateText;
            break;
        }
        case TYPE_TEXMAPBUTTON: {
            Texmap* m = nullptr;
            pb_->GetValue(def.ID, t, m, valid);
            if (Control* c = Ctl(ids[0])) {
                MSTR name;
                if (m != nullptr) m->GetClassName(name);
                // With a texture map the button shows its class name; without one, its template
                // caption.
                c->text = m != nullptr ? name.str() : c->templateText;
            }
            break;
        }
        default:
            break;
    }
}

// Opens its own hold unless one is already open or an undo or redo is running, so a change made
// inside an outer hold joins it. Float parameters take the spinner's float, others the int; both
// pass through SetValueFromUI and so are clamped to the range.
void ParamMap2::SetFromUI(const ParamDef& def, float fv, int iv) {
    const TimeValue t = Now();
    // A change made in the panel is one undo step of its own, unless a hold is already open.
    const bool began = !theHold.Holding() && !theHold.RestoreOrRedoing();
    if (began) theHold.Begin();
    try {
        if (KindOf(def.type) == Kind::Float) {
            SetValueFromUI(pb_, def.ID, t, fv);
        } else {
            SetValueFromUI(pb_, def.ID, t, iv);
        }
    } catch (...) {
        // A failure cancels only the hold this call began, then passes the exception on.
        if (began) theHold.Cancel();
        throw;
    }
    if (began) theHold.Accept(L"Parameter Change");
}

INT_PTR ParamMap2::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The rollout was destroyed from outside: the procedure hears WM_DESTROY, is deleted, and
    // later calls skip it.
    if (msg == WM_DESTROY) {
        // Closed by someone else: the procedure goes with the rollout.
        rolloutGone_ = true;
        if (ParamMap2UserDlgProc* p = std::exchange(proc_, nullptr)) {
            p->DlgProc(Now(), this, hwnd_, msg, wParam, lParam);
            p->DeleteThis();
        }
        return 0;
    }
    // LOWORD of wParam is the control id. Nothing is set while the block is gone; the message
    // still reaches the procedure.
    if (pb_ != nullptr && (msg == CC_SPINNER_CHANGE || (msg == WM_COMMAND && HIWORD(wParam) == kBnClicked))) {
        const int cid = LOWORD(wParam);
        for (const ParamDef& def : desc_->paramdefs) {
            if (!def.has_ui || def.map_id != id_) continue;
            const auto& ids = def.ctrl_IDs;
            if (msg == CC_SPINNER_CHANGE) {
                // A spinner is matched by its second id, the spinner itself; the edit box is not
                // matched here.
                if (def.ctrl_type != TYPE_SPINNER || ids[1] != cid) continue;
                if (Control* c = Ctl(cid)) SetFromUI(def, c->floatValue, c->intValue);
                break;
            }
            if (def.ctrl_type == TYPE_SINGLECHEKBOX || def.ctrl_type == TYPE_CHECKBUTTON) {
                if (ids[0] != cid) continue;
                // The control's checked state is read after the click has toggled it.
                if (Control* c = Ctl(cid)) SetFromUI(def, 0.0f, c->checked ? 1 : 0);
                break;
            }
            if (def.ctrl_type == TYPE_RADIO) {
                const auto it = std::find(ids.begin(), ids.end(), cid);
                if (it == ids.end()) continue;
                // The clicked button's position in the list is the value set.
                SetFromUI(def, 0.0f, static_cast<int>(it - ids.begin()));
                break;
            }
        }
    }
    // Every message except WM_INITDIALOG goes on to the user procedure, after any value has been
    // set, so the procedure sees the new value. OpenMaps sends WM_INITDIALOG itself once the
    // controls show their values.
    if (proc_ != nullptr && msg != WM_INITDIALOG)
        return proc_->DlgProc(Now(), this, hwnd_, msg, wParam, lParam);
    return 0;
}

void ParamMap2::SetProc(ParamMap2UserDlgProc* proc) {
    // Handing over the current procedure again does nothing, so it is neither deleted nor
    // re-initialised.
    if (proc == proc_) return;
    if (ParamMap2UserDlgProc* old = std::exchange(proc_, nullptr)) {
        old->DlgProc(Now(), this, hwnd_, WM_DESTROY, 0, 0);
        old->DeleteThis();
    }
    proc_ = proc;
    // The new procedure hears WM_INITDIALOG only while the rollout is still open.
    if (proc_ != nullptr && !rolloutGone_) proc_->DlgProc(Now(), this, hwnd_, WM_INITDIALOG, 0, 0);
}

namespace {

ParamMapDesc* FindMapDesc(ParamBlockDesc2* desc, MapID id) {
    for (ParamMapDesc& m : desc->maps) {
        if (m.map_id == id) return &m;
    }
    return nullptr;
}

ParamMap2UserDlgProc* DeclaredProc(const ParamBlockDesc2* desc, MapID id) {
    const auto it = Reg().declared.find({desc, id});
    return it == Reg().declared.end() ? nullptr : it->second;
}

// Closes a map: with `messages`, its procedure hears WM_DESTROY and the rollout is removed through the
// interface; without, nothing of the plug-in is called but DeleteThis.
void CloseMap(ParamMap2* m, bool messages) {
    // Erased from the registry first, so nothing reached while closing finds this map; callers
    // that loop until the registry is empty always progress.
    Reg().open.erase({m->desc_, m->id_});
    std::exception_ptr error;
    // Decided before anything runs. The handler is removed first, so the rollout's own WM_DESTROY
    // no longer reaches Handle.
    const bool stillOpen = !m->rolloutGone_ && FindRollout(m->hwnd_) != nullptr;
    if (stillOpen) RemoveRolloutHandler(m->hwnd_, m->token_);
    if (ParamMap2UserDlgProc* p = std::exchange(m->proc_, nullptr)) {
        if (messages) {
            try {
                p->DlgProc(m->Now(), m, m->hwnd_, WM_DESTROY, 0, 0);
            } catch (...) {
                // The first failure is kept, and cleanup goes on.
                error = std::current_exception();
            }
        }
        p->DeleteThis();
    }
    // The map descriptor gets back the declared procedure, or NULL, because the procedure it held
    // was just deleted.
    if (ParamMapDesc* md = FindMapDesc(m->desc_, m->id_)) md->dlg_proc = DeclaredProc(m->desc_, m->id_);
    if (stillOpen) {
        try {
            if (messages && m->ip_ != nullptr) {
                // With messages, removal goes through the interface; otherwise the rollout is
                // closed directly.
                m->ip_->DeleteRollupPage(m->hwnd_);
            } else {
                CloseRollout(m->hwnd_);
            }
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    // The map is deleted before any kept failure is rethrown.
    delete m;
    if (error) std::rethrow_exception(error);
}

// Maps are collected first because CloseMap erases from the registry while the loop would be
// reading it.
void ForgetDesc(const ParamBlockDesc2* desc) {
    Registry& reg = Reg();
    std::vector<ParamMap2*> maps;
    for (const auto& [key, m] : reg.open) {
        if (key.first == desc) maps.push_back(m);
    }
    for (ParamMap2* m : maps) {
        try {
            CloseMap(m, false);
        } catch (...) {
            // Unloading goes on: the map is gone from the bookkeeping either way.
        }
    }
    for (auto it = reg.declared.begin(); it != reg.declared.end();) {
        // Erase returns the next position, so the loop visits every declared procedure once.
        it = it->first.first == desc ? reg.declared.erase(it) : std::next(it);
    }
    reg.invalidations.erase(desc);
}

ParamBlock2* Ours(IParamBlock2* pb, const wchar_t* call) {
    // Blocks not made by CreateParameterBlock2 of this host are refused with the calling
    // function's name.
    auto* b = dynamic_cast<ParamBlock2*>(pb);
    if (b == nullptr) throw RunTimeException(std::wstring(call) + L": not a parameter block of this host");
    return b;
}

// The block of `obj` that `desc` describes.
ParamBlock2* BlockFor(ReferenceMaker* obj, ParamBlockDesc2* desc) {
    // GetParamBlockByID is tried first. If it gives nothing, or a block of another descriptor, the
    // object's references are searched for the first block with this descriptor. Throws when none
    // is found or the block is not one of this host's.
    IParamBlock2* pb = obj->GetParamBlockByID(desc->ID);
    if (pb == nullptr || pb->GetDesc() != desc) {
        pb = nullptr;
        for (int i = 0; i < obj->NumRefs() && pb == nullptr; ++i) {
            auto* candidate = dynamic_cast<IParamBlock2*>(obj->GetReference(i));
            if (candidate != nullptr && candidate->GetDesc() == desc) pb = candidate;
        }
    }
    auto* ours = dynamic_cast<ParamBlock2*>(pb);
    if (ours == nullptr) {
        throw RunTimeException(L"BeginEditParams: the object has no block \"" + NameText(desc->int_name) +
                               L"\" (id " + std::to_wstring(desc->ID) + L") of this host");
    }
    return ours;
}

// The map's dialog template must exist and hold every control the map binds.
void CheckControls(ParamBlockDesc2* desc, const ParamMapDesc& md) {
    // The template is looked up in the class's module resources. A missing module, a negative
    // template id or an unknown template throws before any control is checked.
    HINSTANCE h = desc->cd != nullptr ? desc->cd->HInstance() : nullptr;
    const DialogTemplate* dlg = h != nullptr && md.dlg_template >= 0
                                    ? h->resources.FindDialog(static_cast<UINT>(md.dlg_template))
                                    : nullptr;
    if (dlg == nullptr) {
        throw RunTimeException(
            L"BeginEditParams: " +
            std::wstring(h == nullptr ? L"the class has no module for" : L"the module has no") +
            L" dialog template " + std::to_wstring(md.dlg_template) + L" (map " + std::to_wstring(md.map_id) +
            L" of block \"" + NameText(desc->int_name) + L"\")");
    }
    for (const ParamDef& def : desc->paramdefs) {
        if (!def.has_ui || def.map_id != md.map_id) continue;
        for (int cid : def.ctrl_IDs) {
            // Id 0 stands for no control and is not looked up.
            if (cid == 0) continue;
            const bool found = std::any_of(dlg->controls.begin(), dlg->controls.end(),
                                           [cid](const DialogControl& c) { return c.id == cid; });
            if (!found) {
                throw RunTimeException(
                    L"BeginEditParams: dialog template " + std::to_wstring(md.dlg_template) + L" (map " +
                    std::to_wstring(md.map_id) + L" of block \"" + NameText(desc->int_name) +
                    L"\") has no control " + std::to_wstring(cid) + L" for parameter " +
                    std::to_wstring(def.ID) + L" \"" + NameText(def.int_name) + L"\"");
            }
        }
    }
}

std::vector<const ParamMapDesc*> MapsInOrder(const ParamBlockDesc2* desc) {
    std::vector<const ParamMapDesc*> maps;
    for (const ParamMapDesc& m : desc->maps) maps.push_back(&m);
    // Rollouts open and refresh in map-id order, whatever order the declaration gave.
    std::stable_sort(maps.begin(), maps.end(), [](auto* a, auto* b) { return a->map_id < b->map_id; });
    return maps;
}

// A map already open for this descriptor and map id is reused: it switches to this block, its
// procedure is told the new object through SetThing, and it refreshes. Otherwise a rollout is
// added and registered, its handler installed, controls prepared and values shown, and only then
// does the procedure get WM_INITDIALOG.
void OpenMaps(IObjParam* ip, ParamBlockDesc2* desc, ParamBlock2* pb, ReferenceMaker* obj) {
    for (const ParamMapDesc* md : MapsInOrder(desc)) {
        if (ParamMap2* m = OpenMap(desc, md->map_id)) {
            // The panel stays; it now shows this object's block.
            if (m->pb_ != pb) {
                m->pb_ = pb;
                if (m->proc_ != nullptr) m->proc_->SetThing(dynamic_cast<ReferenceTarget*>(obj));
            }
            m->Invalidate();
            continue;
        }
        const std::wstring title = LoadText(desc->cd, md->title);
        HWND hwnd =
            ip->AddRollupPage(desc->cd != nullptr ? desc->cd->HInstance() : nullptr, md->dlg_template, NULL,
                              title.c_str(), 0, static_cast<DWORD>(md->rollup_flags), ROLLUP_CAT_STANDARD);
        auto* m = new ParamMap2(ip, desc, md->map_id, pb, hwnd);
        // Registered before the handler and the first refresh, so OpenMap and FindParamMap find it
        // while they run.
        Reg().open[{desc, md->map_id}] = m;
        SetRolloutMapId(hwnd, md->map_id);
        m->token_ =
            AddRolloutHandler(hwnd, [m](UINT msg, WPARAM w, LPARAM l) { return m->Handle(msg, w, l); });
        for (const ParamDef& def : desc->paramdefs) {
            if (!def.has_ui || def.map_id != md->map_id) continue;
            for (int cid : def.ctrl_IDs) {
                Control* c = m->Ctl(cid);
                if (c == nullptr) continue;
                // Check buttons are made to toggle. Controls of parameters declared disabled start
                // disabled.
                if (def.ctrl_type == TYPE_CHECKBUTTON) c->toggles = true;
                if (!def.enabled) c->enabled = false;
            }
        }
        m->Invalidate();
        // Taken from the map descriptor, which SetUserDlgProc may have changed since the
        // declaration.
        m->proc_ = md->dlg_proc;
        if (m->proc_ != nullptr) m->proc_->DlgProc(m->Now(), m, hwnd, WM_INITDIALOG, 0, 0);
    }
}

}  // namespace

// ---- runtime API -----------------------------------------------------------------------------------
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, float v, int tabIndex) {
    ParamBlock2* b = Ours(pb, L"SetValueFromUI");
    const int pi = b->Index(id, "SetValueFromUI");
    const ParamDef& def = b->Def(pi);
    // A NaN is refused before clamping; std::clamp with a NaN value would pass it on.
    if (std::isnan(v))
        throw RunTimeException(L"SetValueFromUI: " + b->Who(pi) + L": the value is not a number");
    // Only float-kind parameters with a declared range are clamped; points are not.
    if (def.has_range && KindOf(def.type) == Kind::Float)
        v = std::clamp(v, def.range_low.f, def.range_high.f);
    return pb->SetValue(id, t, v, tabIndex);
}

BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, int v, int tabIndex) {
    ParamBlock2* b = Ours(pb, L"SetValueFromUI");
    const ParamDef& def = b->Def(b->Index(id, "SetValueFromUI"));
    // Int-kind parameters with a range are clamped, for example 9 into 1 to 5 gives 5.
    if (def.has_range && KindOf(def.type) == Kind::Int) v = std::clamp(v, def.range_low.i, def.range_high.i);
    return pb->SetValue(id, t, v, tabIndex);
}

BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, INode* v, int tabIndex) {
    // Nodes have no range; the call only checks that the block is this host's.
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
    return GetStoredValue(pb, id).keys;
}

std::vector<IParamMap2*> OpenParamMaps() {
    std::vector<IParamMap2*> out;
    // In registry order: by descriptor address, then map id.
    for (const auto& [key, m] : Reg().open) out.push_back(m);
    return out;
}

IParamMap2* FindParamMap(HWND rollout) {
    for (const auto& [key, m] : Reg().open) {
        if (m->hwnd_ == rollout) return m;
    }
    return nullptr;
}

int ParamMapRefreshCount(IParamMap2* map) {
    // Maps not made by this host report 0.
    auto* m = dynamic_cast<ParamMap2*>(map);
    return m != nullptr ? m->refreshes_ : 0;
}

int InvalidateUICount(const ParamBlockDesc2* desc) {
    const auto it = Reg().invalidations.find(desc);
    return it == Reg().invalidations.end() ? 0 : it->second;
}

void ResetParamMaps() {
    Registry& reg = Reg();
    // CloseMap removes the map from the registry before anything can throw, so this loop always
    // ends.
    while (!reg.open.empty()) {
        try {
            CloseMap(reg.open.begin()->second, false);
        } catch (...) {
            // Resetting goes on: the map has left the bookkeeping.
        }
    }
    // The counts restart with the registry empty; declared procedures are kept.
    reg.invalidations.clear();
}

}  // namespace standin

// ---- ParamBlockDesc2 -------------------------------------------------------------------------------
ParamBlockDesc2::ParamBlockDesc2(BlockID blockId, const MCHAR* name, StringResID localName,
                                 ClassDesc2* classDesc, ULONG blockFlags, ...)
    : ID(blockId), int_name(name), local_name(localName), cd(nullptr), flags(blockFlags) {
    // va_end runs on both the failing and the normal path.
    va_list ap;
    va_start(ap, blockFlags);
    try {
        DeclReader(*this, &ap).Parse();
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    // Registering may throw when the class already has a block with this id.
    if (classDesc != nullptr) classDesc->AddParamBlockDesc(this);
    for (const ParamMapDesc& m : maps) {
        // Remembered so a closing map can give its descriptor back the declared procedure.
        if (m.dlg_proc != nullptr) Reg().declared[{this, m.map_id}] = m.dlg_proc;
    }
}

ParamBlockDesc2::~ParamBlockDesc2() {
    // Open maps close without messages before the class descriptor forgets this descriptor.
    standin::ForgetDesc(this);
    if (cd != nullptr) {
        auto& list = cd->pbdescs_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

// Linear search in declaration order; -1 for an unknown id.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    for (std::size_t i = 0; i < paramdefs.size(); ++i) {
        if (paramdefs[i].ID == id) return static_cast<int>(i);
    }
    return -1;
}

ParamID ParamBlockDesc2::IndextoID(int i) const {
    // An index outside the parameters gives -1 as a ParamID.
    return i >= 0 && i < Count() ? paramdefs[static_cast<std::size_t>(i)].ID : static_cast<ParamID>(-1);
}

ParamDef& ParamBlockDesc2::GetParamDef(ParamID id) {
    const int i = IDtoIndex(id);
    if (i < 0) {
        throw RunTimeException(L"ParamBlockDesc2::GetParamDef: block \"" + NameText(int_name) +
                               L"\" has no parameter with id " + std::to_wstring(id));
    }
    return paramdefs[static_cast<std::size_t>(i)];
}

const ParamMapDesc* ParamBlockDesc2::GetMap(MapID map) const {
    for (const ParamMapDesc& m : maps) {
        if (m.map_id == map) return &m;
    }
    return nullptr;
}

// Stored in the map descriptor so the next opening uses it, and handed at once to an open map,
// which deletes the procedure it had. An unknown map id throws.
void ParamBlockDesc2::SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc) {
    ParamMapDesc* md = standin::FindMapDesc(this, map);
    if (md == nullptr) {
        throw RunTimeException(L"ParamBlockDesc2::SetUserDlgProc: block \"" + NameText(int_name) +
                               L"\" has no map " + std::to_wstring(map));
    }
    md->dlg_proc = proc;
    if (standin::ParamMap2* m = standin::OpenMap(this, map)) m->SetProc(proc);
}

ParamMap2UserDlgProc* ParamBlockDesc2::GetUserDlgProc(MapID map) const {
    const ParamMapDesc* md = GetMap(map);
    return md != nullptr ? md->dlg_proc : nullptr;
}

IParamMap2* ParamBlockDesc2::GetParamMap(MapID map) const {
    return standin::OpenMap(this, map);
}

void ParamBlockDesc2::InvalidateUI() {
    // Counted even when no map of the descriptor is open.
    ++Reg().invalidations[this];
    for (const ParamMapDesc* md : standin::MapsInOrder(this)) {
        if (standin::ParamMap2* m = standin::OpenMap(this, md->map_id)) m->Invalidate();
    }
}

void ParamBlockDesc2::InvalidateUI(ParamID id, int tabIndex) {
    ++Reg().invalidations[this];
    for (const ParamMapDesc* md : standin::MapsInOrder(this)) {
        if (standin::ParamMap2* m = standin::OpenMap(this, md->map_id)) m->Invalidate(id, tabIndex);
    }
}

// ---- IParamBlock2 ----------------------------------------------------------------------------------
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    // The validity interval is discarded. An unknown id or a type that does not fit throws from
    // GetValue.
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

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    // A null descriptor is refused before a block is made.
    if (pdesc == nullptr) throw RunTimeException(L"CreateParameterBlock2: no descriptor");
    return new standin::ParamBlock2(pdesc, owner);
}

// ---- class descriptors -----------------------------------------------------------------------------
ClassDesc::~ClassDesc() = default;

ClassDesc2::~ClassDesc2() {
    // Block descriptors may outlive this one (statics die in any order): they forget it.
    for (ParamBlockDesc2* d : pbdescs_) d->cd = nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
    return i >= 0 && i < NumParamBlockDescs() ? pbdescs_[static_cast<std::size_t>(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
    for (ParamBlockDesc2* d : pbdescs_) {
        if (d->ID == id) return d;
    }
    return nullptr;
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    // Null, or a descriptor already listed here, does nothing. Another descriptor with the same
    // block id throws. A descriptor registered with another class descriptor moves to this one.
    if (pbd == nullptr || std::find(pbdescs_.begin(), pbdescs_.end(), pbd) != pbdescs_.end()) return;
    if (GetParamBlockDescByID(pbd->ID) != nullptr) {
        throw RunTimeException(L"AddParamBlockDesc: class \"" +
                               std::wstring(ClassName() ? ClassName() : L"") +
                               L"\" already has a block with id " + std::to_wstring(pbd->ID));
    }
    if (pbd->cd != nullptr && pbd->cd != this) {
        auto& other = pbd->cd->pbdescs_;
        other.erase(std::remove(other.begin(), other.end(), pbd), other.end());
    }
    pbdescs_.push_back(pbd);
    pbd->cd = this;
}

// Each auto-construct block is created and installed at its declared reference number. If the
// owner refuses, the new block is deleted and the call throws; blocks installed earlier stay.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    if (owner == nullptr) throw RunTimeException(L"MakeAutoParamBlocks: no owner");
    for (ParamBlockDesc2* d : pbdescs_) {
        if (!(d->flags & P_AUTO_CONSTRUCT)) continue;
        IParamBlock2* pb = CreateParameterBlock2(d, owner);
        if (owner->ReplaceReference(d->ref_no, pb) != REF_SUCCEED) {
            pb->DeleteThis();
            throw RunTimeException(L"MakeAutoParamBlocks: an object of class \"" +
                                   std::wstring(ClassName() ? ClassName() : L"") +
                                   L"\" cannot take block \"" + NameText(d->int_name) + L"\" as reference " +
                                   std::to_wstring(d->ref_no) + L" (it has " +
                                   std::to_wstring(owner->NumRefs()) + L")");
        }
    }
}

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) {
    (void)flags, (void)prev;
    // flags and prev are not used. Every block and every map's template is checked before any
    // rollout opens, so a failure opens nothing.
    if (ip == nullptr || obj == nullptr)
        throw RunTimeException(L"BeginEditParams: no interface or no object");
    // Everything is checked before the first rollout opens.
    std::vector<std::pair<ParamBlockDesc2*, standin::ParamBlock2*>> todo;
    for (ParamBlockDesc2* d : pbdescs_) {
        // Descriptors without P_AUTO_UI, or without maps, get no rollout.
        if (!(d->flags & P_AUTO_UI) || d->maps.empty()) continue;
        standin::ParamBlock2* pb = standin::BlockFor(obj, d);
        for (const ParamMapDesc& md : d->maps) standin::CheckControls(d, md);
        todo.emplace_back(d, pb);
    }
    for (const auto& [d, pb] : todo) standin::OpenMaps(ip, d, pb, obj);
}

// Closes every open map of this class's auto-UI descriptors with messages, in map-id order. All
// are tried, and the first failure is rethrown at the end.
void ClassDesc2::EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) {
    (void)ip, (void)obj, (void)flags, (void)next;
    std::exception_ptr error;
    for (ParamBlockDesc2* d : pbdescs_) {
        if (!(d->flags & P_AUTO_UI)) continue;
        for (const ParamMapDesc* md : standin::MapsInOrder(d)) {
            standin::ParamMap2* m = standin::OpenMap(d, md->map_id);
            if (m == nullptr) continue;
            try {
                standin::CloseMap(m, true);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
    }
    if (error) std::rethrow_exception(error);
}

void ClassDesc2::InvalidateUI() {
    // Refreshes every block descriptor of the class, each counting one invalidation.
    for (ParamBlockDesc2* d : pbdescs_) d->InvalidateUI();
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd, ParamID id, int tabIndex) {
    if (pbd == nullptr) return;
    // A negative id means every parameter of the descriptor.
    if (id < 0) {
        pbd->InvalidateUI();
    } else {
        pbd->InvalidateUI(id, tabIndex);
    }
}

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, MapID map, ParamMap2UserDlgProc* proc) {
    if (pbd != nullptr) pbd->SetUserDlgProc(map, proc);
}

IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2* pbd, MapID map) {
    return pbd != nullptr ? pbd->GetParamMap(map) : nullptr;
}

namespace standin {
// Gives the ParamScalar index for a type: types with the same storage share an index. Returns -1
// for unstored types and for values with bits outside TYPE_TAB and the low byte.
int StoredAlternative(int type) {
    if ((type & ~(TYPE_TAB | 0xFF)) != 0) return -1;
    switch (base_type(type)) {
        case TYPE_FLOAT:
        case TYPE_ANGLE:
        case TYPE_PCNT_FRAC:
        case TYPE_WORLD:
        case TYPE_COLOR_CHANNEL:
            return 0;
        case TYPE_INT:
        case TYPE_BOOL:
        case TYPE_TIMEVALUE:
        case TYPE_RADIOBTN_INDEX:
            return 1;
        case TYPE_POINT3:
        case TYPE_RGBA:
            return 2;
        case TYPE_INODE:
            return 3;
        case TYPE_TEXMAP:
            return 4;
        case TYPE_REFTARG:
            return 5;
        default:
            return -1;
    }
}
}  // namespace standin

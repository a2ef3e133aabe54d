// The declaration reader: walks the variadic arguments of a ParamBlockDesc2 declaration into the
// descriptor, refusing what it cannot read safely before reading past it.
#include "runtime/paramblock/declaration_reader.h"

#include <cstdio>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/text.h"
#include "runtime/paramblock/param_types.h"

using standin::ToUtf8;

namespace standin {

namespace {

// Caps that turn a malformed argument list into an error before the reader strays far past its
// end; 1 << 20 allows up to 1048576 initial table entries.
constexpr int kMaxMaps = 32;
constexpr int kMaxTags = 64;
constexpr int kMaxRadioButtons = 64;
constexpr int kMaxInitCount = 1 << 20;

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

// Tags are consecutive from p_end to p_refno, so tag - p_end indexes the table. A non-tag gives
// nullptr, which callers use as a test.
const char* TagText(int tag) {
    static const char* const kNames[] = {"p_end",      "p_default",   "p_ms_default", "p_range",
                                         "p_ui",       "p_validator", "p_accessor",   "p_classID",
                                         "p_sclassID", "p_enabled",   "p_tooltip",    "p_refno"};
    if (tag >= p_end && tag <= p_refno) return kNames[tag - p_end];
    return nullptr;
}

// An integer that equals a tag is shown by name, so a tag met where a number belongs stands out in
// the error.
std::string ValueText(int v) {
    if (const char* tag = TagText(v)) return std::string("tag ") + tag;
    return std::to_string(v);
}

// Point defaults live for the process (a declaration's PB2Value only points to them).
const Point3* KeepPoint(const Point3& p) {
    // The mutex and pool are allocated once and never freed, so they outlive static destruction.
    // std::deque keeps existing elements in place on push_back, so every returned pointer stays
    // valid.
    static std::mutex* mutex = new std::mutex;
    static std::deque<Point3>* pool = new std::deque<Point3>;
    std::lock_guard lock(*mutex);
    pool->push_back(p);
    return &pool->back();
}

// ---- the declaration reader ------------------------------------------------------------------------
class DeclReader {
  public:
    // Reads through a pointer to the caller's va_list, so the arguments consumed here are consumed
    // for the caller too.
    DeclReader(ParamBlockDesc2& desc, va_list* ap) : d_(desc), ap_(ap) {}

    void Parse() {
        ParseHeader();
        for (;;) {
            const int id = Int();
            if (id == p_end) return;
            // Checked before anything more is read, so a list missing its final p_end fails at
            // kMaxParams instead of reading without end.
            if (d_.Count() >= ParamBlockDesc2::kMaxParams) {
                Fail("more than " + std::to_string(ParamBlockDesc2::kMaxParams) +
                     " parameters (is the final p_end missing?)");
            }
            if (id < 0 || id > 0x7FFF) {
                Fail("expected a parameter id (0 to 32767) or p_end, found " + ValueText(id) +
                     (d_.paramdefs.empty() ? "" : " (is the previous parameter's p_end missing?)"));
            }
            ParseParam(static_cast<ParamID>(id));
        }
    }

  private:
    // Variadic calls promote float to double and small integers to int, so floats are read with
    // Double and narrowed, never with va_arg of float.
    int Int() { return va_arg(*ap_, int); }
    double Double() { return va_arg(*ap_, double); }
    template <class T>
    T Value() {
        static_assert(std::is_trivial_v<T>, "Clang refuses va_arg of other types: read their members");
        return va_arg(*ap_, T);
    }
    // Point3 and Class_ID have constructors, so they are not trivial; being trivially copyable, they are
    // passed as the plain structs of their members, which are read instead.
    struct PointArg {
        float x, y, z;
    };
    struct ClassIdArg {
        ULONG a, b;
    };
    static_assert(std::is_trivially_copyable_v<Point3> && sizeof(Point3) == sizeof(PointArg));
    static_assert(std::is_trivially_copyable_v<Class_ID> && sizeof(Class_ID) == sizeof(ClassIdArg));
    Point3 PointValue() {
        const PointArg p = Value<PointArg>();
        return Point3(p.x, p.y, p.z);
    }
    Class_ID ClassIdValue() {
        const ClassIdArg c = Value<ClassIdArg>();
        return Class_ID(c.a, c.b);
    }

    // Every error leaves through here: the message names the block and, when one is being read,
    // the parameter, then throws. [[noreturn]] lets each check act as a guard with no else branch.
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

    void ParseHeader() {
        // Any flag outside this set is refused before the first argument is read, and the refused
        // bits are printed in hex.
        constexpr ULONG kSupported =
            P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_CALLSETS_ON_LOAD | P_VERSION;
        if ((d_.flags & ~kSupported) != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(d_.flags & ~kSupported));
            Fail(std::string("block flags ") + hex + " are not supported");
        }
        // The optional header fields come in this fixed order: version, reference number, then the
        // maps.
        if (d_.flags & P_VERSION) d_.version = Int();
        if (d_.flags & P_AUTO_CONSTRUCT) {
            d_.ref_no = Int();
            if (d_.ref_no < 0) Fail("negative reference number " + ValueText(d_.ref_no));
        }
        if (!(d_.flags & P_AUTO_UI)) return;
        const bool multi = (d_.flags & P_MULTIMAP) != 0;
        // Without P_MULTIMAP, exactly one map is read and it carries no id of its own, so it keeps
        // ParamMapDesc's default map_id.
        const int count = multi ? Int() : 1;
        if (count < 1 || count > kMaxMaps) {
            Fail("map count " + ValueText(count) + " outside 1 to " + std::to_string(kMaxMaps));
        }
        for (int i = 0; i < count; ++i) {
            ParamMapDesc m;
            if (multi) {
                const int id = Int();
                if (id < 0 || id > 0x7FFF) Fail("map id " + ValueText(id) + " outside 0 to 32767");
                // Map ids must be unique in the block, since p_ui looks maps up by id.
                if (d_.GetMap(static_cast<MapID>(id)) != nullptr)
                    Fail("map " + std::to_string(id) + " declared twice");
                m.map_id = static_cast<MapID>(id);
            }
            m.dlg_template = Int();
            m.title = Int();
            m.test_flags = Int();
            m.rollup_flags = Int();
            m.dlg_proc = Value<ParamMap2UserDlgProc*>();
            d_.maps.push_back(m);
        }
    }

    // current_ points at the local def while it is read, so Fail can name the parameter. It is
    // cleared before def is moved into the list.
    void ParseParam(ParamID id) {
        ParamDef def;
        def.ID = id;
        current_ = &def;
        def.int_name = Value<const MCHAR*>();
        if (def.int_name == nullptr || def.int_name[0] == 0) Fail("no script name");
        // Both the id and the script name must be unique in the block; wcscmp makes the name
        // comparison exact and case-sensitive.
        if (d_.IDtoIndex(id) >= 0) Fail("the parameter id is declared twice");
        for (const ParamDef& other : d_.paramdefs) {
            if (std::wcscmp(other.int_name, def.int_name) == 0) {
                Fail("the script name is already used by parameter " + std::to_string(other.ID));
            }
        }
        const int type = Int();
        // A type the store cannot hold is refused here, before any argument whose layout depends
        // on the type is read.
        if (StoredKindOf(type) == StoredKind::kNone) Fail(ParamTypeName(type) + " is not supported");
        def.type = static_cast<ParamType2>(type);
        // Only table types carry an initial count, read between the type and the flags.
        if (is_tab(type)) {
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
        // One seen flag per tag from p_end to p_refno catches a tag given twice.
        bool seen[p_refno - p_end + 1] = {};
        const StoredKind kind = StoredKindOf(def.type);
        for (int n = 0;; ++n) {
            const int tag = Int();
            if (tag == p_end) return;
            // Counted after the p_end check, so exactly kMaxTags tags are allowed.
            if (n >= kMaxTags) Fail("more than " + std::to_string(kMaxTags) + " tags (is p_end missing?)");
            if (tag < p_end || tag > p_refno) {
                Fail("expected a tag or p_end, found " + std::to_string(tag) + " (is p_end missing?)");
            }
            if (seen[tag - p_end]) Fail(std::string(TagText(tag)) + " given twice");
            seen[tag - p_end] = true;
            switch (tag) {
                case p_default:
                    // The argument's size depends on the stored kind, so a default for any other
                    // kind is refused rather than read with the wrong size.
                    if (kind == StoredKind::kFloat) {
                        def.def.f = static_cast<float>(Double());
                    } else if (kind == StoredKind::kInt) {
                        def.def.i = Int();
                    } else if (kind == StoredKind::kPoint3) {
                        // The point is copied into the process-lifetime pool, since the default
                        // keeps only a pointer.
                        def.def.p = const_cast<Point3*>(KeepPoint(PointValue()));
                    } else {
                        Fail("p_default does not fit " + ParamTypeName(def.type));
                    }
                    def.has_default = true;
                    break;
                case p_range:
                    if (kind == StoredKind::kInt) {
                        def.range_low.i = Int();
                        def.range_high.i = Int();
                        if (def.range_low.i > def.range_high.i)
                            Fail("p_range: the low end lies above the high end");
                    } else if (kind == StoredKind::kFloat || kind == StoredKind::kPoint3) {
                        def.range_low.f = static_cast<float>(Double());
                        def.range_high.f = static_cast<float>(Double());
                        // Written as !(low <= high) so that a NaN end, which makes every
                        // comparison false, fails too; e.g. low 5.0 with high 1.0 fails, and 1.0
                        // with 1.0 passes.
                        if (!(def.range_low.f <= def.range_high.f)) {
                            Fail("p_range: the low end lies above the high end (or is not a number)");
                        }
                    } else {
                        Fail("p_range does not fit " + ParamTypeName(def.type));
                    }
                    def.has_range = true;
                    break;
                case p_ui:
                    ParseUI(def, kind);
                    break;
                case p_accessor:
                    def.accessor = Value<PBAccessor*>();
                    break;
                case p_classID:
                    if (!IsReference(kind)) Fail("p_classID does not fit " + ParamTypeName(def.type));
                    def.class_ID = ClassIdValue();
                    def.has_class_ID = true;
                    break;
                case p_sclassID:
                    if (!IsReference(kind)) Fail("p_sclassID does not fit " + ParamTypeName(def.type));
                    def.sclass_ID = Value<SClass_ID>();
                    break;
                case p_tooltip:
                    def.tooltip = Int();
                    break;
                case p_enabled:
                    def.enabled = Int() != 0 ? TRUE : FALSE;
                    break;
                // The remaining tags in range reach here and end the declaration with an error,
                // rather than leaving their arguments unread.
                default:
                    Fail(std::string(TagText(tag)) + " is not supported");
            }
        }
    }

    void ControlIds(ParamDef& def, int count) {
        for (int i = 0; i < count; ++i) {
            const int id = Int();
            if (id < 0 || id > 0xFFFF) Fail("control id " + ValueText(id) + " outside 0 to 65535");
            def.ctrl_IDs.push_back(id);
        }
    }

    void ParseUI(ParamDef& def, StoredKind kind) {
        // Without P_MULTIMAP no map id is read, and the parameter goes to map 0.
        MapID map = 0;
        if (d_.flags & P_MULTIMAP) {
            const int id = Int();
            if (id < 0 || id > 0x7FFF) Fail("p_ui: map id " + ValueText(id) + " outside 0 to 32767");
            map = static_cast<MapID>(id);
        }
        // Checked only when the block declared maps; with none, the map id is not validated.
        if (!d_.maps.empty() && d_.GetMap(map) == nullptr) {
            Fail("p_ui names map " + std::to_string(map) + ", which the block does not declare");
        }
        const int ctrl = Int();
        const bool tab = is_tab(def.type);
        // need throws when the control does not fit the parameter's type, before any of the
        // control's own arguments is read.
        const auto need = [&](bool fits) {
            if (!fits) Fail("p_ui: " + ControlText(ctrl) + " does not fit " + ParamTypeName(def.type));
        };
        switch (ctrl) {
            case TYPE_SPINNER: {
                need(!tab && (kind == StoredKind::kFloat || kind == StoredKind::kInt));
                const int edit = Int();
                if (edit < EDITTYPE_INT || edit > EDITTYPE_TIME)
                    Fail("p_ui: unknown spinner edit type " + ValueText(edit));
                def.spin_type = static_cast<EditSpinnerType>(edit);
                ControlIds(def, 2);
                // Integer-style spinners pass their scale as an int and the rest as a double, so
                // the read must match the edit type; e.g. EDITTYPE_TIME reads an int, and any edit
                // type outside the three listed reads a double.
                const bool intScale =
                    edit == EDITTYPE_INT || edit == EDITTYPE_POS_INT || edit == EDITTYPE_TIME;
                def.scale = intScale ? static_cast<float>(Int()) : static_cast<float>(Double());
                break;
            }
            case TYPE_SINGLECHEKBOX:
            case TYPE_CHECKBUTTON:
                need(!tab && kind == StoredKind::kInt);
                ControlIds(def, 1);
                break;
            case TYPE_PICKNODEBUTTON:
                need(def.type == TYPE_INODE);
                ControlIds(def, 1);
                break;
            case TYPE_TEXMAPBUTTON:
                need(def.type == TYPE_TEXMAP);
                ControlIds(def, 1);
                break;
            case TYPE_EDITBOX:
                need(!tab && (kind == StoredKind::kFloat || kind == StoredKind::kInt));
                ControlIds(def, 1);
                break;
            case TYPE_COLORSWATCH:
                need(!tab && kind == StoredKind::kPoint3);
                ControlIds(def, 1);
                break;
            case TYPE_BUTTON:
                ControlIds(def, 1);
                break;
            case TYPE_NODELISTBOX:
                need(def.type == TYPE_INODE_TAB);
                ControlIds(def, 4);
                break;
            case TYPE_RADIO: {
                need(!tab && kind == StoredKind::kInt);
                // The count comes first, then that many control ids; e.g. a count of 3 reads three
                // ids.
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
        // Set only after every argument of the p_ui tag was read and checked.
        def.has_ui = true;
        def.map_id = map;
        def.ctrl_type = static_cast<ControlType2>(ctrl);
    }

    ParamBlockDesc2& d_;
    va_list* ap_;
    const ParamDef* current_ = nullptr;
};

}  // namespace

// Fills desc from the arguments ap points to. On a malformed list it throws UnsupportedHostCall,
// and desc keeps whatever maps and parameters were added before the error.
void ReadDeclaration(ParamBlockDesc2& desc, va_list* ap) {
    DeclReader(desc, ap).Parse();
}

}  // namespace standin

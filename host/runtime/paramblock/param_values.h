// Values of parameter blocks beyond the SDK: what the user interface and scripts enter, and what blocks
// store (scene files, tests).
#pragma once

#include <variant>
#include <vector>

#include "runtime/paramblock/param_types.h"
#include "sdk/paramblock.h"

class INode;

namespace standin {

// ---- values from the user interface and scripts ----------------------------------------------------
// Like IParamBlock2::SetValue, but clamped to the parameter's declared range first (ranges bound what
// the user and scripts enter, not what code sets).
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, float v, int tabIndex = 0);
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, int v, int tabIndex = 0);
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, INode* v, int tabIndex = 0);
// The value the user interface keeps of `v`: clamped to the declaration's range when it has one (float
// and int types; points are not clamped). A NaN stays NaN: callers refuse it first.
float ClampToDeclaredRange(const ParamDef& def, float v);
int ClampToDeclaredRange(const ParamDef& def, int v);

// ---- stored values (scene files, tests) ------------------------------------------------------------
// One stored value. Its alternative (index) is the parameter type's StoredKind (param_types.h): float for
// TYPE_FLOAT, TYPE_WORLD, TYPE_ANGLE, TYPE_PCNT_FRAC and TYPE_COLOR_CHANNEL; int for TYPE_INT, TYPE_BOOL,
// TYPE_TIMEVALUE and TYPE_RADIOBTN_INDEX; Point3 for TYPE_POINT3 and TYPE_RGBA; INode* for TYPE_INODE;
// Texmap* for TYPE_TEXMAP; ReferenceTarget* for TYPE_REFTARG.
using ParamScalar = std::variant<float, int, Point3, INode*, Texmap*, ReferenceTarget*>;

struct ParamKey {
    TimeValue time = 0;
    ParamScalar value;
};

// Everything a block stores for one parameter.
struct ParamValue {
    ParamType2 type = TYPE_FLOAT;      // the declared type
    std::vector<ParamScalar> entries;  // one for a plain parameter, the table's entries for a table
    std::vector<ParamKey> keys;        // a plain animatable parameter's keys, by time; empty: constant
};

// Both throw MaxSDK::Util::RunTimeException for a block not made by this host or an unknown id.
ParamValue GetStoredValue(IParamBlock2* pb, ParamID id);
// Replaces what the block stores for the parameter (undoable while holding; dependents told; no accessor
// is called). Throws MaxSDK::Util::RunTimeException, changing nothing, when the value does not fit the
// declaration: another type, a plain parameter without exactly one entry, an alternative that does not
// fit the type, keys on a table or a parameter that is not animatable, two keys at one time, or a
// reference that would close a loop. Keys are sorted by time.
void SetStoredValue(IParamBlock2* pb, ParamID id, const ParamValue& value);

// The parameter's keys, by time (empty when it is constant).
std::vector<ParamKey> ParamKeys(IParamBlock2* pb, ParamID id);

}  // namespace standin

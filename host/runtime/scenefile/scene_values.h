// What values a scene file may hold: the rules saving and loading share (see scene_file.h).
#pragma once

#include <string>

#include "runtime/paramblock/param_values.h"
#include "sdk/paramblock.h"

namespace standin::scenefile {

// "NaN", "+infinity" or "-infinity"; empty for a finite number.
std::string NonFiniteText(float v);

// Checks one stored entry or key value of the parameter `def` declares and clamps it, in place, as the
// user interface would (ClampToDeclaredRange). Returns why the file cannot hold it, or an empty string:
// a float or point component that is not finite, a boolean other than 0 or 1, an index outside the
// parameter's radio buttons (checked after clamping).
std::string CheckAndClamp(const ParamDef& def, ParamScalar& value);

}  // namespace standin::scenefile

// What values a scene file may hold.
#include "runtime/scenefile/scene_values.h"

#include <cmath>
#include <variant>

namespace standin::scenefile {

std::string NonFiniteText(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    return {};
}

std::string CheckAndClamp(const ParamDef& def, ParamScalar& value) {
    if (float* f = std::get_if<float>(&value)) {
        if (std::string bad = NonFiniteText(*f); !bad.empty()) return bad + " is not a finite number";
        *f = ClampToDeclaredRange(def, *f);
    } else if (Point3* p = std::get_if<Point3>(&value)) {
        static const char* const kAxes[] = {"x", "y", "z"};
        for (int c = 0; c < 3; ++c) {
            if (std::string bad = NonFiniteText((*p)[c]); !bad.empty())
                return std::string("component ") + kAxes[c] + ": " + bad + " is not a finite number";
        }
    } else if (int* i = std::get_if<int>(&value)) {
        // The user interface and scene descriptions give booleans and radio buttons only values they
        // show, so any other value is damage, not a setting to bring into range.
        if (base_type(def.type) == TYPE_BOOL && *i != 0 && *i != 1)
            return "a boolean holds 0 or 1, not " + std::to_string(*i);
        *i = ClampToDeclaredRange(def, *i);
        if (def.has_ui && def.ctrl_type == TYPE_RADIO) {
            const int buttons = static_cast<int>(def.ctrl_IDs.size());
            if (*i < 0 || *i >= buttons)
                return "radio button index " + std::to_string(*i) + " outside 0 to " +
                       std::to_string(buttons - 1);
        }
    }
    return {};
}

}  // namespace standin::scenefile

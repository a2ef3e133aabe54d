/*
 * Holds one table of the base parameter types, with row i holding type value i, and answers every
 * lookup from it. FindParamType strips TYPE_TAB and indexes the table directly. The name,
 * stored-kind and text helpers all go through FindParamType. So a value with stray high bits, or a
 * base past TYPE_REFTARG, yields NULL, "type N" or kNone instead of a row. A compile-time check
 * keeps the rows in value order, which the direct indexing depends on.
 */
#include "runtime/paramblock/param_types.h"

#include <array>

namespace standin {

namespace {

using K = StoredKind;

// clang-format off
constexpr std::array<ParamTypeInfo, TYPE_REFTARG + 1> kTypes = {{
    {TYPE_FLOAT,          "TYPE_FLOAT",          K::kFloat,   "a number",           "numbers"},
    {TYPE_INT,            "TYPE_INT",            K::kInt,     "an integer",         "integers"},
    {TYPE_RGBA,           "TYPE_RGBA",           K::kPoint3,  "a colour",           "colours"},
    {TYPE_POINT3,         "TYPE_POINT3",         K::kPoint3,  "a point",            "points"},
    {TYPE_BOOL,           "TYPE_BOOL",           K::kInt,     "true or false",      "booleans"},
    {TYPE_ANGLE,          "TYPE_ANGLE",          K::kFloat,   "a number",           "numbers"},
    {TYPE_PCNT_FRAC,      "TYPE_PCNT_FRAC",      K::kFloat,   "a number",           "numbers"},
    {TYPE_WORLD,          "TYPE_WORLD",          K::kFloat,   "a number",           "numbers"},
    {TYPE_STRING,         "TYPE_STRING",         K::kNone,    "a string",           "strings"},
    {TYPE_FILENAME,       "TYPE_FILENAME",       K::kNone,    "a file name",        "file names"},
    {TYPE_HSV,            "TYPE_HSV",            K::kNone,    "a colour",           "colours"},
    {TYPE_COLOR_CHANNEL,  "TYPE_COLOR_CHANNEL",  K::kFloat,   "a number",           "numbers"},
    {TYPE_TIMEVALUE,      "TYPE_TIMEVALUE",      K::kInt,     "an integer",         "integers"},
    {TYPE_RADIOBTN_INDEX, "TYPE_RADIOBTN_INDEX", K::kInt,     "an integer",         "integers"},
    {TYPE_MTL,            "TYPE_MTL",            K::kNone,    "a material",         "materials"},
    {TYPE_TEXMAP,         "TYPE_TEXMAP",         K::kTexmap,  "a texture map",      "texture maps"},
    {TYPE_BITMAP,         "TYPE_BITMAP",         K::kNone,    "a bitmap",           "bitmaps"},
    {TYPE_INODE,          "TYPE_INODE",          K::kNode,    "a node name",        "node names"},
    {TYPE_REFTARG,        "TYPE_REFTARG",        K::kRefTarg, "a reference target", "reference targets"},
}};
// clang-format on

constexpr bool InValueOrder() {
    // Runs at compile time: row i must hold type value i, or the static_assert below stops the
    // build.
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        if (kTypes[i].type != static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(InValueOrder(), "ParamTypes() is indexed by type value");

}  // namespace

std::span<const ParamTypeInfo> ParamTypes() {
    return kTypes;
}

// The row is chosen by indexing with the base value, so the table must stay in value order and
// have no gaps.
const ParamTypeInfo* FindParamType(int type) {
    // Only TYPE_TAB may accompany a base type.
    if ((type & ~(TYPE_TAB | 0xFF)) != 0) return nullptr;
    // base_type strips TYPE_TAB, so a table type such as TYPE_INODE | TYPE_TAB finds the
    // TYPE_INODE row.
    const int base = base_type(type);
    // A base past the last row (TYPE_REFTARG) is no parameter type and gives NULL rather than
    // reading past the array.
    return base < static_cast<int>(kTypes.size()) ? &kTypes[static_cast<std::size_t>(base)] : nullptr;
}

std::string ParamTypeName(int type) {
    const ParamTypeInfo* info = FindParamType(type);
    // An unknown value still gets a message text, for example 4242 gives "type 4242".
    if (info == nullptr) return "type " + std::to_string(type);
    // The suffix follows the table flag, so TYPE_INODE | TYPE_TAB prints as "TYPE_INODE_TAB".
    return std::string(info->name) + (is_tab(type) ? "_TAB" : "");
}

StoredKind StoredKindOf(int type) {
    const ParamTypeInfo* info = FindParamType(type);
    // An unknown value and a row the runtime does not store both come back as kNone, so callers
    // cannot tell them apart from this result.
    return info != nullptr ? info->stored : StoredKind::kNone;
}

const char* StoredKindText(StoredKind kind) {
    switch (kind) {
        case StoredKind::kFloat:
            return "a float";
        case StoredKind::kInt:
            return "an int";
        case StoredKind::kPoint3:
            return "a point";
        case StoredKind::kNode:
            return "a node";
        case StoredKind::kTexmap:
            return "a texture map";
        case StoredKind::kRefTarg:
            return "a reference target";
        case StoredKind::kNone:
            break;
    }
    // kNone, and any value outside the listed enumerators, reads as "nothing".
    return "nothing";
}

}  // namespace standin

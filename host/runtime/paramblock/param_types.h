// Parameter types: one table of the base types a declaration may name, with the name messages give each,
// how a block stores its values, and what a person entering a value (a script, a scene description) gives.
#pragma once

#include <span>
#include <string>

#include "sdk/paramblock.h"

namespace standin {

// How a block stores a type's values. The numbers are the alternatives of ParamScalar and the value tags of
// scene files, so they never change.
enum class StoredKind : int {
    kNone = -1,  // the runtime does not store the type: declarations refuse it
    kFloat = 0,
    kInt = 1,
    kPoint3 = 2,
    kNode = 3,
    kTexmap = 4,
    kRefTarg = 5,
};

struct ParamTypeInfo {
    ParamType2 type;   // a base type (without TYPE_TAB)
    const char* name;  // "TYPE_FLOAT"
    StoredKind stored;
    const char* text;    // one value as a person gives it: "a number", "an integer", "true or false", ...
    const char* plural;  // several: "numbers", "integers", "booleans", ...
};

// Every base type, by value (TYPE_FLOAT first, TYPE_REFTARG last): ParamTypes()[t].type == t.
std::span<const ParamTypeInfo> ParamTypes();
// The entry of `type`'s base type (a table type finds its base type's); NULL for a value that is no
// parameter type.
const ParamTypeInfo* FindParamType(int type);
// "TYPE_FLOAT", "TYPE_INODE_TAB"; "type 4242" for a value that is no parameter type.
std::string ParamTypeName(int type);
// StoredKind::kNone for a type the runtime does not store and for a value that is no parameter type.
StoredKind StoredKindOf(int type);
// A stored value of the kind, for messages: "a float", "an int", "a point", "a node", "a texture map",
// "a reference target"; "nothing" for kNone.
const char* StoredKindText(StoredKind kind);
// Node, texture-map and reference-target values: references of the block.
constexpr bool IsReference(StoredKind kind) {
    return kind == StoredKind::kNode || kind == StoredKind::kTexmap || kind == StoredKind::kRefTarg;
}

}  // namespace standin

// What the parameter-block runtime's files share about descriptors.
#pragma once

#include <string>

#include "sdk/paramblock.h"

namespace standin {

// A descriptor's or parameter's internal name for a message; it may be missing.
std::wstring NameText(const MCHAR* name);
// String `id` of the class's module; empty when the class, its module or the string is missing.
std::wstring LoadText(ClassDesc2* cd, int id);

}  // namespace standin

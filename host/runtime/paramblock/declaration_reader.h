// Reading a ParamBlockDesc2 declaration (the variadic arguments of its constructor; see sdk/paramblock.h).
#pragma once

#include <cstdarg>

#include "sdk/paramblock.h"

namespace standin {

// Fills `desc` (its id, names, class and flags already set) from the arguments after the block flags: the
// header (version, reference number, maps) and the parameters up to the final p_end. A malformed
// declaration throws UnsupportedHostCall naming the block and the parameter before reading an argument
// it cannot be sure is there.
void ReadDeclaration(ParamBlockDesc2& desc, va_list* ap);

}  // namespace standin

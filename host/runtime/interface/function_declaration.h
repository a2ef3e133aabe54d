// Reading an FPInterfaceDesc declaration (the variadic arguments of its constructor; see
// sdk/function_publishing.h).
#pragma once

#include <cstdarg>

#include "sdk/function_publishing.h"

namespace standin {

// Fills `desc` (its id, name, string id, class and flags already set) with the functions declared after
// the flags, up to p_end. A malformed declaration throws UnsupportedHostCall naming the interface and the
// function before reading an argument it cannot be sure is there.
void ReadFunctionDeclaration(FPInterfaceDesc& desc, va_list* ap);

// The name this host release gives a type code ("void", "mesh"); NULL for a code it does not know.
const char* FunctionTypeName(ParamType2 type);

}  // namespace standin

// The host's published core interfaces (sdk/function_publishing.h): the registry the descriptors enter
// when constructed and leave when destroyed, lookups, listing and calls by name.
//
// The registry may be filled during any module's static initialisation, before or after this library's
// own: it is built on first use and never destroyed, so a descriptor destroyed at process exit can still
// withdraw. A later registration under an id or a name already published hides the earlier descriptor
// (lookups and listings skip it) until the later one is withdrawn: a module loaded twice, or a program
// that also links a module's code, publishes the same interface twice, and the newest answers.
//
// Registrations come from static initialisation and module unloading; lookups and calls from the host's
// script thread. The registry itself is safe to use from several threads.
#pragma once

#include <string>
#include <vector>

#include "sdk/function_publishing.h"

namespace standin {

struct PublishedArgument {
    std::wstring name;
    StringResID localName = 0;
    ParamType2 type = TYPE_VOID;
};

struct PublishedFunction {
    FunctionID id = FP_NO_FUNCTION;
    std::wstring name;
    StringResID localName = 0;
    ParamType2 resultType = TYPE_VOID;
    ULONG flags = 0;
    std::vector<PublishedArgument> arguments;
};

struct PublishedInterface {
    FPInterfaceDesc* desc = nullptr;
    Interface_ID id;
    std::wstring name;
    ULONG flags = 0;
    std::vector<PublishedFunction> functions;  // in declaration order
};

// What lookups find, in registration order.
std::vector<PublishedInterface> PublishedInterfaces();

// The interface published under `id` or `name` (exact, case-sensitive); NULL when none is.
FPInterfaceDesc* FindCoreInterface(Interface_ID id);
FPInterfaceDesc* FindCoreInterface(const std::wstring& name);

// Calls function `function` of interface `iface` (both by name) with `params` as given and returns the
// dispatcher's status; what the dispatcher throws reaches the caller. Throws std::invalid_argument naming
// what is missing when no interface or function has that name.
FPStatus CallPublishedFunction(const std::wstring& iface, const std::wstring& function, FPParams& params,
                               FPValue& result, TimeValue t = 0);

}  // namespace standin

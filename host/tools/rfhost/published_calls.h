// Published functions as scene files call them and `rfhost info` lists them: signatures, and the status a
// call answers, in words.
#pragma once

#include <string>

#include "runtime/interface/published_interfaces.h"

namespace rfhost {

// "GenerateParticles(mesh: mesh, collision: mesh) -> void": each argument's name and type.
std::string Signature(const standin::PublishedFunction& f);

// The name of a type code ("mesh"), or "type 99" for one the host does not name.
std::string TypeText(ParamType2 type);

// "FPS_OK (1)"; a status without a name is given as its number.
std::string StatusText(FPStatus status);

// Every published interface with its id, then one line per function: id and Signature.
std::string ListPublishedInterfaces();

}  // namespace rfhost

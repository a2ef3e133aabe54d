// Custom-control handles (sdk/custcont.h) over the controls of open rollouts (ui_runtime.h).
//
// A handle names its control by window handle and looks it up at every call, so a handle outliving its
// rollout acts on nothing. The host counts the handles got and not yet released, so that tests can tell
// who leaks them. Spinner values set through a handle are kept within the spinner's limits; the edit box
// a parameter map pairs with the spinner is not touched.
#pragma once

#include <cstddef>

#include "sdk/custcont.h"

namespace standin {

// Handles got and not yet released.
std::size_t LiveCustomControlHandles();

}  // namespace standin

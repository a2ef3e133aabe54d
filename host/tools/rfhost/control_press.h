// Pressing a button of a node's object rollouts, as the user does in the command panel.
#pragma once

#include <string>

#include "runtime/scene/scene_runtime.h"

namespace rfhost {

// Opens the command panel on the base object of `node` (its BeginEditParams), presses the button with id
// `control` in the first of its rollouts that has one (standin::PressButton) and closes the panel again
// (EndEditParams), also when the press throws. Throws std::runtime_error saying what is wrong when the
// object opens no rollout with such a button, or the button is disabled.
void PressObjectButton(standin::Node* node, int control);

}  // namespace rfhost

// The command panel as the user works it: a node's object or one of its modifiers opened, buttons of the
// open rollouts pressed.
#pragma once

#include <string>

#include "runtime/scene/scene_runtime.h"

namespace rfhost {

// What the command panel shows: a node's object (its BeginEditParams) or a modifier of the node's stack
// (the Modify panel), one at a time. Closes what it shows when it goes.
class CommandPanel {
  public:
    CommandPanel() = default;
    ~CommandPanel() { Close(); }
    CommandPanel(const CommandPanel&) = delete;
    CommandPanel& operator=(const CommandPanel&) = delete;

    // Shows the base object of `node` (mod NULL) or `mod`, closing what was shown before; showing what is
    // shown already does nothing. The node is evaluated at the current time first. Throws
    // std::runtime_error when the node has no object.
    void Open(standin::Node* node, Modifier* mod);
    void Close();
    bool IsOpen() const { return node_ != nullptr; }
    bool Shows(const standin::Node* node, const Modifier* mod) const { return node_ == node && mod_ == mod; }
    // "node "NAME"" or "modifier K of node "NAME"", for messages.
    std::string Describe() const;

  private:
    standin::Node* node_ = nullptr;
    Modifier* mod_ = nullptr;
    Object* obj_ = nullptr;
};

// Presses the button with id `control` in the first open rollout that has one (standin::PressButton).
// Throws std::runtime_error saying what is wrong when no open rollout has such a button (naming the buttons
// there are, and the rollouts as `rollouts` says), or the button is disabled.
void PressOpenButton(int control, const std::string& rollouts = "the open rollouts");

// Opens the command panel on the base object of `node`, presses the button with id `control` in it and
// closes the panel again, also when the press throws. Throws as Open and PressOpenButton do.
void PressObjectButton(standin::Node* node, int control);

}  // namespace rfhost

/*
 * Works the command panel for the runner. CommandPanel opens a node's base object through its
 * BeginEditParams, or a modifier through the Modify panel. It evaluates the node first and
 * remembers which of the two it opened, so that Close ends it the same way. PressOpenButton looks
 * through the controls of every open rollout for a button with the given id and presses it.
 * PressObjectButton joins the two with a panel that closes when it goes out of scope.
 */
#include "control_press.h"

#include <stdexcept>
#include <vector>

#include "runner_support.h"
#include "runtime/interface/core_interface.h"
#include "runtime/objects/derived_object.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/object.h"

namespace rfhost {

namespace {

// A CustButton always counts as a button. A plain Button counts unless its style's type bits mark
// it as a group box, which is only a frame and cannot be pressed.
bool IsButton(const standin::Control& c) {
    if (c.className == L"CustButton") return true;
    return c.className == L"Button" && (c.style & standin::kBsTypeMask) != standin::kBsGroupBox;
}

}  // namespace

void CommandPanel::Open(standin::Node* node, Modifier* mod) {
    if (Shows(node, mod)) return;
    Close();
    // The user picks a node in a drawn viewport before its stack shows in the panel, so its pipeline has
    // been evaluated; rollouts may rely on that (a brush starts only on an evaluated modifier).
    node->EvalWorldState(standin::TheInterface().GetTime());
    if (mod) {
        standin::OpenModifyPanel(node, mod);
        node_ = node;
        mod_ = mod;
        return;
    }
    Object* ref = node->GetObjectRef();
    Object* obj = ref ? ref->FindBaseObject() : nullptr;
    if (!obj) throw std::runtime_error("the node has no object");
    obj->BeginEditParams(&standin::TheInterface(), 0, nullptr);
    node_ = node;
    obj_ = obj;
}

void CommandPanel::Close() {
    if (!node_) return;
    Object* obj = obj_;
    const bool modifier = mod_ != nullptr;
    // The fields are cleared before the end call. If EndEditParams or CloseModifyPanel throws, the
    // panel already shows nothing, so the destructor's Close returns at once instead of ending it
    // a second time.
    node_ = nullptr, mod_ = nullptr, obj_ = nullptr;
    if (modifier) {
        standin::CloseModifyPanel();
    } else {
        obj->EndEditParams(&standin::TheInterface(), 0, nullptr);
    }
}

std::string CommandPanel::Describe() const {
    if (!node_) return "nothing";
    const std::string node = "node " + Quote(Narrow(node_->GetName()));
    if (!mod_) return node;
    return "modifier " + Quote(Narrow(mod_->GetObjectName())) + " of " + node;
}

void PressOpenButton(int control, const std::string& rollouts) {
    std::vector<int> buttons;
    for (standin::Rollout* r : standin::OpenRollouts()) {
        for (const standin::Control& c : r->controls) {
            if (!IsButton(c)) continue;
            // Buttons with other ids are collected only for the error message. The search returns
            // at the first match, so a button with the same id in a later rollout is never
            // pressed.
            if (c.id != control) {
                buttons.push_back(c.id);
                continue;
            }
            if (!standin::PressButton(r->hwnd, control))
                throw std::runtime_error("button " + std::to_string(control) + " is disabled");
            return;
        }
    }
    std::string known;
    for (int id : buttons) known += (known.empty() ? "" : ", ") + std::to_string(id);
    throw std::runtime_error(rollouts + " have no button " + std::to_string(control) +
                             " (buttons: " + (known.empty() ? "none" : known) + ")");
}

void PressObjectButton(standin::Node* node, int control) {
    // The panel is a local, so its destructor closes the object's rollouts after the press, and
    // also while an exception from a failed press unwinds.
    CommandPanel panel;
    panel.Open(node, nullptr);
    PressOpenButton(control, "the object's rollouts");
}

}  // namespace rfhost

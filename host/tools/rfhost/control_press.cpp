#include "control_press.h"

#include <stdexcept>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/object.h"

namespace rfhost {

namespace {

// Keeps the object's rollouts open while it lives.
class OpenPanel {
  public:
    explicit OpenPanel(Object* obj) : obj_(obj) {
        obj_->BeginEditParams(&standin::TheInterface(), 0, nullptr);
    }
    ~OpenPanel() { obj_->EndEditParams(&standin::TheInterface(), 0, nullptr); }
    OpenPanel(const OpenPanel&) = delete;
    OpenPanel& operator=(const OpenPanel&) = delete;

  private:
    Object* obj_;
};

bool IsButton(const standin::Control& c) {
    if (c.className == L"CustButton") return true;
    return c.className == L"Button" && (c.style & standin::kBsTypeMask) != standin::kBsGroupBox;
}

}  // namespace

void PressObjectButton(standin::Node* node, int control) {
    Object* ref = node->GetObjectRef();
    Object* obj = ref ? ref->FindBaseObject() : nullptr;
    if (!obj) throw std::runtime_error("the node has no object");
    OpenPanel panel(obj);
    std::vector<int> buttons;
    for (standin::Rollout* r : standin::OpenRollouts()) {
        for (const standin::Control& c : r->controls) {
            if (!IsButton(c)) continue;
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
    throw std::runtime_error("the object's rollouts have no button " + std::to_string(control) +
                             " (buttons: " + (known.empty() ? "none" : known) + ")");
}

}  // namespace rfhost

/*
 * Keeps a stack of command modes whose bottom is always the selection mode, and tracks which mode
 * is entered. Each change edits the stack first, then Settle brings the entered mode in line with
 * the top. The old mode's mouse sequence is aborted and its ExitMode called before the new top's
 * EnterMode. Stack state lives in one process-wide object reached through TheStack.
 */
#include "runtime/input/command_modes.h"

#include <algorithm>

#include "runtime/input/mouse_driver.h"
#include "runtime/interface/core_interface.h"

namespace standin {

namespace {

// Accepts every mouse event and does nothing with it.
class SelectMouseProc : public MouseCallBack {
  public:
    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override {
        (void)hwnd, (void)msg, (void)point, (void)flags, (void)m;
        return TRUE;
    }
};

class SelectCommandMode : public HostCommandMode {
  public:
    SelectCommandMode() : HostCommandMode(SELECT_COMMAND, kSelectModeId, proc_) {}
    void EnterMode() override {}
    void ExitMode() override {}

  private:
    SelectMouseProc proc_;
};

// modes[0] is always &select; entered is null only inside Settle, between one mode's exit and the
// next mode's entry.
struct Stack {
    SelectCommandMode select;
    std::vector<CommandMode*> modes{&select};  // bottom first
    CommandMode* entered = &select;
    bool settling = false;
};

Stack& TheStack() {
    // Never destroyed: plug-ins' static modes may be taken off at exit.
    static Stack* stack = new Stack;
    return *stack;
}

CommandMode* Top() {
    return TheStack().modes.back();
}

void Erase(CommandMode* m) {
    auto& modes = TheStack().modes;
    // The search starts after the bottom entry, so the selection mode is never erased; every copy
    // of m above it goes.
    modes.erase(std::remove(modes.begin() + 1, modes.end(), m), modes.end());
}

// Exits the entered mode and enters the top until they agree. A change made by a mode's EnterMode or
// ExitMode while settling only edits the stack; the loop here picks it up.
void Settle() {
    Stack& s = TheStack();
    // A Settle reached from EnterMode or ExitMode returns here, and the outer loop sees the edited
    // stack.
    if (s.settling) return;
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(s.settling);
    // Each exit and each entry counts as one switch: going from A to B takes two (exit A, enter
    // B).
    for (int switches = 0; s.entered != Top(); ++switches) {
        if (switches >= kMaxModeSwitches) {
            throw MaxSDK::Util::RunTimeException(L"Command modes: the modes keep switching (" +
                                                 std::to_wstring(kMaxModeSwitches) +
                                                 L" switches in one change)");
        }
        // entered is cleared before ExitMode, so a failing ExitMode does not leave the old mode
        // recorded as entered.
        if (CommandMode* was = s.entered) {
            s.entered = nullptr;
            AbortMouseSequence(was);
            was->ExitMode();
            continue;
        }
        s.entered = Top();
        s.entered->EnterMode();
    }
}

}  // namespace

CommandMode& SelectMode() {
    return TheStack().select;
}

std::vector<CommandMode*> CommandStack() {
    const auto& modes = TheStack().modes;
    // Top first, matching GetCommandStackEntry's order.
    return {modes.rbegin(), modes.rend()};
}

CommandMode* EnteredMode() {
    return TheStack().entered;
}

bool OnCommandStack(const CommandMode* m) {
    const auto& modes = TheStack().modes;
    return m != nullptr && std::find(modes.begin(), modes.end(), m) != modes.end();
}

void ResetCommandModes() {
    Stack& s = TheStack();
    // Neither ExitMode nor EnterMode is called here.
    s.modes.assign(1, &s.select);
    s.entered = &s.select;
    s.settling = false;
    ResetMouse();
}

namespace {

// Puts `m` on top, replacing the top mode when `replace` (unless the top is the selection mode).
void Place(CommandMode* m, bool replace) {
    Stack& s = TheStack();
    if (m == nullptr || Top() == m) return;
    // Placing the selection mode drops every mode above it.
    if (m == &s.select) {
        s.modes.resize(1);
    } else {
        Erase(m);
        // Erasing first keeps m on the stack once; the size check keeps replace from popping the
        // selection mode.
        if (replace && s.modes.size() > 1) s.modes.pop_back();
        s.modes.push_back(m);
    }
    Settle();
}

}  // namespace

// ---- CoreInterfaceImpl's command modes ------------------------------------------------------------
void CoreInterfaceImpl::PushCommandMode(CommandMode* m) {
    Place(m, false);
}

void CoreInterfaceImpl::SetCommandMode(CommandMode* m) {
    Place(m, true);
}

void CoreInterfaceImpl::PopCommandMode() {
    Stack& s = TheStack();
    if (s.modes.size() > 1) s.modes.pop_back();
    Settle();
}

CommandMode* CoreInterfaceImpl::GetCommandMode() {
    return Top();
}

int CoreInterfaceImpl::GetCommandStackSize() {
    return static_cast<int>(TheStack().modes.size());
}

CommandMode* CoreInterfaceImpl::GetCommandStackEntry(int entry) {
    const auto& modes = TheStack().modes;
    if (entry < 0 || entry >= static_cast<int>(modes.size())) return NULL;
    // Entry 0 is the top: with three modes, entry 0 is modes[2].
    return modes[modes.size() - 1 - static_cast<std::size_t>(entry)];
}

void CoreInterfaceImpl::DeleteMode(CommandMode* m) {
    if (m == nullptr) return;
    Erase(m);
    Settle();
}

}  // namespace standin

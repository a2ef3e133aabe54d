/*
 * Implements the host's single pick command mode: one PickCommandMode whose callback field is the
 * PickModeCallback it serves, with a mouse procedure that forwards free moves and presses to that
 * callback's HitTest and Pick. SetPickMode pushes the mode with a new callback, hands the callback
 * over in place when the mode is already entered, or ends it; ClearPickMode deletes it from the
 * command stack, whose EnterMode and ExitMode calls reach the callback. PickNode hit-tests the
 * scene in a window's viewport and fills its hit list.
 */
#include "runtime/input/pick_mode.h"

#include <optional>

#include "runtime/input/command_modes.h"
#include "runtime/interface/core_interface.h"
#include "runtime/viewport/node_hit.h"
#include "runtime/viewport/viewport_runtime.h"

namespace standin {

namespace {

class PickCommandMode;
PickCommandMode& ThePickMode();

class PickMouseProc : public MouseCallBack {
  public:
    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;
};

class PickCommandMode : public HostCommandMode {
  public:
    PickCommandMode() : HostCommandMode(PICK_COMMAND, kPickModeId, proc_) {}
    void EnterMode() override {
        if (callback) callback->EnterMode(&TheInterface());
    }
    // Clearing hovering here makes PickModeHovering false once the mode stops being entered.
    void ExitMode() override {
        hovering = false;
        if (callback) callback->ExitMode(&TheInterface());
    }

    // Kept after the mode leaves the stack; GetCurPickMode hides it by checking OnCommandStack.
    PickModeCallback* callback = nullptr;
    bool hovering = false;

  private:
    PickMouseProc proc_;
};

PickCommandMode& ThePickMode() {
    // Allocated once and never destroyed, so the address the command stack holds and
    // IsPickCommandMode compares stays the same for the process.
    static PickCommandMode* mode = new PickCommandMode;
    return *mode;
}

bool Active() {
    return TheInterface().GetCommandMode() == &ThePickMode();
}

int PickMouseProc::proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) {
    (void)point;
    PickCommandMode& mode = ThePickMode();
    PickModeCallback* cb = mode.callback;
    // With no callback, or another mode active, nothing is called and the answer is FALSE.
    if (cb == nullptr || !Active()) return FALSE;
    ViewExp& vpt = TheInterface().GetViewExp(hwnd);
    if (msg == MOUSE_FREEMOVE) {
        mode.hovering = cb->HitTest(&TheInterface(), hwnd, &vpt, m, flags) != FALSE;
    } else if (msg == MOUSE_POINT) {
        // Pick is asked only after HitTest reports a hit.
        if (cb->HitTest(&TheInterface(), hwnd, &vpt, m, flags) && cb->Pick(&TheInterface(), &vpt)) {
            // The mode may have changed hands during Pick; only this callback's mode ends.
            if (mode.callback == cb) TheInterface().ClearPickMode();
        }
    }
    // Other messages, such as MOUSE_ABORT, are ignored and answered TRUE.
    return TRUE;
}

}  // namespace

bool IsPickCommandMode(const CommandMode* m) {
    return m != nullptr && m == &ThePickMode();
}

bool PickModeHovering() {
    return ThePickMode().hovering;
}

void PickModeRightClick(HWND hwnd) {
    PickCommandMode& mode = ThePickMode();
    PickModeCallback* cb = mode.callback;
    if (cb == nullptr || !Active()) return;
    if (cb->RightClick(&TheInterface(), &TheInterface().GetViewExp(hwnd)) && mode.callback == cb)
        TheInterface().ClearPickMode();
}

void ResetPickMode() {
    ThePickMode().callback = nullptr;
    ThePickMode().hovering = false;
}

// ---- CoreInterfaceImpl's pick modes ---------------------------------------------------------------
void CoreInterfaceImpl::SetPickMode(PickModeCallback* pc) {
    PickCommandMode& mode = ThePickMode();
    if (pc == nullptr) {
        ClearPickMode();
        return;
    }
    const bool onStack = OnCommandStack(&mode);
    if (onStack && mode.callback == pc) {
        ClearPickMode();
        return;
    }
    // The mode is entered already, so the stack will not call EnterMode again; the callbacks are
    // swapped by hand and the old hit state is dropped.
    if (onStack && EnteredMode() == &mode) {
        // Hands over without leaving the stack.
        PickModeCallback* old = mode.callback;
        mode.callback = pc;
        mode.hovering = false;
        if (old) old->ExitMode(this);
        pc->EnterMode(this);
        return;
    }
    // Not on the stack, or on it but not entered: the push brings it on top and the stack's
    // EnterMode reaches pc.
    mode.callback = pc;
    mode.hovering = false;
    PushCommandMode(&mode);
}

void CoreInterfaceImpl::ClearPickMode() {
    DeleteMode(&ThePickMode());
}

PickModeCallback* CoreInterfaceImpl::GetCurPickMode() {
    return OnCommandStack(&ThePickMode()) ? ThePickMode().callback : NULL;
}

INode* CoreInterfaceImpl::PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filt) {
    Viewport* vp = FindViewport(hWnd);
    if (vp == nullptr) return NULL;
    // Cleared before the alive check, so a dead viewport ends with an empty hit list.
    vp->ClearHitList();
    if (!vp->IsAlive()) return NULL;
    PickModeCallback* cb = GetCurPickMode();
    // Frozen nodes need the pick mode to be the active mode, not merely on the stack.
    const bool frozenToo = cb != nullptr && Active() && cb->AllowFrozenPick();
    for (const NodeHit& h : HitTestScene(GetTime(), *vp, pt, frozenToo)) {
        if (filt == nullptr || filt->Filter(h.node)) vp->LogHit(h.node, h.depth);
    }
    return vp->GetClosestHit();
}

}  // namespace standin

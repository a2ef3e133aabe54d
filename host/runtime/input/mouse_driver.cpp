/*
 * Drives command-mode mouse procedures from simulated viewport input, keeping one process-wide
 * Mouse record of the button and of the running press-drag-release sequence. Each entry point
 * passes Check first, then either calls the active mode's procedure directly (one-point presses,
 * free moves) or goes through the stored sequence. Every path that ends a sequence clears the
 * record with EndSequence before calling the procedure, so a mode change made inside that call
 * finds no sequence for AbortMouseSequence to abort a second time.
 */
#include "runtime/input/mouse_driver.h"

#include <stdexcept>
#include <string>

#include "runtime/input/command_modes.h"
#include "runtime/input/pick_mode.h"
#include "runtime/interface/core_interface.h"
#include "runtime/viewport/viewport_runtime.h"

namespace standin {

namespace {

// mode, proc and hwnd are set together only while a sequence runs; EndSequence clears those three
// and leaves down, point and last alone.
struct Mouse {
    bool down = false;
    // The running sequence.
    CommandMode* mode = nullptr;
    MouseCallBack* proc = nullptr;
    HWND hwnd = nullptr;
    // The point index the next drag or release carries.
    int point = 0;
    IPoint2 last;  // the latest point sent to it
};

Mouse& TheMouse() {
    static Mouse mouse;
    return mouse;
}

// Every entry point calls this before touching state, so a bad call throws having changed and sent
// nothing.
void Check(HWND viewport, int keys, const char* call) {
    if (FindViewport(viewport) == nullptr)
        throw std::invalid_argument(std::string(call) + ": the window is no viewport");
    if ((keys & ~kMouseKeys) != 0)
        throw std::invalid_argument(std::string(call) + ": keys other than shift, ctrl and alt given");
}

void EndSequence() {
    Mouse& ms = TheMouse();
    ms.mode = nullptr;
    ms.proc = nullptr;
    ms.hwnd = nullptr;
}

// Calls the sequence's procedure; a FALSE answer ends the sequence.
void Send(int msg, int point, int flags, IPoint2 m) {
    Mouse& ms = TheMouse();
    // Copied before the call because the procedure may switch modes and so end or replace the
    // sequence; a FALSE answer ends the sequence only while the record still holds this procedure.
    MouseCallBack* proc = ms.proc;
    HWND hwnd = ms.hwnd;
    if (proc->proc(hwnd, msg, point, flags, m) == FALSE && TheMouse().proc == proc) EndSequence();
}

}  // namespace

void MousePress(HWND viewport, IPoint2 m, int keys) {
    Check(viewport, keys, "MousePress");
    Mouse& ms = TheMouse();
    if (ms.down) throw std::logic_error("MousePress: the button is already down");
    CommandMode* mode = TheInterface().GetCommandMode();
    // Starting at 1 makes a MouseProc that leaves the count unwritten a one-point mode.
    int points = 1;
    MouseCallBack* proc = mode->MouseProc(&points);
    // Set before the null check, so a mode without a procedure still needs a release.
    ms.down = true;
    if (proc == nullptr) return;
    if (points < 2) {
        // The press is the whole sequence.
        proc->proc(viewport, MOUSE_POINT, 0, keys | MOUSE_LBUTTON, m);
        return;
    }
    // Stored before the first call, so a mode switch during it finds this sequence to abort.
    ms.mode = mode;
    ms.proc = proc;
    ms.hwnd = viewport;
    ms.point = 0;
    ms.last = m;
    Send(MOUSE_POINT, 0, keys | MOUSE_LBUTTON, m);
    // A TRUE answer moves drags and the release to point 1; after FALSE the sequence is gone and
    // point stays 0.
    if (ms.proc != nullptr) ms.point = 1;
}

void MouseDrag(HWND viewport, IPoint2 m, int keys) {
    Check(viewport, keys, "MouseDrag");
    Mouse& ms = TheMouse();
    if (!ms.down) throw std::logic_error("MouseDrag: the button is not down");
    if (ms.proc == nullptr) return;
    ms.last = m;
    Send(MOUSE_MOVE, ms.point, keys | MOUSE_LBUTTON, m);
}

void MouseRelease(HWND viewport, IPoint2 m, int keys) {
    Check(viewport, keys, "MouseRelease");
    Mouse& ms = TheMouse();
    if (!ms.down) throw std::logic_error("MouseRelease: the button is not down");
    // Cleared before the early return, so any release lifts the button.
    ms.down = false;
    if (ms.proc == nullptr) return;
    MouseCallBack* proc = ms.proc;
    HWND hwnd = ms.hwnd;
    const int point = ms.point;
    // Ended before the call, so a mode change inside the procedure triggers no MOUSE_ABORT after
    // this final point.
    EndSequence();
    proc->proc(hwnd, MOUSE_POINT, point, keys, m);
}

void MouseMove(HWND viewport, IPoint2 m, int keys) {
    Check(viewport, keys, "MouseMove");
    if (TheMouse().down) throw std::logic_error("MouseMove: the button is down (a drag)");
    int points = 1;
    if (MouseCallBack* proc = TheInterface().GetCommandMode()->MouseProc(&points))
        proc->proc(viewport, MOUSE_FREEMOVE, 0, keys, m);
}

void MouseRightClick(HWND viewport, IPoint2 m, int keys) {
    Check(viewport, keys, "MouseRightClick");
    Mouse& ms = TheMouse();
    // The button state is not consulted: a running sequence is aborted and the button stays down
    // until its release.
    if (ms.proc != nullptr) {
        MouseCallBack* proc = ms.proc;
        HWND hwnd = ms.hwnd;
        const int point = ms.point;
        EndSequence();
        proc->proc(hwnd, MOUSE_ABORT, point, keys | MOUSE_RBUTTON, m);
        return;
    }
    CommandMode* mode = TheInterface().GetCommandMode();
    if (IsPickCommandMode(mode)) {
        PickModeRightClick(viewport);
    } else if (mode != &SelectMode()) {
        TheInterface().PopCommandMode();
    }
}

void MouseClick(HWND viewport, IPoint2 m, int keys) {
    MousePress(viewport, m, keys);
    MouseRelease(viewport, m, keys);
}

bool MouseButtonDown() {
    return TheMouse().down;
}

CommandMode* MouseSequenceMode() {
    return TheMouse().mode;
}

void AbortMouseSequence(CommandMode* leaving) {
    Mouse& ms = TheMouse();
    // Only the leaving mode's own running sequence is aborted, with its last point and no key
    // flags.
    if (leaving == nullptr || ms.mode != leaving || ms.proc == nullptr) return;
    MouseCallBack* proc = ms.proc;
    HWND hwnd = ms.hwnd;
    const int point = ms.point;
    const IPoint2 last = ms.last;
    EndSequence();
    proc->proc(hwnd, MOUSE_ABORT, point, 0, last);
}

void ResetMouse() {
    TheMouse() = Mouse();
}

}  // namespace standin

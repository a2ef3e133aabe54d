// The command-mode stack behind Interface::PushCommandMode, SetCommandMode, PopCommandMode, DeleteMode
// and friends (implemented here for the core interface).
//
// What it keeps: the modes, bottom first. The bottom is always the host's selection mode (SelectMode()),
// which nothing removes; the top is the active mode, the one the mouse driver (mouse_driver.h) feeds.
// Each mode is on the stack at most once.
// - Push(m): m goes on top. Already on top: nothing happens. Already lower down: it leaves that place and
//   goes on top (so pushing a mode twice never needs two pops). Pushing the selection mode takes every
//   mode above it off.
// - Set(m): m replaces the top (pushed when the top is the selection mode); a mode already on the stack
//   leaves its place first; already on top: nothing.
// - Pop: the top goes, unless it is the selection mode (then nothing). DeleteMode(m): m goes from
//   wherever it is (the selection mode stays). NULL is ignored everywhere.
// Enter and exit: exactly one mode is entered at a time, the top. After every change the stack calls
// ExitMode on the mode that was entered, when it is no longer on top (a press-release sequence it was
// running gets MOUSE_ABORT first), then EnterMode on the new top. A mode covered by a push exits, and
// enters again when it is uncovered. EnterMode and ExitMode may change the stack themselves; the stack
// settles one switch at a time and throws MaxSDK::Util::RunTimeException when the modes keep switching
// (kMaxModeSwitches switches within one change).
// Everything here belongs to the host's user-interface thread.
#pragma once

#include <vector>

#include "sdk/command_mode.h"

namespace standin {

inline constexpr int kSelectModeId = 1;
inline constexpr int kMaxModeSwitches = 64;

// A mode of the host's own: a class, an id and a one-point mouse procedure; no foreground callback.
class HostCommandMode : public CommandMode {
  public:
    HostCommandMode(int cls, int id, MouseCallBack& proc) : class_(cls), id_(id), proc_(proc) {}
    int Class() override { return class_; }
    int ID() override { return id_; }
    MouseCallBack* MouseProc(int* numPoints) override {
        if (numPoints) *numPoints = 1;
        return &proc_;
    }
    ChangeForegroundCallback* ChangeFGProc() override { return NULL; }
    BOOL ChangeFG(CommandMode* oldMode) override {
        (void)oldMode;
        return FALSE;
    }

  private:
    int class_, id_;
    MouseCallBack& proc_;
};

// The host's selection mode: class SELECT_COMMAND, id kSelectModeId; its mouse procedure does nothing.
CommandMode& SelectMode();
// The stack, top first (the selection mode last).
std::vector<CommandMode*> CommandStack();
// The mode entered now (the top, unless a change is settling).
CommandMode* EnteredMode();
// Whether `m` is on the stack.
bool OnCommandStack(const CommandMode* m);

// Back to the selection mode alone, without calling any mode (their owners may be gone).
void ResetCommandModes();

}  // namespace standin

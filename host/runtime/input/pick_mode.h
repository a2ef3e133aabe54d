// Pick modes (Interface::SetPickMode, ClearPickMode, GetCurPickMode, PickNode; implemented here for the
// core interface).
//
// The host has one pick command mode (class PICK_COMMAND, id kPickModeId), which serves one
// PickModeCallback at a time and sits on the command-mode stack like any mode (command_modes.h): its
// EnterMode and ExitMode call the callback's. Its mouse procedure takes one point:
// - a free move asks the callback's HitTest (the answer is kept: PickModeHovering);
// - a press asks HitTest and, on a hit, Pick; a TRUE answer from Pick ends the mode (ClearPickMode).
// A right click asks the callback's RightClick; TRUE ends the mode.
// SetPickMode(pc) pushes the mode serving pc; with the mode on the stack and serving pc already, it ends
// it (a checked pick button pressed again); serving another callback, that one exits, pc enters, and the
// mode comes on top. The mode keeps its last callback after it ends only as a pointer it never calls.
//
// PickNode hit-tests the scene (viewport/node_hit.h) at the host's current time, in the viewport of the
// window; a window that is no viewport, or a dead viewport, hits nothing. Frozen nodes can be hit only
// while the active pick mode's callback answers TRUE to AllowFrozenPick. The filter sees the hit nodes
// only, in scene order; the viewport's hit list gets those it accepts.
#pragma once

#include "sdk/command_mode.h"

namespace standin {

inline constexpr int kPickModeId = 2;

bool IsPickCommandMode(const CommandMode* m);
// What the latest free move's hit test answered (false once the mode ends).
bool PickModeHovering();
// A right click in viewport window `hwnd` while the pick mode is active.
void PickModeRightClick(HWND hwnd);
// Forgets the callback without calling it (part of a reset).
void ResetPickMode();

}  // namespace standin

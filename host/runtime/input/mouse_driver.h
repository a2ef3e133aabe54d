// The viewport mouse: turns the user's hand (tests, scene-file actions) into calls of the active command
// mode's mouse procedure (command_modes.h), in viewport windows (Viewport::GetHWnd).
//
// Sequences. A press starts a sequence with the mode that is active then: its MouseProc gives the
// procedure and the number of points (1 or 2; more count as 2, fewer as 1).
// - MousePress: proc(MOUSE_POINT, point 0, keys | MOUSE_LBUTTON). A one-point mode's sequence ends here,
//   as does any sequence whose procedure returns FALSE.
// - MouseDrag (button down): proc(MOUSE_MOVE, point 1, keys | MOUSE_LBUTTON) while the sequence runs;
//   nothing once it has ended.
// - MouseRelease: proc(MOUSE_POINT, point 1, keys) when the sequence still runs (two-point modes); the
//   sequence ends.
// - MouseMove (button up): proc(MOUSE_FREEMOVE, point 0, keys) to the active mode.
// - MouseRightClick: a running sequence gets proc(MOUSE_ABORT, its point, keys | MOUSE_RBUTTON) and ends;
//   the mode stays. Otherwise the active mode is asked to end: a pick mode through its callback's
//   RightClick (pick_mode.h), any other mode but the selection mode is popped.
// - A mode that stops being active while its sequence runs gets MOUSE_ABORT first (the stack calls
//   AbortMouseSequence).
// Keys are MOUSE_SHIFT, MOUSE_CTRL and MOUSE_ALT; other bits, a window that is no viewport, a press while
// the button is down and a drag, move or release that does not fit the button's state throw
// std::invalid_argument / std::logic_error, sending nothing. The button is down from a press to its
// release, whether or not the sequence still runs.
#pragma once

#include "sdk/command_mode.h"

namespace standin {

inline constexpr int kMouseKeys = MOUSE_SHIFT | MOUSE_CTRL | MOUSE_ALT;

void MousePress(HWND viewport, IPoint2 m, int keys = 0);
void MouseDrag(HWND viewport, IPoint2 m, int keys = 0);
void MouseRelease(HWND viewport, IPoint2 m, int keys = 0);
void MouseMove(HWND viewport, IPoint2 m, int keys = 0);
void MouseRightClick(HWND viewport, IPoint2 m, int keys = 0);
// A press and its release at the same point.
void MouseClick(HWND viewport, IPoint2 m, int keys = 0);

bool MouseButtonDown();
// The mode whose sequence runs, or NULL.
CommandMode* MouseSequenceMode();

// Ends the sequence of `leaving`, when it runs one, with MOUSE_ABORT.
void AbortMouseSequence(CommandMode* leaving);
// Forgets the button and the sequence without calling anyone.
void ResetMouse();

}  // namespace standin

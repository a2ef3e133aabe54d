// Command modes: what the viewport mouse does. The host keeps a stack of them (Interface::PushCommandMode
// and friends); the mode on top gets the mouse. Pick modes are command modes the host builds around a
// plug-in's PickModeCallback (Interface::SetPickMode): every click in a viewport offers the node under the
// mouse to the callback.
#pragma once

#include "geom.h"
#include "object.h"
#include "platform.h"

class IObjParam;
class INode;
class ViewExp;

// Command mode classes (CommandMode::Class).
constexpr int VIEWPORT_COMMAND = 1;
constexpr int SELECT_COMMAND = 2;
constexpr int PICK_COMMAND = 10;

// The mouse of a command mode. `msg` is one of the MOUSE_* messages of sdk/object.h, `point` the index of
// the point in the mode's press-release sequence, `flags` the MOUSE_* key and button flags, `m` the window
// pixel in the viewport window `hwnd`. Returning FALSE ends the sequence.
class MouseCallBack : public MaxHeapOperators {
  public:
    virtual ~MouseCallBack() = default;
    virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) = 0;
};

class ChangeForegroundCallback;

class CommandMode : public MaxHeapOperators {
  public:
    virtual ~CommandMode() = default;
    virtual int Class() = 0;
    virtual int SuperClass() { return 0; }
    virtual int ID() = 0;
    // The mouse procedure and, in `numPoints`, how many points a sequence takes (1: the press alone; 2:
    // press and release, with drags between).
    virtual MouseCallBack* MouseProc(int* numPoints) = 0;
    virtual ChangeForegroundCallback* ChangeFGProc() = 0;
    virtual BOOL ChangeFG(CommandMode* oldMode) = 0;
    // The mode becomes the active one (on top of the stack) / stops being it.
    virtual void EnterMode() = 0;
    virtual void ExitMode() = 0;
};

// Decides which nodes a pick can hit.
class PickNodeCallback : public MaxHeapOperators {
  public:
    virtual ~PickNodeCallback() = default;
    virtual BOOL Filter(INode* node) = 0;
};

class PickModeCallback : public MaxHeapOperators {
  public:
    virtual ~PickModeCallback() = default;
    // Whether something pickable lies under `m` (asked at every mouse move and before every pick).
    virtual BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) = 0;
    // A click on a hit. TRUE ends the pick mode; FALSE keeps it for the next pick.
    virtual BOOL Pick(IObjParam* ip, ViewExp* vpt) = 0;
    // A right click in a viewport. TRUE ends the pick mode.
    virtual BOOL RightClick(IObjParam* ip, ViewExp* vpt) {
        (void)ip, (void)vpt;
        return FALSE;
    }
    // The mode starts / ends (also when another command mode covers it and when it is uncovered).
    virtual void EnterMode(IObjParam* ip) { (void)ip; }
    virtual void ExitMode(IObjParam* ip) { (void)ip; }
    // The filter Interface::PickNode is given by hit tests that want one; NULL: none.
    virtual PickNodeCallback* GetFilter() { return NULL; }
    virtual BOOL AllowMultiSelect() { return FALSE; }
    // TRUE: frozen nodes can be hit while this mode is active (Interface::PickNode never hits them
    // otherwise).
    virtual BOOL AllowFrozenPick() { return FALSE; }
};

// The host's core interface: time, prompt line, redraw, nodes, rollouts, and undo.
#pragma once

#include "command_mode.h"
#include "containers.h"
#include "geom.h"
#include "object.h"
#include "reference.h"

class INode;
class ViewExp;
class ParamMap2UserDlgProc;
class ITrackViewNode;
class Interface;

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Redraw flags.
constexpr DWORD REDRAW_BEGIN = 1 << 0;
constexpr DWORD REDRAW_INTERACTIVE = 1 << 1;
constexpr DWORD REDRAW_END = 1 << 2;
constexpr DWORD REDRAW_NORMAL = 1 << 3;

// Rollup flags.
constexpr DWORD APPENDROLL_CLOSED = 1 << 0;
constexpr int ROLLUP_CAT_STANDARD = 4000;

// Drawn after the scene at every redraw of the viewports, once per redraw, while registered.
class RedrawViewsCallback : public MaxHeapOperators {
  public:
    virtual ~RedrawViewsCallback() = default;
    virtual void proc(Interface* ip) = 0;
};

class Interface {
  public:
    virtual ~Interface() = default;

    // Time.
    virtual TimeValue GetTime() = 0;
    virtual void SetTime(TimeValue t, BOOL redraw = TRUE) = 0;
    virtual Interval GetAnimRange() = 0;

    // Prompt line: a stack of texts; the top one is shown.
    virtual void PushPrompt(const MCHAR* s) = 0;
    virtual void PopPrompt() = 0;
    virtual void ReplacePrompt(const MCHAR* s) = 0;
    virtual void DisplayTempPrompt(const MCHAR* s, int msec = 1000) = 0;
    virtual void RemoveTempPrompt() = 0;

    // Viewports.
    virtual void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = NULL) = 0;
    virtual void ForceCompleteRedraw(BOOL doDisabled = TRUE) = 0;
    // The viewport the user works in.
    virtual ViewExp& GetActiveViewExp() = 0;
    // Registering a callback twice keeps one registration; unregistering one not registered does nothing.
    virtual void RegisterRedrawViewsCallback(RedrawViewsCallback* cb) = 0;
    virtual void UnRegisterRedrawViewsCallback(RedrawViewsCallback* cb) = 0;

    // The viewport whose window is `hwnd`; for a window that is no viewport, a viewport that is not alive.
    virtual ViewExp& GetViewExp(HWND hwnd) = 0;

    // Command modes (sdk/command_mode.h): a stack whose top is the active mode. Its bottom is the host's
    // selection mode, which stays. Pushing makes a mode active (the one it covers exits, it enters);
    // popping ends the active mode and the one below enters again; setting replaces the active mode. A
    // mode is on the stack at most once: pushing or setting one already on it moves it to the top
    // (nothing happens when it is already there). DeleteMode takes a mode off wherever it is.
    virtual void PushCommandMode(CommandMode* m) = 0;
    virtual void SetCommandMode(CommandMode* m) = 0;
    virtual void PopCommandMode() = 0;
    virtual CommandMode* GetCommandMode() = 0;
    virtual int GetCommandStackSize() = 0;
    virtual CommandMode* GetCommandStackEntry(int entry) = 0;  // 0: the top; NULL outside the stack
    virtual void DeleteMode(CommandMode* m) = 0;
    // Pick modes: the host's pick command mode around `pc` is pushed (pc's EnterMode runs). While that
    // mode is on the stack, setting the same callback again ends it (a pick button pressed again) and
    // another callback takes its place and comes on top. NULL ends the pick mode like ClearPickMode.
    virtual void SetPickMode(PickModeCallback* pc) = 0;
    virtual void ClearPickMode() = 0;
    // The callback of the pick mode on the stack (active or covered); NULL when there is none.
    virtual PickModeCallback* GetCurPickMode() = 0;
    // The node under window pixel `pt` of viewport window `hWnd` closest to the eye among the visible
    // nodes that `filt` (when given) accepts, or NULL. The viewport's hit list keeps what was hit
    // (ViewExp::GetClosestHit).
    virtual INode* PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filt = NULL) = 0;

    // The root of the track-view tree (sdk/trackview.h).
    virtual ITrackViewNode* GetTrackViewRootNode() = 0;

    // Nodes.
    virtual INode* GetRootNode() = 0;
    virtual INode* CreateObjectNode(Object* obj) = 0;
    virtual void DeleteNode(INode* node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE) = 0;
    virtual INode* GetINodeByName(const MCHAR* name) = 0;
    virtual INode* GetINodeByHandle(ULONG handle) = 0;

    // Command panel rollouts, built from dialog templates of a module.
    virtual HWND AddRollupPage(HINSTANCE hInst, int dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                               LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) = 0;
    virtual void DeleteRollupPage(HWND hRollup) = 0;
};

// The interface handed to BeginEditParams/EndEditParams.
class IObjParam : public Interface {};

Interface* GetCOREInterface();
int GetTicksPerFrame();
int GetFrameRate();

// Animate mode: parameter writes create keys while it is on.
BOOL Animating();
void AnimateOn();
void AnimateOff();

// ---- undo ------------------------------------------------------------------------------------------
class RestoreObj : public MaxHeapOperators {
  public:
    virtual ~RestoreObj() = default;
    virtual void Restore(int isUndo) = 0;
    virtual void Redo() = 0;
    virtual int Size() { return 1; }
    virtual void EndHold() {}
    virtual MSTR Description() { return MSTR(L"---"); }
};

// Collects restore records between Begin and Accept (one undo step) or Cancel (undone and dropped).
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void Begin();
    void Put(RestoreObj* rob);  // takes ownership; dropped at once when not holding
    void Accept(const MCHAR* name);
    void Cancel();
    void Suspend();
    void Resume();
    int Holding();
    int IsSuspended();
    int Restoring(int& isUndo);
    int Redoing();
    int RestoreOrRedoing();

  private:
    struct State;
    State* state_;
    friend struct HoldAccess;
};
extern Hold theHold;

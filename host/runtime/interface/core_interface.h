// The host's core interface: one per process, handed to plug-ins as Interface / IObjParam.
//
// What it keeps, for the runtime and for tests:
// - Time: the current time (ticks), the animation range (frames 0 to 100 by default) and animate mode.
//   SetTime to a new time tells the time-change listeners, in registration order, and with `redraw`
//   records a viewport redraw at the new time; setting the time it already has does nothing.
// - Prompt line: a stack of texts whose top is shown. A temporary prompt shows over the stack until
//   RemoveTempPrompt, the next temporary prompt, or any change of the stack (no clock runs here, so its
//   duration is only recorded). Pop on an empty stack does nothing (it is counted); ReplacePrompt on an
//   empty stack shows its text as if pushed. Plug-ins may push without ever popping, so the stack keeps
//   its newest kRecordLimit texts (the oldest are dropped and counted) and the history keeps the newest
//   kRecordLimit events likewise.
// - Redraws: every RedrawViews / ForceCompleteRedraw call is counted and recorded (newest kRecordLimit
//   kept), then the viewports are drawn (viewport_runtime.h), as for the redraws SetTime and DeleteNode
//   ask for. Drawing runs on the caller's thread, outside the lock, and belongs to the main thread.
// - Nodes: forwarded to the scene (scene_runtime.h); CreateObjectNode names the node after the object.
// - Rollouts: forwarded to the command panel (ui_runtime.h).
//
// Time, prompt and redraw members are safe to call from several threads; listeners run on the caller's
// thread, outside the interface's lock, so they may call back into it. Node and rollout calls belong to
// the main thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/interface.h"

namespace standin {

// How many prompt texts, prompt events and redraw records are retained.
inline constexpr std::size_t kRecordLimit = 10000;

// Default animation range: frames 0 to 100.
inline constexpr TimeValue kDefaultAnimStart = 0;
inline constexpr TimeValue kDefaultAnimEnd = 100 * 160;

enum class PromptAction { Push, Pop, Replace, TempShow, TempRemove };

// One change of the prompt line; `text` is what the line shows after it (for Pop and TempRemove the text
// uncovered, empty when none).
struct PromptEvent {
    PromptAction action = PromptAction::Push;
    std::wstring text;
    int msec = 0;  // TempShow: the requested duration

    bool operator==(const PromptEvent&) const = default;
};

enum class RedrawKind { Views, Complete };

struct RedrawRecord {
    RedrawKind kind = RedrawKind::Views;
    TimeValue time = 0;
    DWORD flags = REDRAW_NORMAL;
    ReferenceTarget* change = nullptr;  // Views: the changed reference given, if any
    BOOL doDisabled = FALSE;            // Complete: the argument given

    bool operator==(const RedrawRecord&) const = default;
};

class CoreInterfaceImpl : public IObjParam {
  public:
    CoreInterfaceImpl();
    CoreInterfaceImpl(const CoreInterfaceImpl&) = delete;
    CoreInterfaceImpl& operator=(const CoreInterfaceImpl&) = delete;

    // ---- Interface -----------------------------------------------------------------------------
    TimeValue GetTime() override;
    void SetTime(TimeValue t, BOOL redraw = TRUE) override;
    Interval GetAnimRange() override;

    void PushPrompt(const MCHAR* s) override;
    void PopPrompt() override;
    void ReplacePrompt(const MCHAR* s) override;
    void DisplayTempPrompt(const MCHAR* s, int msec = 1000) override;
    void RemoveTempPrompt() override;

    // Both record the redraw, then draw the viewports (viewport_runtime.h, DrawViews).
    void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = NULL) override;
    void ForceCompleteRedraw(BOOL doDisabled = TRUE) override;
    // Viewports and redraw callbacks: viewport.cpp.
    ViewExp& GetActiveViewExp() override;
    void RegisterRedrawViewsCallback(RedrawViewsCallback* cb) override;
    void UnRegisterRedrawViewsCallback(RedrawViewsCallback* cb) override;
    // The viewport of a window: viewport.cpp.
    ViewExp& GetViewExp(HWND hwnd) override;
    // Command modes: runtime/input/command_modes.cpp.
    void PushCommandMode(CommandMode* m) override;
    void SetCommandMode(CommandMode* m) override;
    void PopCommandMode() override;
    CommandMode* GetCommandMode() override;
    int GetCommandStackSize() override;
    CommandMode* GetCommandStackEntry(int entry) override;
    void DeleteMode(CommandMode* m) override;
    // Pick modes and node picking: runtime/input/pick_mode.cpp.
    void SetPickMode(PickModeCallback* pc) override;
    void ClearPickMode() override;
    PickModeCallback* GetCurPickMode() override;
    INode* PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filt = NULL) override;
    // The track-view tree: trackview.cpp.
    ITrackViewNode* GetTrackViewRootNode() override;

    INode* GetRootNode() override;
    // Throws std::invalid_argument for a NULL object.
    INode* CreateObjectNode(Object* obj) override;
    // The scene refuses NULL, the root and nodes not in it; `redraw` records a redraw at the current time.
    void DeleteNode(INode* node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE) override;
    INode* GetINodeByName(const MCHAR* name) override;  // NULL for a NULL name or no such node
    INode* GetINodeByHandle(ULONG handle) override;

    HWND AddRollupPage(HINSTANCE hInst, int dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                       LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) override;
    void DeleteRollupPage(HWND hRollup) override;

    // ---- runtime -------------------------------------------------------------------------------
    bool Animating() const;
    void SetAnimating(bool on);
    // Throws std::invalid_argument for an empty range (start after end).
    void SetAnimRange(Interval range);

    // Returns an id for RemoveTimeChangeListener. Listeners get the new time.
    int AddTimeChangeListener(std::function<void(TimeValue)> listener);
    void RemoveTimeChangeListener(int id);  // unknown ids are ignored

    // Prompt listeners get every change of the prompt line as it is recorded (the event PromptHistory
    // keeps), in registration order, on the caller's thread and outside the lock, so that a host program
    // can show progress while a plug-in works. Returns an id for RemovePromptListener.
    int AddPromptListener(std::function<void(const PromptEvent&)> listener);
    void RemovePromptListener(int id);  // unknown ids are ignored

    // What the prompt line shows now: the temporary prompt, else the top of the stack, else "".
    std::wstring CurrentPrompt() const;
    bool TempPromptShown() const;
    std::vector<std::wstring> PromptStack() const;   // bottom first
    std::size_t PromptStackDropped() const;          // oldest texts dropped by the bound
    std::vector<PromptEvent> PromptHistory() const;  // oldest retained first
    std::size_t PromptHistoryDropped() const;
    // The texts of the retained events with this action, oldest first.
    std::vector<std::wstring> PromptTexts(PromptAction action) const;
    std::size_t IgnoredPops() const;  // pops on an empty stack

    std::vector<RedrawRecord> Redraws() const;  // oldest retained first
    std::size_t RedrawCount() const;            // every redraw, dropped records included

    // Back to a fresh state: time 0, default range, animate off, empty prompt line and records, no
    // listeners. The object itself stays, so pointers plug-ins hold remain valid.
    void Reset();

  private:
    struct PromptListener {
        int id;
        std::function<void(const PromptEvent&)> fn;
    };
    // A recorded prompt event and the listeners to tell once the lock is released.
    struct PromptNotice {
        PromptEvent event;
        std::vector<PromptListener> listeners;
    };

    PromptNotice RecordPrompt(PromptAction action, std::wstring text, int msec = 0);  // lock held
    static void Tell(const PromptNotice& notice);                                     // lock released
    void RecordRedraw(const RedrawRecord& r);                                         // lock held
    std::wstring ShownLocked() const;

    mutable std::mutex mutex_;
    TimeValue time_ = 0;
    Interval animRange_{kDefaultAnimStart, kDefaultAnimEnd};
    bool animating_ = false;

    struct Listener {
        int id;
        std::function<void(TimeValue)> fn;
    };
    std::vector<Listener> listeners_;
    int nextListenerId_ = 1;
    std::vector<PromptListener> promptListeners_;

    std::deque<std::wstring> promptStack_;
    std::size_t promptStackDropped_ = 0;
    bool tempShown_ = false;
    std::wstring tempText_;
    std::deque<PromptEvent> promptHistory_;
    std::size_t promptHistoryDropped_ = 0;
    std::size_t ignoredPops_ = 0;

    std::deque<RedrawRecord> redraws_;
    std::size_t redrawCount_ = 0;
};

// The process's core interface (GetCOREInterface() returns it).
CoreInterfaceImpl& TheInterface();

// Resets the core interface and closes every rollout without sending messages (the plug-in objects
// behind them may already be gone).
void ResetInterface();

}  // namespace standin

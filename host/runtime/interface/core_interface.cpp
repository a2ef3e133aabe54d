/*
 * Implements the host's single core interface: time and animate state, the prompt line with its
 * bounded history, redraw records, and forwards of node and rollout calls to the scene and the
 * command panel. Time, prompt and redraw state sits behind mutex_; each mutator changes state and
 * takes a snapshot of what it must report (the listener list, a PromptNotice, the time to draw)
 * under the lock, then calls listeners or DrawViews after releasing it, since std::mutex is not
 * recursive and callbacks may call back in. The prompt stack and the records are deques capped at
 * kRecordLimit that drop from the front.
 */
#include "runtime/interface/core_interface.h"

#include <stdexcept>
#include <utility>

#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "runtime/viewport/viewport_runtime.h"

namespace standin {

CoreInterfaceImpl::CoreInterfaceImpl() = default;

// ---- time ------------------------------------------------------------------------------------------

TimeValue CoreInterfaceImpl::GetTime() {
    std::lock_guard lock(mutex_);
    return time_;
}

void CoreInterfaceImpl::SetTime(TimeValue t, BOOL redraw) {
    // A copy, so listeners run on this snapshot even if one adds or removes listeners.
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        // Setting the current time records nothing and tells no one.
        if (t == time_) return;
        time_ = t;
        // Recorded with the new time under the lock; the draw itself comes after the listeners
        // have run.
        if (redraw) RecordRedraw({RedrawKind::Views, t, REDRAW_NORMAL, nullptr, FALSE});
        listeners = listeners_;
    }
    // Outside the lock: a listener may read the time or move it again.
    for (const Listener& l : listeners) l.fn(t);
    // Draws at t, the time passed in, whatever a listener did to the time meanwhile.
    if (redraw) DrawViews(t);
}

Interval CoreInterfaceImpl::GetAnimRange() {
    std::lock_guard lock(mutex_);
    return animRange_;
}

void CoreInterfaceImpl::SetAnimRange(Interval range) {
    // Checked before locking; a throw leaves the old range in place.
    if (range.Empty()) throw std::invalid_argument("SetAnimRange: the range is empty");
    std::lock_guard lock(mutex_);
    animRange_ = range;
}

bool CoreInterfaceImpl::Animating() const {
    std::lock_guard lock(mutex_);
    return animating_;
}

void CoreInterfaceImpl::SetAnimating(bool on) {
    std::lock_guard lock(mutex_);
    animating_ = on;
}

int CoreInterfaceImpl::AddTimeChangeListener(std::function<void(TimeValue)> listener) {
    if (!listener) throw std::invalid_argument("AddTimeChangeListener: empty listener");
    std::lock_guard lock(mutex_);
    // Time and prompt listeners share one counter starting at 1, and Reset does not rewind it, so
    // an id is never handed out twice.
    int id = nextListenerId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

void CoreInterfaceImpl::RemoveTimeChangeListener(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

// ---- prompt line -----------------------------------------------------------------------------------

std::wstring CoreInterfaceImpl::ShownLocked() const {
    // Caller holds the lock; a temporary prompt wins over the stack top, and an empty stack shows
    // "".
    if (tempShown_) return tempText_;
    return promptStack_.empty() ? std::wstring() : promptStack_.back();
}

CoreInterfaceImpl::PromptNotice CoreInterfaceImpl::RecordPrompt(PromptAction action, std::wstring text,
                                                                int msec) {
    promptHistory_.push_back({action, std::move(text), msec});
    // The notice copies the event and the listener list before trimming. Example: with 10000
    // events held, the 10001st is appended, the oldest dropped, and promptHistoryDropped_ becomes
    // 1.
    PromptNotice notice{promptHistory_.back(), promptListeners_};
    if (promptHistory_.size() > kRecordLimit) {
        promptHistory_.pop_front();
        ++promptHistoryDropped_;
    }
    return notice;
}

void CoreInterfaceImpl::Tell(const PromptNotice& notice) {
    // Runs without the lock on the snapshot, so a listener added during this call misses this
    // event.
    for (const PromptListener& l : notice.listeners) l.fn(notice.event);
}

int CoreInterfaceImpl::AddPromptListener(std::function<void(const PromptEvent&)> listener) {
    if (!listener) throw std::invalid_argument("AddPromptListener: empty listener");
    std::lock_guard lock(mutex_);
    int id = nextListenerId_++;
    promptListeners_.push_back({id, std::move(listener)});
    return id;
}

void CoreInterfaceImpl::RemovePromptListener(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(promptListeners_, [id](const PromptListener& l) { return l.id == id; });
}

void CoreInterfaceImpl::PushPrompt(const MCHAR* s) {
    PromptNotice notice;
    {
        std::lock_guard lock(mutex_);
        // Any change of the stack hides the temporary prompt.
        tempShown_ = false;
        promptStack_.emplace_back(s ? s : L"");
        // Example: pushing the 10001st text drops the bottom one and counts it in
        // promptStackDropped_.
        if (promptStack_.size() > kRecordLimit) {
            promptStack_.pop_front();
            ++promptStackDropped_;
        }
        notice = RecordPrompt(PromptAction::Push, promptStack_.back());
    }
    Tell(notice);
}

void CoreInterfaceImpl::PopPrompt() {
    PromptNotice notice;
    {
        std::lock_guard lock(mutex_);
        if (promptStack_.empty()) {
            // An empty pop records no event and leaves a temporary prompt showing.
            ++ignoredPops_;
            return;
        }
        tempShown_ = false;
        promptStack_.pop_back();
        // Read after tempShown_ is cleared, so the event carries the uncovered top or "".
        notice = RecordPrompt(PromptAction::Pop, ShownLocked());
    }
    Tell(notice);
}

void CoreInterfaceImpl::ReplacePrompt(const MCHAR* s) {
    PromptNotice notice;
    {
        std::lock_guard lock(mutex_);
        tempShown_ = false;
        // With nothing to replace, the text is shown as if pushed: the line never silently drops it.
        if (promptStack_.empty()) promptStack_.emplace_back();
        // Recorded as Replace even when the text went onto an empty stack.
        promptStack_.back() = s ? s : L"";
        notice = RecordPrompt(PromptAction::Replace, promptStack_.back());
    }
    Tell(notice);
}

void CoreInterfaceImpl::DisplayTempPrompt(const MCHAR* s, int msec) {
    PromptNotice notice;
    {
        std::lock_guard lock(mutex_);
        // A new temporary prompt replaces any earlier one; msec is only recorded.
        tempShown_ = true;
        tempText_ = s ? s : L"";
        notice = RecordPrompt(PromptAction::TempShow, tempText_, msec);
    }
    Tell(notice);
}

void CoreInterfaceImpl::RemoveTempPrompt() {
    PromptNotice notice;
    {
        std::lock_guard lock(mutex_);
        // Without a temporary prompt there is no event.
        if (!tempShown_) return;
        tempShown_ = false;
        tempText_.clear();
        notice = RecordPrompt(PromptAction::TempRemove, ShownLocked());
    }
    Tell(notice);
}

std::wstring CoreInterfaceImpl::CurrentPrompt() const {
    std::lock_guard lock(mutex_);
    return ShownLocked();
}

bool CoreInterfaceImpl::TempPromptShown() const {
    std::lock_guard lock(mutex_);
    return tempShown_;
}

std::vector<std::wstring> CoreInterfaceImpl::PromptStack() const {
    std::lock_guard lock(mutex_);
    return {promptStack_.begin(), promptStack_.end()};
}

std::size_t CoreInterfaceImpl::PromptStackDropped() const {
    std::lock_guard lock(mutex_);
    return promptStackDropped_;
}

std::vector<PromptEvent> CoreInterfaceImpl::PromptHistory() const {
    std::lock_guard lock(mutex_);
    return {promptHistory_.begin(), promptHistory_.end()};
}

std::size_t CoreInterfaceImpl::PromptHistoryDropped() const {
    std::lock_guard lock(mutex_);
    return promptHistoryDropped_;
}

std::vector<std::wstring> CoreInterfaceImpl::PromptTexts(PromptAction action) const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> out;
    for (const PromptEvent& e : promptHistory_) {
        // Only retained events are searched, so texts dropped by the cap are missing.
        if (e.action == action) out.push_back(e.text);
    }
    return out;
}

std::size_t CoreInterfaceImpl::IgnoredPops() const {
    std::lock_guard lock(mutex_);
    return ignoredPops_;
}

// ---- redraw ----------------------------------------------------------------------------------------

void CoreInterfaceImpl::RecordRedraw(const RedrawRecord& r) {
    // Caller holds the lock; the count includes records later dropped, so RedrawCount minus the
    // size of Redraws gives how many fell off.
    ++redrawCount_;
    redraws_.push_back(r);
    if (redraws_.size() > kRecordLimit) redraws_.pop_front();
}

void CoreInterfaceImpl::RedrawViews(TimeValue t, DWORD vpFlags, ReferenceTarget* change) {
    {
        std::lock_guard lock(mutex_);
        // Recorded with the t given; the current time is left unchanged.
        RecordRedraw({RedrawKind::Views, t, vpFlags, change, FALSE});
    }
    DrawViews(t);  // outside the lock: callbacks call back into the interface
}

void CoreInterfaceImpl::ForceCompleteRedraw(BOOL doDisabled) {
    TimeValue t;
    {
        std::lock_guard lock(mutex_);
        // Read under the same lock as the record, so the record and the draw use one time.
        t = time_;
        RecordRedraw({RedrawKind::Complete, time_, REDRAW_NORMAL, nullptr, doDisabled});
    }
    DrawViews(t);
}

std::vector<RedrawRecord> CoreInterfaceImpl::Redraws() const {
    std::lock_guard lock(mutex_);
    return {redraws_.begin(), redraws_.end()};
}

std::size_t CoreInterfaceImpl::RedrawCount() const {
    std::lock_guard lock(mutex_);
    return redrawCount_;
}

// ---- nodes -----------------------------------------------------------------------------------------

INode* CoreInterfaceImpl::GetRootNode() {
    return TheScene().Root();
}

INode* CoreInterfaceImpl::CreateObjectNode(Object* obj) {
    if (!obj) throw std::invalid_argument("CreateObjectNode: no object given");
    const MCHAR* name = obj->GetObjectName();
    return TheScene().CreateNode(obj, name ? name : L"");
}

void CoreInterfaceImpl::DeleteNode(INode* node, BOOL redraw, BOOL overrideSlaves) {
    (void)overrideSlaves;  // the stand-in has no slave controllers
    // The scene deletes first; the redraw then runs at the current time.
    TheScene().DeleteNode(node);
    if (redraw) {
        TimeValue t;
        {
            std::lock_guard lock(mutex_);
            t = time_;
            RecordRedraw({RedrawKind::Views, time_, REDRAW_NORMAL, nullptr, FALSE});
        }
        DrawViews(t);
    }
}

INode* CoreInterfaceImpl::GetINodeByName(const MCHAR* name) {
    return name ? TheScene().FindByName(name) : nullptr;
}

INode* CoreInterfaceImpl::GetINodeByHandle(ULONG handle) {
    return TheScene().FindByHandle(handle);
}

// ---- rollouts --------------------------------------------------------------------------------------

HWND CoreInterfaceImpl::AddRollupPage(HINSTANCE hInst, int dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                                      LPARAM param, DWORD flags, int category) {
    return OpenRollout(hInst, dlgTemplate, dlgProc, title, param, flags, category);
}

void CoreInterfaceImpl::DeleteRollupPage(HWND hRollup) {
    CloseRollout(hRollup);
}

// ---- state -----------------------------------------------------------------------------------------

void CoreInterfaceImpl::Reset() {
    // Listeners are dropped without being called, and nothing is drawn.
    std::lock_guard lock(mutex_);
    time_ = 0;
    animRange_ = Interval(kDefaultAnimStart, kDefaultAnimEnd);
    animating_ = false;
    listeners_.clear();
    promptListeners_.clear();
    promptStack_.clear();
    promptStackDropped_ = 0;
    tempShown_ = false;
    tempText_.clear();
    promptHistory_.clear();
    promptHistoryDropped_ = 0;
    ignoredPops_ = 0;
    redraws_.clear();
    redrawCount_ = 0;
}

CoreInterfaceImpl& TheInterface() {
    // Never destroyed: plug-ins may reach it from their own static destructors at unload.
    static CoreInterfaceImpl* instance = new CoreInterfaceImpl();
    return *instance;
}

void ResetInterface() {
    ResetRollouts();
    TheInterface().Reset();
}

}  // namespace standin

Interface* GetCOREInterface() {
    return &standin::TheInterface();
}
int GetTicksPerFrame() {
    // kDefaultAnimEnd's 100 * 160 ticks reads as frame 100 only while this quotient is 160.
    return TIME_TICKSPERSEC / GetFrameRate();
}
int GetFrameRate() {
    // The frame rate is fixed at 30.
    return 30;
}

BOOL Animating() {
    return standin::TheInterface().Animating() ? TRUE : FALSE;
}
void AnimateOn() {
    standin::TheInterface().SetAnimating(true);
}
void AnimateOff() {
    standin::TheInterface().SetAnimating(false);
}

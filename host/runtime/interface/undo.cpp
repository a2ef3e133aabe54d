#include "runtime/interface/undo.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

#include "sdk/interface.h"

struct Hold::State {
    struct Step {
        std::wstring name;
        std::vector<RestoreObj*> records;  // owned, in the order they were put
    };

    std::vector<RestoreObj*> open;   // records of the open hold, owned
    std::vector<std::size_t> marks;  // open.size() at each Begin; its size is the nesting depth
    int suspended = 0;
    bool restoring = false;
    bool restoringUndo = false;
    bool redoing = false;
    std::deque<Step> undo;   // oldest first
    std::vector<Step> redo;  // the next to redo last
};

namespace {

void DeleteRecords(std::vector<RestoreObj*>& records) {
    for (RestoreObj* r : records) delete r;
    records.clear();
}

// Sets a flag for a scope; the flag is cleared on the way out, also when a record throws.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

// Frees a list of records when the scope ends, however it ends.
class RecordsOwner {
  public:
    explicit RecordsOwner(std::vector<RestoreObj*> records) : records_(std::move(records)) {}
    ~RecordsOwner() { DeleteRecords(records_); }
    RecordsOwner(const RecordsOwner&) = delete;
    RecordsOwner& operator=(const RecordsOwner&) = delete;
    const std::vector<RestoreObj*>& records() const { return records_; }

  private:
    std::vector<RestoreObj*> records_;
};

}  // namespace

struct HoldAccess {
    using State = Hold::State;

    static State& Of(Hold& h) { return *h.state_; }

    static void ClearRedo(State& s) {
        for (State::Step& step : s.redo) DeleteRecords(step.records);
        s.redo.clear();
    }

    static void CheckIdle(const State& s, const char* call) {
        if (!s.marks.empty()) throw std::logic_error(std::string(call) + " while a hold is open");
        if (s.restoring || s.redoing) throw std::logic_error(std::string(call) + " while restoring");
    }

    static bool Undo() {
        State& s = Of(theHold);
        CheckIdle(s, "Undo");
        if (s.undo.empty()) return false;
        State::Step step = std::move(s.undo.back());
        s.undo.pop_back();
        try {
            FlagScope restoring(s.restoring);
            s.restoringUndo = true;
            for (auto it = step.records.rbegin(); it != step.records.rend(); ++it) (*it)->Restore(TRUE);
        } catch (...) {
            // Half undone, the step can be neither undone nor redone any more; nor can later history.
            DeleteRecords(step.records);
            ClearRedo(s);
            throw;
        }
        s.redo.push_back(std::move(step));
        return true;
    }

    static bool Redo() {
        State& s = Of(theHold);
        CheckIdle(s, "Redo");
        if (s.redo.empty()) return false;
        State::Step step = std::move(s.redo.back());
        s.redo.pop_back();
        try {
            FlagScope redoing(s.redoing);
            for (RestoreObj* r : step.records) r->Redo();
        } catch (...) {
            DeleteRecords(step.records);
            ClearRedo(s);
            throw;
        }
        s.undo.push_back(std::move(step));
        return true;
    }

    static void Reset() {
        State& s = Of(theHold);
        DeleteRecords(s.open);
        s.marks.clear();
        s.suspended = 0;
        s.restoring = s.restoringUndo = s.redoing = false;
        for (State::Step& step : s.undo) DeleteRecords(step.records);
        s.undo.clear();
        ClearRedo(s);
    }
};

Hold theHold;

Hold::Hold() : state_(new State) {}

// The records left at process exit are not freed: their code may live in a module that is unloaded by
// then. ResetUndo frees them while it is still safe.
Hold::~Hold() = default;

void Hold::Begin() {
    state_->marks.push_back(state_->open.size());
}

void Hold::Put(RestoreObj* rob) {
    if (rob == nullptr) return;
    if (!Holding()) {
        delete rob;
        return;
    }
    try {
        state_->open.push_back(rob);
    } catch (...) {
        delete rob;
        throw;
    }
}

void Hold::Accept(const MCHAR* name) {
    State& s = *state_;
    if (s.marks.empty()) return;
    s.marks.pop_back();
    if (!s.marks.empty()) return;  // a nested hold: its records stay with the outermost one
    State::Step step{name != nullptr ? std::wstring(name) : std::wstring(), std::move(s.open)};
    s.open.clear();
    if (step.records.empty()) return;
    for (RestoreObj* r : step.records) r->EndHold();
    HoldAccess::ClearRedo(s);
    s.undo.push_back(std::move(step));
    while (static_cast<int>(s.undo.size()) > standin::kMaxUndoSteps) {
        DeleteRecords(s.undo.front().records);
        s.undo.pop_front();
    }
}

void Hold::Cancel() {
    State& s = *state_;
    if (s.marks.empty()) return;
    const std::size_t mark = s.marks.back();
    s.marks.pop_back();
    const auto first = s.open.begin() + static_cast<std::ptrdiff_t>(mark);
    RecordsOwner cancelled(std::vector<RestoreObj*>(first, s.open.end()));
    s.open.erase(first, s.open.end());
    FlagScope restoring(s.restoring);
    s.restoringUndo = false;
    const auto& records = cancelled.records();
    for (auto it = records.rbegin(); it != records.rend(); ++it) (*it)->Restore(FALSE);
}

void Hold::Suspend() {
    ++state_->suspended;
}

void Hold::Resume() {
    if (state_->suspended > 0) --state_->suspended;
}

int Hold::Holding() {
    const State& s = *state_;
    return !s.marks.empty() && s.suspended == 0 && !s.restoring && !s.redoing;
}

int Hold::IsSuspended() {
    return state_->suspended > 0;
}

int Hold::Restoring(int& isUndo) {
    isUndo = state_->restoring && state_->restoringUndo;
    return state_->restoring;
}

int Hold::Redoing() {
    return state_->redoing;
}

int Hold::RestoreOrRedoing() {
    return state_->restoring || state_->redoing;
}

namespace standin {

bool Undo() {
    return HoldAccess::Undo();
}

bool Redo() {
    return HoldAccess::Redo();
}

std::vector<std::wstring> UndoStepNames() {
    std::vector<std::wstring> names;
    for (const auto& step : HoldAccess::Of(theHold).undo) names.push_back(step.name);
    return names;
}

std::vector<std::wstring> RedoStepNames() {
    const auto& redo = HoldAccess::Of(theHold).redo;
    std::vector<std::wstring> names;
    for (auto it = redo.rbegin(); it != redo.rend(); ++it) names.push_back(it->name);
    return names;
}

void ResetUndo() {
    HoldAccess::Reset();
}

}  // namespace standin

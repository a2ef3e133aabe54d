// The host's undo history, filled through theHold (sdk/interface.h).
//
// A hold (Begin ... Accept) becomes one undo step holding its records in the order they were put. Nested
// Begin/Accept pairs inside a hold add to the outermost step; a nested Cancel undoes and drops only the
// records put since its own Begin. An Accept that collects no record makes no step. The history keeps the
// latest kMaxUndoSteps steps; older ones are dropped with their records. A new step clears the redo list.
//
// While records are being restored (undo or Cancel) or redone, Restoring/Redoing say so, Holding is false and
// Put drops what it is given, so that the restore code may call the same setters that record changes.
// The history belongs to the main thread: theHold is not safe to use from several threads at once.
#pragma once

#include <string>
#include <vector>

namespace standin {

constexpr int kMaxUndoSteps = 100;

// Undoes the latest step (its records' Restore(TRUE), newest first) and moves it to the redo list. False
// when there is nothing to undo. Throws std::logic_error while a hold is open or a restore is running.
bool Undo();
// Redoes the latest undone step (its records' Redo(), oldest first). False when there is nothing to redo.
// Throws std::logic_error while a hold is open or a restore is running.
bool Redo();

// Names given to Accept, oldest step first.
std::vector<std::wstring> UndoStepNames();
// Names of the undone steps, the one Redo would replay next first.
std::vector<std::wstring> RedoStepNames();

// Drops every record (history, redo list and any open hold) and returns theHold to its fresh state.
void ResetUndo();

}  // namespace standin

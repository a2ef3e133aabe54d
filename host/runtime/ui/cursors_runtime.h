// The stand-in's mouse cursors (sdk/cursors.h), recorded for tests and tools.
//
// Nothing is drawn: the host keeps which cursor is shown and what each handle it gave out is. Stock
// cursors (LoadCursorW with a NULL instance) are two fixed handles shared by every caller; DestroyCursor
// accepts them and leaves them alive. The host's own cursors (UI::MouseCursors::LoadMouseCursor) get a new
// handle per call, never reused, so a handle kept past DestroyCursor or ResetCursors is told apart from a
// live one. SetCursor refuses a handle the host did not give out or has destroyed: the shown cursor stays
// and it returns NULL. Main thread only, like the undo history.
#pragma once

#include <cstddef>
#include <span>

#include "sdk/cursors.h"

namespace standin {

enum class CursorKind {
    kNone,       // NULL
    kUnknown,    // a handle the host never gave out (or gave out before the last ResetCursors)
    kArrow,      // the stock arrow
    kCross,      // the stock cross
    kHost,       // one of the host's cursors, not destroyed
    kDestroyed,  // one of the host's cursors, destroyed
};

struct CursorInfo {
    CursorKind kind = CursorKind::kNone;
    int id = 0;  // kHost and kDestroyed: the host cursor's id
};

// The ids LoadMouseCursor knows, ascending.
std::span<const int> HostCursorIds();

CursorInfo DescribeCursor(HCURSOR cursor);
// What is shown now (the stock arrow after a reset; NULL when hidden).
HCURSOR ShownCursor();
// SetCursor calls that changed the shown cursor, and those refused.
long CursorChanges();
long RefusedCursorCalls();
// Host cursors loaded and not destroyed.
std::size_t LiveCursors();
// Frees every host cursor, shows the arrow and zeroes the counts.
void ResetCursors();

}  // namespace standin

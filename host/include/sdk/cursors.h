// Mouse cursors: the platform's cursor calls and the host's own cursor set.
#pragma once

#include "platform.h"

// The platform's stock cursors (the `name` of LoadCursorW with a NULL instance).
#define IDC_ARROW (reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(32512)))
#define IDC_CROSS (reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(32515)))

// A stock cursor for a NULL instance and one of the IDC_* names (NULL for any other name or instance).
// Stock cursors are shared: DestroyCursor leaves them alive.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name);
// The cursor shown now (the arrow until something else is set).
HCURSOR GetCursor();
// Shows `cursor` (NULL hides it) and returns the one shown before. A handle that was never loaded or is
// destroyed is refused: the shown cursor stays and the result is NULL.
HCURSOR SetCursor(HCURSOR cursor);
// Frees a cursor the caller loaded; FALSE for NULL, an unknown handle or one already destroyed. A
// destroyed cursor that is still shown stays shown.
BOOL DestroyCursor(HCURSOR cursor);

namespace UI {
namespace MouseCursors {
// The host's cursor `id` (a new handle per call, freed with DestroyCursor); NULL for an id the host does
// not have.
HCURSOR LoadMouseCursor(int id);
}  // namespace MouseCursors
}  // namespace UI

// The command panel: rollouts built from a module's dialog templates, their controls, and the message
// chain through which a rollout's dialog procedure and its parameter map hear the user.
//
// Handles. A rollout's HWND and each of its controls' HWNDs are opaque numbers, never reused in the
// process: a handle of a closed rollout (or of one dropped by a reset) resolves to nothing, so
// GetDlgItem on it returns NULL and the runtime calls below refuse it.
//
// Messages. A rollout keeps a chain of receivers: first the dialog procedure given to AddRollupPage (if
// any), then the handlers registered with AddRolloutHandler, in registration order. A message reaches
// every receiver of the chain; the result is the first non-zero result (0 when none). A receiver may
// close the rollout (the rest of the chain is then skipped) or add or remove handlers (a handler added
// during a dispatch hears the next message; one removed is not called again).
// - Opening: the dialog procedure gets WM_INITDIALOG (wParam 0, lParam the `param` of AddRollupPage)
//   once the rollout and its controls exist, before AddRollupPage returns. Handlers, registered after
//   that, do their own initialisation. If the procedure throws, the rollout is removed and the
//   exception propagates.
// - Closing (DeleteRollupPage): the whole chain gets WM_DESTROY, then the rollout is removed.
// - PressButton: WM_COMMAND with wParam = MAKEWPARAM(id, BN_CLICKED) and lParam = the control's handle.
// - SetSpinner: CC_SPINNER_CHANGE with wParam = MAKEWPARAM(id, 0) and lParam = the control's handle;
//   the receiver reads the new value from the control (FindControl).
//
// Parameter maps (paramblock helper): after AddRollupPage, a map calls SetRolloutMapId(hwnd, mapId)
// and AddRolloutHandler(hwnd, handler) to hear the rollout's messages; RemoveRolloutHandler when it
// detaches without closing the rollout.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/custcont.h"
#include "sdk/interface.h"
#include "sdk/ui.h"

namespace standin {

// Window and button style bits the panel looks at (the platform's values).
inline constexpr DWORD kWsDisabled = 0x08000000;
inline constexpr DWORD kWsGroup = 0x00020000;
inline constexpr DWORD kBsTypeMask = 0x0000000F;
inline constexpr DWORD kBsAutoCheckBox = 0x00000003;
inline constexpr DWORD kBsGroupBox = 0x00000007;
inline constexpr DWORD kBsAutoRadioButton = 0x00000009;
inline constexpr WORD kBnClicked = 0;
inline constexpr WORD kLbnSelChange = 1;
inline constexpr DWORD kLbsSort = 0x00000002;

inline constexpr WPARAM MakeWParam(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// A control of an open rollout: its template entry and what it shows now.
struct Control {
    HWND hwnd = nullptr;
    // From the template (dialog units for the rectangle).
    std::wstring className;
    std::wstring templateText;
    int id = 0;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    // Runtime state. `text` starts as the template's text, `enabled` from WS_DISABLED.
    std::wstring text;
    bool enabled = true;
    bool checked = false;
    // A custom button made a check button (its press toggles `checked`, as an automatic check box does).
    bool toggles = false;
    // Check buttons: the colour shown while checked, as set through the handle (none: the host's own).
    std::optional<COLORREF> highlight;
    int intValue = 0;  // spinners
    float floatValue = 0.0f;
    // Spinners: the limits ISpinnerControl keeps values within (none until set) and the step.
    float minValue = -std::numeric_limits<float>::max();
    float maxValue = std::numeric_limits<float>::max();
    float scale = 0.1f;
    // List boxes: the rows shown, what each row stands for (its owner's index) and the selected row
    // (-1: none). A list box with kLbsSort in its style shows its rows sorted by text.
    std::vector<std::wstring> items;
    std::vector<int> itemData;
    int selection = -1;
    // Status controls: the text's alignment (STATUSTEXT_*).
    int textFormat = STATUSTEXT_CENTERED;
};

using RolloutHandler = std::function<INT_PTR(UINT msg, WPARAM wParam, LPARAM lParam)>;

struct Rollout {
    HWND hwnd = nullptr;
    HINSTANCE module = nullptr;
    int templateId = 0;
    std::wstring title;
    DWORD flags = 0;  // APPENDROLL_CLOSED: shown rolled up
    bool Open() const { return (flags & APPENDROLL_CLOSED) == 0; }
    int category = ROLLUP_CAT_STANDARD;
    LPARAM param = 0;
    DLGPROC dlgProc = nullptr;
    short width = 0, height = 0;    // the template's size, dialog units
    std::vector<Control> controls;  // template order
    std::optional<MapID> mapId;     // set by the parameter map that owns the rollout

    // The receivers after the dialog procedure (see above).
    struct Handler {
        int token;
        std::shared_ptr<RolloutHandler> fn;
    };
    std::vector<Handler> handlers;
    bool closing = false;
};

// ---- panel (CoreInterfaceImpl's AddRollupPage / DeleteRollupPage) -------------------------------
// Throws MaxSDK::Util::RunTimeException naming the template id when the module is NULL or has no such
// dialog template.
HWND OpenRollout(HINSTANCE hInst, int dlgTemplate, DLGPROC dlgProc, const MCHAR* title, LPARAM param,
                 DWORD flags, int category);
// NULL is ignored; an unknown handle throws MaxSDK::Util::RunTimeException (a rollout closed twice).
void CloseRollout(HWND rollout);

// Open rollouts in panel order (the order they were added).
std::vector<Rollout*> OpenRollouts();
Rollout* FindRollout(HWND rollout);  // NULL when not an open rollout
Control* FindControl(HWND control);  // NULL when not a control of an open rollout
// The rollout holding the control, NULL when none.
Rollout* RolloutOfControl(HWND control);

// ---- parameter maps -----------------------------------------------------------------------------
// Each throws std::invalid_argument for a handle that is not an open rollout.
void SetRolloutMapId(HWND rollout, MapID id);
int AddRolloutHandler(HWND rollout, RolloutHandler handler);  // returns a token for removal
void RemoveRolloutHandler(HWND rollout, int token);           // unknown tokens are ignored

// Sends a message to the rollout's chain; returns the first non-zero result.
INT_PTR SendRolloutMessage(HWND rollout, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- the user's hand (tests, scripts) ------------------------------------------------------------
// Presses the button with this id ("Button" other than a group box, or "CustButton"): an automatic
// check box (or a toggling custom button) flips its check, an automatic radio button checks itself and
// unchecks the automatic radio buttons of its group (from the nearest WS_GROUP control at or before it
// to the next one), then WM_COMMAND goes to the chain. A disabled button ignores the press: returns
// false and sends nothing. Throws std::invalid_argument when the rollout is not open or has no button
// with this id (the first control with the id counts).
bool PressButton(HWND rollout, int id);
// Selects row `row` (-1: none) of the list box with this id ("ListBox") and sends WM_COMMAND with
// wParam = MAKEWPARAM(id, kLbnSelChange). Returns false and sends nothing when the list box is disabled.
// Throws std::invalid_argument when the rollout is not open, has no such list box, or the row is outside
// -1 to the row count - 1.
bool SelectListItem(HWND rollout, int id, int row);
// Sets the spinner with this id ("SpinnerControl") to `value` (intValue gets it rounded) and sends
// CC_SPINNER_CHANGE. Returns false and changes nothing when the spinner is disabled. Throws
// std::invalid_argument when the rollout is not open, has no such control, or it is not a spinner.
bool SetSpinner(HWND rollout, int id, float value);

// Drops every rollout without sending messages (part of ResetInterface).
void ResetRollouts();

}  // namespace standin

/*
 * Keeps the panel of open rollouts in memory and delivers the messages a real dialog would get.
 * OpenRollout builds a rollout and its controls from a module's dialog template, gives each a
 * fresh handle and sends WM_INITDIALOG to the dialog procedure; CloseRollout sends WM_DESTROY and
 * removes the rollout. Every other message goes through Dispatch, which calls the dialog procedure
 * and then each added handler in order. PressButton, SetSpinner and SelectListItem change a
 * control's state as a click or drag would, then send the matching notification. Lookups by handle
 * walk the whole panel.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "runtime/modules/resources.h"
#include "runtime/ui/ui_runtime.h"

namespace standin {
namespace {

// Each rollout is owned through a unique_ptr, so a Rollout* stays valid until that rollout is
// removed, even as the vector grows.
struct Panel {
    std::vector<std::unique_ptr<Rollout>> rollouts;  // panel order
    // Handles count up for the life of the process, so a stale handle never names a newer window.
    std::uintptr_t nextHandle = 0x10000;
    // Tokens name added handlers and are never reused, so removing a stale token cannot remove a
    // newer handler.
    int nextToken = 1;
};

Panel& ThePanel() {
    // Never destroyed: static destructors elsewhere may still close rollouts at exit.
    static Panel* panel = new Panel();
    return *panel;
}

HWND NewHandle() {
    Panel& p = ThePanel();
    HWND h = reinterpret_cast<HWND>(p.nextHandle);
    // Steps of 0x10 give each rollout and control its own handle: a rollout with two controls
    // takes three consecutive values.
    p.nextHandle += 0x10;
    return h;
}

// Window class names compare without regard to case, as on the host platform.
bool SameClass(const std::wstring& a, const wchar_t* b) {
    std::wstring lb(b);
    return a.size() == lb.size() && std::equal(a.begin(), a.end(), lb.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

std::string HandleText(HWND h) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(h));
}

Rollout* RequireRollout(HWND h, const char* call) {
    Rollout* r = FindRollout(h);
    if (!r) throw std::invalid_argument(std::string(call) + ": " + HandleText(h) + " is not an open rollout");
    return r;
}

Control* ControlById(Rollout& r, int id) {
    for (Control& c : r.controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

void RemoveRollout(HWND h) {
    auto& list = ThePanel().rollouts;
    list.erase(std::remove_if(list.begin(), list.end(), [h](const auto& r) { return r->hwnd == h; }),
               list.end());
}

// Checked for each handler during a walk, so a handler removed by an earlier receiver is not
// called.
bool HasHandler(const Rollout& r, int token) {
    return std::any_of(r.handlers.begin(), r.handlers.end(),
                       [token](const Rollout::Handler& hd) { return hd.token == token; });
}

// The chain walk behind every message; `h` names an open rollout.
INT_PTR Dispatch(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Rollout* r = FindRollout(h);
    DLGPROC proc = r->dlgProc;
    // A copy: receivers may add or remove handlers, or close the rollout, while the walk goes on.
    std::vector<Rollout::Handler> chain = r->handlers;
    // The first nonzero result wins: the dialog procedure's if it is nonzero, otherwise the first
    // nonzero from a handler. Later handlers still run.
    INT_PTR result = 0;
    if (proc) result = proc(h, msg, wParam, lParam);
    for (const Rollout::Handler& hd : chain) {
        // A receiver that closed the rollout ends the walk, and the remaining handlers are not
        // called.
        Rollout* now = FindRollout(h);
        if (!now) break;
        if (!HasHandler(*now, hd.token)) continue;
        INT_PTR v = (*hd.fn)(msg, wParam, lParam);
        if (result == 0) result = v;
    }
    return result;
}

}  // namespace

HWND OpenRollout(HINSTANCE hInst, int dlgTemplate, DLGPROC dlgProc, const MCHAR* title, LPARAM param,
                 DWORD flags, int category) {
    // Without a module there is no template to read, so the call throws before anything is
    // created.
    if (!hInst) {
        throw MaxSDK::Util::RunTimeException(L"AddRollupPage: no module given for dialog template " +
                                             std::to_wstring(dlgTemplate));
    }
    // A negative id is not looked up and is reported as missing.
    const DialogTemplate* t =
        dlgTemplate < 0 ? nullptr : hInst->resources.FindDialog(static_cast<UINT>(dlgTemplate));
    if (!t) {
        throw MaxSDK::Util::RunTimeException(L"AddRollupPage: module '" + FromUtf8(hInst->path) +
                                             L"' has no dialog template " + std::to_wstring(dlgTemplate));
    }

    auto r = std::make_unique<Rollout>();
    r->hwnd = NewHandle();
    r->module = hInst;
    r->templateId = dlgTemplate;
    r->title = title ? title : L"";
    r->flags = flags;
    r->category = category;
    r->param = param;
    r->dlgProc = dlgProc;
    // Size and controls come from the template. Each control's text starts as the template text,
    // which is also kept apart in templateText.
    r->width = t->cx;
    r->height = t->cy;
    r->controls.reserve(t->controls.size());
    for (const DialogControl& dc : t->controls) {
        Control c;
        c.hwnd = NewHandle();
        c.className = dc.className;
        c.templateText = dc.text;
        c.id = dc.id;
        c.style = dc.style;
        c.exStyle = dc.exStyle;
        c.x = dc.x;
        c.y = dc.y;
        c.cx = dc.cx;
        c.cy = dc.cy;
        c.text = dc.text;
        // A control starts disabled only when its template style carries WS_DISABLED.
        c.enabled = (dc.style & kWsDisabled) == 0;
        r->controls.push_back(std::move(c));
    }
    HWND h = r->hwnd;
    // The rollout joins the panel before WM_INITDIALOG, so the dialog procedure can already find
    // it and its controls by handle.
    ThePanel().rollouts.push_back(std::move(r));

    if (dlgProc) {
        try {
            // Only the dialog procedure hears WM_INITDIALOG; handlers never receive it, because it
            // is not sent through Dispatch.
            dlgProc(h, WM_INITDIALOG, 0, param);
        } catch (...) {
            // A procedure that throws leaves no half-open rollout behind.
            RemoveRollout(h);
            throw;
        }
    }
    return h;
}

void CloseRollout(HWND h) {
    if (!h) return;
    Rollout* r = FindRollout(h);
    if (!r) {
        throw MaxSDK::Util::RunTimeException(L"DeleteRollupPage: " + FromUtf8(HandleText(h)) +
                                             L" is not an open rollout");
    }
    if (r->closing) return;  // a receiver closing the rollout while it hears WM_DESTROY
    r->closing = true;
    // The rollout is removed whether or not a receiver throws during WM_DESTROY, and the exception
    // still reaches the caller.
    try {
        Dispatch(h, WM_DESTROY, 0, 0);
    } catch (...) {
        RemoveRollout(h);
        throw;
    }
    RemoveRollout(h);
}

std::vector<Rollout*> OpenRollouts() {
    std::vector<Rollout*> out;
    for (const auto& r : ThePanel().rollouts) out.push_back(r.get());
    return out;
}

Rollout* FindRollout(HWND h) {
    if (!h) return nullptr;
    for (const auto& r : ThePanel().rollouts) {
        if (r->hwnd == h) return r.get();
    }
    return nullptr;
}

Control* FindControl(HWND h) {
    if (!h) return nullptr;
    for (const auto& r : ThePanel().rollouts) {
        for (Control& c : r->controls) {
            if (c.hwnd == h) return &c;
        }
    }
    return nullptr;
}

Rollout* RolloutOfControl(HWND h) {
    if (!h) return nullptr;
    for (const auto& r : ThePanel().rollouts) {
        for (const Control& c : r->controls) {
            if (c.hwnd == h) return r.get();
        }
    }
    return nullptr;
}

void SetRolloutMapId(HWND h, MapID id) {
    RequireRollout(h, "SetRolloutMapId")->mapId = id;
}

int AddRolloutHandler(HWND h, RolloutHandler handler) {
    Rollout* r = RequireRollout(h, "AddRolloutHandler");
    // An empty handler is refused, so Dispatch never calls an empty function.
    if (!handler) throw std::invalid_argument("AddRolloutHandler: empty handler");
    int token = ThePanel().nextToken++;
    r->handlers.push_back({token, std::make_shared<RolloutHandler>(std::move(handler))});
    return token;
}

void RemoveRolloutHandler(HWND h, int token) {
    Rollout* r = RequireRollout(h, "RemoveRolloutHandler");
    // An unknown token removes nothing.
    std::erase_if(r->handlers, [token](const Rollout::Handler& hd) { return hd.token == token; });
}

INT_PTR SendRolloutMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    RequireRollout(h, "SendRolloutMessage");
    return Dispatch(h, msg, wParam, lParam);
}

bool PressButton(HWND h, int id) {
    Rollout* r = RequireRollout(h, "PressButton");
    Control* c = ControlById(*r, id);
    // Plain buttons and custom buttons qualify; a group box has the Button class but cannot be
    // pressed.
    const bool standardButton = c && SameClass(c->className, L"Button");
    if (!c || !(SameClass(c->className, L"CustButton") ||
                (standardButton && (c->style & kBsTypeMask) != kBsGroupBox))) {
        throw std::invalid_argument("PressButton: rollout " + HandleText(h) + " has no button with id " +
                                    std::to_string(id));
    }
    // A disabled button is left unchanged and sends nothing, and false tells the caller so.
    if (!c->enabled) return false;

    const DWORD type = c->style & kBsTypeMask;
    // An auto radio button clears every auto radio in its group and checks itself. The group runs
    // from the nearest control at or before it that has WS_GROUP, up to but not including the next
    // later control with WS_GROUP. With styles [group, -, pressed, group], controls 0 to 2 form
    // the group.
    if (standardButton && type == kBsAutoRadioButton) {
        auto& cs = r->controls;
        std::size_t at = static_cast<std::size_t>(c - cs.data());
        std::size_t first = at;
        while (first > 0 && (cs[first].style & kWsGroup) == 0) --first;
        std::size_t last = at + 1;
        while (last < cs.size() && (cs[last].style & kWsGroup) == 0) ++last;
        for (std::size_t i = first; i < last; ++i) {
            if (SameClass(cs[i].className, L"Button") && (cs[i].style & kBsTypeMask) == kBsAutoRadioButton) {
                cs[i].checked = false;
            }
        }
        c->checked = true;
    } else if ((standardButton && type == kBsAutoCheckBox) || (!standardButton && c->toggles)) {
        c->checked = !c->checked;
    }
    // The notification goes to the whole chain as WM_COMMAND with BN_CLICKED in the high word, as
    // for a click.
    Dispatch(h, WM_COMMAND, MakeWParam(static_cast<WORD>(c->id), kBnClicked),
             reinterpret_cast<LPARAM>(c->hwnd));
    return true;
}

bool SetSpinner(HWND h, int id, float value) {
    Rollout* r = RequireRollout(h, "SetSpinner");
    Control* c = ControlById(*r, id);
    if (!c || !SameClass(c->className, L"SpinnerControl")) {
        throw std::invalid_argument("SetSpinner: rollout " + HandleText(h) + " has no spinner with id " +
                                    std::to_string(id));
    }
    if (std::isnan(value)) throw std::invalid_argument("SetSpinner: the value is not a number");
    if (!c->enabled) return false;
    // The value is stored as given, without the spinner's limits, unlike
    // ISpinnerControl::SetValue.
    c->floatValue = value;
    // Rounded and held inside int, so a huge value cannot overflow the conversion.
    constexpr float kIntMax = 2147483520.0f;  // largest float below 2^31
    c->intValue = static_cast<int>(std::lround(std::clamp(value, -kIntMax, kIntMax)));
    Dispatch(h, CC_SPINNER_CHANGE, MakeWParam(static_cast<WORD>(c->id), 0),
             reinterpret_cast<LPARAM>(c->hwnd));
    return true;
}

bool SelectListItem(HWND h, int id, int row) {
    Rollout* r = RequireRollout(h, "SelectListItem");
    Control* c = ControlById(*r, id);
    if (!c || !SameClass(c->className, L"ListBox")) {
        throw std::invalid_argument("SelectListItem: rollout " + HandleText(h) + " has no list box with id " +
                                    std::to_string(id));
    }
    // Row -1 is allowed and clears the selection. For a list of 3 rows, rows 0 to 2 select and row
    // 3 throws.
    if (row < -1 || row >= static_cast<int>(c->items.size())) {
        throw std::invalid_argument("SelectListItem: row " + std::to_string(row) + " is outside the list (" +
                                    std::to_string(c->items.size()) + " rows)");
    }
    if (!c->enabled) return false;
    c->selection = row;
    Dispatch(h, WM_COMMAND, MakeWParam(static_cast<WORD>(c->id), kLbnSelChange),
             reinterpret_cast<LPARAM>(c->hwnd));
    return true;
}

void ResetRollouts() {
    // Drops every rollout without sending WM_DESTROY. The handle and token counters keep counting,
    // so old handles stay unknown.
    ThePanel().rollouts.clear();
}

}  // namespace standin

HWND GetDlgItem(HWND hDlg, int id) {
    standin::Rollout* r = standin::FindRollout(hDlg);
    // An unknown dialog gives NULL rather than throwing. When ids repeat, the first control in
    // template order wins.
    if (!r) return NULL;
    for (const standin::Control& c : r->controls) {
        if (c.id == id) return c.hwnd;
    }
    return NULL;
}

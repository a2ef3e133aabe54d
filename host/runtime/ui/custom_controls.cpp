/*
 * Gives plug-ins handle objects over the controls of open rollouts. Each Get function looks the
 * control up by window handle, checks its class name without regard to case, and returns a new
 * heap object whose address is recorded in a shared set. Every method on a handle looks the
 * control up again through FindControl, so once the rollout closes, reads return empty or zero
 * values and writes do nothing. The matching Release call removes the address from the set and
 * deletes the object, and throws for an address not in the set. Spinner writes clamp to the
 * control's limits and may notify the owning rollout.
 */
#include "runtime/ui/custom_controls.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <set>
#include <string>

#include "runtime/ui/ui_runtime.h"

namespace standin {

namespace {

// Holds the address of each handle handed out and not yet released; its size is what
// LiveCustomControlHandles reports.
std::set<const void*>& Live() {
    // Never destroyed: plug-ins may release handles from static destructors.
    static auto* live = new std::set<const void*>;
    return *live;
}

// Compares after towlower on each character, so "spinnercontrol" matches "SpinnerControl"; a
// difference in length fails at once.
bool IsClass(const Control& c, const wchar_t* name) {
    const std::wstring b(name);
    return c.className.size() == b.size() &&
           std::equal(c.className.begin(), c.className.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// Copies at most bufSize - 1 characters and always writes a terminator: with bufSize 4 and "Hello"
// the buffer gets "Hel". A null buffer or a size of zero or less writes nothing.
void CopyText(const std::wstring& from, MCHAR* to, int bufSize) {
    if (to == nullptr || bufSize <= 0) return;
    const std::size_t n = std::min(from.size(), static_cast<std::size_t>(bufSize - 1));
    std::wmemcpy(to, from.data(), n);
    to[n] = L'\0';
}

// The parts every handle shares, over a control found by its window handle.
template <class Face>
class Handle : public Face {
  public:
    explicit Handle(HWND hwnd) : hwnd_(hwnd) {}
    HWND GetHwnd() override { return hwnd_; }
    BOOL IsEnabled() override {
        const Control* c = Ctl();
        return c != nullptr && c->enabled ? TRUE : FALSE;
    }
    void Enable(BOOL onOff = TRUE) override {
        if (Control* c = Ctl()) c->enabled = onOff != FALSE;
    }
    void Disable() override { Enable(FALSE); }

  protected:
    Control* Ctl() { return FindControl(hwnd_); }
    HWND hwnd_;
};

class CustButton final : public Handle<ICustButton> {
  public:
    using Handle::Handle;
    // Only CBT_CHECK makes the button toggle on each press (PressButton flips `checked` when
    // `toggles` is set); any other type turns toggling off.
    void SetType(int type) override {
        if (Control* c = Ctl()) c->toggles = type == CBT_CHECK;
    }
    BOOL IsChecked() override {
        const Control* c = Ctl();
        return c != nullptr && c->checked ? TRUE : FALSE;
    }
    void SetCheck(BOOL checked) override {
        if (Control* c = Ctl()) c->checked = checked != FALSE;
    }
    void SetHighlightColor(COLORREF clr) override {
        if (Control* c = Ctl()) c->highlight = clr;
    }
    void SetText(const MCHAR* text) override {
        // A null text clears the button's text rather than leaving it as it was.
        if (Control* c = Ctl()) c->text = text != nullptr ? text : L"";
    }
    void GetText(MCHAR* text, int bufSize) override {
        const Control* c = Ctl();
        CopyText(c != nullptr ? c->text : std::wstring(), text, bufSize);
    }
};

class CustEdit final : public Handle<ICustEdit> {
  public:
    using Handle::Handle;
    void GetText(MCHAR* text, int bufSize) override {
        const Control* c = Ctl();
        CopyText(c != nullptr ? c->text : std::wstring(), text, bufSize);
    }
    void SetText(const MCHAR* text) override {
        if (Control* c = Ctl()) c->text = text != nullptr ? text : L"";
    }
    void SetText(int i) override { SetText(std::to_wstring(i).c_str()); }
    void SetText(float f, int precision = 3) override {
        wchar_t buf[64];
        // Precision is held to 0..20; 1.23456f with the default 3 gives "1.235".
        std::swprintf(buf, std::size(buf), L"%.*f", std::clamp(precision, 0, 20), static_cast<double>(f));
        SetText(buf);
    }
    // Accepts only text that wcstol reads to its end: "42" gives 42, while "42x" or an empty box
    // gives 0 with *valid FALSE. wcstol skips leading white space, so " 42" is accepted.
    int GetInt(BOOL* valid = NULL) override {
        const Control* c = Ctl();
        const std::wstring t = c != nullptr ? c->text : std::wstring();
        wchar_t* end = nullptr;
        const long v = std::wcstol(t.c_str(), &end, 10);
        const bool ok = !t.empty() && end != nullptr && *end == L'\0' && v >= INT32_MIN && v <= INT32_MAX;
        if (valid) *valid = ok ? TRUE : FALSE;
        return ok ? static_cast<int>(v) : 0;
    }
    float GetFloat(BOOL* valid = NULL) override {
        const Control* c = Ctl();
        const std::wstring t = c != nullptr ? c->text : std::wstring();
        wchar_t* end = nullptr;
        const float v = std::wcstof(t.c_str(), &end);
        // Text that parses but overflows float, such as "1e50", reads as infinity and is reported
        // invalid with 0 returned.
        const bool ok = !t.empty() && end != nullptr && *end == L'\0' && std::isfinite(v);
        if (valid) *valid = ok ? TRUE : FALSE;
        return ok ? v : 0.0f;
    }
};

class Spinner final : public Handle<ISpinnerControl> {
  public:
    using Handle::Handle;
    float GetFVal() override {
        const Control* c = Ctl();
        return c != nullptr ? c->floatValue : 0.0f;
    }
    int GetIVal() override {
        const Control* c = Ctl();
        return c != nullptr ? c->intValue : 0;
    }
    void SetValue(float v, int notify) override {
        Control* c = Ctl();
        // A NaN is ignored, and the stored value is left as it was.
        if (c == nullptr || std::isnan(v)) return;
        Put(*c, v);
        if (notify) Notify(*c);
    }
    void SetValue(int v, int notify) override { SetValue(static_cast<float>(v), notify); }
    // Reversed limits are swapped: SetLimits(10, 0) gives the range 0..10. With limitCurValue set,
    // the current value is clamped into the new range at once, which also refreshes intValue.
    void SetLimits(float min, float max, int limitCurValue = TRUE) override {
        Control* c = Ctl();
        if (c == nullptr || std::isnan(min) || std::isnan(max)) return;
        c->minValue = std::min(min, max);
        c->maxValue = std::max(min, max);
        if (limitCurValue) Put(*c, c->floatValue);
    }
    void SetLimits(int min, int max, int limitCurValue = TRUE) override {
        SetLimits(static_cast<float>(min), static_cast<float>(max), limitCurValue);
    }
    void SetScale(float s) override {
        if (Control* c = Ctl(); c != nullptr && std::isfinite(s)) c->scale = s;
    }

  private:
    // Keeps floatValue within [minValue, maxValue] and derives intValue by rounding half away from
    // zero: 2.5 gives 3 and -2.5 gives -3.
    static void Put(Control& c, float v) {
        c.floatValue = std::clamp(v, c.minValue, c.maxValue);
        constexpr float kIntMax = 2147483520.0f;  // largest float below 2^31
        c.intValue = static_cast<int>(std::lround(std::clamp(c.floatValue, -kIntMax, kIntMax)));
    }
    // Sends CC_SPINNER_CHANGE to the rollout owning this control. The control id goes in the low
    // word of wParam and the spinner's window handle is lParam, the same form SetSpinner in ui.cpp
    // sends. Nothing is sent when the control no longer belongs to an open rollout.
    void Notify(const Control& c) {
        Rollout* r = RolloutOfControl(hwnd_);
        if (r == nullptr) return;
        SendRolloutMessage(r->hwnd, CC_SPINNER_CHANGE, MakeWParam(static_cast<WORD>(c.id), 0),
                           reinterpret_cast<LPARAM>(hwnd_));
    }
};

class CustStatus final : public Handle<ICustStatus> {
  public:
    using Handle::Handle;
    void SetText(const MCHAR* text) override {
        if (Control* c = Ctl()) c->text = text != nullptr ? text : L"";
    }
    // Another value leaves the alignment as it was, as the spinners ignore a NaN.
    void SetTextFormat(int format) override {
        if (format != STATUSTEXT_LEFT && format != STATUSTEXT_CENTERED && format != STATUSTEXT_RIGHT) return;
        if (Control* c = Ctl()) c->textFormat = format;
    }
    void GetText(MCHAR* text, int bufSize) override {
        const Control* c = Ctl();
        CopyText(c != nullptr ? c->text : std::wstring(), text, bufSize);
    }
};

// Handles are known by the address of the face handed out; a released one is never converted or read,
// only compared.
template <class H, class Face>
Face* Get(HWND hwnd, const wchar_t* className) {
    // No handle is made for a missing control or one of another class, so GetISpinner on a
    // button's window gives nullptr.
    const Control* c = FindControl(hwnd);
    if (c == nullptr || !IsClass(*c, className)) return nullptr;
    // Each call makes a new object: two Gets on the same control give two handles, and each must
    // be released on its own.
    Face* h = new H(hwnd);
    Live().insert(static_cast<const void*>(h));
    return h;
}

template <class Face>
void Release(Face* h, const wchar_t* call) {
    // Releasing nullptr is allowed and does nothing, so the result of a failed Get can be released
    // without a check.
    if (h == nullptr) return;
    // The set is checked before the delete, so releasing the same pointer a second time throws
    // instead of deleting twice.
    if (Live().erase(static_cast<const void*>(h)) == 0) {
        throw MaxSDK::Util::RunTimeException(
            std::wstring(call) + L": the handle was not got from the host or is already released");
    }
    delete h;
}

}  // namespace

// Tests compare this count before and after a plug-in's work to find handles that were never
// released.
std::size_t LiveCustomControlHandles() {
    return Live().size();
}

}  // namespace standin

ICustButton* GetICustButton(HWND hCtrl) {
    return standin::Get<standin::CustButton, ICustButton>(hCtrl, L"CustButton");
}
void ReleaseICustButton(ICustButton* h) {
    standin::Release(h, L"ReleaseICustButton");
}
ICustEdit* GetICustEdit(HWND hCtrl) {
    return standin::Get<standin::CustEdit, ICustEdit>(hCtrl, L"CustEdit");
}
void ReleaseICustEdit(ICustEdit* h) {
    standin::Release(h, L"ReleaseICustEdit");
}
ISpinnerControl* GetISpinner(HWND hCtrl) {
    return standin::Get<standin::Spinner, ISpinnerControl>(hCtrl, L"SpinnerControl");
}
void ReleaseISpinner(ISpinnerControl* h) {
    standin::Release(h, L"ReleaseISpinner");
}
ICustStatus* GetICustStatus(HWND hCtrl) {
    return standin::Get<standin::CustStatus, ICustStatus>(hCtrl, L"CustStatus");
}
void ReleaseICustStatus(ICustStatus* h) {
    standin::Release(h, L"ReleaseICustStatus");
}

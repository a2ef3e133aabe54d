// Handles of a rollout's custom controls: buttons, edit boxes, spinners and status fields.
//
// GetICust* / GetISpinner return a handle for a control of the matching class ("CustButton", "CustEdit",
// "SpinnerControl", "CustStatus"), or NULL for any other window. A handle acts on the control as long as
// its rollout is open; afterwards its calls change nothing and read empty values. Every handle got must be
// released with the matching Release call (releasing NULL does nothing; releasing a handle twice throws
// MaxSDK::Util::RunTimeException).
#pragma once

#include "containers.h"
#include "platform.h"

// Button types (ICustButton::SetType).
constexpr int CBT_PUSH = 0;
constexpr int CBT_CHECK = 1;

class ICustomControl : public MaxHeapOperators {
  public:
    virtual ~ICustomControl() = default;
    virtual HWND GetHwnd() = 0;
    virtual BOOL IsEnabled() = 0;
    virtual void Enable(BOOL onOff = TRUE) = 0;
    virtual void Disable() = 0;
};

class ICustButton : public ICustomControl {
  public:
    // A check button keeps its state and flips it when pressed; a push button does not.
    virtual void SetType(int type) = 0;
    virtual BOOL IsChecked() = 0;
    virtual void SetCheck(BOOL checked) = 0;
    // The colour a check button shows while checked (the host's own until set).
    virtual void SetHighlightColor(COLORREF clr) = 0;
    virtual void SetText(const MCHAR* text) = 0;
    // Copies at most bufSize - 1 characters and a terminator.
    virtual void GetText(MCHAR* text, int bufSize) = 0;
};

class ICustEdit : public ICustomControl {
  public:
    virtual void GetText(MCHAR* text, int bufSize) = 0;
    virtual void SetText(const MCHAR* text) = 0;
    virtual void SetText(int i) = 0;
    virtual void SetText(float f, int precision = 3) = 0;
    // The text read as a number; `valid` (when given) tells whether it was one (else 0 is returned).
    virtual int GetInt(BOOL* valid = NULL) = 0;
    virtual float GetFloat(BOOL* valid = NULL) = 0;
};

class ISpinnerControl : public ICustomControl {
  public:
    virtual float GetFVal() = 0;
    virtual int GetIVal() = 0;
    // Kept within the limits; with `notify` the rollout hears CC_SPINNER_CHANGE, as after a user change.
    virtual void SetValue(float v, int notify) = 0;
    virtual void SetValue(int v, int notify) = 0;
    // With limitCurValue the current value is brought within them.
    virtual void SetLimits(float min, float max, int limitCurValue = TRUE) = 0;
    virtual void SetLimits(int min, int max, int limitCurValue = TRUE) = 0;
    virtual void SetScale(float s) = 0;
};

// Text alignment of a status control (ICustStatus::SetTextFormat).
constexpr int STATUSTEXT_LEFT = 1;
constexpr int STATUSTEXT_CENTERED = 2;
constexpr int STATUSTEXT_RIGHT = 3;

class ICustStatus : public ICustomControl {
  public:
    virtual void SetText(const MCHAR* text) = 0;
    // One of STATUSTEXT_*; a new status control centres its text.
    virtual void SetTextFormat(int format) = 0;
    virtual void GetText(MCHAR* text, int bufSize) = 0;
};

ICustButton* GetICustButton(HWND hCtrl);
void ReleaseICustButton(ICustButton* h);
ICustEdit* GetICustEdit(HWND hCtrl);
void ReleaseICustEdit(ICustEdit* h);
ISpinnerControl* GetISpinner(HWND hCtrl);
void ReleaseISpinner(ISpinnerControl* h);
ICustStatus* GetICustStatus(HWND hCtrl);
void ReleaseICustStatus(ICustStatus* h);

// Rollouts and their controls.
//
// The host builds a rollout from a dialog template of the plug-in's module; controls keep the template's
// ids. A parameter map binds the controls its block names; a user dialog procedure receives the messages
// of the rest.
#pragma once

#include "containers.h"
#include "geom.h"
#include "paramblock.h"
#include "platform.h"

// Window messages the plug-in sees.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_USER = 0x0400;
// Sent to a rollout when the user changes a spinner: LOWORD(wParam) is the spinner's id, lParam its
// handle.
constexpr UINT CC_SPINNER_CHANGE = WM_USER + 0x0600;
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))

class IParamMap2 : public MaxHeapOperators {
  public:
    virtual ~IParamMap2() = default;
    virtual HWND GetHWnd() = 0;
    virtual MapID GetMapID() = 0;
    virtual IParamBlock2* GetParamBlock() = 0;
    virtual ParamBlockDesc2* GetDesc() = 0;
    // Makes the controls show the block's current values.
    virtual void Invalidate() = 0;
    virtual void Invalidate(ParamID id, int tabIndex = -1) = 0;
    virtual void Enable(ParamID id, BOOL onOff, int tabIndex = -1) = 0;
};

class ParamMap2UserDlgProc : public MaxHeapOperators {
  public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                            LPARAM lParam) = 0;
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget* m) { (void)m; }
    virtual void Update(TimeValue t) { (void)t; }
};

// A control of a rollout by its template id (NULL when the rollout has none).
HWND GetDlgItem(HWND hDlg, int id);

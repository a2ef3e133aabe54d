// Checks of what a class declares to the host: its block's parameters and its rollout's controls, each
// against a table in the test.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/ui/ui_runtime.h"
#include "sdk/paramblock.h"

namespace testsupport {

// One parameter as the block declares it.
struct ExpectedParam {
    ParamID id;
    const MCHAR* name;
    ParamType2 type;
    int flags;
    StringResID localName;
    ControlType2 ctrl;
    std::vector<int> ctrlIds;
    MapID map = 0;      // the rollout its controls are on
    bool hasUi = true;  // false: no control (map, kind and ids are not compared)
};

// One rollout of a block: its map, dialog template and title string.
struct ExpectedMap {
    MapID id;
    int dialog;
    StringResID title;
};

// A class's block 0 "params" (auto-constructed, auto UI, multiple maps: flags 0x26, reference 0) with
// exactly these rollouts, in this order, each without test or rollup flags or a dialog procedure.
void ExpectBlock(const ParamBlockDesc2& pbd, const std::vector<ExpectedMap>& maps);

// The first `count` parameters of `pbd`, in declaration order, against `table`; each with no initial
// count and, as the table says, a user interface or none.
void ExpectParams(const ParamBlockDesc2& pbd, const ExpectedParam* table, int count);

// Window styles of the controls in a rollout template.
constexpr DWORD kChild = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr DWORD kTab = 0x00010000;    // WS_TABSTOP
constexpr DWORD kEdit = kChild | kTab, kSpin = kChild, kButton = kChild | kTab;
constexpr DWORD kLabel = kChild | 0x00020000;  // SS_LEFT | WS_GROUP
constexpr DWORD kCheck = kChild | kTab | 0x3;  // BS_AUTOCHECKBOX
// LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER
constexpr DWORD kList = kChild | 0x1 | 0x2 | 0x100 | 0x00200000 | 0x00800000;

// One control as the rollout's template places it.
struct ExpectedControl {
    int id;
    const wchar_t* cls;
    const wchar_t* text;
    DWORD style;
    short x, y, cx, cy;
};

// The first `count` controls of `r`, in template order, against `table`; none with an extended style.
void ExpectControls(const standin::Rollout& r, const ExpectedControl* table, std::size_t count);

}  // namespace testsupport

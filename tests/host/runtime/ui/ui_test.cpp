#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/modules/resources.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/interface.h"
#include "sdk/ui.h"

namespace {

using standin::Control;
using standin::Rollout;

constexpr DWORD kChildVisible = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
constexpr DWORD kTabStop = 0x00010000;
// Both labels use this id, so GetDlgItem answers with the first label in template order.
constexpr int kStatic = 65535;

// Template ids and control ids. kRadioA to kRadioC form one radio group and kRadioOther starts
// another; kPick's 1002 shows up in the ChainTest log strings.
enum : int {
    kTemplateMain = 201,
    kTemplateEmpty = 202,
    kEdit = 1000,
    kSpinner = 1001,
    kPick = 1002,
    kCheck = 1003,
    kGroup = 1004,
    kDisabled = 1005,
    kRadioA = 1006,
    kRadioB = 1007,
    kRadioC = 1008,
    kRadioOther = 1009,
};

// Every control gets kChildVisible ORed into its style, so the styles later compared against the
// template include those bits.
standin::DialogControl Ctl(const wchar_t* cls, const wchar_t* text, int id, DWORD style, short x, short y,
                           short cx, short cy) {
    standin::DialogControl c;
    c.className = cls;
    c.text = text;
    c.id = id;
    c.style = kChildVisible | style;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    return c;
}

// A module with one rollout template holding each kind of control the panel treats differently, and an
// empty one.
HINSTANCE__ MakeModule() {
    // Three radios share the group begun by kWsGroup on kRadioA, and kWsGroup on kRadioOther
    // begins a new one. The disabled button is spelt "BUTTON" in capitals yet is still treated as
    // a button, and its kWsDisabled style is the only one that makes a control start disabled.
    standin::DialogTemplate main;
    main.id = kTemplateMain;
    main.language = 1033;
    main.cx = 108;
    main.cy = 120;
    main.controls = {
        Ctl(L"CustEdit", L"", kEdit, kTabStop, 40, 4, 30, 10),
        Ctl(L"SpinnerControl", L"", kSpinner, 0, 71, 4, 7, 10),
        Ctl(L"CustButton", L"Pick", kPick, kTabStop, 4, 18, 100, 12),
        Ctl(L"Static", L"Amount:", kStatic, 0x2 /*SS_RIGHT*/, 4, 4, 34, 8),
        Ctl(L"Static", L"Second label", kStatic, 0, 4, 34, 60, 8),
        Ctl(L"Button", L"Clear", kCheck, standin::kBsAutoCheckBox | kTabStop, 4, 46, 60, 10),
        Ctl(L"Button", L"Options", kGroup, standin::kBsGroupBox, 2, 58, 104, 40),
        Ctl(L"BUTTON", L"Off", kDisabled, standin::kWsDisabled, 4, 60, 40, 12),
        Ctl(L"Button", L"A", kRadioA, standin::kBsAutoRadioButton | standin::kWsGroup, 4, 74, 30, 10),
        Ctl(L"Button", L"B", kRadioB, standin::kBsAutoRadioButton, 36, 74, 30, 10),
        Ctl(L"Button", L"C", kRadioC, standin::kBsAutoRadioButton, 68, 74, 30, 10),
        Ctl(L"Button", L"D", kRadioOther, standin::kBsAutoRadioButton | standin::kWsGroup, 4, 86, 30, 10),
    };
    // The empty template has no controls; its height of 40 becomes the rollout's height.
    standin::DialogTemplate empty;
    empty.id = kTemplateEmpty;
    empty.cx = 108;
    empty.cy = 40;

    standin::ResourceTable table;
    table.AddDialog(main);
    table.AddDialog(empty);
    // The module is returned by value, and each fixture keeps its own copy, so &module stays the
    // same for the whole of one test.
    return HINSTANCE__{"/plugins/Test.dlo", table};
}

// What a dialog procedure heard.
struct Heard {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> heard;
// Set during WM_INITDIALOG to show that the controls already exist when the procedure initialises.
HWND pickAtInit = nullptr;

INT_PTR RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    heard.push_back({hwnd, msg, wParam, lParam});
    if (msg == WM_INITDIALOG) pickAtInit = GetDlgItem(hwnd, kPick);
    // Returns TRUE only for WM_INITDIALOG. Because it returns 0 for everything else, handler
    // results decide what a chained WM_COMMAND returns.
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Throws during initialisation to check that a failed open leaves no rollout behind.
INT_PTR ThrowingProc(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) throw std::runtime_error("init failed");
    return 0;
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetInterface();
        heard.clear();
        pickAtInit = nullptr;
    }
    void TearDown() override { standin::ResetInterface(); }

    // Open passes flags in the last position and leaves the category unset.
    HWND Open(int tmpl = kTemplateMain, const MCHAR* title = L"Parameters", DLGPROC proc = nullptr,
              LPARAM param = 0, DWORD flags = 0) {
        return ip->AddRollupPage(&module, tmpl, proc, title, param, flags);
    }

    HINSTANCE__ module = MakeModule();
    Interface* ip = GetCOREInterface();
};

// ---- building --------------------------------------------------------------------------------------

TEST_F(UiTest, RolloutRecordsItsTemplateTitleSizeAndControls) {
    // A direct call with 1234 as the seventh argument, which is stored as the category, while 7 is
    // stored as param. mapId stays empty until SetRolloutMapId is called.
    HWND h = ip->AddRollupPage(&module, kTemplateMain, nullptr, L"Parameters", 7, 0, 1234);
    ASSERT_NE(h, nullptr);
    Rollout* r = standin::FindRollout(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hwnd, h);
    EXPECT_EQ(r->module, &module);
    EXPECT_EQ(r->templateId, kTemplateMain);
    EXPECT_EQ(r->title, L"Parameters");
    EXPECT_TRUE(r->Open());
    EXPECT_EQ(r->category, 1234);
    EXPECT_EQ(r->param, 7);
    EXPECT_EQ(r->width, 108);
    EXPECT_EQ(r->height, 120);
    EXPECT_FALSE(r->mapId.has_value());

    // Each control record copies class, text (as both templateText and text), id, style and
    // geometry from its template entry. Only kDisabled starts disabled, none starts checked, and
    // each gets its own handle distinct from the rollout's.
    const auto& tmpl = module.resources.FindDialog(kTemplateMain)->controls;
    ASSERT_EQ(r->controls.size(), tmpl.size());
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        SCOPED_TRACE(i);
        const Control& c = r->controls[i];
        EXPECT_EQ(c.className, tmpl[i].className);
        EXPECT_EQ(c.templateText, tmpl[i].text);
        EXPECT_EQ(c.text, tmpl[i].text);
        EXPECT_EQ(c.id, tmpl[i].id);
        EXPECT_EQ(c.style, tmpl[i].style);
        EXPECT_EQ(c.x, tmpl[i].x);
        EXPECT_EQ(c.y, tmpl[i].y);
        EXPECT_EQ(c.cx, tmpl[i].cx);
        EXPECT_EQ(c.cy, tmpl[i].cy);
        EXPECT_EQ(c.enabled, tmpl[i].id != kDisabled);
        EXPECT_FALSE(c.checked);
        EXPECT_NE(c.hwnd, nullptr);
        EXPECT_NE(c.hwnd, h);
    }
}

TEST_F(UiTest, ClosedFlagAndNullTitleAreKept) {
    // APPENDROLL_CLOSED makes Open() false and a null title is stored as empty. The empty template
    // gives no controls and takes its height from the template.
    HWND h = Open(kTemplateEmpty, nullptr, nullptr, 0, APPENDROLL_CLOSED);
    Rollout* r = standin::FindRollout(h);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->Open());
    EXPECT_EQ(r->title, L"");
    EXPECT_TRUE(r->controls.empty());
    EXPECT_EQ(r->height, 40);
}

// An unknown id, a null module and a negative id each throw RunTimeException. The message contains
// a space followed by the template number, such as " 999" or " -5", and nothing is left open.
TEST_F(UiTest, MissingTemplateOrModuleIsRefusedNamingTheTemplate) {
    struct Case {
        HINSTANCE module;
        int tmpl;
    } cases[] = {{&module, 999}, {nullptr, 201}, {&module, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        try {
            ip->AddRollupPage(c.module, c.tmpl, nullptr, L"x");
            ADD_FAILURE() << "no error";
        } catch (const MaxSDK::Util::RunTimeException& e) {
            EXPECT_NE(e.GetMessage().find(L" " + std::to_wstring(c.tmpl)), std::wstring::npos);
        }
    }
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// OpenRollouts lists rollouts in the order they were added. A delete removes one from the middle
// without reordering the rest, and a new rollout goes to the end.
TEST_F(UiTest, PanelKeepsOrderOfAdditionAcrossDeletes) {
    HWND a = Open(kTemplateMain, L"A");
    HWND b = Open(kTemplateEmpty, L"B");
    HWND c = Open(kTemplateMain, L"C");
    auto titles = [] {
        std::vector<std::wstring> t;
        for (Rollout* r : standin::OpenRollouts()) t.push_back(r->title);
        return t;
    };
    EXPECT_EQ(titles(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    ip->DeleteRollupPage(b);
    EXPECT_EQ(titles(), (std::vector<std::wstring>{L"A", L"C"}));
    HWND d = Open(kTemplateEmpty, L"D");
    EXPECT_EQ(titles(), (std::vector<std::wstring>{L"A", L"C", L"D"}));
    for (HWND h : {a, c, d}) ip->DeleteRollupPage(h);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// Deleting the same handle a second time throws, while deleting null does nothing.
TEST_F(UiTest, DeletingTwiceOrAnUnknownHandleIsAnErrorButNullIsIgnored) {
    HWND h = Open();
    ip->DeleteRollupPage(h);
    EXPECT_THROW(ip->DeleteRollupPage(h), MaxSDK::Util::RunTimeException);
    EXPECT_NO_THROW(ip->DeleteRollupPage(nullptr));
}

// Handles aren't reused after a delete. The old rollout and control handles find nothing, and the
// new rollout gets different values.
TEST_F(UiTest, HandlesOfClosedRolloutsNeverComeBack) {
    HWND first = Open();
    HWND firstPick = GetDlgItem(first, kPick);
    ip->DeleteRollupPage(first);
    HWND second = Open();
    EXPECT_NE(second, first);
    EXPECT_EQ(standin::FindRollout(first), nullptr);
    EXPECT_EQ(standin::FindControl(firstPick), nullptr);
    EXPECT_NE(GetDlgItem(second, kPick), firstPick);
}

// ---- GetDlgItem ------------------------------------------------------------------------------------

TEST_F(UiTest, GetDlgItemFindsControlsById) {
    HWND h = Open();
    HWND other = Open();
    // Each id maps to a control with that id that belongs to rollout h. Two rollouts opened from
    // the same template have separate control handles.
    for (int id : {kEdit, kSpinner, kPick, kCheck, kRadioOther}) {
        SCOPED_TRACE(id);
        HWND item = GetDlgItem(h, id);
        Control* c = standin::FindControl(item);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->id, id);
        EXPECT_EQ(standin::RolloutOfControl(item), standin::FindRollout(h));
        EXPECT_NE(item, GetDlgItem(other, id));  // each rollout has its own controls
    }
    // Labels share one id: the first in template order answers.
    EXPECT_EQ(standin::FindControl(GetDlgItem(h, kStatic))->text, L"Amount:");

    // An unknown id, a null dialog, a control handle used as a dialog and a deleted rollout all
    // give null.
    EXPECT_EQ(GetDlgItem(h, 4242), nullptr);
    EXPECT_EQ(GetDlgItem(nullptr, kPick), nullptr);
    EXPECT_EQ(GetDlgItem(GetDlgItem(h, kPick), kPick), nullptr);  // a control is not a dialog
    ip->DeleteRollupPage(h);
    EXPECT_EQ(GetDlgItem(h, kPick), nullptr);
}

// ---- messages --------------------------------------------------------------------------------------

TEST_F(UiTest, DialogProcedureHearsOpenPressAndClose) {
    // WM_INITDIALOG carries wParam 0 and the open call's param as lParam. A press sends WM_COMMAND
    // with the id in the low word, kBnClicked in the high word and the control handle in lParam,
    // and a delete sends WM_DESTROY with zeros.
    HWND h = Open(kTemplateMain, L"P", RecordingProc, 99);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (Heard{h, WM_INITDIALOG, 0, 99}));
    // The controls already exist when the procedure initialises.
    EXPECT_NE(pickAtInit, nullptr);
    EXPECT_EQ(pickAtInit, GetDlgItem(h, kPick));

    EXPECT_TRUE(standin::PressButton(h, kPick));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].msg, WM_COMMAND);
    EXPECT_EQ(LOWORD(heard[1].wParam), kPick);
    EXPECT_EQ(HIWORD(heard[1].wParam), standin::kBnClicked);
    EXPECT_EQ(heard[1].lParam, reinterpret_cast<LPARAM>(GetDlgItem(h, kPick)));

    ip->DeleteRollupPage(h);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2], (Heard{h, WM_DESTROY, 0, 0}));
}

TEST_F(UiTest, ProcedureFailingToInitialiseLeavesNoRollout) {
    // The exception from the procedure passes out of AddRollupPage, and no rollout is left open.
    EXPECT_THROW(Open(kTemplateMain, L"P", ThrowingProc), std::runtime_error);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// ResetInterface drops rollouts without sending WM_DESTROY to the procedure or to handlers, so
// heard still holds only WM_INITDIALOG.
TEST_F(UiTest, ResetDropsRolloutsWithoutMessages) {
    HWND h = Open(kTemplateMain, L"P", RecordingProc);
    standin::AddRolloutHandler(h, [](UINT, WPARAM, LPARAM) -> INT_PTR {
        ADD_FAILURE() << "handler called by reset";
        return 0;
    });
    standin::ResetInterface();
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(standin::OpenRollouts().empty());
    EXPECT_EQ(standin::FindRollout(h), nullptr);
}

// A rollout with the recording procedure and two handlers that log into `log`.
class ChainTest : public UiTest {
  protected:
    // heard is cleared after the open, so only later messages count. first returns firstResult (0
    // until a test changes it) and second always returns 5; the tokens they return are kept for
    // removal.
    void SetUp() override {
        UiTest::SetUp();
        h = Open(kTemplateMain, L"P", RecordingProc);
        heard.clear();
        first = standin::AddRolloutHandler(h, [this](UINT msg, WPARAM w, LPARAM) -> INT_PTR {
            log.push_back("first " + std::to_string(msg) + " " + std::to_string(LOWORD(w)));
            return firstResult;
        });
        second = standin::AddRolloutHandler(h, [this](UINT msg, WPARAM w, LPARAM) -> INT_PTR {
            log.push_back("second " + std::to_string(msg) + " " + std::to_string(LOWORD(w)));
            return 5;
        });
    }

    HWND h = nullptr;
    int first = 0, second = 0;
    INT_PTR firstResult = 0;
    std::vector<std::string> log;
};

// The procedure hears each message first, then the handlers in the order they were added. The
// result is the first non-zero one: 5 from second while first returns 0, and then 3 from first,
// though second still runs. In the log, 273 is WM_COMMAND, and the delete sends WM_DESTROY, 2,
// with wParam 0 to both handlers.
TEST_F(ChainTest, EveryReceiverHearsInOrderAndFirstNonZeroResultWins) {
    EXPECT_EQ(standin::SendRolloutMessage(h, WM_COMMAND, standin::MakeWParam(kPick, 0), 0), 5);
    firstResult = 3;
    EXPECT_EQ(standin::SendRolloutMessage(h, WM_COMMAND, standin::MakeWParam(kCheck, 0), 0), 3);
    EXPECT_EQ(heard.size(), 2u);  // the dialog procedure comes first, returning 0 for WM_COMMAND
    EXPECT_EQ(log, (std::vector<std::string>{"first 273 1002", "second 273 1002", "first 273 1003",
                                             "second 273 1003"}));
    log.clear();
    ip->DeleteRollupPage(h);
    EXPECT_EQ(log, (std::vector<std::string>{"first 2 0", "second 2 0"}));
}

// Only second hears the press after first is removed. Removing an unknown token is ignored.
TEST_F(ChainTest, RemovedHandlerHearsNothingMore) {
    standin::RemoveRolloutHandler(h, first);
    standin::RemoveRolloutHandler(h, 12345);  // unknown token
    standin::PressButton(h, kPick);
    EXPECT_EQ(log, (std::vector<std::string>{"second 273 1002"}));
}

// A removal made during a dispatch applies at once, so third is skipped in the same press. Closing
// from inside a press runs WM_DESTROY through the chain first, which is why "closer 2" is logged
// before "closer 273". No later handler then hears the press, and the rollout is gone.
TEST_F(ChainTest, HandlerMayCloseTheRolloutOrRemoveALaterHandler) {
    standin::RemoveRolloutHandler(h, first);
    standin::RemoveRolloutHandler(h, second);
    int third = 0;
    standin::AddRolloutHandler(h, [&](UINT msg, WPARAM w, LPARAM) -> INT_PTR {
        if (msg == WM_COMMAND && LOWORD(w) == kPick) standin::RemoveRolloutHandler(h, third);
        if (msg == WM_COMMAND && LOWORD(w) == kCheck) ip->DeleteRollupPage(h);
        log.push_back("closer " + std::to_string(msg));
        return 0;
    });
    third = standin::AddRolloutHandler(h, [&](UINT msg, WPARAM, LPARAM) -> INT_PTR {
        log.push_back("third " + std::to_string(msg));
        return 0;
    });
    standin::PressButton(h, kPick);  // removes `third` before it is reached
    EXPECT_EQ(log, (std::vector<std::string>{"closer 273"}));
    log.clear();
    standin::PressButton(h, kCheck);  // closes: WM_DESTROY reaches the chain once, the press goes no further
    EXPECT_EQ(log, (std::vector<std::string>{"closer 2", "closer 273"}));
    EXPECT_EQ(standin::FindRollout(h), nullptr);
}

// The integer passed to SetRolloutMapId is stored as a MapID.
TEST_F(ChainTest, MapIdIsRecorded) {
    standin::SetRolloutMapId(h, 2);
    EXPECT_EQ(standin::FindRollout(h)->mapId, MapID(2));
}

// Each runtime call throws invalid_argument both for null and for a control handle, since neither
// is an open rollout.
TEST_F(UiTest, RuntimeCallsRefuseHandlesThatAreNotOpenRollouts) {
    HWND h = Open();
    HWND pick = GetDlgItem(h, kPick);
    auto noop = [](UINT, WPARAM, LPARAM) -> INT_PTR { return 0; };
    for (HWND bad : {static_cast<HWND>(nullptr), pick}) {
        EXPECT_THROW(standin::SetRolloutMapId(bad, 0), std::invalid_argument);
        EXPECT_THROW(standin::AddRolloutHandler(bad, noop), std::invalid_argument);
        EXPECT_THROW(standin::SendRolloutMessage(bad, WM_COMMAND, 0, 0), std::invalid_argument);
        EXPECT_THROW(standin::PressButton(bad, kPick), std::invalid_argument);
        EXPECT_THROW(standin::SetSpinner(bad, kSpinner, 1.0f), std::invalid_argument);
    }
}

// ---- the user's hand -------------------------------------------------------------------------------

TEST_F(UiTest, PressingButtonsChangesTheirState) {
    // An auto check box toggles on each press. A push button keeps no state until its toggles
    // field is set, and an auto radio unchecks the others in its own group only. Each press sends
    // one WM_COMMAND, so 7 presses plus the opening WM_INITDIALOG make 8 messages.
    HWND h = Open(kTemplateMain, L"P", RecordingProc);
    auto checked = [&](int id) { return standin::FindControl(GetDlgItem(h, id))->checked; };

    standin::PressButton(h, kCheck);
    EXPECT_TRUE(checked(kCheck));
    standin::PressButton(h, kCheck);
    EXPECT_FALSE(checked(kCheck));

    standin::PressButton(h, kPick);  // a plain push button keeps no state
    EXPECT_FALSE(checked(kPick));
    standin::FindControl(GetDlgItem(h, kPick))->toggles = true;
    standin::PressButton(h, kPick);
    EXPECT_TRUE(checked(kPick));

    standin::PressButton(h, kRadioOther);
    standin::PressButton(h, kRadioA);
    standin::PressButton(h, kRadioC);
    EXPECT_FALSE(checked(kRadioA));
    EXPECT_FALSE(checked(kRadioB));
    EXPECT_TRUE(checked(kRadioC));
    EXPECT_TRUE(checked(kRadioOther));  // another group
    EXPECT_EQ(heard.size(), 1u + 7u);
}

TEST_F(UiTest, DisabledButtonIgnoresThePress) {
    // A button disabled by its style or by clearing enabled returns false from PressButton, keeps
    // its state and sends nothing.
    HWND h = Open(kTemplateMain, L"P", RecordingProc);
    EXPECT_FALSE(standin::PressButton(h, kDisabled));
    standin::FindControl(GetDlgItem(h, kCheck))->enabled = false;
    EXPECT_FALSE(standin::PressButton(h, kCheck));
    EXPECT_FALSE(standin::FindControl(GetDlgItem(h, kCheck))->checked);
    EXPECT_EQ(heard.size(), 1u);  // only WM_INITDIALOG
}

TEST_F(UiTest, PressingWhatIsNoButtonIsAnError) {
    HWND h = Open();
    // Pressing labels, the group box, the edit, the spinner or an unknown id throws
    // invalid_argument.
    for (int id : {int(kStatic), int(kGroup), int(kEdit), int(kSpinner), 4242}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(standin::PressButton(h, id), std::invalid_argument);
    }
}

// Rounding of halves goes away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the int
// range stop at ±2147483520, the largest float below 2^31, which is 2^31 minus 128. Each set sends
// CC_SPINNER_CHANGE carrying the id and the spinner handle.
TEST_F(UiTest, SettingASpinnerStoresTheValueAndTellsTheChain) {
    HWND h = Open(kTemplateMain, L"P", RecordingProc);
    Control* spin = standin::FindControl(GetDlgItem(h, kSpinner));
    struct Case {
        float value;
        int rounded;
    } cases[] = {{2.5f, 3}, {-2.5f, -3}, {0.49f, 0}, {1e20f, 2147483520}, {-1e20f, -2147483520}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        heard.clear();
        EXPECT_TRUE(standin::SetSpinner(h, kSpinner, c.value));
        EXPECT_EQ(spin->floatValue, c.value);
        EXPECT_EQ(spin->intValue, c.rounded);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].msg, CC_SPINNER_CHANGE);
        EXPECT_EQ(LOWORD(heard[0].wParam), kSpinner);
        EXPECT_EQ(heard[0].lParam, reinterpret_cast<LPARAM>(spin->hwnd));
    }
    heard.clear();
    // NaN and a non-spinner id throw invalid_argument. A disabled spinner returns false, keeps
    // -1e20 from the last case and sends nothing.
    EXPECT_THROW(standin::SetSpinner(h, kSpinner, std::nanf("")), std::invalid_argument);
    EXPECT_THROW(standin::SetSpinner(h, kEdit, 1.0f), std::invalid_argument);
    spin->enabled = false;
    EXPECT_FALSE(standin::SetSpinner(h, kSpinner, 7.0f));
    EXPECT_EQ(spin->floatValue, -1e20f);
    EXPECT_TRUE(heard.empty());
}

}  // namespace

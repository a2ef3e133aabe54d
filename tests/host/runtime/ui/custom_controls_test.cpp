// Custom-control handles over a rollout's controls: what they read and change, get and release.
#include <gtest/gtest.h>

#include <cwchar>

#include "runtime/interface/host.h"
#include "runtime/modules/resources.h"
#include "runtime/ui/custom_controls.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/interface.h"

namespace {

// The one dialog template in the test module. The enum gives its control ids, and kPlain is an
// ordinary Button rather than a custom class.
constexpr int kDlg = 700;
enum : int { kButton = 1, kEdit = 2, kSpin = 3, kStatus = 4, kPlain = 5 };

// Fills in only class, text and id; every other template field keeps its default.
standin::DialogControl Ctl(const wchar_t* cls, const wchar_t* text, int id) {
    standin::DialogControl c;
    c.className = cls;
    c.text = text;
    c.id = id;
    return c;
}

// Builds the module once, on the first call, and keeps it for the whole process, so each test's
// rollout opens the same five-control template: four custom classes and one plain Button.
HINSTANCE__& Module() {
    static HINSTANCE__* module = [] {
        auto* m = new HINSTANCE__;
        m->path = "custom_controls_test";
        standin::DialogTemplate d;
        d.id = kDlg;
        d.controls = {Ctl(L"CustButton", L"Add", kButton), Ctl(L"CustEdit", L"12", kEdit),
                      Ctl(L"SpinnerControl", L"", kSpin), Ctl(L"CustStatus", L"ready", kStatus),
                      Ctl(L"Button", L"Plain", kPlain)};
        m->resources.AddDialog(d);
        return m;
    }();
    return *module;
}

// Every message the rollout procedure receives is appended here and cleared in SetUp. The spinner
// test reads the last entry to see whether a change was reported.
std::vector<UINT> heard;
INT_PTR Proc(HWND, UINT msg, WPARAM, LPARAM) {
    heard.push_back(msg);
    return 0;
}

// Each test gets a fresh rollout whose procedure records into heard. TearDown resets the host and
// then expects no live custom-control handles, so a test that forgets a release fails there.
class CustomControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        heard.clear();
        rollout = GetCOREInterface()->AddRollupPage(&Module(), kDlg, Proc, L"Test");
    }
    void TearDown() override {
        standin::ResetHost();
        EXPECT_EQ(standin::LiveCustomControlHandles(), 0u);
    }
    // Returns the runtime's record of the control with this id, used to check that handle calls
    // reach the stored state. The FindControl result is dereferenced without a check, so the id
    // must exist in the open rollout.
    standin::Control& C(int id) { return *standin::FindControl(GetDlgItem(rollout, id)); }
    HWND rollout = nullptr;
};

// A getter returns null for a control of another class, including the plain Button, and for a null
// window. Nothing is counted as live afterwards.
TEST_F(CustomControlsTest, AHandleComesOnlyForItsClass) {
    EXPECT_EQ(GetICustButton(GetDlgItem(rollout, kEdit)), nullptr);
    EXPECT_EQ(GetICustButton(GetDlgItem(rollout, kPlain)), nullptr);
    EXPECT_EQ(GetICustEdit(GetDlgItem(rollout, kButton)), nullptr);
    EXPECT_EQ(GetISpinner(GetDlgItem(rollout, kStatus)), nullptr);
    EXPECT_EQ(GetICustStatus(nullptr), nullptr);
    EXPECT_EQ(standin::LiveCustomControlHandles(), 0u);
}

// A press toggles the button only after SetType(CBT_CHECK). SetCheck and SetHighlightColor write
// straight into the control record, which C reads back.
TEST_F(CustomControlsTest, AButtonMadeACheckButtonTogglesWhenPressed) {
    ICustButton* b = GetICustButton(GetDlgItem(rollout, kButton));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetHwnd(), GetDlgItem(rollout, kButton));
    standin::PressButton(rollout, kButton);
    EXPECT_FALSE(b->IsChecked());  // a push button keeps no state
    b->SetType(CBT_CHECK);
    standin::PressButton(rollout, kButton);
    EXPECT_TRUE(b->IsChecked());
    b->SetCheck(FALSE);
    EXPECT_FALSE(C(kButton).checked);
    EXPECT_FALSE(C(kButton).highlight.has_value());
    b->SetHighlightColor(RGB(182, 154, 58));
    // RGB puts red in the low byte: 182 is 0xB6, 154 is 0x9A and 58 is 0x3A, which gives 0x3A9AB6.
    EXPECT_EQ(C(kButton).highlight, std::optional<COLORREF>(0x3A9AB6));
    b->SetText(L"Adding");
    wchar_t buf[4];
    // With room for 4 wide characters, 3 are copied plus the terminator, so "Adding" reads back as
    // "Add".
    b->GetText(buf, 4);
    EXPECT_STREQ(buf, L"Add");  // cut to the buffer
    b->Disable();
    // Once the button is disabled, PressButton returns false and the button's state is left alone.
    EXPECT_FALSE(standin::PressButton(rollout, kButton));
    EXPECT_FALSE(b->IsEnabled());
    ReleaseICustButton(b);
    // Releasing null is accepted and does nothing.
    ReleaseICustButton(nullptr);
}

// GetInt returns 0 and clears valid both for text that is no number and for digits too large for
// an int.
TEST_F(CustomControlsTest, EditsReadNumbersAndSayWhetherTheyWereOnes) {
    ICustEdit* e = GetICustEdit(GetDlgItem(rollout, kEdit));
    BOOL valid = FALSE;
    EXPECT_EQ(e->GetInt(&valid), 12);
    EXPECT_TRUE(valid);
    // SetText(float, digits) formats with that many decimals: 2.5 with 2 becomes "2.50".
    e->SetText(2.5f, 2);
    EXPECT_EQ(C(kEdit).text, L"2.50");
    EXPECT_FLOAT_EQ(e->GetFloat(&valid), 2.5f);
    e->SetText(L"snow");
    EXPECT_EQ(e->GetInt(&valid), 0);
    EXPECT_FALSE(valid);
    e->SetText(L"99999999999");
    EXPECT_EQ(e->GetInt(&valid), 0);
    EXPECT_FALSE(valid);
    ReleaseICustEdit(e);
}

// SetLimits(0, 10, TRUE) followed by SetValue(12.4) holds the value at 10. A FALSE notify sends no
// CC_SPINNER_CHANGE and TRUE sends one, and narrowing the limits to 5..8 lifts the value 3 up to
// 5.
TEST_F(CustomControlsTest, SpinnersKeepWithinTheirLimitsAndNotifyWhenAsked) {
    ISpinnerControl* s = GetISpinner(GetDlgItem(rollout, kSpin));
    s->SetLimits(0.0f, 10.0f, TRUE);
    s->SetValue(12.4f, FALSE);
    EXPECT_FLOAT_EQ(s->GetFVal(), 10.0f);
    EXPECT_EQ(s->GetIVal(), 10);
    EXPECT_TRUE(heard.empty() || heard.back() != CC_SPINNER_CHANGE);
    s->SetValue(3, TRUE);
    EXPECT_EQ(heard.back(), CC_SPINNER_CHANGE);
    s->SetLimits(5, 8, TRUE);  // the current value is brought within
    EXPECT_FLOAT_EQ(s->GetFVal(), 5.0f);
    ReleaseISpinner(s);
}

TEST_F(CustomControlsTest, StatusFieldsShowText) {
    ICustStatus* st = GetICustStatus(GetDlgItem(rollout, kStatus));
    st->SetText(L"done");
    wchar_t buf[16];
    st->GetText(buf, 16);
    EXPECT_STREQ(buf, L"done");
    ReleaseICustStatus(st);
}

// A status field starts centred. Unknown formats such as 0, 4 and -1 are ignored, so after each
// step the shown format is the last valid one asked for.
TEST_F(CustomControlsTest, StatusFieldsCentreTheirTextUntilToldOtherwiseAndRefuseUnknownFormats) {
    EXPECT_EQ(C(kStatus).textFormat, STATUSTEXT_CENTERED);
    ICustStatus* st = GetICustStatus(GetDlgItem(rollout, kStatus));
    struct Step {
        int asked;
        int shown;
    };
    for (const Step& s : {Step{STATUSTEXT_LEFT, STATUSTEXT_LEFT}, Step{0, STATUSTEXT_LEFT},
                          Step{STATUSTEXT_RIGHT, STATUSTEXT_RIGHT}, Step{4, STATUSTEXT_RIGHT},
                          Step{-1, STATUSTEXT_RIGHT}, Step{STATUSTEXT_CENTERED, STATUSTEXT_CENTERED}}) {
        st->SetTextFormat(s.asked);
        EXPECT_EQ(C(kStatus).textFormat, s.shown) << "after SetTextFormat(" << s.asked << ")";
    }
    ReleaseICustStatus(st);
}

// After its rollout is deleted, the handle still answers without failing. SetCheck changes
// nothing, IsChecked is false, and GetText writes an empty string over "x".
TEST_F(CustomControlsTest, AHandleOutlivingItsRolloutActsOnNothing) {
    ICustButton* b = GetICustButton(GetDlgItem(rollout, kButton));
    GetCOREInterface()->DeleteRollupPage(rollout);
    b->SetCheck(TRUE);
    EXPECT_FALSE(b->IsChecked());
    wchar_t buf[8] = L"x";
    b->GetText(buf, 8);
    EXPECT_STREQ(buf, L"");
    ReleaseICustButton(b);
}

// A second release of the same handle throws RunTimeException. The first release already dropped
// the count, so TearDown still sees zero.
TEST_F(CustomControlsTest, ReleasingTwiceIsRefused) {
    ICustStatus* st = GetICustStatus(GetDlgItem(rollout, kStatus));
    EXPECT_EQ(standin::LiveCustomControlHandles(), 1u);
    ReleaseICustStatus(st);
    EXPECT_THROW(ReleaseICustStatus(st), MaxSDK::Util::RunTimeException);
}

}  // namespace

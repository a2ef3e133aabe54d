// Message boxes, beeps and the script command.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/interface/host.h"
#include "runtime/ui/dialogs_runtime.h"
#include "sdk/platform.h"
#include "sdk/script.h"

namespace {

using standin::MessageBoxRecord;
using standin::MessageBoxSource;

// Resets the host around each test so message boxes, beeps, script runs, any configured answer and
// the listener start empty.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
};

// A fixed, non-null window value taken from the address of a static int. No window stands behind
// it; it is only compared inside records.
HWND SomeWindow() {
    static int dummy;
    return reinterpret_cast<HWND>(&dummy);
}

// ---- MessageBoxW -----------------------------------------------------------------------------------

TEST_F(Dialogs, MessageBoxIsRecordedAndAnswersItsDefaultButton) {
    // Each type with the answer MessageBoxW gives when none is configured: the button chosen by
    // MB_DEFBUTTONn within the button set, or the first button when that index is past the last
    // button. Icon and modality bits don't change the answer, and an unknown button set answers 0.
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // no third button: the first
        {MB_YESNO | MB_ICONWARNING, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL | MB_TASKMODAL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0x7u, 0},  // no such button set
        {0xFu | MB_ICONERROR, 0},
    };
    // Each call must leave one Platform record holding the exact window, text, caption and type,
    // with beep false and the answer, in call order.
    std::vector<MessageBoxRecord> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBoxW(SomeWindow(), L"Text", L"Caption", c.type), c.answer) << std::hex << c.type;
        expected.push_back(
            {MessageBoxSource::Platform, SomeWindow(), L"Text", L"Caption", c.type, false, c.answer});
    }
    EXPECT_EQ(standin::MessageBoxes(), expected);
}

// A platform box with these texts is recorded exactly as given and runs no script.
TEST_F(Dialogs, TheLibrarysOutOfMemoryBox) {
    EXPECT_EQ(
        MessageBoxW(NULL, L"Out of memory!\nPlease try with lower resolution.", L"RF Mesher Error", MB_OK),
        IDOK);
    const MessageBoxRecord expected{MessageBoxSource::Platform,
                                    nullptr,
                                    L"Out of memory!\nPlease try with lower resolution.",
                                    L"RF Mesher Error",
                                    MB_OK,
                                    false,
                                    IDOK};
    EXPECT_EQ(standin::MessageBoxes(), std::vector<MessageBoxRecord>{expected});
    EXPECT_TRUE(standin::ScriptCommands().empty());
}

// A null text is recorded as empty and a null caption as "Error".
TEST_F(Dialogs, NullTextIsEmptyAndNullCaptionIsError) {
    MessageBoxW(NULL, NULL, NULL, MB_OK);
    ASSERT_EQ(standin::MessageBoxes().size(), 1u);
    EXPECT_EQ(standin::MessageBoxes()[0].text, L"");
    EXPECT_EQ(standin::MessageBoxes()[0].caption, L"Error");
}

// A configured answer is returned by every later box, platform or script, even when it isn't one
// of the box's buttons. Zero clears it and brings back the default-button answer, and ResetHost
// clears both the answer and the records, so only the last box remains.
TEST_F(Dialogs, ConfiguredAnswerHoldsUntilClearedOrReset) {
    standin::SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(NULL, L"a", L"b", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(NULL, L"a", L"b", MB_OK), IDNO);  // taken as given, whatever the buttons
    EXPECT_EQ(ExecuteMAXScriptScript(L"messageBox \"c\""), TRUE);
    EXPECT_EQ(standin::MessageBoxes().back().answer, IDNO);
    standin::SetMessageBoxAnswer(0);
    EXPECT_EQ(MessageBoxW(NULL, L"a", L"b", MB_YESNO), IDYES);
    standin::SetMessageBoxAnswer(IDCANCEL);
    standin::ResetHost();
    EXPECT_EQ(MessageBoxW(NULL, L"a", L"b", MB_OKCANCEL), IDOK);
    EXPECT_EQ(standin::MessageBoxes().size(), 1u);
}

// MessageBeep returns TRUE for any type, records the type unchanged and shows no box; a reset
// empties the list.
TEST_F(Dialogs, BeepsAreRecorded) {
    EXPECT_EQ(MessageBeep(MB_ICONWARNING), TRUE);
    EXPECT_EQ(MessageBeep(0xFFFFFFFFu), TRUE);
    EXPECT_EQ(standin::Beeps(), (std::vector<UINT>{MB_ICONWARNING, 0xFFFFFFFFu}));
    EXPECT_TRUE(standin::MessageBoxes().empty());
    standin::ResetHost();
    EXPECT_TRUE(standin::Beeps().empty());
}

// ---- the script command ----------------------------------------------------------------------------

TEST_F(Dialogs, TheLibrarysScriptShowsABeepingBox) {
    // The C++ literal puts a backslash and an n into the script, and the parser turns them into a
    // real newline in the recorded text.
    const wchar_t* script =
        L"messageBox \"Out of memory!\\nPlease try with lower resolution.\" title:\"RF Mesher Error\" "
        L"beep:true";
    // A script box records Script as its source, a null window, MB_OK, beep from beep:true and the
    // answer IDOK. The run is also kept as a ScriptRecord holding the script, quietErrors FALSE by
    // default, result TRUE and an empty error.
    EXPECT_EQ(ExecuteMAXScriptScript(script), TRUE);
    const MessageBoxRecord expected{MessageBoxSource::Script,
                                    nullptr,
                                    L"Out of memory!\nPlease try with lower resolution.",
                                    L"RF Mesher Error",
                                    MB_OK,
                                    true,
                                    IDOK};
    EXPECT_EQ(standin::MessageBoxes(), std::vector<MessageBoxRecord>{expected});
    const standin::ScriptRecord run{script, FALSE, TRUE, L""};
    EXPECT_EQ(standin::ScriptCommands(), std::vector<standin::ScriptRecord>{run});
}

// These forms must all be accepted. Command and keywords ignore case, and title and beep may come
// in either order. Any whitespace, newlines included, may separate tokens or be left out. The
// escapes for quote, backslash, tab and carriage return are decoded, a raw newline in the string
// is kept, and title defaults to "Script" and beep to true.
TEST_F(Dialogs, MessageBoxScriptForms) {
    struct Case {
        const wchar_t* script;
        const wchar_t* text;
        const wchar_t* caption;
        bool beep;
    };
    const Case cases[] = {
        {L"messageBox \"plain\"", L"plain", L"Script", true},
        {L"messageBox \"\"", L"", L"Script", true},
        {L"MESSAGEBOX \"a\" TITLE:\"t\" Beep:FALSE", L"a", L"t", false},
        {L"messageBox \"a\" beep:false title:\"t\"", L"a", L"t", false},
        {L"  \n\tmessageBox\n\"a\"\r\n  title:  \"t\"\tbeep:\ntrue \n", L"a", L"t", true},
        {L"messageBox \"q\\\"uote\\\\back\\ttab\\rcr\"", L"q\"uote\\back\ttab\rcr", L"Script", true},
        {L"messageBox \"two\nlines\"", L"two\nlines", L"Script", true},
        {L"messageBox\"tight\"title:\"\"", L"tight", L"", true},
        {L"messageBox \"\\\\\"", L"\\", L"Script", true},
    };
    for (const Case& c : cases) {
        // Resetting for each case makes the box and script record checked below belong to this
        // case alone.
        standin::ResetHost();
        // The second argument, TRUE here, is recorded in the run as quietErrors.
        EXPECT_EQ(ExecuteMAXScriptScript(c.script, TRUE), TRUE) << c.script;
        const auto boxes = standin::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.script;
        EXPECT_EQ(boxes[0].text, c.text) << c.script;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.script;
        EXPECT_EQ(boxes[0].beep, c.beep) << c.script;
        EXPECT_EQ(boxes[0].type, MB_OK) << c.script;
        EXPECT_EQ(boxes[0].source, MessageBoxSource::Script) << c.script;
        EXPECT_EQ(standin::ScriptCommands().at(0).quietErrors, TRUE) << c.script;
    }
}

// Every case must fail. Among them are empty input, other commands, a missing, unquoted or
// unterminated string, unknown escapes, keywords with a missing or unquoted value or a space
// before the colon, repeated keywords, beep values other than true or false, unknown keywords and
// trailing tokens.
TEST_F(Dialogs, OtherAndMalformedScriptsAreRecordedAndFail) {
    const wchar_t* cases[] = {
        L"",
        L"  \n ",
        L"print \"x\"",
        L"messagebox2 \"x\"",
        L"\"x\"",
        L":",
        L"42",
        L"messageBox",
        L"messageBox x",
        L"messageBox(\"a\")",
        L"messageBox \"abc",
        L"messageBox \"abc\\",
        L"messageBox \"abc\\\"",
        L"messageBox \"a\\qb\"",
        L"messageBox \"a\" title:",
        L"messageBox \"a\" title:x",
        L"messageBox \"a\" title:\"x",
        L"messageBox \"a\" title \"x\"",
        L"messageBox \"a\" title :\"x\"",
        L"messageBox \"a\" title:\"x\" title:\"y\"",
        L"messageBox \"a\" beep:",
        L"messageBox \"a\" beep:maybe",
        L"messageBox \"a\" beep:truex",
        L"messageBox \"a\" beep:\"true\"",
        L"messageBox \"a\" beep:true beep:false",
        L"messageBox \"a\" icon:#warning",
        L"messageBox \"a\" :true",
        L"messageBox \"a\" \"b\"",
        L"messageBox \"a\";",
        L"messageBox \"a\" title:\"t\" extra",
    };
    // n counts the runs so far, so each failing script must add exactly one record, showing its
    // own text, FALSE and a non-empty error, and no box.
    std::size_t n = 0;
    for (const wchar_t* script : cases) {
        EXPECT_EQ(ExecuteMAXScriptScript(script), FALSE) << script;
        const auto runs = standin::ScriptCommands();
        ASSERT_EQ(runs.size(), ++n) << script;
        EXPECT_EQ(runs.back().script, script);
        EXPECT_EQ(runs.back().result, FALSE) << script;
        EXPECT_FALSE(runs.back().error.empty()) << script;
    }
    // A null script is still recorded, as empty text with the error "no script".
    EXPECT_EQ(ExecuteMAXScriptScript(NULL), FALSE);
    EXPECT_EQ(standin::ScriptCommands().back().script, L"");
    EXPECT_EQ(standin::ScriptCommands().back().error, L"no script");
    EXPECT_TRUE(standin::MessageBoxes().empty());
}

// Errors name what went wrong. The offset is where the string opens: "messageBox" fills indices 0
// to 9 and the space is 10, so the opening quote sits at 11.
TEST_F(Dialogs, ReasonsNameTheFault) {
    struct Case {
        const wchar_t* script;
        const wchar_t* error;
    };
    const Case cases[] = {
        {L"print \"x\"", L"unsupported command \"print\""},
        {L"messageBox \"abc", L"unterminated string at offset 11"},
        {L"messageBox \"a\\qb\"", L"unknown escape \\q in the string at offset 11"},
        {L"messageBox \"a\" beep:yes", L"beep: expects true or false"},
        {L"messageBox \"a\" size:3", L"messageBox: unknown keyword \"size:\""},
    };
    for (const Case& c : cases) {
        ExecuteMAXScriptScript(c.script);
        EXPECT_EQ(standin::ScriptCommands().back().error, c.error);
    }
}

// Asking for a result value throws UnsupportedHostCall before anything is recorded, so neither a
// run nor a box remains.
TEST_F(Dialogs, AResultValueCannotBeServed) {
    int value = 0;
    EXPECT_THROW(ExecuteMAXScriptScript(L"messageBox \"a\"", FALSE, &value), UnsupportedHostCall);
    EXPECT_TRUE(standin::ScriptCommands().empty());
    EXPECT_TRUE(standin::MessageBoxes().empty());
}

// ResetDialogs alone clears boxes, script runs and beeps.
TEST_F(Dialogs, ResetForgetsEverything) {
    MessageBoxW(NULL, L"a", L"b", MB_OK);
    ExecuteMAXScriptScript(L"messageBox \"c\"");
    MessageBeep(MB_OK);
    standin::ResetDialogs();
    EXPECT_TRUE(standin::MessageBoxes().empty());
    EXPECT_TRUE(standin::ScriptCommands().empty());
    EXPECT_TRUE(standin::Beeps().empty());
}

// ---- the listener ----------------------------------------------------------------------------------

TEST_F(Dialogs, ListenerHearsEachNewRecordInOrderOnTheCallingThread) {
    using Kind = standin::DialogEvent::Kind;
    // For each event this keeps its kind, a short summary, the thread it was reported on and how
    // many boxes were already recorded at that moment.
    struct Heard {
        Kind kind;
        std::wstring what;
        std::thread::id thread;
        std::size_t boxesKept;
    };
    std::vector<Heard> heard;
    // SetDialogListener returns the listener it replaced, and the first call returns an empty one.
    const auto previous = standin::SetDialogListener([&](const standin::DialogEvent& e) {
        // The summary is "caption: text" for a box, the script text for a run and the beep type in
        // decimal for a beep.
        const std::wstring what = e.kind == Kind::MessageBox ? e.box.caption + L": " + e.box.text
                                  : e.kind == Kind::Script   ? e.script.script
                                                             : std::to_wstring(e.beepType);
        // Outside the lock: reading the lists from the listener must not deadlock.
        heard.push_back({e.kind, what, std::this_thread::get_id(), standin::MessageBoxes().size()});
    });
    EXPECT_FALSE(previous);

    MessageBoxW(NULL, L"Out of memory!", L"RF Mesher Error", MB_OK);
    ExecuteMAXScriptScript(L"messageBox \"m\" title:\"T\"");
    // A successful script reports its run first and then its box. A failing one reports only the
    // run, which gives the five events counted below.
    ExecuteMAXScriptScript(L"print 1");  // fails: a script record, no box
    // The beep comes from another thread, and the listener is called on that thread, as the thread
    // check below shows.
    std::thread([] { MessageBeep(MB_ICONWARNING); }).join();
    const std::thread::id self = std::this_thread::get_id();
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0].kind, Kind::MessageBox);
    EXPECT_EQ(heard[0].what, L"RF Mesher Error: Out of memory!");
    EXPECT_EQ(heard[0].boxesKept, 1u) << "told after the record is kept";
    EXPECT_EQ(heard[1].kind, Kind::Script);
    EXPECT_EQ(heard[1].what, L"messageBox \"m\" title:\"T\"");
    EXPECT_EQ(heard[2].kind, Kind::MessageBox);
    EXPECT_EQ(heard[2].what, L"T: m");
    EXPECT_EQ(heard[3].kind, Kind::Script);
    EXPECT_EQ(heard[3].what, L"print 1");
    EXPECT_EQ(heard[4].kind, Kind::Beep);
    EXPECT_EQ(heard[4].what, std::to_wstring(MB_ICONWARNING));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(heard[i].thread, self) << i;
    EXPECT_NE(heard[4].thread, self);

    // Replacing returns the listener replaced; clearing and a reset silence it.
    int second = 0;
    // Replacing the listener returns the first one. Restoring it returns the second as the one
    // replaced, and nullptr clears it. After the last listener is set, ResetHost drops it, so
    // second stays at 1.
    const standin::DialogListener first =
        standin::SetDialogListener([&](const standin::DialogEvent&) { ++second; });
    ASSERT_TRUE(first);
    MessageBoxW(NULL, L"x", L"y", MB_OK);
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(standin::SetDialogListener(first));
    MessageBoxW(NULL, L"x", L"y", MB_OK);
    EXPECT_EQ(heard.size(), 6u);
    EXPECT_TRUE(standin::SetDialogListener(nullptr));
    MessageBoxW(NULL, L"x", L"y", MB_OK);
    EXPECT_EQ(heard.size(), 6u);
    standin::SetDialogListener([&](const standin::DialogEvent&) { ++second; });
    standin::ResetHost();
    MessageBoxW(NULL, L"x", L"y", MB_OK);
    EXPECT_EQ(second, 1);
}

// A listener may show a box itself: it hears that box too, without deadlock.
TEST_F(Dialogs, ListenerMayShowABox) {
    // The listener shows one box of its own on its first call; the counter stops any deeper
    // nesting. That box is recorded and reported back to the listener, so two events and two boxes
    // result.
    int heard = 0;
    standin::SetDialogListener([&](const standin::DialogEvent& e) {
        if (++heard == 1) MessageBoxW(NULL, L"from the listener", e.box.caption.c_str(), MB_OK);
    });
    MessageBoxW(NULL, L"first", L"c", MB_OK);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(standin::MessageBoxes().size(), 2u);
}

}  // namespace

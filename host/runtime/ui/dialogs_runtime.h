// Message boxes, beeps and script commands the host was asked to show or run, for tests.
//
// No window opens: MessageBoxW and the script command's message box are recorded here and answered at
// once (see sdk/platform.h and sdk/script.h). Each list keeps its newest kDialogRecordLimit entries. Safe
// to use from several threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sdk/platform.h"

namespace standin {

inline constexpr std::size_t kDialogRecordLimit = 10000;

enum class MessageBoxSource { Platform, Script };  // MessageBoxW, or a script's messageBox

struct MessageBoxRecord {
    MessageBoxSource source = MessageBoxSource::Platform;
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = MB_OK;
    bool beep = false;  // the box came with a beep (a script's beep:, on by default there)
    int answer = IDOK;  // the button the box returned

    bool operator==(const MessageBoxRecord&) const = default;
};

struct ScriptRecord {
    std::wstring script;  // as given; empty for NULL
    BOOL quietErrors = FALSE;
    BOOL result = FALSE;  // what ExecuteMAXScriptScript returned
    std::wstring error;   // why the script failed; empty when it ran

    bool operator==(const ScriptRecord&) const = default;
};

// Oldest retained first.
std::vector<MessageBoxRecord> MessageBoxes();
std::vector<ScriptRecord> ScriptCommands();
// The types given to MessageBeep, oldest retained first (a script box's beep is its record's flag).
std::vector<UINT> Beeps();

// A new record, as the listener hears of it. A script that shows a box gives its script record first,
// then the box's.
struct DialogEvent {
    enum class Kind { MessageBox, Script, Beep };
    Kind kind = Kind::MessageBox;
    MessageBoxRecord box;  // Kind::MessageBox
    ScriptRecord script;   // Kind::Script
    UINT beepType = 0;     // Kind::Beep
};
using DialogListener = std::function<void(const DialogEvent&)>;

// Installs the one listener told of every new record (empty: none), on the thread that made the record,
// after the record is kept and outside the lock (so it may read the lists or show a box itself). Returns
// the listener it replaces, for restoring it.
DialogListener SetDialogListener(DialogListener listener);

// Makes every following box answer `answer`, whatever its buttons; 0 restores the default button.
void SetMessageBoxAnswer(int answer);

// Forgets every record and the listener, and restores the default answer.
void ResetDialogs();

}  // namespace standin

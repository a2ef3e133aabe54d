// Message boxes, beeps and the script command (sdk/platform.h, sdk/script.h), recorded for tests
// (dialogs_runtime.h).
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/ui/dialogs_runtime.h"
#include "sdk/script.h"

namespace standin {
namespace {

// One mutex guards the three record lists, forcedAnswer and listener. The functions below hold it
// only while touching those fields and release it before calling out.
std::mutex dialogMutex;
std::deque<MessageBoxRecord> boxes;
std::deque<ScriptRecord> scripts;
std::deque<UINT> beeps;
// A nonzero value replaces the answer of every box (SetMessageBoxAnswer); 0 means each box answers
// with its default button.
int forcedAnswer = 0;
// Shared, so that a call under way keeps its listener alive while another thread replaces it.
std::shared_ptr<const DialogListener> listener;

// Copies the listener pointer under the lock and calls it after the lock is released. A listener
// may therefore show a box or read the lists itself without deadlocking on dialogMutex.
void Tell(const DialogEvent& e) {
    std::shared_ptr<const DialogListener> fn;
    {
        std::lock_guard<std::mutex> lock(dialogMutex);
        fn = listener;
    }
    if (fn) (*fn)(e);
}

// Appends the item and drops the oldest entry once the list passes kDialogRecordLimit, so no list
// holds more than that many entries; callers hold dialogMutex.
template <class T>
void Keep(std::deque<T>& list, T item) {
    list.push_back(std::move(item));
    if (list.size() > kDialogRecordLimit) list.pop_front();
}

// The box's default button among its buttons; 0 for a button set the platform does not know.
int DefaultAnswer(UINT type) {
    struct Buttons {
        int count;
        int ids[3];
    };
    static constexpr Buttons kSets[] = {
        {1, {IDOK}},                              // MB_OK
        {2, {IDOK, IDCANCEL}},                    // MB_OKCANCEL
        {3, {IDABORT, IDRETRY, IDIGNORE}},        // MB_ABORTRETRYIGNORE
        {3, {IDYES, IDNO, IDCANCEL}},             // MB_YESNOCANCEL
        {2, {IDYES, IDNO}},                       // MB_YESNO
        {2, {IDRETRY, IDCANCEL}},                 // MB_RETRYCANCEL
        {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},  // MB_CANCELTRYCONTINUE
    };
    const UINT set = type & MB_TYPEMASK;
    if (set >= sizeof(kSets) / sizeof(kSets[0])) return 0;
    const Buttons& b = kSets[set];
    // After the shift, the MB_DEFMASK bits give the default button's position in the set: MB_YESNO
    // | MB_DEFBUTTON2 gives set 4, def 1 and the answer IDNO. A default past the set's buttons,
    // such as MB_DEFBUTTON3 on MB_OK, falls back to the first button.
    const UINT def = (type & MB_DEFMASK) >> 8;
    return def < UINT(b.count) ? b.ids[def] : b.ids[0];
}

// Chooses the answer and records the box before telling the listener, so the listener already
// finds the record in MessageBoxes(). The answer returned is the one recorded.
int ShowBox(MessageBoxSource source, HWND owner, std::wstring text, std::wstring caption, UINT type,
            bool beep) {
    DialogEvent e;
    {
        std::lock_guard<std::mutex> lock(dialogMutex);
        const int answer = forcedAnswer ? forcedAnswer : DefaultAnswer(type);
        e.box = MessageBoxRecord{source, owner, std::move(text), std::move(caption), type, beep, answer};
        Keep(boxes, e.box);
    }
    Tell(e);
    return e.box.answer;
}

// ---- the script command ----------------------------------------------------------------------------
struct MessageBoxCommand {
    std::wstring text;
    // These values stand when the script gives no title: or beep: argument.
    std::wstring caption = L"Script";
    bool beep = true;
};

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}
bool IsIdentStart(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
}
bool IsIdentChar(wchar_t c) {
    return IsIdentStart(c) || (c >= L'0' && c <= L'9');
}
// Case folding covers ASCII letters only, so "MESSAGEBOX" and "messagebox" both name messageBox.
bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads the message-box command; a failure leaves its reason in Error().
class ScriptReader {
  public:
    explicit ScriptReader(std::wstring_view script) : s_(script) {}

    // Accepts messageBox "text" followed by any of title:"..." and beep:true|false, in any order,
    // each at most once, separated by white space. For example, messageBox "Hi" beep:false
    // title:"T" gives text Hi, caption T and beep off. Anything after the text that is not such an
    // argument fails, and the message gives its offset.
    bool Read(MessageBoxCommand& cmd) {
        SkipSpace();
        if (AtEnd()) return Fail(L"empty script");
        const std::wstring_view command = Identifier();
        if (command.empty()) return Fail(L"expected a command at offset " + std::to_wstring(pos_));
        if (!SameName(command, L"messageBox"))
            return Fail(L"unsupported command \"" + std::wstring(command) + L"\"");
        SkipSpace();
        if (!String(cmd.text, L"messageBox: expected a quoted text")) return false;
        bool haveTitle = false, haveBeep = false;
        for (SkipSpace(); !AtEnd(); SkipSpace()) {
            const std::size_t at = pos_;
            const std::wstring_view name = Identifier();
            // The colon must follow the name directly: "title :" fails here because no white space
            // is skipped between them.
            if (name.empty() || AtEnd() || s_[pos_] != L':')
                return Fail(L"expected a keyword argument (name:value) at offset " + std::to_wstring(at));
            ++pos_;
            SkipSpace();
            if (SameName(name, L"title")) {
                if (haveTitle) return Fail(L"title: given twice");
                haveTitle = true;
                if (!String(cmd.caption, L"title: expects a quoted string")) return false;
            } else if (SameName(name, L"beep")) {
                if (haveBeep) return Fail(L"beep: given twice");
                haveBeep = true;
                // An empty identifier, as when beep: is followed by a digit or a quote, matches
                // neither word and fails.
                const std::wstring_view value = Identifier();
                if (SameName(value, L"true"))
                    cmd.beep = true;
                else if (SameName(value, L"false"))
                    cmd.beep = false;
                else
                    return Fail(L"beep: expects true or false");
            } else {
                return Fail(L"messageBox: unknown keyword \"" + std::wstring(name) + L":\"");
            }
        }
        return true;
    }

    const std::wstring& Error() const { return error_; }

  private:
    bool AtEnd() const { return pos_ >= s_.size(); }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
    }
    bool Fail(std::wstring why) {
        error_ = std::move(why);
        return false;
    }
    // Empty when no identifier starts here; then nothing is consumed.
    std::wstring_view Identifier() {
        const std::size_t start = pos_;
        if (AtEnd() || !IsIdentStart(s_[pos_])) return {};
        while (!AtEnd() && IsIdentChar(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }
    // Reads a double-quoted string starting at pos_, taking the escapes \n, \t, \r, \" and \\; any
    // other escape fails. `start` is the offset of the opening quote, which both error messages
    // report.
    bool String(std::wstring& out, const wchar_t* missing) {
        if (AtEnd() || s_[pos_] != L'"') return Fail(missing);
        const std::size_t start = pos_++;
        // Cleared so the output holds only this string, even though cmd.text and cmd.caption start
        // out with values.
        out.clear();
        while (!AtEnd()) {
            const wchar_t c = s_[pos_++];
            if (c == L'"') return true;
            if (c != L'\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (AtEnd()) break;
            switch (const wchar_t e = s_[pos_++]) {
                case L'n':
                    out += L'\n';
                    break;
                case L't':
                    out += L'\t';
                    break;
                case L'r':
                    out += L'\r';
                    break;
                case L'"':
                    out += L'"';
                    break;
                case L'\\':
                    out += L'\\';
                    break;
                default:
                    return Fail(L"unknown escape \\" + std::wstring(1, e) + L" in the string at offset " +
                                std::to_wstring(start));
            }
        }
        return Fail(L"unterminated string at offset " + std::to_wstring(start));
    }

    std::wstring_view s_;
    std::size_t pos_ = 0;
    std::wstring error_;
};

}  // namespace

// Copies under the lock, so the caller gets a snapshot that later records do not change.
std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    return {boxes.begin(), boxes.end()};
}

std::vector<ScriptRecord> ScriptCommands() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    return {scripts.begin(), scripts.end()};
}

std::vector<UINT> Beeps() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    return {beeps.begin(), beeps.end()};
}

// An empty function installs no listener. The swap happens under the lock, and a Tell already
// running keeps the old listener alive through its own shared_ptr.
DialogListener SetDialogListener(DialogListener fn) {
    auto next = fn ? std::make_shared<const DialogListener>(std::move(fn)) : nullptr;
    std::lock_guard<std::mutex> lock(dialogMutex);
    std::shared_ptr<const DialogListener> previous = std::exchange(listener, std::move(next));
    // Returns a copy of the previous listener, or an empty function when none was installed.
    return previous ? *previous : DialogListener();
}

void SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(dialogMutex);
    forcedAnswer = answer;
}

// A Tell already under way still calls the listener it copied; records made after this go to no
// listener.
void ResetDialogs() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    boxes.clear();
    scripts.clear();
    beeps.clear();
    forcedAnswer = 0;
    listener.reset();
}

}  // namespace standin

// A null caption shows as "Error", as on the platform; platform boxes never carry the beep flag.
int MessageBoxW(HWND hWnd, LPCWSTR text, LPCWSTR caption, UINT type) {
    return standin::ShowBox(standin::MessageBoxSource::Platform, hWnd, text ? text : L"",
                            caption ? caption : L"Error", type, false);
}

// The beep is recorded under the lock and announced after it, and the call always reports success.
BOOL MessageBeep(UINT type) {
    {
        std::lock_guard<std::mutex> lock(standin::dialogMutex);
        standin::Keep(standin::beeps, type);
    }
    standin::DialogEvent e;
    e.kind = standin::DialogEvent::Kind::Beep;
    e.beepType = type;
    standin::Tell(e);
    return TRUE;
}

BOOL ExecuteMAXScriptScript(const MCHAR* script, BOOL quietErrors, void* fpv) {
    // A result pointer throws before anything is recorded.
    if (fpv) throw UnsupportedHostCall("ExecuteMAXScriptScript with a result value");
    const std::wstring_view text = script ? std::wstring_view(script) : std::wstring_view();
    standin::MessageBoxCommand cmd;
    standin::ScriptReader reader(text);
    // A NULL script is never read; it fails with the error "no script" below.
    const bool ok = script && reader.Read(cmd);
    standin::DialogEvent e;
    e.kind = standin::DialogEvent::Kind::Script;
    // Error() is empty when Read succeeded, so a script that ran records an empty error.
    e.script = standin::ScriptRecord{std::wstring(text), quietErrors, ok ? TRUE : FALSE,
                                     script ? reader.Error() : L"no script"};
    {
        std::lock_guard<std::mutex> lock(standin::dialogMutex);
        // The script record is kept and announced before its box, which gives the order the
        // listener hears.
        standin::Keep(standin::scripts, e.script);
    }
    standin::Tell(e);
    // A script that fails to parse shows no box whatever quietErrors says; quietErrors is only
    // recorded.
    if (!ok) return FALSE;
    // The box's answer is dropped. Script boxes always use MB_OK, so the answer is IDOK unless
    // SetMessageBoxAnswer forced another.
    standin::ShowBox(standin::MessageBoxSource::Script, nullptr, std::move(cmd.text), std::move(cmd.caption),
                     MB_OK, cmd.beep);
    return TRUE;
}

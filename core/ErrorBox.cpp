/*
 * Shows an OK message box directly in builds for release 2022 and later; older builds instead
 * build a script command quoting both texts and run it in the host.
 */
#include "core/ErrorBox.h"

#include <string>

#include "sdk/script.h"

namespace {

// A script string literal: quotes, backslashes and line breaks escaped.
[[maybe_unused]] std::wstring ScriptString(const MCHAR* s) {
    std::wstring out = L"\"";
    for (; *s; ++s) {
        if (*s == L'\n') {
            out += L"\\n";
        } else {
            // A quote or backslash gets a backslash before it so the literal cannot end early: a"b
            // becomes "a\"b".
            if (*s == L'"' || *s == L'\\') out += L'\\';
            out += *s;
        }
    }
    return out + L"\"";
}

}  // namespace

void ShowErrorBox(const MCHAR* text, const MCHAR* caption) {
#if FROSTMANTLE_HOST_RELEASE >= 2022
    MessageBoxW(NULL, text, caption, MB_OK);
#else
    const std::wstring script =
        L"messageBox " + ScriptString(text) + L" title:" + ScriptString(caption) + L" beep:true";
    ExecuteMAXScriptScript(script.c_str());
#endif
}

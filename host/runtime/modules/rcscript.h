// The resource-script compiler behind rfrc: reads the subset of the platform's resource-script language
// that the library's script uses and builds the ResourceTable stored in a module's ".rsrc" section.
//
// Accepted:
// - preprocessor: #include "file" / <file> (searched in the including file's directory, then the include
//   directories; the platform headers windows.h, winres.h, winresrc.h, afxres.h, winuser.h, winnt.h and
//   commctrl.h need no file: their names are built in), object-like #define and #undef, #if, #ifdef,
//   #ifndef, #elif, #else, #endif, #error, #pragma code_page(65001); // and /* */ comments, backslash
//   line continuation. RC_INVOKED is defined.
// - statements: LANGUAGE; STRINGTABLE; <id> DIALOG / DIALOGEX with STYLE, EXSTYLE, CAPTION, FONT,
//   LANGUAGE, CHARACTERISTICS, VERSION and the controls CONTROL, LTEXT, RTEXT, CTEXT, PUSHBUTTON,
//   DEFPUSHBUTTON, GROUPBOX, CHECKBOX, AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, STATE3, AUTO3STATE,
//   EDITTEXT, LISTBOX; <id> <type> "file" for raw resources (RCDATA or a numeric type such as RT_MANIFEST).
//   Keywords are case-insensitive; BEGIN/END and { } are interchangeable; memory options are ignored.
// - expressions: numbers (decimal, 0x hex, U/L suffixes), the style and language names of the platform
//   (WS_, WS_EX_, DS_, SS_, BS_, ES_, LBS_, RT_, LANG_, SUBLANG_, IDC_STATIC ...), | & ^ + - * / % ~ and
//   parentheses; in styles, "NOT x" clears x from the control's default style.
// - strings: UTF-8, escapes \n \t \r \\ \" \xHHHH \ooo and "" for a quote; adjacent strings join.
//
// As the platform's compiler does: a dialog without STYLE gets WS_POPUP | WS_BORDER | WS_SYSMENU, CAPTION
// adds WS_CAPTION and FONT adds DS_SETFONT; every control gets WS_CHILD | WS_VISIBLE plus its kind's
// default style. Control ids are 16-bit (-1 becomes 65535). Font weight, italic and charset are checked
// and dropped (the stand-in draws no text). Resources are identified by number only.
#pragma once

#include <string>
#include <vector>

#include "runtime/modules/resources.h"

namespace standin {

// Compiles the script at `path`. Throws ResourceError("file:line: message") for any error in the
// script or in a file it names.
ResourceTable CompileResourceScript(const std::string& path, const std::vector<std::string>& includeDirs);

}  // namespace standin

/*
 * Compiles a resource script into a ResourceTable of string tables, dialogs and file-backed raw
 * resources. Run works in two passes: ProcessFile reads each script and included file as logical
 * lines, keeps a stack of #if groups, and expands the macros of every compiled line into one token
 * vector ending in an End token; ParseScript then walks that vector with the cursor pos_ and adds
 * each statement's resource to table_. ExprParser evaluates integer expressions over such token
 * vectors and moves its caller's cursor by reference. Every error throws ResourceError naming file
 * and line, and fixed limits bound input size and nesting.
 */
#include "runtime/modules/rcscript.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "base/text.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

// Bounds that keep a hostile script from exhausting memory or the stack.
constexpr uintmax_t kMaxScriptBytes = 16u << 20;
// 16u << 20 above is 16 MiB per script or included file, checked in LoadLines; this 64 MiB bound
// applies in ReadRaw to each file whose bytes become a raw resource.
constexpr uintmax_t kMaxRawBytes = 64u << 20;
// The main script is depth 0 and each #include adds one, so a file that includes itself fails at
// the 33rd level instead of recursing without end.
constexpr int kMaxIncludeDepth = 32;
// Counted per opening parenthesis and per unary operator through ExprParser::Nest; chains of
// binary operators are loops and add no depth.
constexpr int kMaxExprDepth = 200;
// Limits how many macros can be mid-expansion at once, which is the recursion depth of Expand.
constexpr size_t kMaxMacroNesting = 200;
// Caps the length of any token vector Expand appends to; Expand also counts expansions against
// four times this, so macros that expand to nothing still stop.
constexpr size_t kMaxTokens = 1'000'000;

// Names the platform's headers define for resource scripts, with the platform's values.
struct NamedValue {
    const char* name;
    int64_t value;
};

// Each entry becomes a builtin macro in the Compiler constructor, so a script can use these names
// without any header file; a script that defines one of them again must give an expression of the
// same value (Define, SameValue).
constexpr NamedValue kBuiltins[] = {
    // Window styles.
    {"WS_OVERLAPPED", 0x00000000},
    {"WS_TILED", 0x00000000},
    {"WS_POPUP", 0x80000000},
    {"WS_CHILD", 0x40000000},
    {"WS_CHILDWINDOW", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},
    {"WS_ICONIC", 0x20000000},
    {"WS_VISIBLE", 0x10000000},
    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000},
    {"WS_CLIPCHILDREN", 0x02000000},
    {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000},
    {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},
    {"WS_HSCROLL", 0x00100000},
    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},
    {"WS_SIZEBOX", 0x00040000},
    {"WS_GROUP", 0x00020000},
    {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000},
    {"WS_MAXIMIZEBOX", 0x00010000},
    {"WS_OVERLAPPEDWINDOW", 0x00CF0000},
    {"WS_TILEDWINDOW", 0x00CF0000},
    {"WS_POPUPWINDOW", 0x80880000},
    // Extended window styles.
    {"WS_EX_DLGMODALFRAME", 0x00000001},
    {"WS_EX_NOPARENTNOTIFY", 0x00000004},
    {"WS_EX_TOPMOST", 0x00000008},
    {"WS_EX_ACCEPTFILES", 0x00000010},
    {"WS_EX_TRANSPARENT", 0x00000020},
    {"WS_EX_MDICHILD", 0x00000040},
    {"WS_EX_TOOLWINDOW", 0x00000080},
    {"WS_EX_WINDOWEDGE", 0x00000100},
    {"WS_EX_CLIENTEDGE", 0x00000200},
    {"WS_EX_CONTEXTHELP", 0x00000400},
    {"WS_EX_RIGHT", 0x00001000},
    {"WS_EX_LEFT", 0x00000000},
    {"WS_EX_RTLREADING", 0x00002000},
    {"WS_EX_LTRREADING", 0x00000000},
    {"WS_EX_LEFTSCROLLBAR", 0x00004000},
    {"WS_EX_RIGHTSCROLLBAR", 0x00000000},
    {"WS_EX_CONTROLPARENT", 0x00010000},
    {"WS_EX_STATICEDGE", 0x00020000},
    {"WS_EX_APPWINDOW", 0x00040000},
    {"WS_EX_OVERLAPPEDWINDOW", 0x00000300},
    {"WS_EX_PALETTEWINDOW", 0x00000188},
    // Dialog styles.
    {"DS_ABSALIGN", 0x0001},
    {"DS_SYSMODAL", 0x0002},
    {"DS_3DLOOK", 0x0004},
    {"DS_FIXEDSYS", 0x0008},
    {"DS_NOFAILCREATE", 0x0010},
    {"DS_LOCALEDIT", 0x0020},
    {"DS_SETFONT", 0x0040},
    {"DS_MODALFRAME", 0x0080},
    {"DS_NOIDLEMSG", 0x0100},
    {"DS_SETFOREGROUND", 0x0200},
    {"DS_CONTROL", 0x0400},
    {"DS_CENTER", 0x0800},
    {"DS_CENTERMOUSE", 0x1000},
    {"DS_CONTEXTHELP", 0x2000},
    {"DS_SHELLFONT", 0x0048},
    // Static controls.
    {"SS_LEFT", 0x0000},
    {"SS_CENTER", 0x0001},
    {"SS_RIGHT", 0x0002},
    {"SS_ICON", 0x0003},
    {"SS_BLACKRECT", 0x0004},
    {"SS_GRAYRECT", 0x0005},
    {"SS_WHITERECT", 0x0006},
    {"SS_BLACKFRAME", 0x0007},
    {"SS_GRAYFRAME", 0x0008},
    {"SS_WHITEFRAME", 0x0009},
    {"SS_USERITEM", 0x000A},
    {"SS_SIMPLE", 0x000B},
    {"SS_LEFTNOWORDWRAP", 0x000C},
    {"SS_OWNERDRAW", 0x000D},
    {"SS_BITMAP", 0x000E},
    {"SS_ENHMETAFILE", 0x000F},
    {"SS_ETCHEDHORZ", 0x0010},
    {"SS_ETCHEDVERT", 0x0011},
    {"SS_ETCHEDFRAME", 0x0012},
    {"SS_TYPEMASK", 0x001F},
    {"SS_REALSIZECONTROL", 0x0040},
    {"SS_NOPREFIX", 0x0080},
    {"SS_NOTIFY", 0x0100},
    {"SS_CENTERIMAGE", 0x0200},
    {"SS_RIGHTJUST", 0x0400},
    {"SS_REALSIZEIMAGE", 0x0800},
    {"SS_SUNKEN", 0x1000},
    {"SS_EDITCONTROL", 0x2000},
    {"SS_ENDELLIPSIS", 0x4000},
    {"SS_PATHELLIPSIS", 0x8000},
    {"SS_WORDELLIPSIS", 0xC000},
    {"SS_ELLIPSISMASK", 0xC000},
    // Buttons.
    {"BS_PUSHBUTTON", 0x0000},
    {"BS_DEFPUSHBUTTON", 0x0001},
    {"BS_CHECKBOX", 0x0002},
    {"BS_AUTOCHECKBOX", 0x0003},
    {"BS_RADIOBUTTON", 0x0004},
    {"BS_3STATE", 0x0005},
    {"BS_AUTO3STATE", 0x0006},
    {"BS_GROUPBOX", 0x0007},
    {"BS_USERBUTTON", 0x0008},
    {"BS_AUTORADIOBUTTON", 0x0009},
    {"BS_PUSHBOX", 0x000A},
    {"BS_OWNERDRAW", 0x000B},
    {"BS_TYPEMASK", 0x000F},
    {"BS_LEFTTEXT", 0x0020},
    {"BS_RIGHTBUTTON", 0x0020},
    {"BS_TEXT", 0x0000},
    {"BS_ICON", 0x0040},
    {"BS_BITMAP", 0x0080},
    {"BS_LEFT", 0x0100},
    {"BS_RIGHT", 0x0200},
    {"BS_CENTER", 0x0300},
    {"BS_TOP", 0x0400},
    {"BS_BOTTOM", 0x0800},
    {"BS_VCENTER", 0x0C00},
    {"BS_PUSHLIKE", 0x1000},
    {"BS_MULTILINE", 0x2000},
    {"BS_NOTIFY", 0x4000},
    {"BS_FLAT", 0x8000},
    // List boxes.
    {"LBS_NOTIFY", 0x0001},
    {"LBS_SORT", 0x0002},
    {"LBS_NOREDRAW", 0x0004},
    {"LBS_MULTIPLESEL", 0x0008},
    {"LBS_OWNERDRAWFIXED", 0x0010},
    {"LBS_OWNERDRAWVARIABLE", 0x0020},
    {"LBS_HASSTRINGS", 0x0040},
    {"LBS_USETABSTOPS", 0x0080},
    {"LBS_NOINTEGRALHEIGHT", 0x0100},
    {"LBS_MULTICOLUMN", 0x0200},
    {"LBS_WANTKEYBOARDINPUT", 0x0400},
    {"LBS_EXTENDEDSEL", 0x0800},
    {"LBS_DISABLENOSCROLL", 0x1000},
    {"LBS_NODATA", 0x2000},
    {"LBS_NOSEL", 0x4000},
    {"LBS_COMBOBOX", 0x8000},
    {"LBS_STANDARD", 0x00A00003},
    // Edit controls.
    {"ES_LEFT", 0x0000},
    {"ES_CENTER", 0x0001},
    {"ES_RIGHT", 0x0002},
    {"ES_MULTILINE", 0x0004},
    {"ES_UPPERCASE", 0x0008},
    {"ES_LOWERCASE", 0x0010},
    {"ES_PASSWORD", 0x0020},
    {"ES_AUTOVSCROLL", 0x0040},
    {"ES_AUTOHSCROLL", 0x0080},
    {"ES_NOHIDESEL", 0x0100},
    {"ES_OEMCONVERT", 0x0400},
    {"ES_READONLY", 0x0800},
    {"ES_WANTRETURN", 0x1000},
    {"ES_NUMBER", 0x2000},
    // Resource types and ids.
    {"RT_CURSOR", 1},
    {"RT_BITMAP", 2},
    {"RT_ICON", 3},
    {"RT_MENU", 4},
    {"RT_DIALOG", 5},
    {"RT_STRING", 6},
    {"RT_FONTDIR", 7},
    {"RT_FONT", 8},
    {"RT_ACCELERATOR", 9},
    {"RT_RCDATA", 10},
    {"RT_MESSAGETABLE", 11},
    {"RT_GROUP_CURSOR", 12},
    {"RT_GROUP_ICON", 14},
    {"RT_VERSION", 16},
    {"RT_DLGINCLUDE", 17},
    {"RT_PLUGPLAY", 19},
    {"RT_VXD", 20},
    {"RT_ANICURSOR", 21},
    {"RT_ANIICON", 22},
    {"RT_HTML", 23},
    {"RT_MANIFEST", 24},
    {"CREATEPROCESS_MANIFEST_RESOURCE_ID", 1},
    {"ISOLATIONAWARE_MANIFEST_RESOURCE_ID", 2},
    {"ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID", 3},
    {"IDC_STATIC", -1},
    {"IDOK", 1},
    {"IDCANCEL", 2},
    {"IDABORT", 3},
    {"IDRETRY", 4},
    {"IDIGNORE", 5},
    {"IDYES", 6},
    {"IDNO", 7},
    {"IDCLOSE", 8},
    {"IDHELP", 9},
    // Languages.
    {"LANG_NEUTRAL", 0x00},
    {"LANG_INVARIANT", 0x7F},
    {"LANG_CHINESE", 0x04},
    {"LANG_CZECH", 0x05},
    {"LANG_DANISH", 0x06},
    {"LANG_GERMAN", 0x07},
    {"LANG_ENGLISH", 0x09},
    {"LANG_SPANISH", 0x0A},
    {"LANG_FINNISH", 0x0B},
    {"LANG_FRENCH", 0x0C},
    {"LANG_ITALIAN", 0x10},
    {"LANG_JAPANESE", 0x11},
    {"LANG_KOREAN", 0x12},
    {"LANG_DUTCH", 0x13},
    {"LANG_NORWEGIAN", 0x14},
    {"LANG_POLISH", 0x15},
    {"LANG_PORTUGUESE", 0x16},
    {"LANG_RUSSIAN", 0x19},
    {"LANG_SWEDISH", 0x1D},
    {"SUBLANG_NEUTRAL", 0x00},
    {"SUBLANG_DEFAULT", 0x01},
    {"SUBLANG_SYS_DEFAULT", 0x02},
    {"SUBLANG_ENGLISH_US", 0x01},
    {"SUBLANG_ENGLISH_UK", 0x02},
    {"SUBLANG_GERMAN", 0x01},
    {"SUBLANG_FRENCH", 0x01},
    {"SUBLANG_SPANISH", 0x01},
    {"SUBLANG_ITALIAN", 0x01},
    {"SUBLANG_JAPANESE_JAPAN", 0x01},
    {"SUBLANG_CHINESE_SIMPLIFIED", 0x02},
    {"SUBLANG_CHINESE_TRADITIONAL", 0x01},
    // The compiler itself.
    {"RC_INVOKED", 1},
};

// Platform headers that scripts include for the names above; no file is needed for them.
constexpr const char* kBuiltinHeaders[] = {"windows.h", "winres.h", "winresrc.h", "afxres.h",
                                           "winuser.h", "winnt.h",  "commctrl.h", "winver.h"};

// Copies of table values used by the defaults of Dialog and Control: a dialog starts as popup,
// border and system menu, and CAPTION and FONT add kWsCaption and kDsSetFont once its attributes
// are read.
constexpr DWORD kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsPopup = 0x80000000, kWsBorder = 0x00800000,
                kWsSysMenu = 0x00080000, kWsCaption = 0x00C00000, kWsGroup = 0x00020000,
                kWsTabStop = 0x00010000, kDsSetFont = 0x40;

// Control statements with an implied class and default style (on top of WS_CHILD | WS_VISIBLE).
struct ControlKind {
    // Matched case-insensitively against the first word of a control statement; style is ORed onto
    // WS_CHILD | WS_VISIBLE, and hasText false means the statement starts with the id, with no
    // text before it.
    const char* keyword;
    const char* className;
    DWORD style;
    bool hasText;
};

constexpr ControlKind kControlKinds[] = {
    {"LTEXT", "Static", 0x0000 | kWsGroup, true},
    {"RTEXT", "Static", 0x0002 | kWsGroup, true},
    {"CTEXT", "Static", 0x0001 | kWsGroup, true},
    {"PUSHBUTTON", "Button", 0x0000 | kWsTabStop, true},
    {"DEFPUSHBUTTON", "Button", 0x0001 | kWsTabStop, true},
    {"GROUPBOX", "Button", 0x0007, true},
    {"CHECKBOX", "Button", 0x0002 | kWsTabStop, true},
    {"AUTOCHECKBOX", "Button", 0x0003 | kWsTabStop, true},
    {"RADIOBUTTON", "Button", 0x0004 | kWsTabStop, true},
    {"AUTORADIOBUTTON", "Button", 0x0009 | kWsTabStop, true},
    {"STATE3", "Button", 0x0005 | kWsTabStop, true},
    {"AUTO3STATE", "Button", 0x0006 | kWsTabStop, true},
    {"EDITTEXT", "Edit", 0x0000 | kWsBorder | kWsTabStop, false},
    {"LISTBOX", "ListBox", 0x0001 | kWsBorder, false},
};

// Class keywords the generic CONTROL statement accepts in place of a class name.
constexpr std::pair<const char*, const char*> kClassKeywords[] = {
    {"BUTTON", "Button"},   {"STATIC", "Static"},       {"EDIT", "Edit"},
    {"LISTBOX", "ListBox"}, {"SCROLLBAR", "ScrollBar"}, {"COMBOBOX", "ComboBox"},
};

// Accepted and ignored wherever SkipMemoryOptions runs: after STRINGTABLE, after a raw resource's
// type, and after DIALOG or DIALOGEX.
constexpr const char* kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                          "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

// As a type after an id, each of these gets a "not supported" message; as the first word of a
// statement it gets the hint that a statement starts with its id.
constexpr const char* kUnsupportedTypes[] = {
    "MENU",         "MENUEX",      "ICON",         "BITMAP",     "CURSOR",
    "ACCELERATORS", "VERSIONINFO", "TEXTINCLUDE",  "DLGINIT",    "TOOLBAR",
    "FONT",         "HTML",        "MESSAGETABLE", "DESIGNINFO", "AFX_DIALOG_LAYOUT",
    "DLGINCLUDE",   "PLUGPLAY",    "VXD",          "ANICURSOR",  "ANIICON"};

// Compares in ASCII upper case with toupper on unsigned char, so a byte above 127 never reaches
// toupper as a negative value; lengths must match first, so "Begin" equals "BEGIN" but "BEGINS"
// does not.
bool EqualsNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <size_t N>
bool OneOf(const std::string& word, const char* const (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char* k) { return EqualsNoCase(word, k); });
}

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
// Newline is left out because LoadLines has already split the text into lines and getline drops
// it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// End marks the sentinel that Run, SameValue and EvalCondition append after the last real token;
// Peek clamps to the last element, so reading past the end keeps returning it.
enum class Kind { Ident, Number, String, Punct, End };

// For a Number, text keeps the spelling for messages and value the parsed value; a String keeps
// its decoded content in str and leaves text empty. file indexes Compiler::files_ and line is the
// logical line, both for messages.
struct Token {
    Kind kind = Kind::End;
    std::string text;  // identifier, punctuation, or a number's spelling
    int64_t value = 0;
    std::wstring str;
    int file = 0;
    int line = 0;

    bool Is(const char* punct) const { return kind == Kind::Punct && text == punct; }
    // Compares content but not location, so a macro defined again with the same tokens on another
    // line counts as the same definition in Define.
    bool SameAs(const Token& o) const {
        return kind == o.kind && text == o.text && value == o.value && str == o.str;
    }
};

// A builtin macro keeps its value so that a later #define can be checked against it by value; a
// user macro keeps its unexpanded body and where it was defined, for the redefinition message.
struct Macro {
    std::vector<Token> body;
    bool builtin = false;
    int64_t builtinValue = 0;
    int file = 0, line = 0;
};

// number is the first physical line of a logical line joined from continuation lines.
struct Line {
    int number;
    std::string text;
};

// One entry per open #if group on Compiler::conds_. For "#if 0, #elif 1, #else, #endif": #if
// pushes active false and taken false; #elif evaluates 1 and sets both true; #else sets active to
// parentActive && !taken, which is false; #endif pops the entry.
struct Cond {
    bool active;        // lines of the current branch are compiled
    bool taken;         // a branch of this group has been (or can no longer be) taken
    bool parentActive;  // the group lies in compiled text
    bool seenElse;
    // Where the #if stands, for the "#if without #endif" message.
    int file, line;
};

class Compiler;

// Integer expressions. In the preprocessor (#if) names left after expansion count as 0 and the
// comparison and logical operators are available; in statements a name must be defined.
class ExprParser {
  public:
    // Reads tokens from pos onward and leaves pos after the expression it parsed, so the caller's
    // cursor moves with it; the tokens must end in an End token, which stops every operator loop.
    ExprParser(const Compiler& c, const std::vector<Token>& tokens, size_t& pos, bool preprocessor)
        : c_(c), t_(tokens), pos_(pos), pp_(preprocessor) {}

    // A statement expression starts below the comparison and logical operators, so "1 == 1" in a
    // statement parses as 1 and leaves "==" for the caller to reject.
    int64_t Full() { return pp_ ? LogicalOr() : BitOr(); }
    // Everything but a top-level '|', for style terms.
    int64_t BelowOr() { return BitXor(); }
    // NOT in a style applies to one unary operand: "NOT A | B" clears A and then ORs B in, while
    // "NOT (A | B)" clears both, since a parenthesis reaches Full again.
    int64_t Operand() { return Unary(); }

  private:
    // The clamp needs a non-empty vector and returns the last token, the End sentinel, for every
    // position past it.
    const Token& Peek() const { return t_[std::min(pos_, t_.size() - 1)]; }
    // pos_ still grows past the end; the clamp keeps the read in range.
    const Token& Next() { return t_[std::min(pos_++, t_.size() - 1)]; }
    bool Accept(const char* p) {
        if (!Peek().Is(p)) return false;
        ++pos_;
        return true;
    }
    // Defined after Compiler, whose Fail it calls, is complete.
    [[noreturn]] void Fail(const Token& t, const std::string& msg) const;
    [[noreturn]] void Overflow(const Token& at) const { Fail(at, "arithmetic overflow in expression"); }

    // Both sides are always evaluated, so "1 || 1 / 0" still fails with division by zero; the
    // result is 0 or 1.
    int64_t LogicalOr() {
        int64_t v = LogicalAnd();
        while (Accept("||")) {
            const int64_t r = LogicalAnd();
            v = (v || r) ? 1 : 0;
        }
        return v;
    }
    int64_t LogicalAnd() {
        int64_t v = BitOr();
        while (Accept("&&")) {
            const int64_t r = BitOr();
            v = (v && r) ? 1 : 0;
        }
        return v;
    }
    int64_t BitOr() {
        int64_t v = BitXor();
        while (Accept("|")) v |= BitXor();
        return v;
    }
    int64_t BitXor() {
        int64_t v = BitAnd();
        while (Accept("^")) v ^= BitAnd();
        return v;
    }
    int64_t BitAnd() {
        int64_t v = Equality();
        // The tokenizer matches "&&" before '&', so a logical and never arrives here as two '&'
        // tokens.
        while (Peek().Is("&")) {
            ++pos_;
            v &= Equality();
        }
        return v;
    }
    int64_t Equality() {
        int64_t v = Relational();
        // Only a condition compares; in a statement the loop stops at once and "==" is left to the
        // caller. A true comparison gives 1, a false one 0.
        while (pp_) {
            if (Accept("==")) {
                v = v == Relational();
            } else if (Accept("!=")) {
                v = v != Relational();
            } else {
                break;
            }
        }
        return v;
    }
    int64_t Relational() {
        int64_t v = Shift();
        // Comparisons chain from the left: "3 > 2 > 1" is (3 > 2) > 1, that is 1 > 1, which gives
        // 0.
        while (pp_) {
            if (Accept("<=")) {
                v = v <= Shift();
            } else if (Accept(">=")) {
                v = v >= Shift();
            } else if (Accept("<")) {
                v = v < Shift();
            } else if (Accept(">")) {
                v = v > Shift();
            } else {
                break;
            }
        }
        return v;
    }
    int64_t Shift() {
        int64_t v = Additive();
        for (;;) {
            const Token& op = Peek();
            if (!op.Is("<<") && !op.Is(">>")) break;
            ++pos_;
            const int64_t r = Additive();
            // Counts from 0 to 62 are allowed. A left shift needs a non-negative value no larger
            // than the maximum shifted back: 1 << 62 passes, while 2 << 62 fails since INT64_MAX
            // >> 62 is 1.
            if (r < 0 || r > 62) Fail(op, "shift by " + std::to_string(r) + " is out of range");
            if (op.Is("<<")) {
                if (v < 0 || v > (std::numeric_limits<int64_t>::max() >> r)) Overflow(op);
                v <<= r;
            } else {
                v >>= r;
            }
        }
        return v;
    }
    int64_t Additive() {
        int64_t v = Multiplicative();
        for (;;) {
            const Token& op = Peek();
            int64_t out = 0;
            if (op.Is("+")) {
                ++pos_;
                const int64_t r = Multiplicative();
                // The GCC and Clang overflow builtins store the wrapped result in out and report
                // overflow, so an overflowing sum fails instead of wrapping.
                if (__builtin_add_overflow(v, r, &out)) Overflow(op);
                v = out;
            } else if (op.Is("-")) {
                ++pos_;
                const int64_t r = Multiplicative();
                if (__builtin_sub_overflow(v, r, &out)) Overflow(op);
                v = out;
            } else {
                return v;
            }
        }
    }
    int64_t Multiplicative() {
        int64_t v = Unary();
        for (;;) {
            const Token& op = Peek();
            if (op.Is("*")) {
                ++pos_;
                const int64_t r = Unary();
                int64_t out = 0;
                if (__builtin_mul_overflow(v, r, &out)) Overflow(op);
                v = out;
            } else if (op.Is("/") || op.Is("%")) {
                ++pos_;
                const int64_t r = Unary();
                if (r == 0) Fail(op, "division by zero");
                // INT64_MIN / -1 and INT64_MIN % -1 would overflow, so both are refused before
                // dividing; a zero divisor is refused for '%' as well as '/'.
                if (v == std::numeric_limits<int64_t>::min() && r == -1) Overflow(op);
                // Division truncates toward zero and the remainder takes the dividend's sign, as
                // in C++: -7 / 2 is -3 and -7 % 2 is -1.
                v = op.Is("/") ? v / r : v % r;
            } else {
                return v;
            }
        }
    }
    int64_t Unary() {
        const Token& op = Peek();
        // '!' is a unary operator only in conditions; in a statement it reaches Primary, which
        // fails with "expected a number".
        if (op.Is("-") || op.Is("~") || op.Is("+") || (pp_ && op.Is("!"))) {
            ++pos_;
            // Counted before recursing, so a long run such as "- - - ... 1" is bounded by
            // kMaxExprDepth.
            Nest nest(*this, op);
            const int64_t v = Unary();
            if (op.Is("-")) {
                // -INT64_MIN has no int64 value; every other value negates in range.
                if (v == std::numeric_limits<int64_t>::min()) Overflow(op);
                return -v;
            }
            if (op.Is("~")) return ~v;
            if (op.Is("!")) return !v;
            return v;
        }
        return Primary();
    }
    int64_t Primary();

    // Bounds the nesting of parentheses and unary operators, so that a hostile script cannot exhaust the
    // stack.
    struct Nest {
        // The destructor lowers depth_ again when the nested parse returns or throws, so depth_
        // tracks the current nesting, not a running total.
        Nest(ExprParser& p, const Token& at) : p_(p) {
            if (++p_.depth_ > kMaxExprDepth) p_.Fail(at, "expression nested too deeply");
        }
        ~Nest() { --p_.depth_; }
        ExprParser& p_;
    };

    const Compiler& c_;
    const std::vector<Token>& t_;
    size_t& pos_;
    bool pp_;
    // Each ExprParser starts at zero, so the limit holds per expression: every Number or Style
    // call builds a new parser.
    int depth_ = 0;
};

class Compiler {
  public:
    // Turns each kBuiltins entry into a macro with a one-token body, or four tokens for a negative
    // value: IDC_STATIC at -1 gets "(", "-", "1", ")", so it parses as one expression wherever it
    // appears.
    explicit Compiler(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {
        for (const NamedValue& b : kBuiltins) {
            Macro m;
            m.builtin = true;
            m.builtinValue = b.value;
            Token t;
            if (b.value < 0) {
                // Spelled as the platform headers do, "(-1)".
                t.kind = Kind::Punct;
                t.text = "(";
                m.body.push_back(t);
                t.text = "-";
                m.body.push_back(t);
                t.kind = Kind::Number;
                t.value = -b.value;
                t.text = std::to_string(-b.value);
                m.body.push_back(t);
                t.kind = Kind::Punct;
                t.value = 0;
                t.text = ")";
                m.body.push_back(t);
            } else {
                t.kind = Kind::Number;
                t.value = b.value;
                t.text = std::to_string(b.value);
                m.body.push_back(t);
            }
            // emplace leaves an entry already present unchanged.
            macros_.emplace(b.name, std::move(m));
        }
    }

    // The main script becomes files_[0] with no includer (fromFile -1), so a missing script is
    // reported by its path alone. A Compiler keeps its files, macros and tokens after Run, and
    // CompileResourceScript builds a new one for each script.
    ResourceTable Run(const std::string& path) {
        ProcessFile(path, 0, -1, 0);
        Token end;
        end.kind = Kind::End;
        end.file = 0;
        // The End token carries the main script's last line, so a "script ends inside the block"
        // error points at the end of that script.
        end.line = lastLine_;
        tokens_.push_back(end);
        ParseScript();
        return std::move(table_);
    }

    // Messages read "path:line: text", with file an index into files_.
    [[noreturn]] void Fail(int file, int line, const std::string& msg) const {
        throw ResourceError(files_[static_cast<size_t>(file)] + ":" + std::to_string(line) + ": " + msg);
    }
    [[noreturn]] void Fail(const Token& t, const std::string& msg) const { Fail(t.file, t.line, msg); }

    // Used in "found ..." messages; a string's content is not repeated, and the End token reads as
    // the end of the script.
    static std::string Describe(const Token& t) {
        switch (t.kind) {
            case Kind::Ident:
            case Kind::Punct:
            case Kind::Number:
                return "'" + t.text + "'";
            case Kind::String:
                return "a string";
            case Kind::End:
                break;
        }
        return "the end of the script";
    }

  private:
    // ---- Reading files ----------------------------------------------------------------------------------

    // The file as logical lines: comments blanked (line numbers kept), continuation lines joined.
    std::vector<Line> LoadLines(int file, const std::string& path, int fromFile, int fromLine) {
        // The error_code overloads report a missing or unreadable path through ec instead of
        // throwing filesystem_error. A missing main script is named by its path; a missing
        // included file is reported at the #include that asked for it.
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        if (ec || !fs::is_regular_file(path)) {
            if (fromFile < 0) throw ResourceError(path + ": cannot open the script");
            Fail(fromFile, fromLine, "cannot read '" + path + "'");
        }
        // Checked before reading, so an oversized file is never loaded into memory.
        if (size > kMaxScriptBytes) Fail(file, 1, "file is too large for a resource script");
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) Fail(file, 1, "read error");

        // A UTF-16 byte-order mark in either byte order is refused; a UTF-8 mark is dropped so
        // that it does not reach the tokenizer.
        if (text.size() >= 2 &&
            ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
            Fail(file, 1, "UTF-16 scripts are not supported; save the script as UTF-8");
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

        // Blank out comments, keeping strings (a "//" in a string is text) and newlines.
        enum { kCode, kString, kLineComment, kBlockComment } state = kCode;
        // Comments become spaces instead of being removed, and newlines stay, so every later line
        // number matches the file. commentLine remembers where an unclosed block comment began.
        int line = 1, commentLine = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            char& ch = text[i];
            // Checked on every byte, in comments too; UTF-16 text without a byte-order mark shows
            // NUL bytes beside its ASCII characters.
            if (ch == '\0') Fail(file, line, "NUL byte in the script (UTF-16 scripts are not supported)");
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            switch (state) {
                case kCode:
                    // A string ends at its closing quote or at the end of its line; ReadString
                    // reports an unclosed one later.
                    if (ch == '"') {
                        state = kString;
                    } else if (ch == '/' && next == '/') {
                        state = kLineComment;
                        ch = ' ';
                    } else if (ch == '/' && next == '*') {
                        state = kBlockComment;
                        commentLine = line;
                        ch = ' ';
                        text[++i] = ' ';
                    }
                    break;
                case kString:
                    // An escaped character is skipped, so \" does not end the string; a backslash
                    // before a newline is not, so the newline still ends the string and is
                    // counted.
                    if (ch == '\\' && next != '\n' && next != '\0') {
                        ++i;
                    } else if (ch == '"' || ch == '\n') {
                        state = kCode;
                    }
                    break;
                case kLineComment:
                    if (ch == '\n') {
                        state = kCode;
                    } else {
                        ch = ' ';
                    }
                    break;
                case kBlockComment:
                    if (ch == '*' && next == '/') {
                        ch = ' ';
                        text[++i] = ' ';
                        state = kCode;
                    } else if (ch != '\n') {
                        ch = ' ';
                    }
                    break;
            }
            // Reads text[i] instead of ch because i may have moved past a second blanked
            // character.
            if (text[i] == '\n') ++line;
        }
        if (state == kBlockComment) Fail(file, commentLine, "comment is not closed (missing */)");
        std::vector<Line> lines;
        std::istringstream stream(text);
        std::string physical, pending;
        int number = 0, pendingLine = 0;
        bool open = false;
        while (std::getline(stream, physical)) {
            ++number;
            if (!physical.empty() && physical.back() == '\r') physical.pop_back();
            if (!open) pending.clear(), pendingLine = number, open = true;
            pending += physical;
            if (!pending.empty() && pending.back() == '\\') {
                pending.pop_back();  // continued on the next line
                continue;
            }
            lines.push_back({pendingLine, pending});
            open = false;
        }
        // The last line still counts when it ends in a backslash and the file ends there.
        if (open) lines.push_back({pendingLine, pending});
        // The count of physical lines, at least 1; ProcessFile reads it at once, before includes
        // call LoadLines again and overwrite it.
        lastLineOf_ = std::max(number, 1);
        return lines;
    }

    // Backslashes become slashes so that platform-style paths resolve. A quoted name is looked for
    // beside the including file first, then in the include directories; an angle-bracket name only
    // in the directories. The first regular file wins, and its normalized path becomes its files_
    // entry.
    std::optional<std::string> FindInclude(const std::string& name, bool quoted, int file) const {
        std::string n = name;
        std::replace(n.begin(), n.end(), '\\', '/');
        std::vector<fs::path> candidates;
        if (fs::path(n).is_absolute()) {
            candidates.push_back(n);
        } else {
            if (quoted) candidates.push_back(fs::path(files_[static_cast<size_t>(file)]).parent_path() / n);
            for (const std::string& dir : includeDirs_) candidates.push_back(fs::path(dir) / n);
        }
        for (const fs::path& p : candidates) {
            std::error_code ec;
            if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
        }
        return std::nullopt;
    }

    void ProcessFile(const std::string& path, int depth, int fromFile, int fromLine) {
        // The path is registered before loading so that errors raised in LoadLines can already
        // name this file.
        const int file = static_cast<int>(files_.size());
        files_.push_back(path);
        const std::vector<Line> lines = LoadLines(file, path, fromFile, fromLine);
        const int fileLastLine = lastLineOf_;
        // Groups opened before this file belong to its includer: #elif, #else and #endif here
        // cannot reach them, and any group this file leaves open fails at its end.
        const size_t condBase = conds_.size();
        for (const Line& line : lines) {
            size_t p = 0;
            while (p < line.text.size() && IsSpace(line.text[p])) ++p;
            // Directives are handled in inactive text too, because #elif, #else and #endif decide
            // where it ends; Directive ignores the others there.
            if (p < line.text.size() && line.text[p] == '#') {
                Directive(file, line, p + 1, depth, condBase);
            } else if (Active()) {
                std::vector<Token> raw = Tokenize(file, line.number, line.text, p);
                for (const Token& t : raw) {
                    // Each source token starts with an empty chain of macros being expanded.
                    std::vector<std::string> active;
                    Expand(t, tokens_, active);
                }
            }
        }
        if (conds_.size() > condBase) Fail(conds_.back().file, conds_.back().line, "#if without #endif");
        // Only the main script sets lastLine_, since Run's End token belongs to it.
        if (file == 0) lastLine_ = fileLastLine;
    }

    // The top entry decides alone, because a group inside inactive text is pushed inactive itself.
    bool Active() const { return conds_.empty() || conds_.back().active; }

    void Directive(int file, const Line& line, size_t p, int depth, size_t condBase) {
        const std::string& text = line.text;
        while (p < text.size() && IsSpace(text[p])) ++p;
        const size_t nameStart = p;
        while (p < text.size() && IsIdentChar(text[p])) ++p;
        const std::string name = text.substr(nameStart, p - nameStart);
        const int n = line.number;

        if (name == "if" || name == "ifdef" || name == "ifndef") {
            // Inside inactive text a nested group is pushed as taken and with an inactive parent,
            // so neither its condition nor any #elif is evaluated and none of its branches can
            // open.
            if (!Active()) {
                conds_.push_back({false, true, false, false, file, n});
                return;
            }
            const bool v =
                name == "if" ? EvalCondition(file, n, text, p) : IsDefinedTest(file, n, text, p, name);
            // #ifndef inverts the test; taken records that the first branch was chosen, so a later
            // #elif or #else stays closed.
            conds_.push_back({name == "ifndef" ? !v : v, false, true, false, file, n});
            conds_.back().taken = conds_.back().active;
            return;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            // Compared with condBase, not with zero, so a file cannot close a group opened by the
            // file that included it.
            if (conds_.size() <= condBase) Fail(file, n, "#" + name + " without #if");
            Cond& c = conds_.back();
            if (name == "endif") {
                conds_.pop_back();
                return;
            }
            // Applies to an #elif after #else and to a second #else alike.
            if (c.seenElse) Fail(file, n, "#" + name + " after #else");
            if (name == "else") {
                c.seenElse = true;
                c.active = c.parentActive && !c.taken;
                c.taken = true;
                return;
            }
            // An #elif evaluates its condition only while no earlier branch was taken and the
            // group lies in compiled text; once one branch is taken, every later one is closed.
            if (c.parentActive && !c.taken) {
                c.active = EvalCondition(file, n, text, p);
                c.taken = c.active;
            } else {
                c.active = false;
            }
            return;
        }
        // Past this point every directive is ignored in inactive text, including #error and
        // unknown names.
        if (!Active()) return;

        // A '#' with nothing after it is the null directive; a '#' followed by anything that is
        // not a name fails.
        if (name.empty()) {
            while (p < text.size() && IsSpace(text[p])) ++p;
            if (p < text.size()) Fail(file, n, "expected a directive after '#'");
            return;  // the null directive
        }
        if (name == "include") {
            Include(file, n, text, p, depth);
        } else if (name == "define") {
            Define(file, n, text, p);
        } else if (name == "undef") {
            std::vector<Token> t = Tokenize(file, n, text, p);
            if (t.size() != 1 || t[0].kind != Kind::Ident) Fail(file, n, "#undef expects one name");
            // Removing an unknown name does nothing; a builtin name can be removed too.
            macros_.erase(t[0].text);
        } else if (name == "pragma") {
            Pragma(file, n, text, p);
        } else if (name == "error") {
            while (p < text.size() && IsSpace(text[p])) ++p;
            Fail(file, n, "#error " + text.substr(p));
        } else {
            Fail(file, n, "unknown directive #" + name);
        }
    }

    void Include(int file, int n, const std::string& text, size_t p, int depth) {
        while (p < text.size() && IsSpace(text[p])) ++p;
        // The name is taken verbatim between the delimiters, with no macro expansion or escape
        // handling, and nothing may follow it. The depth check comes before the search, and a file
        // found on disk takes precedence over the builtin header list.
        if (p >= text.size() || (text[p] != '"' && text[p] != '<'))
            Fail(file, n, "#include expects \"file\" or <file>");
        const char close = text[p] == '"' ? '"' : '>';
        const size_t end = text.find(close, p + 1);
        if (end == std::string::npos)
            Fail(file, n, std::string("#include name is missing its closing ") + close);
        const std::string name = text.substr(p + 1, end - p - 1);
        for (size_t k = end + 1; k < text.size(); ++k)
            if (!IsSpace(text[k])) Fail(file, n, "unexpected text after #include");
        if (name.empty()) Fail(file, n, "#include names no file");
        if (depth + 1 > kMaxIncludeDepth)
            Fail(file, n, "#include nested too deeply (does a file include itself?)");
        if (auto found = FindInclude(name, close == '"', file)) {
            ProcessFile(*found, depth + 1, file, n);
            return;
        }
        const std::string base = fs::path(name).filename().string();
        // A platform header that no directory provides is skipped, matched by its last path
        // component in any case, because the builtin macros already supply its names: <windows.h>
        // or <WINDOWS.H> needs no file.
        if (OneOf(base, kBuiltinHeaders)) return;
        Fail(file, n, "cannot find include file '" + name + "'");
    }

    void Define(int file, int n, const std::string& text, size_t p) {
        while (p < text.size() && IsSpace(text[p])) ++p;
        const size_t start = p;
        if (p >= text.size() || !IsIdentStart(text[p])) Fail(file, n, "#define expects a name");
        while (p < text.size() && IsIdentChar(text[p])) ++p;
        const std::string name = text.substr(start, p - start);
        // Only object-like macros: a '(' right after the name makes a function-like one, which is
        // refused, while "#define A (1)" with a space defines A as the three tokens "(", "1", ")".
        if (p < text.size() && text[p] == '(')
            Fail(file, n, "function-like macro '" + name + "' is not supported");
        if (name == "defined") Fail(file, n, "'defined' cannot be defined");
        Macro m;
        // The body is stored unexpanded and expanded again at each use, so it sees the macros
        // defined by then.
        m.body = Tokenize(file, n, text, p);
        m.file = file;
        m.line = n;
        auto it = macros_.find(name);
        if (it != macros_.end()) {
            const Macro& old = it->second;
            // A builtin may be defined again only to the same value: "#define IDOK 1" is accepted,
            // "#define IDOK 2" fails. A user macro must repeat its tokens exactly.
            if (old.builtin) {
                if (!SameValue(m, old.builtinValue))
                    Fail(file, n,
                         "'" + name + "' redefined; the platform defines it as " +
                             std::to_string(old.builtinValue));
            } else {
                const bool same = m.body.size() == old.body.size() &&
                                  std::equal(m.body.begin(), m.body.end(), old.body.begin(),
                                             [](const Token& a, const Token& b) { return a.SameAs(b); });
                if (!same)
                    Fail(file, n,
                         "'" + name + "' redefined (first defined at " +
                             files_[static_cast<size_t>(old.file)] + ":" + std::to_string(old.line) + ")");
            }
        }
        // An identical repeat replaces the old entry, so the recorded location moves to the latest
        // definition.
        macros_[name] = std::move(m);
    }

    // The body is expanded with the current macros and parsed as a statement expression that must
    // use every token; "(0x1)" matches 1, while an empty body or any parse error does not.
    bool SameValue(const Macro& m, int64_t value) {
        try {
            std::vector<Token> expanded;
            for (const Token& t : m.body) {
                std::vector<std::string> active;
                Expand(t, expanded, active);
            }
            if (expanded.empty()) return false;
            Token end;
            expanded.push_back(end);
            size_t pos = 0;
            ExprParser e(*this, expanded, pos, false);
            return e.Full() == value && pos == expanded.size() - 1;
        } catch (const ResourceError&) {
            return false;
        }
    }

    void Pragma(int file, int n, const std::string& text, size_t p) {
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (text.compare(p, 9, "code_page") != 0) return;  // other pragmas are for other tools
        std::vector<Token> t = Tokenize(file, n, text, p);
        if (t.size() != 4 || !t[1].Is("(") || !t[3].Is(")"))
            Fail(file, n, "#pragma code_page expects a code page in parentheses");
        // The tokens must be exactly the name, '(', the value and ')'; the value 65001 or the name
        // DEFAULT is accepted.
        const bool utf8 = (t[2].kind == Kind::Number && t[2].value == 65001) ||
                          (t[2].kind == Kind::Ident && t[2].text == "DEFAULT");
        if (!utf8)
            Fail(file, n,
                 "code page " + t[2].text + " is not supported; scripts are UTF-8 (code_page(65001))");
    }

    // The name is not macro-expanded, so #ifdef tests the name itself.
    bool IsDefinedTest(int file, int n, const std::string& text, size_t p, const std::string& name) {
        std::vector<Token> t = Tokenize(file, n, text, p);
        if (t.size() != 1 || t[0].kind != Kind::Ident) Fail(file, n, "#" + name + " expects one name");
        return macros_.count(t[0].text) != 0;
    }

    // 'defined' is resolved before expansion so its operand is not expanded, in both the forms
    // "defined X" and "defined(X)"; the result token keeps the location of 'defined'. Every other
    // token is expanded, and names left after that count as 0 in ExprParser.
    bool EvalCondition(int file, int n, const std::string& text, size_t p) {
        std::vector<Token> raw = Tokenize(file, n, text, p);
        std::vector<Token> expr;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i].kind == Kind::Ident && raw[i].text == "defined") {
                const bool paren = i + 1 < raw.size() && raw[i + 1].Is("(");
                const size_t at = i + (paren ? 2 : 1);
                if (at >= raw.size() || raw[at].kind != Kind::Ident)
                    Fail(file, n, "'defined' expects a name");
                if (paren && (at + 1 >= raw.size() || !raw[at + 1].Is(")")))
                    Fail(file, n, "'defined(' is missing its ')'");
                Token v = raw[i];
                v.kind = Kind::Number;
                v.value = macros_.count(raw[at].text) ? 1 : 0;
                v.text = std::to_string(v.value);
                expr.push_back(v);
                // i is set to the last token consumed; the loop's ++i steps past it.
                i = at + (paren ? 1 : 0);
                continue;
            }
            std::vector<std::string> active;
            Expand(raw[i], expr, active);
        }
        if (expr.empty()) Fail(file, n, "#if with no condition");
        Token end;
        end.file = file;
        end.line = n;
        expr.push_back(end);
        size_t pos = 0;
        ExprParser e(*this, expr, pos, true);
        const int64_t v = e.Full();
        // The whole condition must be used: "#if 1 2" fails at the '2'.
        if (expr[pos].kind != Kind::End)
            Fail(expr[pos], "unexpected " + Describe(expr[pos]) + " in condition");
        return v != 0;
    }

    void Expand(const Token& t, std::vector<Token>& out, std::vector<std::string>& active) {
        Expand(t, t.file, t.line, out, active);
    }
    // Expanded tokens carry the location of the use, where an error in them is to be fixed.
    void Expand(const Token& t, int file, int line, std::vector<Token>& out,
                std::vector<std::string>& active) {
        // A name being expanded on the current path stays a plain identifier, so "#define A A" or
        // two macros naming each other stop instead of looping, and A reaches the parser as an
        // identifier.
        if (t.kind == Kind::Ident) {
            auto it = macros_.find(t.text);
            if (it != macros_.end() && std::find(active.begin(), active.end(), t.text) == active.end()) {
                if (active.size() >= kMaxMacroNesting) Fail(file, line, "macro expansion nested too deeply");
                // Counts expansions too, for macros that expand to nothing many times over.
                if (++expansions_ > kMaxTokens * 4)
                    Fail(file, line, "the script is too large after macro expansion");
                // Body tokens take the location of the use, passed down through file and line.
                active.push_back(t.text);
                for (const Token& b : it->second.body) Expand(b, file, line, out, active);
                active.pop_back();
                return;
            }
        }
        // Checked before each append, so no output vector grows past kMaxTokens.
        if (out.size() >= kMaxTokens) Fail(file, line, "the script is too large after macro expansion");
        out.push_back(t);
        out.back().file = file;
        out.back().line = line;
    }

    // ---- Tokens -----------------------------------------------------------------------------------------

    std::vector<Token> Tokenize(int file, int line, const std::string& text, size_t p) {
        // Splits one logical line from position p into tokens. An L before a quote is accepted and
        // dropped, since every string is kept wide; two-character operators are tried before
        // single characters.
        std::vector<Token> out;
        const size_t n = text.size();
        while (p < n) {
            const char c = text[p];
            if (IsSpace(c)) {
                ++p;
                continue;
            }
            Token t;
            t.file = file;
            t.line = line;
            if (c == '"' || (c == 'L' && p + 1 < n && text[p + 1] == '"')) {
                if (c == 'L') ++p;
                t.kind = Kind::String;
                t.str = ReadString(file, line, text, p);
            } else if (IsIdentStart(c)) {
                const size_t start = p;
                while (p < n && IsIdentChar(text[p])) ++p;
                t.kind = Kind::Ident;
                t.text = text.substr(start, p - start);
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                ReadNumber(t, text, p);
            } else {
                static const char* const kTwo[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
                static const char kOne[] = ",|&()+-*/%~!{}<>=^";
                t.kind = Kind::Punct;
                for (const char* two : kTwo)
                    if (text.compare(p, 2, two) == 0) t.text = two;
                if (t.text.empty() && std::strchr(kOne, c)) t.text = std::string(1, c);
                if (t.text.empty()) {
                    char buf[16];
                    if (std::isprint(static_cast<unsigned char>(c))) {
                        std::snprintf(buf, sizeof buf, "'%c'", c);
                    } else {
                        std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(c));
                    }
                    // A byte outside the operator sets stops the script, shown as itself if
                    // printable and in hex otherwise, so stray text such as '@' or '.' outside a
                    // string is an error.
                    Fail(file, line, std::string("unexpected character ") + buf);
                }
                p += t.text.size();
            }
            out.push_back(std::move(t));
        }
        return out;
    }

    // Decimal or 0x hexadecimal only: a leading 0 does not mean octal, so "010" is 10. Any run of
    // u, U, l and L suffixes is skipped; other letters or digits after it make the number invalid.
    // Values above 0xFFFFFFFF fail, so "4294967296" is refused.
    void ReadNumber(Token& t, const std::string& text, size_t& p) {
        const size_t start = p, n = text.size();
        uint64_t v = 0;
        bool tooLarge = false;
        auto add = [&](unsigned digit, unsigned base) {
            v = v * base + digit;
            // After overflow v restarts at 0 so that later digits cannot overflow uint64; the
            // error waits until the whole spelling is read, so the message shows all of it.
            if (v > 0xFFFFFFFFu) tooLarge = true, v = 0;
        };
        if (text[p] == '0' && p + 1 < n && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
            p += 2;
            const size_t digits = p;
            while (p < n && std::isxdigit(static_cast<unsigned char>(text[p]))) {
                const char d = text[p++];
                add(static_cast<unsigned>(
                        std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10)),
                    16);
            }
            // "0x" with no digit after it, or "0xg", fails with its whole spelling.
            if (p == digits) {
                while (p < n && IsIdentChar(text[p])) ++p;
                Fail(t, "invalid number '" + text.substr(start, p - start) + "'");
            }
        } else {
            while (p < n && std::isdigit(static_cast<unsigned char>(text[p])))
                add(static_cast<unsigned>(text[p++] - '0'), 10);
        }
        while (p < n && (text[p] == 'u' || text[p] == 'U' || text[p] == 'l' || text[p] == 'L')) ++p;
        bool bad = false;
        while (p < n && IsIdentChar(text[p])) ++p, bad = true;
        t.kind = Kind::Number;
        t.text = text.substr(start, p - start);
        if (bad) Fail(t, "invalid number '" + t.text + "'");
        if (tooLarge) Fail(t, "number '" + t.text + "' does not fit in 32 bits");
        // Values stay non-negative: "0xFFFFFFFF" is 4294967295, and a minus sign is a separate
        // unary operator.
        t.value = static_cast<int64_t>(v);
    }

    // A string literal at text[p] == '"'; leaves p after its closing quote.
    std::wstring ReadString(int file, int line, const std::string& text, size_t& p) {
        // A doubled quote stands for one quote. The escapes \n, \t, \r, \\, \", \x with up to four
        // hex digits and octal with up to three digits are decoded; other bytes are decoded as
        // UTF-8, one wchar_t per code point.
        std::wstring s;
        const size_t n = text.size();
        ++p;
        for (;;) {
            if (p >= n) Fail(file, line, "string is not closed on its line (missing \")");
            const char c = text[p];
            if (c == '"') {
                if (p + 1 < n && text[p + 1] == '"') {
                    s += L'"';
                    p += 2;
                    continue;
                }
                ++p;
                return s;
            }
            // A backslash as the line's last character is not an escape; it is taken as text, and
            // the next pass reports the unclosed string.
            if (c == '\\' && p + 1 < n) {
                const char e = text[p + 1];
                p += 2;
                switch (e) {
                    case 'n':
                        s += L'\n';
                        continue;
                    case 't':
                        s += L'\t';
                        continue;
                    case 'r':
                        s += L'\r';
                        continue;
                    case '\\':
                        s += L'\\';
                        continue;
                    case '"':
                        s += L'"';
                        continue;
                    case 'x':
                    case 'X': {
                        uint32_t v = 0;
                        int digits = 0;
                        // At most four digits are read: "\x41BCD" gives 0x41BC and leaves 'D' as
                        // text.
                        while (digits < 4 && p < n && std::isxdigit(static_cast<unsigned char>(text[p]))) {
                            const char d = text[p++];
                            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(d))
                                                                   ? d - '0'
                                                                   : std::tolower(d) - 'a' + 10);
                            ++digits;
                        }
                        if (digits == 0) Fail(file, line, "\\x without hexadecimal digits");
                        // Refused so that a lone half of a surrogate pair never enters a string.
                        if (v >= 0xD800 && v <= 0xDFFF) Fail(file, line, "\\x names a surrogate code unit");
                        s += static_cast<wchar_t>(v);
                        continue;
                    }
                    default:
                        break;
                }
                // An octal run takes at most three digits, so the largest value is 0777, 511;
                // "\1234" gives 83 followed by '4'.
                if (e >= '0' && e <= '7') {
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    for (int digits = 1; digits < 3 && p < n && text[p] >= '0' && text[p] <= '7'; ++digits)
                        v = v * 8 + static_cast<uint32_t>(text[p++] - '0');
                    s += static_cast<wchar_t>(v);
                    continue;
                }
                // p steps back to the escaped character, which is then read again as text: "\q"
                // gives a backslash and q.
                p -= 1;  // any other escape keeps its backslash, as the platform's compiler does
                s += L'\\';
                continue;
            }
            char32_t cp;
            // DecodeUtf8Char reports a malformed sequence as length 0.
            const size_t len = DecodeUtf8Char(text, p, cp);
            if (len == 0) Fail(file, line, "invalid UTF-8 in string");
            s += static_cast<wchar_t>(cp);
            p += len;
        }
    }

    // ---- Statements -------------------------------------------------------------------------------------

    const Token& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    // The statement parser's cursor; ExprParser shares it by reference through Number and Style.
    const Token& Next() { return tokens_[std::min(pos_++, tokens_.size() - 1)]; }
    // Keywords match in any case but only as identifiers, so a string "BEGIN" is not a keyword.
    static bool Kw(const Token& t, const char* keyword) {
        return t.kind == Kind::Ident && EqualsNoCase(t.text, keyword);
    }
    bool AcceptComma() {
        if (!Peek().Is(",")) return false;
        ++pos_;
        return true;
    }
    void ExpectComma(const char* after) {
        if (!AcceptComma())
            Fail(Peek(), std::string("expected ',' after ") + after + ", found " + Describe(Peek()));
    }
    // BEGIN and '{' are interchangeable; the opening token is returned so that AtEnd can name
    // where an unclosed block began.
    const Token& ExpectBegin(const std::string& what) {
        const Token& t = Peek();
        if (!Kw(t, "BEGIN") && !t.Is("{")) Fail(t, "expected BEGIN of " + what + ", found " + Describe(t));
        return Next();
    }
    // END and '}' close either opener, so "{ ... END" is accepted. Reaching the End sentinel means
    // the block was never closed.
    bool AtEnd(const Token& begin) {
        const Token& t = Peek();
        if (t.kind == Kind::End)
            Fail(t, "the script ends inside the block opened at line " + std::to_string(begin.line) + " of " +
                        files_[static_cast<size_t>(begin.file)] + " (missing END)");
        if (Kw(t, "END") || t.Is("}")) {
            ++pos_;
            return true;
        }
        return false;
    }
    void SkipMemoryOptions() {
        while (Peek().kind == Kind::Ident && OneOf(Peek().text, kMemoryOptions)) ++pos_;
    }
    std::string Where(int file, int line) const {
        return files_[static_cast<size_t>(file)] + ":" + std::to_string(line);
    }

    // A statement expression, in which every name must be defined.
    int64_t Number() {
        ExprParser e(*this, tokens_, pos_, false);
        return e.Full();
    }
    // at is taken before parsing because Number moves the cursor, so a range message points at the
    // start of the value: a font weight of 1200 fails with "font weight 1200 is out of range (0 to
    // 1000)".
    int64_t Ranged(const Token& at, const char* what, int64_t lo, int64_t hi) {
        const int64_t v = Number();
        if (v < lo || v > hi)
            Fail(at, std::string(what) + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) +
                         " to " + std::to_string(hi) + ")");
        return v;
    }
    short Coordinate(const char* what) {
        const Token& at = Peek();
        // Each coordinate must fit a signed 16-bit short.
        return static_cast<short>(Ranged(at, what, -32768, 32767));
    }
    // A style: `start` with each term ORed in, or cleared by NOT.
    DWORD Style(DWORD start, const char* what) {
        // With start WS_CHILD | WS_VISIBLE, "NOT WS_VISIBLE | 5" first clears WS_VISIBLE and then
        // ORs 5 in. Negative results down to INT32_MIN are allowed and wrap into the DWORD, so
        // "-1" gives 0xFFFFFFFF.
        const Token& at = Peek();
        int64_t v = start;
        do {
            if (Kw(Peek(), "NOT")) {
                ++pos_;
                ExprParser e(*this, tokens_, pos_, false);
                v &= ~e.Operand();
            } else {
                ExprParser e(*this, tokens_, pos_, false);
                v |= e.BelowOr();
            }
        } while (Peek().Is("|") && (++pos_, true));
        if (v < std::numeric_limits<int32_t>::min() || v > 0xFFFFFFFFll)
            Fail(at, std::string(what) + " does not fit in 32 bits");
        return static_cast<DWORD>(v);
    }
    WORD Language() {
        const Token& at = Peek();
        // The primary language takes the low 10 bits and the sublanguage the next 6: LANGUAGE 9, 1
        // gives 1 << 10 | 9, which is 1033, the value language_ starts with.
        const int64_t primary = Ranged(at, "primary language", 0, 0x3FF);
        ExpectComma("the primary language");
        const int64_t sub = Ranged(Peek(), "sublanguage", 0, 0x3F);
        return static_cast<WORD>((sub << 10) | primary);
    }
    // Adjacent string literals join into one text: "a" "b" gives "ab".
    std::wstring Text(const char* what) {
        if (Peek().kind != Kind::String)
            Fail(Peek(), std::string("expected a string for ") + what + ", found " + Describe(Peek()));
        std::wstring s;
        while (Peek().kind == Kind::String) s += Next().str;
        return s;
    }
    // A resource id: numbers only; an undefined name is most likely a missing #include or a typo.
    UINT ResourceId(const char* what, int64_t lo) {
        // An identifier here can only be an undefined name, since defined ones were expanded
        // already; lo is 0 for string ids and 1 for resource ids, and 0xFFFF bounds both.
        const Token& at = Peek();
        if (at.kind == Kind::Ident)
            Fail(at, "'" + at.text + "' is not defined (" + what + "s are identified by numbers)");
        return static_cast<UINT>(Ranged(at, what, lo, 0xFFFF));
    }

    void ParseScript() {
        // A top-level LANGUAGE sets the language of every later resource; VERSION and
        // CHARACTERISTICS values are parsed and dropped. Words that cannot start a statement fail
        // with the hint that a statement starts with its id.
        while (Peek().kind != Kind::End) {
            const Token& t = Peek();
            if (Kw(t, "LANGUAGE")) {
                ++pos_;
                language_ = Language();
            } else if (Kw(t, "STRINGTABLE")) {
                ++pos_;
                StringTable();
            } else if (Kw(t, "VERSION") || Kw(t, "CHARACTERISTICS")) {
                ++pos_;
                Number();
            } else if (t.kind == Kind::Ident &&
                       (Kw(t, "BEGIN") || Kw(t, "END") || OneOf(t.text, kUnsupportedTypes) ||
                        Kw(t, "DIALOG") || Kw(t, "DIALOGEX"))) {
                Fail(t, "unexpected " + Describe(t) + "; a resource statement starts with its id");
            } else {
                NamedResource();
            }
        }
    }

    void StringTable() {
        SkipMemoryOptions();
        // A LANGUAGE among the table's attributes applies to this table only; language_ stays
        // unchanged.
        WORD language = language_;
        for (;;) {
            if (Kw(Peek(), "LANGUAGE")) {
                ++pos_;
                language = Language();
            } else if (Kw(Peek(), "VERSION") || Kw(Peek(), "CHARACTERISTICS")) {
                ++pos_;
                Number();
            } else {
                break;
            }
        }
        const Token begin = ExpectBegin("STRINGTABLE");
        // Each entry is an id, an optional comma and one or more strings. A string id may appear
        // only once in the whole script, whatever the language, since stringAt_ is keyed by id
        // alone.
        while (!AtEnd(begin)) {
            const Token at = Peek();
            if (at.kind == Kind::String) Fail(at, "string without an id");
            const UINT id = ResourceId("string id", 0);
            AcceptComma();
            std::wstring text = Text("the string");
            auto [it, added] = stringAt_.emplace(id, Where(at.file, at.line));
            if (!added) Fail(at, "string id " + std::to_string(id) + " is already defined at " + it->second);
            table_.AddString(id, language, std::move(text));
        }
    }

    void NamedResource() {
        const Token at = Peek();
        // Resource ids start at 1. After the id come DIALOG or DIALOGEX, compiled here, or a type
        // (RCDATA or a number) followed by the name of the file holding the data.
        const UINT id = ResourceId("resource id", 1);
        const Token& type = Peek();
        if (Kw(type, "DIALOG") || Kw(type, "DIALOGEX")) {
            const bool ex = Kw(type, "DIALOGEX");
            ++pos_;
            Dialog(at, id, ex);
            return;
        }
        UINT typeId;
        if (Kw(type, "RCDATA")) {
            ++pos_;
            typeId = 10;
        } else if (type.kind == Kind::Ident && OneOf(type.text, kUnsupportedTypes)) {
            Fail(type, "resource type " + type.text + " is not supported");
        } else if (type.kind == Kind::Ident) {
            Fail(type, "'" + type.text + "' is not defined (resource types are identified by numbers)");
        } else if (type.kind == Kind::Number || type.Is("(")) {
            // A type may also be a parenthesized expression, such as "(256)".
            typeId = static_cast<UINT>(Ranged(type, "resource type", 1, 0xFFFF));
        } else {
            Fail(type, "expected a resource type after the id, found " + Describe(type));
        }
        // Types 5 and 6 come from DIALOG and STRINGTABLE statements, so naming one of them as a
        // file's type is refused.
        if (typeId == 5 || typeId == 6)
            Fail(type, "resource type " + std::to_string(typeId) + " is compiled from " +
                           (typeId == 5 ? "DIALOG statements" : "STRINGTABLE") + ", not read from a file");
        SkipMemoryOptions();
        const Token& file = Peek();
        if (Kw(file, "BEGIN") || file.Is("{"))
            Fail(file, "inline resource data is not supported; name a file");
        if (file.kind != Kind::String) Fail(file, "expected a file name, found " + Describe(file));
        // String tokens hold only Unicode scalar values, so the lenient conversion replaces nothing.
        const std::string name = ToUtf8(Next().str);
        std::vector<uint8_t> data = ReadRaw(file, name);
        // The duplicate check keys on type and id together, so one id may be used under different
        // types; it runs after the file has been read.
        auto [it, added] = rawAt_.emplace(std::pair{typeId, id}, Where(at.file, at.line));
        if (!added)
            Fail(at, "resource " + std::to_string(id) + " of type " + std::to_string(typeId) +
                         " is already defined at " + it->second);
        table_.AddRaw(typeId, id, language_, std::move(data));
    }

    // For a relative name the search goes to the directory of the file holding the statement, then
    // the main script's directory, then each include directory; an absolute name is tried alone.
    // The first regular file wins.
    std::vector<uint8_t> ReadRaw(const Token& at, const std::string& name) {
        if (name.empty()) Fail(at, "empty file name");
        std::string n = name;
        std::replace(n.begin(), n.end(), '\\', '/');
        std::vector<fs::path> candidates;
        if (fs::path(n).is_absolute()) {
            candidates.push_back(n);
        } else {
            candidates.push_back(fs::path(files_[static_cast<size_t>(at.file)]).parent_path() / n);
            candidates.push_back(fs::path(files_[0]).parent_path() / n);
            for (const std::string& dir : includeDirs_) candidates.push_back(fs::path(dir) / n);
        }
        for (const fs::path& p : candidates) {
            std::error_code ec;
            if (!fs::is_regular_file(p, ec)) continue;
            const uintmax_t size = fs::file_size(p, ec);
            if (ec) Fail(at, "cannot read '" + p.string() + "'");
            if (size > kMaxRawBytes) Fail(at, "'" + p.string() + "' is too large for a resource");
            std::ifstream in(p, std::ios::binary);
            std::vector<uint8_t> data(static_cast<size_t>(size));
            // An empty file is valid and yields no bytes; the read is skipped, so the stream stays
            // good.
            if (size) in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
            if (!in) Fail(at, "cannot read '" + p.string() + "'");
            return data;
        }
        Fail(at, "cannot find resource file '" + name + "'");
    }

    // Order: memory options, then x, y, width and height, then for DIALOGEX an optional help id,
    // then attributes until BEGIN.
    void Dialog(const Token& at, UINT id, bool ex) {
        const char* kind = ex ? "DIALOGEX" : "DIALOG";
        SkipMemoryOptions();
        DialogTemplate d;
        d.id = id;
        d.language = language_;
        Rect("dialog", d.x, d.y, d.cx, d.cy);
        if (ex && AcceptComma()) Number();  // help id

        // STYLE replaces this default, but CAPTION and FONT still add their bits after the loop:
        // "STYLE WS_CHILD" with a CAPTION gives WS_CHILD | WS_CAPTION.
        DWORD style = kWsPopup | kWsBorder | kWsSysMenu;
        bool caption = false, font = false;
        for (;;) {
            const Token& t = Peek();
            if (Kw(t, "STYLE")) {
                ++pos_;
                style = Style(0, "STYLE");
            } else if (Kw(t, "EXSTYLE")) {
                ++pos_;
                d.exStyle = Style(0, "EXSTYLE");
            } else if (Kw(t, "CAPTION")) {
                ++pos_;
                d.caption = Text("CAPTION");
                caption = true;
            } else if (Kw(t, "FONT")) {
                ++pos_;
                d.fontSize = static_cast<WORD>(Ranged(Peek(), "font size", 0, 0xFFFF));
                ExpectComma("the font size");
                d.fontName = Text("the font name");
                if (d.fontName.empty()) Fail(t, "FONT names no typeface");
                font = true;
                // Weight, italic flag and character set of a DIALOGEX font are range-checked and
                // then dropped; the template keeps only size and typeface.
                if (Peek().Is(",")) {
                    if (!ex)
                        Fail(Peek(),
                             "FONT of a DIALOG takes a size and a typeface only (DIALOGEX takes more)");
                    ++pos_;
                    Ranged(Peek(), "font weight", 0, 1000);
                    if (AcceptComma()) {
                        Ranged(Peek(), "font italic flag", 0, 1);
                        if (AcceptComma()) Ranged(Peek(), "font character set", 0, 255);
                    }
                }
            } else if (Kw(t, "LANGUAGE")) {
                ++pos_;
                d.language = Language();
            } else if (Kw(t, "CHARACTERISTICS") || Kw(t, "VERSION")) {
                ++pos_;
                Number();
            } else if (Kw(t, "MENU") || Kw(t, "CLASS")) {
                Fail(t, t.text + " in a dialog is not supported");
            } else {
                break;
            }
        }
        if (caption) style |= kWsCaption;
        if (font) style |= kDsSetFont;
        d.style = style;

        // Controls are read in script order until END or '}'.
        const Token begin = ExpectBegin(std::string(kind) + " " + std::to_string(id));
        while (!AtEnd(begin)) d.controls.push_back(Control(ex));

        // Checked after the whole dialog is parsed, so errors inside it are reported first.
        auto [it, added] = dialogAt_.emplace(id, Where(at.file, at.line));
        if (!added) Fail(at, "dialog " + std::to_string(id) + " is already defined at " + it->second);
        table_.AddDialog(std::move(d));
    }

    // Ids from -32768 up to 65535 are accepted and reduced to 16 bits: -1 becomes 65535 and -2
    // becomes 65534.
    int ControlId() {
        const Token& at = Peek();
        if (at.kind == Kind::Ident) Fail(at, "'" + at.text + "' is not defined (control ids are numbers)");
        // Ids are 16-bit: IDC_STATIC (-1) is 65535.
        return static_cast<int>(Ranged(at, "control id", -32768, 0xFFFF) & 0xFFFF);
    }

    // Two forms. CONTROL takes text, id, class, style and rectangle, then optionally an extended
    // style and, for DIALOGEX, a help id; its style starts from WS_CHILD | WS_VISIBLE. The other
    // keywords take text only when the kind has it, then id and rectangle, with an optional style
    // ORed onto the kind's default, so "NOT WS_TABSTOP" can clear a default bit.
    DialogControl Control(bool ex) {
        const Token kw = Next();
        DialogControl c;
        if (Kw(kw, "CONTROL")) {
            c.text = Text("the control's text");
            ExpectComma("the control's text");
            c.id = ControlId();
            ExpectComma("the control id");
            const Token& cls = Peek();
            // The class is a string or one of kClassKeywords in any case; a string class must not
            // be empty.
            if (cls.kind == Kind::String) {
                c.className = Text("the control class");
                if (c.className.empty()) Fail(cls, "empty control class");
            } else {
                auto known = std::find_if(std::begin(kClassKeywords), std::end(kClassKeywords),
                                          [&](const auto& k) { return Kw(cls, k.first); });
                if (known == std::end(kClassKeywords))
                    Fail(cls, "expected a control class, found " + Describe(cls));
                ++pos_;
                const std::string name = known->second;
                // The keyword class names are ASCII, so copying each char widens them unchanged.
                c.className.assign(name.begin(), name.end());
            }
            ExpectComma("the control class");
            c.style = Style(kWsChild | kWsVisible, "control style");
            ExpectComma("the control style");
            Rect("control", c.x, c.y, c.cx, c.cy);
            if (AcceptComma()) {
                c.exStyle = Style(0, "extended style");
                if (ex && AcceptComma()) Number();  // help id
            }
        } else {
            auto kind = std::find_if(std::begin(kControlKinds), std::end(kControlKinds),
                                     [&](const ControlKind& k) { return Kw(kw, k.keyword); });
            if (kind == std::end(kControlKinds)) Fail(kw, "expected a control or END, found " + Describe(kw));
            const std::string name = kind->className;
            c.className.assign(name.begin(), name.end());
            if (kind->hasText) {
                c.text = Text("the control's text");
                ExpectComma("the control's text");
            }
            c.id = ControlId();
            ExpectComma("the control id");
            Rect("control", c.x, c.y, c.cx, c.cy);
            c.style = kWsChild | kWsVisible | kind->style;
            if (AcceptComma()) {
                c.style = Style(c.style, "control style");
                if (AcceptComma()) {
                    c.exStyle = Style(0, "extended style");
                    if (ex && AcceptComma()) Number();  // help id
                }
            }
        }
        // A BEGIN after a control is refused instead of being read as the dialog's next line.
        if (Kw(Peek(), "BEGIN") || Peek().Is("{")) Fail(Peek(), "control data blocks are not supported");
        return c;
    }

    // x, y, width, height of a dialog or a control (`what`), as the messages name them.
    void Rect(const std::string& what, short& x, short& y, short& cx, short& cy) {
        // Messages name the value being read: "control width 40000 is out of range (-32768 to
        // 32767)".
        x = Coordinate((what + " x").c_str());
        ExpectComma(("the " + what + "'s x").c_str());
        y = Coordinate((what + " y").c_str());
        ExpectComma(("the " + what + "'s y").c_str());
        cx = Coordinate((what + " width").c_str());
        ExpectComma(("the " + what + "'s width").c_str());
        cy = Coordinate((what + " height").c_str());
    }

    friend class ExprParser;

    std::vector<std::string> includeDirs_;
    // Indexed by Token::file; entry 0 is the main script, and each #include appends its path
    // again, even for a file included before.
    std::vector<std::string> files_;
    std::unordered_map<std::string, Macro> macros_;
    // The stack of open #if groups across all files; ProcessFile's condBase marks where the
    // current file's own groups begin.
    std::vector<Cond> conds_;
    // The expanded script, filled by the first pass and ending in the End token Run appends.
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    // Total macro expansions over the whole script, bounded in Expand.
    size_t expansions_ = 0;
    // lastLine_ is the main script's line count, lastLineOf_ that of the file LoadLines read last.
    int lastLine_ = 1;
    int lastLineOf_ = 1;
    WORD language_ = 1033;  // US English, as the platform's compiler assumes
    ResourceTable table_;
    // Where each id was first defined, as "file:line", for duplicate messages; dialogs and strings
    // are checked in separate maps, so one id may name both a dialog and a string.
    std::map<UINT, std::string> stringAt_, dialogAt_;
    std::map<std::pair<UINT, UINT>, std::string> rawAt_;
};

void ExprParser::Fail(const Token& t, const std::string& msg) const {
    c_.Fail(t, msg);
}

// An undefined name is an error in a statement but 0 in a condition. A parenthesis opens a nested
// Full, so '|' and, in a condition, the logical operators work inside it even where the caller
// parsed below them.
int64_t ExprParser::Primary() {
    const Token& t = Peek();
    switch (t.kind) {
        case Kind::Number:
            ++pos_;
            return t.value;
        case Kind::Ident:
            if (pp_) {
                ++pos_;
                return 0;  // an undefined name in a condition
            }
            // Fail does not return, so the Ident case never falls into the Punct case.
            Fail(t, "'" + t.text + "' is not defined");
        case Kind::Punct:
            if (t.Is("(")) {
                ++pos_;
                Nest nest(*this, t);
                const int64_t v = Full();
                if (!Accept(")")) Fail(Peek(), "expected ')', found " + Compiler::Describe(Peek()));
                return v;
            }
            break;
        case Kind::String:
        case Kind::End:
            break;
    }
    Fail(t, "expected a number, found " + Compiler::Describe(t));
}

}  // namespace

// Builds a fresh Compiler per call, so no macros or definitions carry over between scripts; errors
// come out as ResourceError.
ResourceTable CompileResourceScript(const std::string& path, const std::vector<std::string>& includeDirs) {
    Compiler c(includeDirs);
    return c.Run(path);
}

}  // namespace standin

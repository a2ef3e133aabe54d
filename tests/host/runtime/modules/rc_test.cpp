/*
 * Resource scripts are compiled here and the results checked: each test writes a script into its
 * own temporary directory, runs CompileResourceScript on it with optional include directories, and
 * inspects the ResourceTable returned. Checks cover string texts and languages, dialog templates
 * with their control styles, raw file resources, and what the preprocessor keeps. Rejected scripts
 * throw ResourceError whose message starts with "path:line: ", and the tests check that prefix
 * together with part of the reason.
 */
#include "runtime/modules/rcscript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using standin::CompileResourceScript;
using standin::DialogControl;
using standin::ResourceError;
using standin::ResourceTable;

namespace fs = std::filesystem;

class RcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name joins the process id and the test's name, so separate runs and
        // separate tests never share files; leftovers are removed before use.
        dir_ = fs::temp_directory_path() / ("rc_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates any parent folders the name needs, so a test can lay out include and data
    // subdirectories next to the script.
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // The script is always written as script.rc, so error messages name that file.
    ResourceTable Compile(const std::string& script, const std::vector<std::string>& includeDirs = {}) {
        return CompileResourceScript(Write("script.rc", script), includeDirs);
    }
    // A missing id gives a visible placeholder, so a failed lookup shows in the EXPECT_EQ output
    // instead of dereferencing null.
    std::wstring String(const ResourceTable& t, UINT id) {
        const std::wstring* s = t.FindString(id);
        return s ? *s : L"<missing>";
    }

    fs::path dir_;
};

TEST_F(RcTest, StringTableTextsAndEscapes) {
    const ResourceTable t = Compile(R"rc(
#define IDS_TWO 2
LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US
STRINGTABLE DISCARDABLE
BEGIN
    1 "Plain text"
    IDS_TWO, "Line\nTab\tBack\\slash"
    3 "Quote "" doubled and \"escaped\""
    4 "Hex \x41\x00e9 octal \101\60"
    5 "Größe ☃"
    6 L"wide" " joined"
    7 "Unknown \q escape"
    8 ""
    (IDS_TWO + 7) "expression id"
    65535 "largest id"
END
STRINGTABLE
LANGUAGE LANG_GERMAN, SUBLANG_GERMAN
{
    20 "Deutsch"
}
)rc");
    EXPECT_EQ(String(t, 1), L"Plain text");
    EXPECT_EQ(String(t, 2), L"Line\nTab\tBack\\slash");
    // A doubled quote inside a string gives one quote, just as \" does.
    EXPECT_EQ(String(t, 3), L"Quote \" doubled and \"escaped\"");
    // \x41 gives A, \x00e9 is read as four hex digits and gives é, \101 is octal 65, an A, and \60
    // is octal 48, the digit 0.
    EXPECT_EQ(String(t, 4), L"Hex A\u00e9 octal A0");
    // The script's UTF-8 bytes are decoded into wide characters.
    EXPECT_EQ(String(t, 5), L"Gr\u00f6\u00dfe \u2603");
    // Adjacent literals are joined, and an L prefix is accepted on any of them.
    EXPECT_EQ(String(t, 6), L"wide joined");
    // An unknown escape keeps both the backslash and the letter.
    EXPECT_EQ(String(t, 7), L"Unknown \\q escape");
    EXPECT_EQ(String(t, 8), L"");
    // The id expression (IDS_TWO + 7) evaluates to 2 + 7 = 9.
    EXPECT_EQ(String(t, 9), L"expression id");
    EXPECT_EQ(String(t, 65535), L"largest id");
    // 11 = ids 1 to 9, 65535 and 20.
    EXPECT_EQ(t.Strings().size(), 11u);
    // The LANGUAGE statement before the first table gives its strings 1033; the second table's own
    // LANGUAGE line gives 0x0407.
    EXPECT_EQ(t.FindStringEntry(1)->language, 1033);
    EXPECT_EQ(t.FindStringEntry(20)->language, 0x0407);
}

TEST_F(RcTest, DialogWithControls) {
    const ResourceTable t = Compile(R"rc(
#include "winres.h"
#define IDD_PANEL 101
#define IDC_EDIT 1001
#define IDC_SPIN 1002
#define IDC_LIST (1003)
101 + 1 DIALOGEX 2, 3, 108, 200
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
EXSTYLE WS_EX_CLIENTEDGE
FONT 8, "MS Sans Serif", 0, 0, 0x1
BEGIN
    LTEXT           "Size:",IDC_STATIC,4,10,30,8
    RTEXT           "Right",-1,4,20,30,8
    CTEXT           "Mid",IDC_STATIC,4,30,30,8,SS_NOPREFIX
    CONTROL         "",IDC_EDIT,"CustEdit",WS_TABSTOP,40,10,35,10
    CONTROL         "",IDC_SPIN,"SpinnerControl",0x0,76,10,7,10
    CONTROL         "Pick",1004,"CustButton",WS_TABSTOP,4,40,100,12,WS_EX_STATICEDGE
    CONTROL         "Label",1005,STATIC,SS_RIGHT | NOT WS_VISIBLE,4,52,20,8
    PUSHBUTTON      "Push",1006,4,60,50,14
    DEFPUSHBUTTON   "OK",IDOK,4,76,50,14
    GROUPBOX        "Group",IDC_STATIC,2,90,104,40
    CHECKBOX        "Check",1007,4,100,50,10
    AUTOCHECKBOX    "Auto",1008,4,112,50,10,NOT WS_TABSTOP
    EDITTEXT        1009,4,124,50,12,ES_AUTOHSCROLL | NOT WS_BORDER
    LISTBOX         IDC_LIST,4,140,100,50,LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP
END

IDD_PANEL DIALOG 0, 0, 50, 20
CAPTION "Plain"
FONT 9, "Tahoma"
BEGIN
END
)rc");
    ASSERT_EQ(t.Dialogs().size(), 2u);
    // The id 101 + 1 is evaluated to 102, so two dialogs exist: 102 here and IDD_PANEL at 101.
    const standin::DialogTemplate* d = t.FindDialog(102);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->language, 1033);
    EXPECT_EQ(d->style, 0x50000040u);
    EXPECT_EQ(d->exStyle, 0x200u);
    EXPECT_EQ(d->x, 2);
    EXPECT_EQ(d->y, 3);
    EXPECT_EQ(d->cx, 108);
    EXPECT_EQ(d->cy, 200);
    // Without a CAPTION statement the caption is empty.
    EXPECT_EQ(d->caption, L"");
    EXPECT_EQ(d->fontName, L"MS Sans Serif");
    EXPECT_EQ(d->fontSize, 8);

    // Expected values are the platform's numbers, written out so that the compiler's tables are checked.
    const std::vector<DialogControl> expected = {
        {L"Static", L"Size:", 65535, 0x50020000, 0, 4, 10, 30, 8},
        {L"Static", L"Right", 65535, 0x50020002, 0, 4, 20, 30, 8},
        {L"Static", L"Mid", 65535, 0x50020081, 0, 4, 30, 30, 8},
        {L"CustEdit", L"", 1001, 0x50010000, 0, 40, 10, 35, 10},
        {L"SpinnerControl", L"", 1002, 0x50000000, 0, 76, 10, 7, 10},
        {L"CustButton", L"Pick", 1004, 0x50010000, 0x20000, 4, 40, 100, 12},
        {L"Static", L"Label", 1005, 0x40000002, 0, 4, 52, 20, 8},
        {L"Button", L"Push", 1006, 0x50010000, 0, 4, 60, 50, 14},
        {L"Button", L"OK", 1, 0x50010001, 0, 4, 76, 50, 14},
        {L"Button", L"Group", 65535, 0x50000007, 0, 2, 90, 104, 40},
        {L"Button", L"Check", 1007, 0x50010002, 0, 4, 100, 50, 10},
        {L"Button", L"Auto", 1008, 0x50000003, 0, 4, 112, 50, 10},
        {L"Edit", L"", 1009, 0x50010080, 0, 4, 124, 50, 12},
        {L"ListBox", L"", 1003, 0x50A10103, 0, 4, 140, 100, 50},
    };
    ASSERT_EQ(d->controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const DialogControl& c = d->controls[i];
        EXPECT_EQ(c.className, expected[i].className);
        EXPECT_EQ(c.text, expected[i].text);
        EXPECT_EQ(c.id, expected[i].id);
        // On a mismatch the style is printed in hex so the differing bits can be read.
        EXPECT_EQ(c.style, expected[i].style) << std::hex << c.style;
        EXPECT_EQ(c.exStyle, expected[i].exStyle);
        EXPECT_EQ(c.x, expected[i].x);
        EXPECT_EQ(c.y, expected[i].y);
        EXPECT_EQ(c.cx, expected[i].cx);
        EXPECT_EQ(c.cy, expected[i].cy);
    }

    // Without STYLE a dialog is a popup with border and system menu; CAPTION and FONT add their styles.
    const standin::DialogTemplate* plain = t.FindDialog(101);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->style, 0x80C80040u);
    EXPECT_EQ(plain->caption, L"Plain");
    EXPECT_EQ(plain->fontName, L"Tahoma");
    EXPECT_EQ(plain->fontSize, 9);
    EXPECT_TRUE(plain->controls.empty());
}

TEST_F(RcTest, PreprocessorIncludesDefinesAndConditions) {
    // The text under #ifdef APSTUDIO_INVOKED is accepted only because that name is never defined
    // and the branch is skipped, which shows skipped branches need not be valid script.
    Write("inc/resource.h", R"rc(//{{NO_DEPENDENCIES}}
#define IDS_FIRST                       1
#define IDS_SECOND                      (IDS_FIRST + 1)
#define IDD_MAIN                        101
#define STYLE_BITS                      (WS_CHILD | \
                                         WS_VISIBLE)
#include "more.h"
#ifdef APSTUDIO_INVOKED
#ifndef APSTUDIO_READONLY_SYMBOLS
this is not resource script " at all '
#define _APS_NEXT_RESOURCE_VALUE        102
#endif
#endif
)rc");
    // Included from resource.h by a bare name and found in the same inc directory.
    Write("inc/more.h", "#define IDS_THIRD 3 /* from a nested include */\n");
    Write("data/app.manifest", "<assembly>asInvoker</assembly>");
    const ResourceTable t = Compile(R"rc(/* A script
   with a block comment */
#include "resource.h"
#define APSTUDIO_READONLY_SYMBOLS
#include "afxres.h"
#undef APSTUDIO_READONLY_SYMBOLS
#pragma code_page(65001)

#if defined(IDS_THIRD) && IDS_THIRD == 3 && !defined UNDEFINED_NAME
#define CHOSEN "first branch"
#elif 1
#define CHOSEN "second branch"
#else
#error not reached
#endif
#if UNDEFINED_NAME
#define OTHER "wrong"
#elif (STYLE_BITS >> 28) == 5
#define OTHER "elif branch"
#endif
#ifdef IDS_FIRST
#undef IDS_FIRST
#endif
#ifndef IDS_FIRST
#define IDS_FIRST 10
#endif

STRINGTABLE
BEGIN
    IDS_FIRST   CHOSEN
    IDS_SECOND  OTHER   // IDS_SECOND expands IDS_FIRST as defined now
    IDS_THIRD   "http://not.a.comment/" // but this is
END

IDD_MAIN DIALOGEX 0, 0, 10, 10
STYLE STYLE_BITS
BEGIN
END

CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST "data\\app.manifest"
)rc",
                                    {(dir_ / "inc").string()});
    // IDS_FIRST was undefined and then defined as 10, and CHOSEN came from the #if branch whose
    // defined() and comparison tests all held.
    EXPECT_EQ(String(t, 10), L"first branch");
    // IDS_SECOND expands to (IDS_FIRST + 1) when used, giving 11. The #elif picked it because
    // STYLE_BITS, joined across a continuation line, shifted right by 28 equals 5.
    EXPECT_EQ(String(t, 11), L"elif branch");
    // A // inside a string literal is text; the one after the literal starts a comment.
    EXPECT_EQ(String(t, 3), L"http://not.a.comment/");
    EXPECT_EQ(t.Strings().size(), 3u);
    ASSERT_NE(t.FindDialog(101), nullptr);
    // The dialog's style comes from STYLE_BITS alone.
    EXPECT_EQ(t.FindDialog(101)->style, 0x50000000u);
    // The manifest's bytes are stored unchanged as a raw resource with type 24 and id 1;
    // "data\\app.manifest" names a file relative to the script's directory.
    const std::vector<uint8_t>* manifest = t.FindRaw(24, 1);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(std::string(manifest->begin(), manifest->end()), "<assembly>asInvoker</assembly>");
}

TEST_F(RcTest, EmptyScriptGivesEmptyTable) {
    // A byte-order mark, a comment and CRLF line ends produce no resources.
    EXPECT_TRUE(Compile("").Empty());
    EXPECT_TRUE(Compile("\xEF\xBB\xBF// only a comment\r\n").Empty());
}

TEST_F(RcTest, MissingScriptIsAnError) {
    // A script file that does not exist is reported as ResourceError.
    EXPECT_THROW(CompileResourceScript((dir_ / "none.rc").string(), {}), ResourceError);
}

struct BadScript {
    const char* name;
    std::string script;
    // The expected line is 1-based within the script.
    int line;             // line the error names
    const char* message;  // part of the message
};

TEST_F(RcTest, BadScriptsNameFileAndLine) {
    std::string deep =
        "STRINGTABLE\nBEGIN\n" + std::string(5000, '(') + "1" + std::string(5000, ')') + " \"x\"\nEND\n";
    std::string exponential = "#define A0 1\n";
    for (int i = 1; i <= 21; ++i)
        exponential += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                       std::to_string(i - 1) + "\n";
    exponential += "STRINGTABLE\nBEGIN\nA21 \"x\"\nEND\n";
    std::string empty = "#define E0\n";
    for (int i = 1; i <= 8; ++i) {
        empty += "#define E" + std::to_string(i);
        for (int k = 0; k < 100; ++k) empty += " E" + std::to_string(i - 1);
        empty += "\n";
    }
    empty += "E8\n";

    // For duplicates and redefinitions, the message names the earlier place with "script.rc:" and
    // its line.
    const std::vector<BadScript> cases = {
        {"unterminated string", "STRINGTABLE\nBEGIN\n1 \"open\nEND\n", 3, "not closed"},
        {"string without id", "STRINGTABLE\nBEGIN\n\"text\"\nEND\n", 3, "without an id"},
        {"missing END", "STRINGTABLE\nBEGIN\n1 \"a\"\n", 3, "missing END"},
        {"undefined string id", "STRINGTABLE\nBEGIN\nIDS_NONE \"a\"\nEND\n", 3, "'IDS_NONE' is not defined"},
        {"undefined dialog id", "\nIDD_NONE DIALOGEX 0,0,1,1\nBEGIN\nEND\n", 2, "'IDD_NONE' is not defined"},
        {"undefined style", "1 DIALOGEX 0,0,1,1\nSTYLE WS_CHILD | WS_CHLD\nBEGIN\nEND\n", 2,
         "'WS_CHLD' is not defined"},
        {"undefined control id", "1 DIALOGEX 0,0,1,1\nBEGIN\n  LTEXT \"a\",IDC_NONE,0,0,1,1\nEND\n", 3,
         "'IDC_NONE' is not defined"},
        {"duplicate string id", "STRINGTABLE\nBEGIN\n1 \"a\"\n1 \"b\"\nEND\n", 4, "script.rc:3"},
        {"duplicate dialog", "1 DIALOG 0,0,1,1\nBEGIN\nEND\n1 DIALOG 0,0,1,1\nBEGIN\nEND\n", 4,
         "already defined"},
        {"string id too large", "STRINGTABLE\nBEGIN\n70000 \"a\"\nEND\n", 3, "out of range"},
        {"dialog id zero", "0 DIALOG 0,0,1,1\nBEGIN\nEND\n", 1, "out of range"},
        {"coordinate too large", "1 DIALOG 0,0,40000,1\nBEGIN\nEND\n", 1, "out of range"},
        {"number too large", "STRINGTABLE\nBEGIN\n0x100000000 \"a\"\nEND\n", 3, "32 bits"},
        {"bad number", "STRINGTABLE\nBEGIN\n12ab \"a\"\nEND\n", 3, "invalid number"},
        {"division by zero", "STRINGTABLE\nBEGIN\n4/0 \"a\"\nEND\n", 3, "division by zero"},
        {"overflow", "#if 0x7FFFFFFF * 0x7FFFFFFF * 0x7FFFFFFF\n#endif\n", 1, "overflow"},
        {"missing comma", "1 DIALOG 0,0 1,1\nBEGIN\nEND\n", 1, "expected ','"},
        {"unknown control", "1 DIALOGEX 0,0,1,1\nBEGIN\n\n  SLIDER \"a\",1,0,0,1,1\nEND\n", 4,
         "expected a control"},
        {"control data block", "1 DIALOGEX 0,0,1,1\nBEGIN\n  LTEXT \"a\",1,0,0,1,1\n  BEGIN\n  END\nEND\n", 4,
         "not supported"},
        {"FONT extras in DIALOG", "1 DIALOG 0,0,1,1\nFONT 8, \"MS Sans Serif\", 0, 0, 1\nBEGIN\nEND\n", 2,
         "DIALOGEX"},
        {"MENU in dialog", "1 DIALOG 0,0,1,1\nMENU 5\nBEGIN\nEND\n", 2, "not supported"},
        {"unsupported type", "1 MENU\nBEGIN\nEND\n", 1, "MENU is not supported"},
        {"named type", "1 MYTYPE \"f.bin\"\n", 1, "'MYTYPE' is not defined"},
        {"raw file missing", "1 RT_MANIFEST \"none.manifest\"\n", 1, "cannot find"},
        {"raw dialog type", "1 RT_DIALOG \"x.bin\"\n", 1, "compiled from DIALOG"},
        {"inline raw data", "1 RCDATA\nBEGIN\n1, 2\nEND\n", 2, "inline"},
        {"unknown directive", "\n#frobnicate\n", 2, "unknown directive"},
        {"endif without if", "#endif\n", 1, "without #if"},
        {"else after else", "#if 1\n#else\n#else\n#endif\n", 3, "after #else"},
        {"if without endif", "\n#ifdef X\n1 DIALOG 0,0,1,1\n", 2, "without #endif"},
        {"if without condition", "#if\n#endif\n", 1, "no condition"},
        {"defined without name", "#if defined(\n#endif\n", 1, "defined"},
        {"unclosed comment", "\n\n/* never closed\nSTRINGTABLE\n", 3, "not closed"},
        {"missing include", "\n#include \"nowhere.h\"\n", 2, "nowhere.h"},
        {"self include", "#include \"script.rc\"\n", 1, "nested too deeply"},
        {"include without name", "#include resource.h\n", 1, "expects"},
        {"function-like macro", "#define F(x) x\n", 1, "function-like"},
        {"macro redefined", "#define A 1\n#define A 2\n", 2, "script.rc:1"},
        {"platform name redefined", "#define WS_CHILD 1\n", 1, "redefined"},
        {"error directive", "#ifndef NEEDED\n#error NEEDED must be set\n#endif\n", 2, "NEEDED must be set"},
        {"other code page", "#pragma code_page(1252)\n", 1, "UTF-8"},
        {"unexpected character", "STRINGTABLE\nBEGIN\n1 @ \"a\"\nEND\n", 3, "unexpected character"},
        {"invalid UTF-8", "STRINGTABLE\nBEGIN\n1 \"\xC3\x28\"\nEND\n", 3, "UTF-8"},
        {"NUL byte", std::string("STRINGTABLE\n\0", 13), 2, "NUL"},
        {"UTF-16", "\xFF\xFES\0T\0", 1, "UTF-16"},
        {"stray END", "END\n", 1, "unexpected 'END'"},
        {"deep parentheses", deep, 3, "nested too deeply"},
        {"exponential macros", exponential, 25, "too large"},
        {"macros expanding to nothing", empty, 10, "too large"},
        {"macro used on another line", "#define BAD (1 +)\n\nSTRINGTABLE\nBEGIN\nBAD \"a\"\nEND\n", 5,
         "expected a number"},
    };
    // x.bin exists, so "raw dialog type" fails on the type and not on a missing file.
    Write("x.bin", "data");
    for (const BadScript& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("script.rc", c.script);
        try {
            CompileResourceScript(path, {});
            ADD_FAILURE() << "accepted";
        } catch (const ResourceError& e) {
            const std::string what = e.what();
            const std::string where = path + ":" + std::to_string(c.line) + ": ";
            // The message must begin with the script's path and the expected line.
            EXPECT_EQ(what.rfind(where, 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST_F(RcTest, ErrorInIncludedFileNamesThatFile) {
    const std::string header = Write("inc/bad.h", "#define OK 1\n\n#define BAD(x) x\n");
    const std::string script = Write("script.rc", "#include \"inc/bad.h\"\n");
    try {
        CompileResourceScript(script, {});
        ADD_FAILURE() << "accepted";
    } catch (const ResourceError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(fs::path(header).lexically_normal().string() + ":3: ", 0), 0u)
            << e.what();
    }
}

}  // namespace

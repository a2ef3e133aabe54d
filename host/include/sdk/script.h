// The host's script command.
#pragma once

#include "containers.h"

// Runs `script` in the host's script interpreter and returns TRUE when it ran without error.
//
// The stand-in's interpreter knows one command, the message box:
//
//     messageBox "<text>" [title:"<caption>"] [beep:true|false]
//
// The command and keyword names are case-insensitive, as are true and false; whitespace (spaces, tabs,
// line breaks) may separate the parts and follow a keyword's colon. A string is enclosed in double quotes
// and may span lines; inside it \n, \t and \r stand for a line break, tab and carriage return, \" for a
// quote and \\ for a backslash. Without title: the caption is "Script"; without beep: the box beeps. The
// box has an OK button, no owner and no icon, and goes to the same record as MessageBoxW (with the beep
// flag); its answer is not returned.
//
// Anything else (another command, a missing text, an unknown escape, an unterminated string, an unknown,
// repeated or malformed keyword argument, trailing text, a NULL or empty script) is recorded with the
// reason and returns FALSE; nothing is shown. The stand-in reports a failed script only through its record,
// whether or not quietErrors is set.
//
// fpv would receive the script's result value; the stand-in's commands give none, so a non-NULL fpv is
// refused with UnsupportedHostCall before anything runs.
BOOL ExecuteMAXScriptScript(const MCHAR* script, BOOL quietErrors = FALSE, void* fpv = NULL);

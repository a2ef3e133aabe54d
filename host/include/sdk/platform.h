// Platform types and calls of the host's operating system, as the library uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#define WINAPI
#define CALLBACK

#ifndef NULL
#define NULL 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned short USHORT;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef uint32_t DWORD;  // 32 bits, as on the host platform (unsigned long there)
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD COLORREF;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// Opaque handles. A module handle names a module the host has loaded (its resources among them).
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HWND__;
typedef HWND__* HWND;
struct HCURSOR__;
typedef HCURSOR__* HCURSOR;

// Entry-routine reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Copies string-table entry `id` of module `hInstance` into `buffer`: at most cchBufferMax - 1
// characters and a terminating zero. Returns the number of characters copied, 0 when the module has no
// such entry (or it is empty). With cchBufferMax 0, stores a read-only pointer to the entry's text in
// the buffer (as a pointer) and returns its length.
int LoadStringW(HINSTANCE hInstance, UINT id, LPWSTR buffer, int cchBufferMax);
// Thread attach and detach notifications are never sent by this host; the call is accepted.
BOOL DisableThreadLibraryCalls(HMODULE module);

// The platform runtime's pseudo-random sequence: `rand()` and `srand()` of <cstdlib> follow the host
// platform's C runtime here (per-thread state starting at 1, s = s * 214013 + 2531011, result
// (s >> 16) & 0x7FFF), not the C library's own generator. The stand-in's runtime provides them, ahead of
// the C library, for every module of the process; RAND_MAX is that runtime's.
#undef RAND_MAX
#define RAND_MAX 0x7FFF

// ---- virtual memory --------------------------------------------------------------------------------
typedef std::size_t SIZE_T;

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_RELEASE 0x00008000u
#define PAGE_READWRITE 0x04u

// Reserves and commits a fresh block of at least `size` bytes, reading as zero. This host takes the form
// VirtualAlloc(NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) with size > 0 and returns NULL for
// any other. The block starts on a huge-page boundary (2 MiB), spans whole huge pages and is offered to
// the kernel for huge pages. Returns NULL when the block exceeds what the machine can commit at the time
// of the call (physical memory and swap not in use, or the stand-in's STANDIN_COMMIT_LIMIT) or the system
// refuses it.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// Releases a whole block of VirtualAlloc: VirtualFree(block, 0, MEM_RELEASE). Returns FALSE, and releases
// nothing, for any other address (NULL among them), size or free type.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

// ---- message boxes ---------------------------------------------------------------------------------
// Buttons (one of these), icon (one), default button (one) and modality, or-ed together.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u
#define MB_MODEMASK 0x00003000u

// The button a message box returns.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Shows a modal message box owned by hWnd (NULL: no owner) and returns the button chosen. This host opens
// no window: it records the box (owner, text, caption, type) and answers at once with the box's default
// button (MB_DEFBUTTONn among its buttons; the first when n lies beyond them), so an MB_OK box answers
// IDOK. A NULL text shows as empty, a NULL caption as "Error". A button set beyond MB_CANCELTRYCONTINUE
// fails: 0 is returned (the box is still recorded).
int MessageBoxW(HWND hWnd, LPCWSTR text, LPCWSTR caption, UINT type);
// Plays the sound of a message-box type (MB_OK, an MB_ICON* value, or 0xFFFFFFFF for a simple beep).
// This host records the type and returns TRUE.
BOOL MessageBeep(UINT type);

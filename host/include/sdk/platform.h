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
typedef uint32_t DWORD;   // 32 bits, as on the host platform (unsigned long there)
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

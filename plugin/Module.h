// What the library's entry gives its classes: the module handle and the string loader.
#pragma once

#include "sdk/containers.h"
#include "sdk/platform.h"

// The library's module handle, set by the entry routine; NULL until then.
extern HINSTANCE hInstance;

// String-table entry `id` in a buffer shared with LibDescription: valid until the next call of either.
// NULL without a module handle or when the entry is missing or empty.
const MCHAR* GetString(int id);

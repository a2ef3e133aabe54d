// What the library's classes share from its entry: the module handle, the string loader and the
// class-descriptor getters.
#pragma once

#include "sdk/paramblock.h"
#include "sdk/platform.h"

// The library's module handle, set by the entry routine; NULL until then.
extern HINSTANCE hInstance;

// String-table entry `id` in a buffer shared with LibDescription: valid until the next call of either.
// NULL without a module handle or when the entry is missing or empty.
const MCHAR* GetString(int id);

// Class-descriptor getters, in registry order. Each class adds its getter with its class.
ClassDesc2* GetFrostmantleDesc();
ClassDesc2* GetRFParticleObjectDesc();
ClassDesc2* GetRFNoiseModDesc();

// The message box the objects show when a build fails for want of memory: a direct message box in the
// builds for 2022 and later, a host script command (with a beep) in the older ones.
#pragma once

#include "sdk/containers.h"
#include "sdk/platform.h"

// `text` may hold line breaks; both texts are shown as given.
void ShowErrorBox(const MCHAR* text, const MCHAR* caption);

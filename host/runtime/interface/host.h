// The running stand-in host as a whole.
#pragma once

namespace standin {
// Returns the host to a fresh state: empty scene, time 0, empty prompt line, no undo, no open rollouts,
// fresh viewports without redraw callbacks, a fresh track-view tree, the arrow cursor and no host cursors.
// Loaded modules and their classes stay.
void ResetHost();
}  // namespace standin

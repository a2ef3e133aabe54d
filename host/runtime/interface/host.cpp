#include "runtime/interface/host.h"

#include "base/relax_calls.h"
#include "runtime/input/command_modes.h"
#include "runtime/input/pick_mode.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/trackview_runtime.h"
#include "runtime/interface/undo.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/cursors_runtime.h"
#include "runtime/ui/dialogs_runtime.h"
#include "runtime/viewport/viewport_runtime.h"

namespace standin {
void ResetHost() {
    // First, without calling the modes: their owners may go below.
    ResetCommandModes();
    ResetPickMode();
    ResetParamMaps();
    ResetInterface();
    ResetViewports();
    ResetScene();
    ResetUndo();
    ResetRelaxCalls();
    ResetDialogs();
    ResetCursors();
    // Last: the objects freed above take their own items out of the tree.
    ResetTrackView();
}
}  // namespace standin

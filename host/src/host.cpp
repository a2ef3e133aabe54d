#include "host.h"

#include "core_interface.h"
#include "dialogs_runtime.h"
#include "paramblock_runtime.h"
#include "relax_runtime.h"
#include "scene_runtime.h"
#include "trackview_runtime.h"
#include "undo.h"
#include "viewport_runtime.h"

namespace standin {
void ResetHost() {
    ResetParamMaps();
    ResetInterface();
    ResetViewports();
    ResetScene();
    ResetUndo();
    ResetRelaxCalls();
    ResetDialogs();
    // Last: the objects freed above take their own items out of the tree.
    ResetTrackView();
}
}  // namespace standin

#include "host.h"

#include "core_interface.h"
#include "dialogs_runtime.h"
#include "paramblock_runtime.h"
#include "relax_runtime.h"
#include "scene_runtime.h"
#include "undo.h"

namespace standin {
void ResetHost() {
    ResetParamMaps();
    ResetInterface();
    ResetScene();
    ResetUndo();
    ResetRelaxCalls();
    ResetDialogs();
}
}  // namespace standin

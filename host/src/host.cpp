#include "host.h"

#include "core_interface.h"
#include "paramblock_runtime.h"
#include "scene_runtime.h"
#include "undo.h"

namespace standin {
void ResetHost() {
    ResetParamMaps();
    ResetInterface();
    ResetScene();
    ResetUndo();
}
}  // namespace standin

#include "host.h"

#include "core_interface.h"
#include "scene_runtime.h"
#include "undo.h"

namespace standin {
void ResetHost() {
    ResetInterface();
    ResetScene();
    ResetUndo();
}
}  // namespace standin

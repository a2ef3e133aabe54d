// Building the scene a description holds (scene_plan.h), into the scene as it is now (empty it first).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner_support.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_plan.h"

namespace rfhost {

// Creates one node per entry of `plan`, in its order, at time `t`: its object (taking the mesh of a mesh
// node), its modifiers bottom first, its parent, then the parameters by script name, type-checked and
// clamped as scripts are; node references are set last, once none of them closes a loop. Clamped values
// go to `log` as notes (it may be empty). Returns the nodes in the order of `plan`.
std::vector<standin::Node*> BuildScene(ScenePlan& plan, TimeValue t, const Errors& err,
                                       const std::function<void(const std::string&)>& log);

}  // namespace rfhost

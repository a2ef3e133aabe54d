// The outputs of a saved scene, which the caller names (scene_runner.h, OutputRequest): checked, then
// planned against the scene once it is loaded.
#pragma once

#include <vector>

#include "runner_support.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_plan.h"

namespace rfhost {

// Refuses requests that cannot be met whatever the scene holds: no path, a path naming a folder, an
// unknown view, a picture size out of range, a node without a name.
void CheckRequests(const std::vector<OutputRequest>& requests, const Errors& err);

// The plan of `requests` against the open scene: OBJ outputs name a node by its name, which must be
// unique in the scene; pictures look through a default view, framed on the scene; relative paths start at
// `base` (absolute). `nodes` receives the scene's nodes, which the plan's outputs index.
ScenePlan PlanRequests(const std::vector<OutputRequest>& requests, const fs::path& base, const Errors& err,
                       std::vector<standin::Node*>& nodes);

}  // namespace rfhost

// The outputs of a built scene: OBJ files of evaluated meshes, the saved scene and pictures through
// cameras, each made in memory first and then written below the output folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner_support.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_runner.h"
#include "scene_spec.h"

namespace rfhost {

// An output made in memory, not yet written.
struct Produced {
    std::string bytes;
    int vertices = 0;  // OBJ outputs: what the file holds
    int faces = 0;
};

// Makes every output of `plan` at time `t`, in its order; `nodes` are the built nodes in the order of
// `plan`, `sceneName` names the scene file in OBJ headers. Each step goes to `log` (it may be empty).
std::vector<Produced> ProduceOutputs(const SceneSpec& plan, const std::vector<standin::Node*>& nodes,
                                     const std::string& sceneName, TimeValue t, const Errors& err,
                                     const std::function<void(const std::string&)>& log);

// Writes `produced` (one per output of `plan`) below `outDir`, each through a temporary file renamed over
// its target. Every target is checked first: it must stay inside `outDir` once symbolic links are
// followed, and neither be a folder nor pass through a file that is not one.
std::vector<WrittenOutput> WriteOutputs(const SceneSpec& plan, const std::vector<Produced>& produced,
                                        const fs::path& outDir, const Errors& err);

}  // namespace rfhost

// The outputs of a built scene: OBJ files of evaluated meshes, the saved scene and pictures through
// cameras, all made in memory first and then written together.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "plugin_dialogs.h"
#include "runner_support.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_plan.h"
#include "scene_runner.h"

namespace rfhost {

// An output made in memory, not yet written.
struct Produced {
    OutputBytes bytes;
    int vertices = 0;  // OBJ outputs: what the file holds
    int faces = 0;
};

// Pictures are drawn at their own times and encoded together, one per thread: at the end, or whenever the
// canvases held would pass this many bytes (3 colour and 4 depth bytes per pixel).
inline constexpr std::size_t kHeldPictureBytes = std::size_t(64) << 20;

// Makes every output of `plan` and presses its buttons, each at its own time or else at `t`: all in ascending
// time (at one time the presses first, otherwise in the file's order), the host's time set to each in turn
// and back to `t` at the end, so that objects see the time move as when the user scrubs it; the outputs
// come back in the file's order. The outputs of one time (with no press between them) share one
// standin::EvaluationHold, so a stack runs once for all of them unless a change reaches it meanwhile.
// `nodes` are the nodes outputs and presses name by index, `sceneName` names the scene file in OBJ
// headers. Each step goes to `log` (it may be empty). A message box the plug-in shows while a node
// evaluates (`watch`) fails the output, naming the node and the box; before a picture, every node it draws
// is evaluated in the order it draws them, so that the one that fails is named.
std::vector<Produced> ProduceOutputs(const ScenePlan& plan, const std::vector<standin::Node*>& nodes,
                                     const std::string& sceneName, TimeValue t, const Errors& err,
                                     DialogWatch& watch, const std::function<void(const std::string&)>& log);

// Writes `produced` (one per output of `plan`; paths inside a scene file are below `outDir`) all together
// or not at all (output_files.h). Every target is checked first: a path from a scene file must stay inside
// `outDir` once symbolic links are followed; none may name a folder, or the file another output writes.
// With `write` false, nothing is checked or written and each output's contents are handed back instead.
std::vector<WrittenOutput> WriteOutputs(const ScenePlan& plan, std::vector<Produced>& produced,
                                        const fs::path& outDir, const Errors& err, bool write);

}  // namespace rfhost

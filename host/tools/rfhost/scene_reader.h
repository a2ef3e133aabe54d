// Reading a scene file: its JSON, every key checked, into the description of the scene (scene_plan.h).
// Every mistake throws SceneError, located by line and column (bad JSON) or by the entry's key path.
#pragma once

#include <string>

#include "runner_support.h"
#include "scene_plan.h"

namespace rfhost {

// Parses the text of a scene file; refuses bad JSON and a key given twice in one object.
json ParseSceneText(const std::string& text, const Errors& err);

// The scene `doc` describes, for a scene file in the folder `sceneDir` (absolute, canonical): names
// checked unique, parents resolved (no loop, at most standin::scenefile::kMaxNodeDepth deep), classes
// found in the class directory, published functions a call names found with their arguments, and every
// mesh file read. Leaves the scene itself untouched.
ScenePlan ReadScene(const json& doc, const fs::path& sceneDir, const Errors& err);

}  // namespace rfhost

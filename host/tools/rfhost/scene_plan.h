// The scene as its file describes it, checked and resolved (scene_reader.h): what the scene is built from
// (scene_builder.h) and what the outputs are made of (scene_outputs.h). Parameter values stay JSON, to be
// checked against the declared types once the objects exist; they point into the parsed file, which must
// outlive the description.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner_support.h"
#include "runtime/scene/transform_keys.h"
#include "runtime/viewport/viewport_runtime.h"
#include "scene_runner.h"
#include "sdk/geom.h"
#include "sdk/mesh.h"
#include "sdk/paramblock.h"

namespace rfhost {

struct ModifierPlan {
    std::string path;  // nodes[i].modifiers[k]
    ClassDesc* cd = nullptr;
    const json* params = nullptr;
};

struct NodePlan {
    std::string name;  // as written (UTF-8)
    std::wstring wname;
    std::string entry;  // nodes[i] "name"
    std::string path;   // nodes[i]
    bool isMesh = false;
    std::unique_ptr<Mesh> mesh;  // mesh nodes
    ClassDesc* cd = nullptr;
    const json* params = nullptr;
    std::vector<ModifierPlan> modifiers;      // bottom of the stack first
    Matrix3 local;                            // relative to the parent
    std::vector<standin::TransformKey> keys;  // when any, the transform over time instead of `local`
    const json* parentValue = nullptr;
    int parent = -1;
};

struct CameraPlan {
    std::string name;
    std::string entry;  // cameras[i] "name"
    standin::Camera camera;
    int view = -1;  // >= 0: the host's default view of that index, framed on the scene when drawn
};

struct OutputPlan {
    std::string entry;  // outputs[i]
    OutputKind kind = OutputKind::kObj;
    int node = -1;
    bool world = true;
    int camera = -1;  // pictures
    int width = kDefaultPictureWidth, height = kDefaultPictureHeight;
    fs::path rel;           // below the output folder, normal form; absolute when not `confined`
    bool confined = true;   // a path from a scene file, kept inside the output folder
    std::string text;       // what the scene file wrote
    std::string pathEntry;  // the entry of the path, for messages: outputs[i].obj
    const char* key = "obj";
    std::optional<TimeValue> time;  // its own "time" or "frame"; else the run's
};

// What a scene file's action does (examples/README.md, "Actions").
enum class ActionKind { kOpen, kPress, kView, kClick, kRightClick, kStroke, kUndo, kRedo, kCall };

// A point of a stroke in the active viewport's window, with the keys held there when they differ from
// the stroke's.
struct StrokePoint {
    IPoint2 at;
    std::optional<int> keys;
};

// A step of the user's hand at a time: opening a node's object or modifier in the command panel, pressing
// a button of the rollouts, looking through a camera, clicking or dragging a stroke in the active
// viewport, undo and redo; and a script's call of a published function on nodes' meshes. The old "presses"
// are presses that name their node.
struct ActionPlan {
    std::string entry;  // actions[i] or presses[i]
    ActionKind kind = ActionKind::kPress;
    int node = -1;      // open; press: the node whose panel is opened for the press (-1: the open panel)
    int modifier = -1;  // index into the node's "modifiers" (bottom first); -1: the node's object
    int control = 0;    // press
    int camera = -1;    // view
    int width = standin::kDefaultWinSizeX, height = standin::kDefaultWinSizeY;  // view
    std::optional<IPoint2> at;        // click, rightClick (rightClick: the window's centre when not given)
    int keys = 0;                     // click, rightClick, stroke: MOUSE_SHIFT, MOUSE_CTRL, MOUSE_ALT
    std::vector<StrokePoint> points;  // stroke: pressed at the first, dragged through the rest
    std::string pointsEntry;          // stroke: how messages name the points (their file, when in one)
    std::string strokeFile;           // stroke: the stroke file as written; empty: the points are inline
    bool abort = false;               // stroke: a right click at the last point ends it, not the release
    std::wstring iface, function;     // call: the published interface and its function, by name
    std::vector<int> args;            // call: the nodes whose meshes are passed, the output first
    std::optional<TimeValue> time;    // else the run's
};

struct ScenePlan {
    std::optional<TimeValue> time;
    std::vector<NodePlan> nodes;
    std::vector<CameraPlan> cameras;
    std::vector<OutputPlan> outputs;
    std::vector<ActionPlan> actions;  // the presses first, then the actions, each in file order
    std::unordered_map<std::string, int> byName;
    std::unordered_map<std::string, int> cameraByName;
};

}  // namespace rfhost

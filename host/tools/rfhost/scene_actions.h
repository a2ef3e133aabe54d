// A scene file's actions: the user's hand in the command panel and the active viewport, between outputs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control_press.h"
#include "plugin_dialogs.h"
#include "runner_support.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_plan.h"

namespace rfhost {

// Runs actions in the order given, keeping what the command panel shows from one to the next; the panel is
// closed when the runner goes (or at Finish). Each failure is a SceneError naming the action's entry:
// - open: the node's object or modifier shown in the command panel (what was shown before closes);
// - press: the button pressed in the open rollouts; naming a node, its object (or modifier) is opened for
//   the press and closed after it, unless the panel shows it already (then it stays). A press naming
//   another node than the panel shows is refused, as is a press with nothing open;
// - view: the active viewport looks through the camera, its window resized;
// - click / rightClick: through the mouse driver in the active viewport's window. A click needs a command
//   mode other than the selection mode; in a pick mode, a click whose hit test the mode refuses (nothing
//   under the point, or nothing it accepts) is refused. Points must lie inside the window;
// - stroke: a press at the first point, a drag to each point after it and a release at the last (or, when
//   aborted, a right click there, then the release) through the mouse driver, with each point's keys. It
//   needs an active command mode that takes two-point sequences; every point must lie inside the window;
// - undo / redo: one step; refused when there is none;
// - call: the published function called, as a script calls it, with the editable meshes of the nodes (the
//   base objects under their stacks), at the action's time; the first is the output: its node's dependents
//   are told it changed, as after a script's change. A status other than FPS_OK fails the action, as does an
//   exception the function throws (reading an argument it was not given, say). It is no undo step.
// A message box the plug-in shows meanwhile fails the action.
class ActionRunner {
  public:
    ActionRunner(const ScenePlan& plan, const std::vector<standin::Node*>& nodes, const Errors& err,
                 DialogWatch& watch, std::function<void(const std::string&)> say)
        : plan_(plan), nodes_(nodes), err_(err), watch_(watch), say_(std::move(say)) {}
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    void Run(const ActionPlan& a, const std::string& when);
    // Closes the panel, failing when the plug-in shows a box meanwhile.
    void Finish();

  private:
    standin::Node* NodeOf(const ActionPlan& a) const { return nodes_[static_cast<std::size_t>(a.node)]; }
    Modifier* ModifierOf(const ActionPlan& a) const;
    void Press(const ActionPlan& a, const std::string& when);
    void Click(const ActionPlan& a);
    void Stroke(const ActionPlan& a);
    void Call(const ActionPlan& a);

    const ScenePlan& plan_;
    const std::vector<standin::Node*>& nodes_;
    const Errors& err_;
    DialogWatch& watch_;
    std::function<void(const std::string&)> say_;
    CommandPanel panel_;
};

}  // namespace rfhost

// Letting the scene settle before an output is made.
//
// A modifier may notify a change while it evaluates (a simulation that finished a frame asks for the pass
// that draws it). The derived object runs its stack once more right away; a change that reaches other
// objects (those listing the node) or comes again in that pass leaves caches dropped after the evaluation.
// So an output evaluates what it shows in rounds: every node, in order, and again while the last round
// heard a change from any of them, at most kMaxSettleRounds rounds. What the last round left is what the
// output shows.
#pragma once

#include <functional>
#include <vector>

#include "runtime/scene/scene_runtime.h"

namespace rfhost {

inline constexpr int kMaxSettleRounds = 3;

// Calls `evaluate` on each of `nodes` in order (it should evaluate the node at the output's time) and
// repeats while a round heard REFMSG_CHANGE from any of them. Returns the rounds run (1 to
// kMaxSettleRounds; 0 for no nodes). Whatever `evaluate` throws passes through.
int SettleNodes(const std::vector<standin::Node*>& nodes,
                const std::function<void(standin::Node*)>& evaluate);

}  // namespace rfhost

// Scene-node helpers shared by the objects and the modifiers that read other nodes: the walk that finds
// the nodes referencing a target, and the evaluation of a node into a triangle mesh.
#pragma once

#include "sdk/object.h"
#include "sdk/scene.h"

// Collects the scene nodes that depend on a target; with stopAtFirst, the walk ends at the first.
class NodeEnumProc : public DependentEnumProc {
  public:
    bool stopAtFirst = false;
    INodeTab nodes;
    int proc(ReferenceMaker* rm) override;
};

// Evaluates `node` at t and returns its world-state object as a TriObject: the object itself when it is
// one, else a new object made by conversion (deleteIt set: the caller deletes it), or NULL when the
// object cannot become a triangle mesh.
TriObject* GetTriObjectFromNode(INode* node, TimeValue t, bool& deleteIt);

// Scene-node helpers shared by the objects and the modifiers that read other nodes: the walk that finds
// the nodes referencing a target, and the evaluation of a node into a triangle mesh.
#pragma once

#include <functional>

#include "sdk/object.h"
#include "sdk/scene.h"

// Collects the scene nodes that depend on a target; with stopAtFirst, the walk ends at the first.
class NodeEnumProc : public DependentEnumProc {
  public:
    bool stopAtFirst = false;
    INodeTab nodes;
    int proc(ReferenceMaker* rm) override;
};

// The first scene node found depending on `target` (the node it sits in), or NULL.
INode* FindFirstNode(ReferenceTarget* target);

// Evaluates `node` at t and returns its world-state object as a TriObject: the object itself when it is
// one, else a new object made by conversion (deleteIt set: the caller deletes it), or NULL when the
// object cannot become a triangle mesh.
TriObject* GetTriObjectFromNode(INode* node, TimeValue t, bool& deleteIt);

// Merges the mesh `node` evaluates to at t, placed by the node's object transform at t followed by
// `toSpace`, into the mesh `target` picks for the node (asked only once the node has a mesh), through
// `delta`. False, and nothing merged, when the node cannot become a triangle mesh.
bool MergeNodeMesh(INode* node, TimeValue t, const Matrix3& toSpace, MeshDelta& delta,
                   const std::function<Mesh&(INode* node)>& target);
// The same into `out`.
bool MergeNodeMesh(INode* node, TimeValue t, const Matrix3& toSpace, MeshDelta& delta, Mesh& out);

// The host's hit test of scene nodes at a viewport pixel (Interface::PickNode).
//
// A node is tested through its evaluated object (EvalWorldState at the given time, so modifier stacks
// and editable meshes count as they look): the object's own HitTest with a point region, hence its own
// pick distance and drawing (a TriObject tests its faces, a procedural object its mesh or badge). Hidden
// nodes and nodes without an object are never hit; frozen nodes only when asked.
//
// Depth orders the hits: the distance from the eye (for an orthographic view, from the eye's plane)
// along the pick ray to the nearest face of the object's triangle mesh the ray meets (the object
// converted when it is not a TriObject); when the ray meets no face (a hit within the pick distance of
// an edge, a badge, an object that cannot become a mesh), to the centre of its world bounding box.
#pragma once

#include <optional>
#include <vector>

#include "runtime/viewport/viewport_runtime.h"
#include "sdk/scene.h"

namespace standin {

struct NodeHit {
    INode* node = nullptr;
    float depth = 0.0f;
};

// The node's depth when it is hit at pixel `pt` of `vp` at time t, else nothing.
std::optional<float> HitTestNode(INode* node, TimeValue t, Viewport& vp, IPoint2 pt, bool frozenToo);

// Every node of the scene hit at `pt`, in scene order (Scene::Nodes).
std::vector<NodeHit> HitTestScene(TimeValue t, Viewport& vp, IPoint2 pt, bool frozenToo);

}  // namespace standin

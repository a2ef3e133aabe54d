// Pictures of the scene through a camera, drawn by the stand-in's rasteriser (canvas.h).
//
// A picture is drawn the way the host draws a viewport, in two passes over the visible (not hidden)
// nodes in scene order:
// 1. Meshes: each node's evaluated object, as a triangle mesh in world space, shaded triangles in the
//    node's wire colour lit by a headlight, with a depth buffer. A node whose vertex-colour display is on
//    with type nvct_color (INode::SetCVertMode, SetVertexColorType) shows its mesh's vertex colours
//    instead, when the mesh supports map channel 0 with one colour face per face: each face's colours
//    are those of its corners' colour vertices (components clamped to 0 to 1), blended across the face,
//    and lit by the headlight as the wire colour is when the node shades them (SetShadeCVerts), else
//    shown as they are. A face whose corners name colour vertices the channel lacks keeps the wire
//    colour. A mesh without faces (a particle cloud) shows one dot per vertex, in the wire colour. In a
//    perspective view, faces with a vertex at or behind the eye are left out; objects that cannot become
//    meshes draw nothing here.
// 2. Objects' own drawing: each evaluated object's Display, into the picture viewport's graphics window
//    (badges and markers), over the meshes: screen-space calls on top, world-space markers depth-tested.
// The background is a vertical grey-blue gradient.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/viewport/canvas.h"
#include "runtime/viewport/viewport_runtime.h"

namespace standin {

// Throws std::invalid_argument for a size the canvas refuses; exceptions of plug-in calls pass through.
Canvas RenderPicture(const Camera& camera, int width, int height, TimeValue t);
std::vector<std::uint8_t> RenderPicturePng(const Camera& camera, int width, int height, TimeValue t);

}  // namespace standin

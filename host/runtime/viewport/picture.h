// Pictures of the scene through a camera, drawn by the stand-in's rasteriser (canvas.h).
//
// A picture is drawn the way the host draws a viewport, in two passes over the visible (not hidden)
// nodes in scene order:
// 1. Meshes: each node's evaluated object, as a triangle mesh in world space, shaded triangles in the
//    node's wire colour lit by a headlight, with a depth buffer. A mesh without faces (a particle cloud)
//    shows one dot per vertex. In a perspective view, faces with a vertex at or behind the eye are left
//    out; objects that cannot become meshes draw nothing here.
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

// Running a scene file: the stand-in host program's main job (`rfhost run`).
//
// A scene file (JSON, described for users in examples/README.md) lists nodes (scene meshes read from OBJ
// files, or objects of the plug-in's classes with their parameters; each placed by one transform or moved
// by keys over time), the modifiers on each node's stack, the cameras pictures are taken through, the time
// to evaluate at, what to write (the OBJ of a node's evaluated mesh, the saved scene, a PNG picture of the
// scene through a camera; each at the run's time or its own) and buttons of objects' rollouts to press.
//
// Stages, each finished before the next begins:
// 1. The file is read (at most kMaxSceneFileBytes) and parsed; every key is checked (unknown keys and keys
//    given twice are refused, to catch typos), names are checked unique, parents resolved (no loop, at most
//    standin::scenefile::kMaxNodeDepth deep), classes found in the class directory and every mesh file read.
//    Every check is linear in the size of the file.
// 2. The host's time is set and the scene built from an empty one (standin::ResetHost): one node per
//    entry, in file order, its modifiers (classes of super class OSM_CLASS_ID) created and added to its
//    stack in file order, the first one at the bottom.
//    Parameters of objects and modifiers alike are set by script name through the block descriptors,
//    type-checked against the declared type and clamped to the declared range as the host does for
//    scripts (standin::SetValueFromUI); a clamped value is reported as a note. Node references may name
//    nodes declared later; a node naming itself, or references closing a loop, are refused before any
//    reference is set.
// 3. Every output is produced in memory and every press of a rollout button made (a node's object opened
//    in the command panel, the button pressed, the panel closed), each at its own "frame" or "time" or
//    else the run's, all in ascending time in this one scene (scene_outputs.h): objects keep their caches
//    from one time to the next, as when the user scrubs the time slider. A message box the plug-in shows
//    meanwhile is a failure (the library shows boxes only when something failed): the output's node, or
//    the node a picture was evaluating, is named with the box.
// 4. Only then are the files written, all together or not at all (output_files.h): each to a temporary
//    file beside its target, creating the folders needed, and all renamed over their targets once every
//    one is written.
// Any error stops the run: nothing is written, no folder is left created, and the scene is emptied
// (standin::ResetHost) once it was touched. After a successful run the scene stays as built, evaluated at
// the run's time.
//
// A saved scene (a file whose name ends in ".rfscene", written by a "scene" output) runs the same way
// from stage 3, loaded in place of stages 1 and 2 (standin::LoadScene); its outputs are named by the
// caller (RunOptions::outputs), since the file holds none, and so are no cameras: pictures look through
// the host's default views, framed on the scene.
//
// Paths inside a scene file are untrusted: mesh paths are relative to the scene file's folder and output
// paths relative to the output folder; absolute paths, paths leaving their folder through "..", and paths
// that reach outside it through symbolic links are refused.
//
// Errors throw SceneError, and nothing else: its message names the file, the entry (`nodes[2] "snow"`,
// `nodes[2].params.resolution`, `nodes[7].modifiers[0].params.scale`, `outputs[0]`, `line 3, column 9`,
// `--obj snow=snow.obj`) and the problem. An exception of the host or a plug-in, running out of memory
// and a failing file system become SceneErrors too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "sdk/geom.h"
#include "sdk/mesh.h"

namespace rfhost {

class SceneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bounds on what a scene file may make the host read.
inline constexpr std::uintmax_t kMaxSceneFileBytes = 16u << 20;
inline constexpr std::uintmax_t kMaxMeshFileBytes = 256u << 20;
// Vertices, and triangles after triangulation, of one OBJ file.
inline constexpr long long kMaxObjElements = 1ll << 25;

// A saved scene, at most this large.
inline constexpr std::uintmax_t kMaxSavedSceneBytes = 1u << 30;

enum class OutputKind { kObj, kScene, kPicture };

// Pictures: the default size, and the largest side a scene file may ask for.
inline constexpr int kDefaultPictureWidth = 960;
inline constexpr int kDefaultPictureHeight = 720;
inline constexpr int kMaxPictureSide = 8192;

// The host's default views a picture of a saved scene may look through (standin::DefaultCamera's order).
inline constexpr const char* kViewNames[] = {"Top", "Front", "Left", "Perspective"};

// An output of a saved scene, named by the caller.
struct OutputRequest {
    OutputKind kind = OutputKind::kObj;
    std::string
        name;  // kObj: the node (its name must be unique in the scene); kPicture: a view of kViewNames
    std::filesystem::path path;  // relative paths are taken from RunOptions::outDir, else the current folder
    int width = kDefaultPictureWidth;  // pictures: the size in pixels, 1 to kMaxPictureSide
    int height = kDefaultPictureHeight;
    std::string entry;  // how messages name it (the command-line option); empty: "outputs[i]"
};

struct RunOptions {
    std::filesystem::path scene;  // the scene file, or a saved scene (".rfscene")
    // Scene files: empty means the folder "out" beside the scene file. Saved scenes: where relative output
    // paths start; empty means the current folder.
    std::filesystem::path outDir;
    // Overrides the file's "time" or "frame" (saved scenes: default 0); outputs and presses with a time of
    // their own keep it.
    std::optional<TimeValue> time;
    // The outputs of a saved scene. A scene file names its own: these are then refused.
    std::vector<OutputRequest> outputs;
    // false: everything is read, built, evaluated and checked as usual, but nothing is written (outDir is
    // not even looked at); each output's contents come back in the result instead.
    bool write = true;
    // Each text the host's prompt line shows, as it is shown (plug-in progress). May be empty.
    std::function<void(const std::string&)> prompt;
    // Each message box the plug-in shows (`message box "CAPTION": TEXT`) and each script command it runs
    // (`script: TEXT`, then why it failed on a line of its own), as it happens, from the thread that shows
    // it. May be empty.
    std::function<void(const std::string&)> dialog;
    // The runner's own steps and notes (clamped values). May be empty.
    std::function<void(const std::string&)> log;
};

struct WrittenOutput {
    std::filesystem::path path;  // where the file was written (or would be, when not writing)
    OutputKind kind = OutputKind::kObj;
    int vertices = 0;  // OBJ outputs: what the file holds
    int faces = 0;
    int width = 0;  // pictures: the size in pixels
    int height = 0;
    std::string contents;  // only when RunOptions::write is false: the bytes the file would hold
};

struct RunResult {
    TimeValue time = 0;
    std::vector<WrittenOutput> outputs;  // in the file's order
};

// Runs the scene file or saved scene with the classes now in standin::TheClassDirectory() (load the module
// first). Throws SceneError only.
RunResult RunScene(const RunOptions& options);

// Whether `file` names a saved scene (".rfscene") rather than a scene file.
bool IsSavedScene(const std::filesystem::path& file);

// Ticks of a frame (GetTicksPerFrame() per frame); nullopt when they do not fit a TimeValue.
std::optional<TimeValue> FrameToTicks(long long frame);

// Reads an OBJ file as a triangle mesh: its vertices (positions only) and its faces, polygons split into
// triangles. Texture vertices ("vt", one to three coordinates, the others 0) that the face corners name
// (v/vt or v/vt/vn) become map channel 1, each face's map face naming its corners' texture vertices, when
// every corner of the file names one; otherwise (older files mixing both) they are dropped. A "usemtl" name
// that is a whole number from 0 to 65535 gives the faces after it that material id; any other name gives 0.
// Lines, points and normals are ignored, and no material file is opened. A file without faces gives a mesh of
// vertices only. Throws std::runtime_error, naming the line where it can, for a file that cannot be read or
// is larger than kMaxMeshFileBytes, a vertex without three coordinates or with a coordinate that is not a
// finite single-precision number, a texture vertex with none or more than three or such a coordinate, a face
// with fewer than three corners or a corner that is not a vertex (or texture vertex) defined before it (0,
// beyond the count, a relative index reaching before the first), and more than kMaxObjElements vertices,
// texture vertices or triangles.
void ReadObjMesh(const std::filesystem::path& file, Mesh& mesh);

// An output's bytes as they are made, in scratch memory (base/scratch.h): a large file is built without a
// page fault per 4 KiB.
using OutputBytes = std::basic_string<char, std::char_traits<char>, standin::PageAllocator<char>>;

// The OBJ text of `mesh` with every vertex taken through `tm`: the comment lines of `header` (one "# "
// line per line of it) and a count line, one "v" line per vertex, one "vt u v w" line per texture vertex
// of map channel 1 when it is supported, then one "f" line per face (1-based; corners v/vt with texture
// vertices). When map channel 0 (the vertex colours) is supported, each "v" line carries a colour, "v x y z
// r g b": that of the colour vertex the first corner using the vertex names (faces in mesh order, corners
// in order), so a vertex whose corners name different colours takes its first corner's; a vertex no
// corner uses is white (1 1 1). Components are clamped to 0 to 1 as pictures show them (NaN as 0). Faces
// are written in mesh order; when some material id is not 0 they are grouped by material id instead,
// ascending, each group after "usemtl <id>" and in mesh order within. A mesh without faces gives "v" lines
// only. Throws std::runtime_error for a face naming a vertex (or texture or colour vertex) the mesh lacks,
// map channel 0 or 1 out of step with the faces, or a vertex or texture vertex that is not finite
// (vertices after the transform).
OutputBytes MeshToObj(const Mesh& mesh, const Matrix3& tm, const std::string& header);

}  // namespace rfhost

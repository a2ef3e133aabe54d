/*
 * Makes the outputs of a built scene in memory, then writes them to disk together. ProduceOutputs
 * orders actions and outputs by time and moves the host's time to each step. Each step goes to
 * ActionRunner, to ProduceOne (the saved scene, or an OBJ through ProduceObj and MeshToObj), or to
 * DrawPicture. Drawn canvases wait in HeldPictures and are PNG-encoded in parallel batches into
 * the same Produced vector. Evaluation exceptions and message boxes caught by DialogWatch become
 * failures of the step's entry through Errors::Fail. WriteOutputs then resolves and checks every
 * target path before staging all files and committing them as one.
 */
#include "scene_outputs.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "output_files.h"
#include "runtime/interface/core_interface.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scenefile/scene_file.h"
#include "runtime/viewport/picture.h"
#include "scene_actions.h"
#include "scene_settle.h"
#include "sdk/interface.h"
#include "sdk/ppl.h"

namespace rfhost {

namespace {

// Names a time for messages, adding the frame only on a frame boundary. If there were 160 ticks
// per frame, 320 gives "time 320 (frame 2)" and 100 gives just "time 100".
std::string Where(TimeValue t) {
    std::string s = "time " + std::to_string(t);
    if (t % GetTicksPerFrame() == 0) s += " (frame " + std::to_string(t / GetTicksPerFrame()) + ")";
    return s;
}

// Evaluates `shown` until the scene settles (scene_settle.h), failing the output as an evaluation does.
void Settle(const OutputPlan& o, const std::vector<standin::Node*>& shown, TimeValue t, const Errors& err,
            DialogWatch& watch, const std::function<void(const std::string&)>& say) {
    // SettleNodes calls this once per node per round and returns the number of rounds. Message
    // boxes are checked after each node so that a box is blamed on the node that raised it.
    const int rounds = SettleNodes(shown, [&](standin::Node* node) {
        const std::string doing = "evaluating node " + Quote(Narrow(node->GetName()));
        try {
            node->EvalWorldState(t);
        } catch (const MaxSDK::Util::Exception& e) {
            err.Fail(o.entry, doing + " failed: " + ExceptionText(e));
        } catch (const std::bad_alloc&) {
            err.Fail(o.entry, doing + " ran out of memory");
        }
        FailOnBoxes(watch, err, o.entry, doing);
    });
    // One round is the usual case, so only extra rounds are logged.
    if (rounds > 1) say("the scene settled after " + std::to_string(rounds) + " evaluations");
}

Produced ProduceObj(const OutputPlan& o, standin::Node* node, const std::string& sceneName, TimeValue t,
                    const Errors& err, DialogWatch& watch) {
    const std::string name = Narrow(node->GetName());
    try {
        // Constructing WorldMesh evaluates the node at `t`. Boxes are checked right after, before
        // the status, so a box shown during evaluation is reported as such.
        const standin::WorldMesh world(node, t);
        FailOnBoxes(watch, err, o.entry, "evaluating node " + Quote(name));
        using Status = standin::WorldMesh::Status;
        if (world.status == Status::kNoObject)
            err.Fail(o.entry, "node " + Quote(name) + " has no object to write");
        if (world.status == Status::kNotConvertible)
            err.Fail(o.entry, "the object of node " + Quote(name) + " cannot become a triangle mesh");
        if (world.status == Status::kConversionFailed)
            err.Fail(o.entry, "the object of node " + Quote(name) + " did not become a triangle mesh");
        const Mesh& mesh = *world.mesh;
        // Stays the identity unless world space is asked for, so object-space output writes the
        // vertices untransformed.
        Matrix3 tm;  // identity: object space
        if (o.world) tm = world.toWorld;
        const std::string header = "rfhost: node " + Quote(name) + " of " + sceneName + " at " + Where(t) +
                                   ", " + (o.world ? "world" : "object") + " space";
        Produced p;
        try {
            // MeshToObj throws std::runtime_error for non-finite values or out-of-range indices,
            // and that is reported here as an unwritable mesh.
            p.bytes = MeshToObj(mesh, tm, header);
        } catch (const std::exception& e) {
            err.Fail(o.entry,
                     "the evaluated mesh of node " + Quote(name) + " cannot be written: " + e.what());
        }
        // MeshToObj writes every vertex and face, so these are also the counts in the file.
        p.vertices = mesh.getNumVerts();
        p.faces = mesh.getNumFaces();
        return p;
    } catch (const MaxSDK::Util::Exception& e) {
        err.Fail(o.entry, "evaluating node " + Quote(name) + " failed: " + ExceptionText(e));
    } catch (const std::bad_alloc&) {
        err.Fail(o.entry, "evaluating node " + Quote(name) + " ran out of memory");
    }
}

// Evaluates every node the picture will draw, in the order it will, so that a node that fails is named;
// for a default view, returns the world box of their meshes to frame.
Box3 EvaluateVisible(const OutputPlan& o, TimeValue t, const Errors& err, DialogWatch& watch,
                     const std::function<void(const std::string&)>& say) {
    std::vector<standin::Node*> shown;
    // Only unhidden nodes are drawn, kept in the scene's node order.
    for (standin::Node* node : standin::TheScene().Nodes())
        if (!node->IsHidden()) shown.push_back(node);
    // Settling first means the meshes read below come from a scene that has stopped changing.
    Settle(o, shown, t, err, watch, say);
    Box3 extent;
    for (standin::Node* node : shown) {
        const std::string doing = "evaluating node " + Quote(Narrow(node->GetName()));
        try {
            const standin::WorldMesh world(node, t);
            FailOnBoxes(watch, err, o.entry, doing);
            // A node with no mesh adds nothing to the framing box.
            if (!world.mesh) continue;
            for (int i = 0; i < world.mesh->getNumVerts(); ++i) {
                const Point3 p = world.mesh->verts[i] * world.toWorld;
                // Non-finite vertices are skipped so that one bad vertex cannot spread the box to
                // infinity.
                if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) extent += p;
            }
        } catch (const MaxSDK::Util::Exception& e) {
            err.Fail(o.entry, doing + " failed: " + ExceptionText(e));
        } catch (const std::bad_alloc&) {
            err.Fail(o.entry, doing + " ran out of memory");
        }
    }
    return extent;
}

standin::Canvas DrawPicture(const OutputPlan& o, const CameraPlan& c, TimeValue t, const Errors& err,
                            DialogWatch& watch, const std::function<void(const std::string&)>& say) {
    // Visible nodes are evaluated even for an explicit camera, so that an evaluation failure is
    // named by node rather than surfacing inside the drawing.
    const Box3 extent = EvaluateVisible(o, t, err, watch, say);
    try {
        // A default view is framed on the evaluated extent at the picture's size. A planned camera
        // is used as stored.
        const standin::Camera camera =
            c.view >= 0 ? standin::DefaultCamera(c.view).Framed(extent, o.width, o.height) : c.camera;
        standin::Canvas canvas = standin::RenderPicture(camera, o.width, o.height, t);
        FailOnBoxes(watch, err, o.entry, "drawing the scene");
        return canvas;
    } catch (const MaxSDK::Util::Exception& e) {
        err.Fail(o.entry, "drawing the scene failed: " + ExceptionText(e));
    } catch (const std::bad_alloc&) {
        err.Fail(o.entry, "drawing the scene ran out of memory");
    } catch (const std::runtime_error& e) {
        err.Fail(o.entry, std::string("drawing the scene failed: ") + e.what());
    }
}

// Pictures drawn and not yet encoded (see kHeldPictureBytes): the PNG encoder works through a picture on
// one thread.
class HeldPictures {
  public:
    // Holds references only, so the plan, the produced vector and the error sink must outlive this
    // object.
    HeldPictures(const ScenePlan& plan, std::vector<Produced>& produced, const Errors& err)
        : plan_(plan), produced_(produced), err_(err) {}

    void Add(std::size_t output, standin::Canvas canvas) {
        // This is an estimate of 7 bytes per pixel. A 1920×1080 canvas counts 14,515,200 bytes, so
        // four fit under 64 MiB and the fifth triggers an encode first.
        const std::size_t bytes = std::size_t(7) * std::size_t(canvas.Width()) * std::size_t(canvas.Height());
        // The emptiness test lets a single canvas larger than the limit still be held rather than
        // encoding an empty batch.
        if (!held_.empty() && heldBytes_ + bytes > kHeldPictureBytes) Encode();
        held_.push_back({output, std::move(canvas)});
        heldBytes_ += bytes;
    }

    // Fails the first output held (in the order drawn) whose picture cannot be encoded.
    void Encode() {
        // One message slot per picture, so the threads never write to shared state. Each thread
        // also writes only its own output's entry in `produced_`.
        std::vector<std::string> problems(held_.size());
        concurrency::parallel_for(std::size_t(0), held_.size(), [&](std::size_t k) {
            try {
                const std::vector<std::uint8_t> png = held_[k].canvas.EncodePng();
                produced_[held_[k].output].bytes.assign(png.begin(), png.end());
            } catch (const std::bad_alloc&) {
                problems[k] = "drawing the scene ran out of memory";
            } catch (const std::exception& e) {
                problems[k] = std::string("drawing the scene failed: ") + e.what();
            }
        });
        // Failures are reported after the parallel loop, in drawing order, so the reported output
        // does not depend on thread timing.
        for (std::size_t k = 0; k < held_.size(); ++k)
            if (!problems[k].empty()) err_.Fail(plan_.outputs[held_[k].output].entry, problems[k]);
        // Clearing frees the canvases and restarts the byte count for the next batch.
        held_.clear();
        heldBytes_ = 0;
    }

  private:
    struct Held {
        // The index into the plan's outputs and into `produced_`.
        std::size_t output;
        standin::Canvas canvas;
    };
    const ScenePlan& plan_;
    std::vector<Produced>& produced_;
    const Errors& err_;
    // In drawing order, which is what the failure order follows.
    std::vector<Held> held_;
    std::size_t heldBytes_ = 0;
};

// The saved scene, or the OBJ of a node's evaluated mesh.
Produced ProduceOne(const OutputPlan& o, const std::vector<standin::Node*>& nodes,
                    const std::string& sceneName, TimeValue t, const Errors& err, DialogWatch& watch,
                    const std::function<void(const std::string&)>& say) {
    // The whole scene is saved as it stands at the host's current time, after any earlier actions.
    if (o.kind == OutputKind::kScene) {
        Produced p;
        try {
            const std::vector<std::uint8_t> bytes = standin::SaveSceneBytes();
            p.bytes.assign(bytes.begin(), bytes.end());
        } catch (const standin::SceneFileError& e) {
            err.Fail(o.entry, std::string("the scene cannot be saved: ") + e.what());
        }
        // Checked even after a successful save, since a plug-in may show a box while saving.
        FailOnBoxes(watch, err, o.entry, "saving the scene");
        return p;
    }
    // `o.node` indexes `nodes` and is expected to be a valid non-negative index for OBJ outputs.
    standin::Node* node = nodes[static_cast<std::size_t>(o.node)];
    say("evaluating " + Quote(Narrow(node->GetName())) + " at " + Where(t));
    // Only the node being written is settled, not the whole scene.
    Settle(o, {node}, t, err, watch, say);
    return ProduceObj(o, node, sceneName, t, err, watch);
}

// Per vertex, the colour vertex of the first face corner (in mesh order) that uses it; kNoColour for a
// vertex no corner uses. Empty when the mesh has no vertex colours.
constexpr DWORD kNoColour = ~DWORD{0};
// Map channel 0 is read as vertex colours. If vertex 5 is used by a corner of face 0 with colour 2
// and by face 3 with colour 7, it gets 2.
std::vector<DWORD> VertexColourIndices(const Mesh& mesh) {
    if (!mesh.mapSupport(0)) return {};
    const MeshMap& vc = mesh.Map(0);
    const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    // Colour faces are indexed by mesh face, so the counts must match before `tf[i]` is read.
    if (vc.getNumFaces() != nf) {
        throw std::runtime_error("map channel 0 has " + std::to_string(vc.getNumFaces()) +
                                 " faces for the mesh's " + std::to_string(nf));
    }
    const auto ncv = static_cast<DWORD>(vc.getNumVerts());
    std::vector<DWORD> index(static_cast<std::size_t>(nv), kNoColour);
    for (int i = 0; i < nf; ++i) {
        for (int k = 0; k < 3; ++k) {
            const DWORD v = mesh.faces[i].v[k], c = vc.tf[i].t[k];
            // Checked for every corner, including those of vertices that already have a colour.
            if (c >= ncv) {
                throw std::runtime_error("colour face " + std::to_string(i) + " names colour vertex " +
                                         std::to_string(c) + " of " + std::to_string(ncv));
            }
            // An out-of-range vertex is ignored here; MeshToObj reports it when it writes the
            // faces.
            if (v < static_cast<DWORD>(nv) && index[v] == kNoColour) index[v] = c;
        }
    }
    return index;
}

// As pictures show a colour: each component clamped to 0 to 1, NaN as 0.
float ObjColourComponent(float c) {
    // NaN fails both comparisons and so becomes 0. For example, 1.5 gives 1, -0.2 gives 0 and 0.4
    // stays 0.4.
    return c >= 1.0f ? 1.0f : c > 0.0f ? c : 0.0f;
}

}  // namespace

OutputBytes MeshToObj(const Mesh& mesh, const Matrix3& tm, const std::string& header) {
    OutputBytes out;
    std::size_t start = 0;
    // Each header line becomes a "# " comment. "a\nb" gives "# a" and "# b", a trailing newline
    // adds an empty "# " line, and an empty header writes nothing.
    while (start <= header.size() && !header.empty()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        out += "# " + header.substr(start, end - start) + "\n";
        start = end + 1;
    }
    const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    // Map channel 1 supplies texture coordinates. Its faces must match the mesh's, since `tf` is
    // indexed by mesh face.
    const MeshMap* uv = mesh.mapSupport(1) ? &mesh.Map(1) : nullptr;
    if (uv && uv->fnum != nf) {
        throw std::runtime_error("map channel 1 has " + std::to_string(uv->fnum) + " faces for the mesh's " +
                                 std::to_string(nf));
    }
    const int ntv = uv ? uv->vnum : 0;
    const std::vector<DWORD> colourIndex = VertexColourIndices(mesh);
    // When this is true, VertexColourIndices has returned one entry per vertex, so indexing it
    // below is in range.
    const bool coloured = mesh.mapSupport(0) != FALSE;
    out += "# " + std::to_string(nv) + (coloured ? " vertices with colours, " : " vertices, ") +
           (uv ? std::to_string(ntv) + " texture vertices, " : std::string()) + std::to_string(nf) +
           " faces\n";
    // A tag plus at most six floats in shortest form fits well within 256 bytes.
    char buf[256];
    const auto line = [&](const char* tag, const Point3& p, const Point3* colour = nullptr) {
        char* w = buf;
        for (const char* c = tag; *c; ++c) *w++ = *c;
        for (float c : {p.x, p.y, p.z}) {
            *w++ = ' ';
            // std::to_chars without a format writes the shortest text that reads back as the same
            // float.
            w = std::to_chars(w, buf + sizeof buf, c).ptr;
        }
        if (colour) {
            for (float c : {colour->x, colour->y, colour->z}) {
                *w++ = ' ';
                w = std::to_chars(w, buf + sizeof buf, ObjColourComponent(c)).ptr;
            }
        }
        *w++ = '\n';
        out.append(buf, w);
    };
    const Point3 white(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < nv; ++i) {
        // Positions are written after `tm`, so world space bakes in the node's transform.
        const Point3 p = mesh.verts[i] * tm;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            throw std::runtime_error("vertex " + std::to_string(i) + " is not finite");
        }
        if (!coloured) {
            line("v", p);
            continue;
        }
        const DWORD c = colourIndex[static_cast<std::size_t>(i)];
        // Vertices no face corner uses are written white.
        line("v", p, c == kNoColour ? &white : &mesh.Map(0).tv[c]);
    }
    for (int i = 0; i < ntv; ++i) {
        const UVVert& t = uv->tv[i];
        if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) {
            throw std::runtime_error("texture vertex " + std::to_string(i) + " is not finite");
        }
        // Texture vertices keep all three components (u, v, w).
        line("vt", t);
    }

    // Faces in mesh order, or grouped by material id when any is not 0.
    std::vector<int> order(static_cast<std::size_t>(nf));
    std::iota(order.begin(), order.end(), 0);
    // Material IDs [0,2,0,1] give the face order 0,2,3,1, with "usemtl 0", "usemtl 1" and "usemtl
    // 2" before their runs. The stable sort keeps mesh order inside each group.
    const bool groups =
        std::any_of(order.begin(), order.end(), [&](int i) { return mesh.faces[i].getMatID() != 0; });
    if (groups) {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return mesh.faces[a].getMatID() < mesh.faces[b].getMatID(); });
    }
    // The value -1 never matches a material ID, so the first group always gets its usemtl line.
    int group = -1;
    for (const int i : order) {
        const Face& f = mesh.faces[i];
        if (groups && f.getMatID() != group) {
            group = f.getMatID();
            out += "usemtl " + std::to_string(group) + "\n";
        }
        char* w = buf;
        *w++ = 'f';
        for (int k = 0; k < 3; ++k) {
            const DWORD v = f.v[k];
            if (v >= static_cast<DWORD>(nv)) {
                throw std::runtime_error("face " + std::to_string(i) + " names vertex " + std::to_string(v) +
                                         " of " + std::to_string(nv));
            }
            *w++ = ' ';
            // OBJ indices are 1-based.
            w = std::to_chars(w, buf + sizeof buf, static_cast<unsigned long>(v) + 1).ptr;
            // Without UVs a face is written "f 1 2 3"; with them it is "f 1/1 2/2 3/3".
            if (!uv) continue;
            const DWORD t = uv->tf[i].t[k];
            if (t >= static_cast<DWORD>(ntv)) {
                throw std::runtime_error("map face " + std::to_string(i) + " names texture vertex " +
                                         std::to_string(t) + " of " + std::to_string(ntv));
            }
            *w++ = '/';
            w = std::to_chars(w, buf + sizeof buf, static_cast<unsigned long>(t) + 1).ptr;
        }
        *w++ = '\n';
        out.append(buf, w);
    }
    return out;
}

std::vector<Produced> ProduceOutputs(const ScenePlan& plan, const std::vector<standin::Node*>& nodes,
                                     const std::string& sceneName, TimeValue t, const Errors& err,
                                     DialogWatch& watch, const std::function<void(const std::string&)>& log) {
    // `log` may be empty, so every message goes through this guard.
    auto say = [&](const std::string& s) {
        if (log) log(s);
    };
    // Actions (the presses first) and outputs in ascending time, actions before outputs at one time and
    // otherwise in the file's order, the host's time moved to each, as the user scrubs the time slider; the
    // results keep the file's order.
    struct Step {
        TimeValue time;
        bool output;
        std::size_t index;
    };
    std::vector<Step> steps;
    steps.reserve(plan.actions.size() + plan.outputs.size());
    for (std::size_t i = 0; i < plan.actions.size(); ++i)
        steps.push_back({plan.actions[i].time.value_or(t), false, i});
    for (std::size_t i = 0; i < plan.outputs.size(); ++i)
        steps.push_back({plan.outputs[i].time.value_or(t), true, i});
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        // At equal times, actions sort before outputs. Otherwise the stable sort keeps the push
        // order, which is the file order. An action at 10 with outputs at 0 and 10 runs as output
        // 0, then the action, then output 10.
        return a.time != b.time ? a.time < b.time : !a.output && b.output;
    });
    standin::CoreInterfaceImpl& host = standin::TheInterface();
    // Indexed by output, so results keep the file's order whatever the step order.
    std::vector<Produced> produced(plan.outputs.size());
    HeldPictures pictures(plan, produced, err);
    ActionRunner actions(plan, nodes, err, watch, say);
    // The outputs of one time only evaluate and draw: each stack runs once for all of them, unless a
    // change reaches it meanwhile. A press edits the scene, so it is never inside a hold.
    std::optional<standin::EvaluationHold> hold;
    for (const Step& step : steps) {
        // The hold is released before any action and on any change of time, so only consecutive
        // outputs at one time share it.
        if (!step.output || host.GetTime() != step.time) hold.reset();
        if (host.GetTime() != step.time) host.SetTime(step.time, FALSE);
        if (step.output && !hold) hold.emplace();
        const std::string& entry =
            step.output ? plan.outputs[step.index].entry : plan.actions[step.index].entry;
        try {
            const OutputPlan* o = step.output ? &plan.outputs[step.index] : nullptr;
            if (o && o->kind == OutputKind::kPicture) {
                const CameraPlan& c = plan.cameras[static_cast<std::size_t>(o->camera)];
                say("drawing the scene through " + std::string(c.view >= 0 ? "view " : "camera ") +
                    Quote(c.name) + " at " + Where(step.time));
                // The picture's bytes arrive later, when HeldPictures encodes its batch.
                pictures.Add(step.index, DrawPicture(*o, c, step.time, err, watch, say));
            } else if (o) {
                produced[step.index] = ProduceOne(*o, nodes, sceneName, step.time, err, watch, say);
            } else {
                actions.Run(plan.actions[step.index], Where(step.time));
            }
        } catch (const SceneError&) {
            throw;
        } catch (const std::exception& e) {
            err.Fail(entry, std::string("the host failed: ") + e.what());
        }
    }
    // Released before the actions finish and the time is restored, so those changes are not made
    // inside a hold.
    hold.reset();
    actions.Finish();
    if (host.GetTime() != t) host.SetTime(t, FALSE);
    // The last batch is encoded after the time is restored; the canvases are already drawn.
    pictures.Encode();
    return produced;
}

std::vector<WrittenOutput> WriteOutputs(const ScenePlan& plan, std::vector<Produced>& produced,
                                        const fs::path& outDir, const Errors& err, bool write) {
    std::vector<WrittenOutput> written;
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const OutputPlan& o = plan.outputs[i];
        // A provisional path. When writing, it is replaced below by the resolved target.
        written.push_back({o.confined ? outDir / o.rel : o.rel,
                           o.kind,
                           produced[i].vertices,
                           produced[i].faces,
                           o.width,
                           o.height,
                           {}});
    }
    // In a dry run, contents are copied and paths stay unresolved.
    if (!write) {
        for (std::size_t i = 0; i < written.size(); ++i)
            written[i].contents.assign(produced[i].bytes.begin(), produced[i].bytes.end());
        return written;
    }

    // Every target is checked before the first is staged.
    std::error_code ec;
    fs::path base;
    if (std::any_of(plan.outputs.begin(), plan.outputs.end(),
                    [](const OutputPlan& o) { return o.confined; })) {
        // The output folder is only resolved when some path must stay inside it.
        base = fs::weakly_canonical(outDir, ec);
        if (ec)
            err.Fail("", "the output folder " + Quote(outDir.string()) + " cannot be used: " + ec.message());
    }
    std::unordered_map<std::string, std::size_t> byTarget;
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const OutputPlan& o = plan.outputs[i];
        // Joining to the resolved base keeps it comparable with the resolved `real` below.
        const fs::path wanted = o.confined ? base / o.rel : o.rel;
        // Bounds the work below by the system's limit, whatever the scene file asks.
        if (wanted.native().size() >= PATH_MAX) {
            err.Fail(o.pathEntry, "the path " + Quote(o.text) + " is longer than the " +
                                      std::to_string(PATH_MAX - 1) + " bytes the system allows");
        }
        // std::filesystem::weakly_canonical follows symbolic links in the part of the path that
        // exists, which is what the containment check needs.
        const fs::path real = fs::weakly_canonical(wanted, ec);
        if (ec) err.Fail(o.pathEntry, "the path " + Quote(o.text) + " cannot be used: " + ec.message());
        if (o.confined && !Inside(base, real)) {
            err.Fail(o.pathEntry, "the path " + Quote(o.text) +
                                      " leads outside the output folder through a symbolic link");
        }
        // With an error code, is_directory returns false on failure, so a path that does not exist
        // yet passes.
        if (fs::is_directory(real, ec))
            err.Fail(o.pathEntry, "the path " + Quote(o.text) + " names a folder");
        // Keyed by the resolved path, so two differently written paths that reach one file are
        // caught.
        const auto [at, added] = byTarget.emplace(real.native(), i);
        if (!added) {
            err.Fail(o.pathEntry, "the path " + Quote(o.text) + " reaches the file " +
                                      plan.outputs[at->second].pathEntry + " writes");
        }
        written[i].path = real;
    }

    // Every file is staged before any is committed, so a staging failure leaves existing files
    // untouched.
    StagedFiles staged;
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        try {
            staged.Stage(written[i].path, produced[i].bytes);
        } catch (const std::exception& e) {
            err.Fail(plan.outputs[i].entry,
                     "cannot write " + Quote(written[i].path.string()) + ": " + e.what());
        }
    }
    try {
        staged.Commit();
    } catch (const CommitError& e) {
        // The error carries the index of the output whose commit failed, so the failure names that
        // entry.
        err.Fail(plan.outputs[e.Index()].entry, e.what());
    }
    return written;
}

}  // namespace rfhost

/*
 * Carries out a scene file's actions one at a time against the host. Run announces each action
 * through say_, dispatches on its kind, turns exceptions from the host or plug-in into failures at
 * the action's entry, then fails the action if a message box appeared. The command panel in panel_
 * outlives each action, so an open action decides what later presses and Finish act on. Click and
 * Stroke drive the mouse driver in the active viewport's window after checking points and command
 * mode; Call hands nodes' editable meshes to a published function and tells the first mesh's
 * dependents it changed.
 */
#include "scene_actions.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/text.h"
#include "published_calls.h"
#include "runtime/input/command_modes.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/input/pick_mode.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/published_interfaces.h"
#include "runtime/interface/undo.h"
#include "runtime/objects/derived_object.h"
#include "runtime/viewport/viewport_runtime.h"

namespace rfhost {

namespace {

// Formats a point as "[x, y]", e.g. [320, 240], for the messages.
std::string PointText(IPoint2 p) {
    std::string s = "[";
    s += std::to_string(p.x);
    s += ", ";
    s += std::to_string(p.y);
    s += ']';
    return s;
}

// "shift+ctrl", or "no keys".
std::string KeysText(int keys) {
    std::string s;
    // Flags are named in the fixed order shift, ctrl, alt, so MOUSE_ALT | MOUSE_SHIFT reads
    // "shift+alt".
    for (auto [flag, name] : {std::pair{MOUSE_SHIFT, "shift"}, {MOUSE_CTRL, "ctrl"}, {MOUSE_ALT, "alt"}}) {
        if (!(keys & flag)) continue;
        if (!s.empty()) s += '+';
        s += name;
    }
    return s.empty() ? "no keys" : s;
}

std::string OutsideWindow(IPoint2 p, standin::Viewport& vp) {
    return PointText(p) + " lies outside the active viewport's window of " +
           std::to_string(vp.GW().WinSizeX()) + " by " + std::to_string(vp.GW().WinSizeY()) + " pixels";
}

// Compares x against the window's width and y against its height: in a 640 by 480 window, [639,
// 479] is inside and [640, 0] is not.
bool InsideWindow(IPoint2 p, standin::Viewport& vp) {
    return p.x < vp.GW().WinSizeX() && p.y < vp.GW().WinSizeY();
}

// The word each message uses for an action's kind; "acting" covers a value outside the listed
// kinds.
const char* KindName(ActionKind k) {
    switch (k) {
        case ActionKind::kOpen:
            return "opening";
        case ActionKind::kPress:
            return "pressing";
        case ActionKind::kView:
            return "setting the view";
        case ActionKind::kClick:
            return "clicking";
        case ActionKind::kRightClick:
            return "right-clicking";
        case ActionKind::kStroke:
            return "stroking";
        case ActionKind::kUndo:
            return "undoing";
        case ActionKind::kRedo:
            return "redoing";
        case ActionKind::kCall:
            return "calling";
    }
    return "acting";
}

}  // namespace

Modifier* ActionRunner::ModifierOf(const ActionPlan& a) const {
    if (a.modifier < 0) return nullptr;
    standin::DerivedObject* d = standin::GetDerivedObject(NodeOf(a));
    const std::string node = Quote(plan_.nodes[static_cast<std::size_t>(a.node)].name);
    // The stack is kept top first; the file counts from the bottom.
    const int top = d ? d->NumModifiers() - 1 - a.modifier : -1;
    // With three modifiers, file index 0 (the bottom one) becomes top = 3 - 1 - 0 = 2; an index of
    // 3 or more gives a negative top and fails, as does a node with no derived object.
    Modifier* mod = d && top >= 0 ? d->GetModifier(top) : nullptr;
    if (!mod) err_.Fail(a.entry + ".modifier", "node " + node + " has no such modifier any more");
    return mod;
}

void ActionRunner::Press(const ActionPlan& a, const std::string& when) {
    const std::string button = "button " + std::to_string(a.control);
    // Old presses said `pressing button 1753 of "flakes"`; an open modifier names itself.
    auto press = [&](const CommandPanel& panel, const std::string& rollouts) {
        const std::string shown = panel.Describe();
        // A description starting with "node " loses those five characters, so the message keeps
        // the older `of "flakes"` form; any other description, such as a modifier's, is shown
        // whole.
        const std::string of = shown.rfind("node ", 0) == 0 ? shown.substr(5) : shown;
        say_("pressing " + button + " of " + of + " at " + when);
        // A runtime_error from PressOpenButton becomes a failure prefixed with what the panel
        // shows.
        try {
            PressOpenButton(a.control, rollouts);
        } catch (const std::runtime_error& e) {
            err_.Fail(a.entry, shown + ": " + e.what());
        }
    };
    if (a.node < 0) {
        if (!panel_.IsOpen())
            err_.Fail(a.entry,
                      "the command panel shows nothing to press " + button + " in (open a node first)");
        press(panel_, "the open rollouts");
        return;
    }
    standin::Node* node = NodeOf(a);
    Modifier* mod = ModifierOf(a);
    // An open panel showing another node or modifier is not replaced: the press fails, so the
    // panel's state set by earlier open actions is kept.
    if (panel_.IsOpen() && !panel_.Shows(node, mod)) {
        err_.Fail(a.entry + ".node", "the command panel shows " + panel_.Describe() +
                                         "; open the node first to press " + button + " in it");
    }
    const char* rollouts = mod ? "the modifier's rollouts" : "the object's rollouts";
    if (panel_.IsOpen()) {
        press(panel_, rollouts);
        return;
    }
    // Opened for this press alone, as the presses list does.
    CommandPanel once;
    // `once` is a local panel, so it closes when this method returns and panel_ stays as it was.
    once.Open(node, mod);
    press(once, rollouts);
}

void ActionRunner::Click(const ActionPlan& a) {
    standin::Viewport& vp = standin::ActiveViewport();
    // Without a point the click lands in the window's centre, e.g. [320, 240] in a 640 by 480
    // window.
    const IPoint2 at = a.at ? *a.at : IPoint2(vp.GW().WinSizeX() / 2, vp.GW().WinSizeY() / 2);
    if (!InsideWindow(at, vp)) err_.Fail(a.entry + ".at", OutsideWindow(at, vp));
    CommandMode* mode = standin::TheInterface().GetCommandMode();
    // A right click is sent as it is, with no check on the command mode and no hit test.
    if (a.kind == ActionKind::kRightClick) {
        say_("right-clicking at " + PointText(at));
        standin::MouseRightClick(vp.GetHWnd(), at, a.keys);
        return;
    }
    if (mode == &standin::SelectMode()) {
        err_.Fail(a.entry, "nothing takes the click at " + PointText(at) +
                               ": no command mode is active (press a pick button first)");
    }
    const bool picking = standin::IsPickCommandMode(mode);
    // The hit list is cleared first so that GetClosestHit reports this click's hit only, not one
    // left from an earlier click.
    vp.ClearHitList();
    say_("clicking at " + PointText(at));
    standin::MouseClick(vp.GetHWnd(), at, a.keys);
    if (!picking) return;
    INode* hit = vp.GetClosestHit();
    if (!hit) err_.Fail(a.entry, "the click at " + PointText(at) + " picks no node the pick mode accepts");
    say_("picked node " + Quote(Narrow(hit->GetName())));
}

void ActionRunner::Stroke(const ActionPlan& a) {
    standin::Viewport& vp = standin::ActiveViewport();
    // Every point is checked before any mouse event is sent, so a stroke with one bad point sends
    // nothing; the failure names that point, e.g. points[3].
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        if (!InsideWindow(a.points[i].at, vp))
            err_.Fail(a.pointsEntry + "[" + std::to_string(i) + "]", OutsideWindow(a.points[i].at, vp));
    }
    const IPoint2 first = a.points.front().at, last = a.points.back().at;
    CommandMode* mode = standin::TheInterface().GetCommandMode();
    if (mode == &standin::SelectMode()) {
        err_.Fail(a.entry, "nothing takes the stroke from " + PointText(first) +
                               ": no command mode is active (press Start Paint first)");
    }
    // The mouse driver asks the same when the button goes down; a mode taking one point ends every
    // sequence at the press, and the drags would go nowhere.
    int taken = 1;
    // `taken` starts at 1, so a MouseProc that leaves it unchanged counts as a one-point mode and
    // is refused.
    if (!mode->MouseProc(&taken) || taken < 2) {
        err_.Fail(a.entry,
                  "the active command mode takes single clicks, not strokes (a stroke needs a mode "
                  "that takes a press, drags and a release, such as Start Paint's)");
    }
    const std::string from = a.strokeFile.empty() ? "" : " of stroke file " + Quote(a.strokeFile);
    say_("stroking " + std::to_string(a.points.size()) + " points" + from + " from " + PointText(first) +
         " to " + PointText(last) + " holding " + KeysText(a.keys) + (a.abort ? ", then aborting" : ""));
    const HWND hwnd = vp.GetHWnd();
    // A point without keys of its own holds the action's keys.
    auto keys = [&](std::size_t i) { return a.points[i].keys.value_or(a.keys); };
    // Index of the last point; its keys serve both the aborting right click and the release.
    const std::size_t end = a.points.size() - 1;
    standin::MousePress(hwnd, first, keys(0));
    for (std::size_t i = 1; i < a.points.size(); ++i) standin::MouseDrag(hwnd, a.points[i].at, keys(i));
    // An aborted stroke still lets go of the button; the sequence is over by then, so the release is heard
    // by no one.
    if (a.abort) standin::MouseRightClick(hwnd, last, keys(end));
    standin::MouseRelease(hwnd, last, keys(end));
}

void ActionRunner::Call(const ActionPlan& a) {
    const std::string called = standin::ToUtf8(a.iface) + "." + standin::ToUtf8(a.function);
    std::vector<TriObject*> objects;
    std::string names, output;
    for (std::size_t k = 0; k < a.args.size(); ++k) {
        // a.args holds indices into nodes_; each node needs a TriObject as the base object under
        // its stack, whatever modifiers sit above it.
        standin::Node* node = nodes_[static_cast<std::size_t>(a.args[k])];
        Object* ref = node->GetObjectRef();
        Object* base = ref ? ref->FindBaseObject() : nullptr;
        const std::string name = Quote(Narrow(node->GetName()));
        if (!base || base->ClassID() != triObjectClassID) {
            err_.Fail(a.entry + ".nodes[" + std::to_string(k) + "]",
                      "node " + name + " holds no editable mesh to pass");
        }
        objects.push_back(static_cast<TriObject*>(base));
        names += (k ? ", " : "") + name;
        // The first node is the output, whose vertex and face counts are reported after the call.
        if (k == 0) output = name;
    }
    // The output is written while the others are read: a node passed again after it is passed as it was.
    std::unique_ptr<Mesh> before;
    FPParams params;
    for (TriObject* tri : objects) {
        Mesh* mesh = &tri->GetMesh();
        // Only a repeat of the first object gets the copy, since params is still empty when the
        // first entry is added and that one is passed live. With nodes A, B, A the function gets
        // A's mesh, B's mesh and a copy of A taken before the call.
        if (tri == objects.front() && params.params.length() > 0) {
            // The copy is made once and shared by every further repeat; `before` keeps it alive
            // until Call returns, past the published call.
            if (!before) before = std::make_unique<Mesh>(*mesh);
            mesh = before.get();
        }
        params.params.append(FPValue(TYPE_MESH, mesh));
    }
    say_("calling " + called + " with " + (names.empty() ? "no meshes" : "the meshes of " + names));
    FPValue result;
    // Starting at FPS_FAIL means a status the call never set still counts as a failure.
    FPStatus status = FPS_FAIL;
    // OutOfRangeException is caught ahead of its base MaxSDK::Util::Exception so a read past the
    // given arguments gets its own message.
    try {
        status = standin::CallPublishedFunction(a.iface, a.function, params, result,
                                                standin::TheInterface().GetTime());
    } catch (const MaxSDK::Util::OutOfRangeException& e) {
        err_.Fail(a.entry, called + " read an argument beyond the " + std::to_string(objects.size()) +
                               " it was given: " + ExceptionText(e));
    } catch (const MaxSDK::Util::Exception& e) {
        err_.Fail(a.entry, called + " failed: " + ExceptionText(e));
    }
    // With no meshes there is no output to notify or count, so only the status is reported.
    if (!objects.empty()) {
        TriObject* out = objects.front();
        // As after a script's change: stacks and nodes that use the node evaluate it again.
        out->NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
        say_(called + " answered " + StatusText(status) + "; node " + output + " holds " +
             std::to_string(out->GetMesh().getNumVerts()) + " vertices and " +
             std::to_string(out->GetMesh().getNumFaces()) + " faces");
    } else {
        say_(called + " answered " + StatusText(status));
    }
    // The status is checked after the report, so the mesh counts are logged even when the call
    // failed.
    if (status != FPS_OK)
        err_.Fail(a.entry, called + " answered " + StatusText(status) + ", not " + StatusText(FPS_OK));
}

void ActionRunner::Run(const ActionPlan& a, const std::string& when) {
    // Press announces itself with its button and panel, so it is left out here.
    if (a.kind != ActionKind::kPress) say_(std::string(KindName(a.kind)) + " (" + a.entry + ") at " + when);
    // A SceneError raised inside the switch is rethrown unchanged ahead of the broader handlers;
    // host and standard exceptions become failures at the action's entry.
    try {
        switch (a.kind) {
            case ActionKind::kOpen:
                panel_.Open(NodeOf(a), ModifierOf(a));

                say_("the command panel shows " + panel_.Describe());
                break;
            case ActionKind::kPress:
                Press(a, when);
                break;
            case ActionKind::kView: {
                const CameraPlan& c = plan_.cameras[static_cast<std::size_t>(a.camera)];
                standin::Viewport& vp = standin::ActiveViewport();
                vp.GW().SetWinSize(a.width, a.height);
                vp.SetCamera(c.camera);
                break;
            }
            case ActionKind::kClick:
            case ActionKind::kRightClick:
                Click(a);
                break;
            case ActionKind::kStroke:
                Stroke(a);
                break;
            case ActionKind::kCall:
                Call(a);
                break;
            case ActionKind::kUndo:
            case ActionKind::kRedo: {
                const bool undo = a.kind == ActionKind::kUndo;
                const std::vector<std::wstring> steps =
                    undo ? standin::UndoStepNames() : standin::RedoStepNames();
                // An empty list fails before Undo or Redo is called; otherwise the step named is
                // the last entry of the undo list or the first of the redo list.
                if (steps.empty())
                    err_.Fail(a.entry, undo ? "there is nothing to undo" : "there is nothing to redo");
                say_(std::string(undo ? "undoing " : "redoing ") +
                     Quote(standin::ToUtf8(undo ? steps.back() : steps.front())));
                if (!(undo ? standin::Undo() : standin::Redo()))
                    err_.Fail(a.entry, undo ? "the undo failed" : "the redo failed");
                break;
            }
        }
    } catch (const SceneError&) {
        throw;
    } catch (const MaxSDK::Util::Exception& e) {
        err_.Fail(a.entry, std::string(KindName(a.kind)) + " failed: " + ExceptionText(e));
    } catch (const std::runtime_error& e) {
        err_.Fail(a.entry, e.what());
    } catch (const std::logic_error& e) {
        err_.Fail(a.entry, e.what());
    }
    // Every action that got this far is checked for message boxes, whatever its kind.
    FailOnBoxes(watch_, err_, a.entry, KindName(a.kind));
}

void ActionRunner::Finish() {
    // Closing the panel can make the plug-in show a box too, so it gets the same check, with no
    // entry to name.
    panel_.Close();
    FailOnBoxes(watch_, err_, "", "closing the command panel");
}

}  // namespace rfhost

/*
 * Checks a saved scene's output requests on their own, then plans them against the loaded scene's
 * nodes. PlanRequests runs CheckRequests first, then maps node names to indices and turns each
 * request into an OutputPlan, giving each picture its own CameraPlan tied to a default view. An
 * OBJ request resolves only to a node whose name occurs once in the scene.
 */
#include "saved_scene.h"

#include <string>
#include <unordered_map>

namespace rfhost {

namespace {

std::string EntryOf(const OutputRequest& r, std::size_t i) {
    // An unnamed request is known by its place, so the third request without an entry reads
    // outputs[2].
    return r.entry.empty() ? "outputs[" + std::to_string(i) + "]" : r.entry;
}

// Position of `name` in kViewNames, or -1 when it is none of them; CheckRequests refuses -1, so
// PlanRequests can store the index as it is.
int ViewIndex(const std::string& name) {
    for (int i = 0; i < static_cast<int>(std::size(kViewNames)); ++i) {
        if (name == kViewNames[i]) return i;
    }
    return -1;
}

}  // namespace

void CheckRequests(const std::vector<OutputRequest>& requests, const Errors& err) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const OutputRequest& r = requests[i];
        const std::string entry = EntryOf(r, i);
        if (r.path.empty()) err.Fail(entry, "no path given");
        if (r.path.native().find('\0') != std::string::npos)
            err.Fail(entry, "the path holds a NUL character");
        // Normalizing first catches folders written several ways: "renders/" and "renders/." both
        // end with an empty filename, and "a/.." becomes ".".
        const fs::path name = r.path.lexically_normal().filename();
        if (name.empty() || name == "." || name == "..")
            err.Fail(entry, "the path " + Quote(r.path.string()) + " names a folder, not a file");
        if (r.kind == OutputKind::kObj && r.name.empty()) err.Fail(entry, "no node named");
        if (r.kind == OutputKind::kPicture) {
            if (ViewIndex(r.name) < 0) {
                std::vector<std::string> views;
                for (const char* v : kViewNames) views.push_back(Quote(v));
                err.Fail(entry, "unknown view " + Quote(r.name) +
                                    " (a saved scene holds no cameras; views: " + Join(views) + ")");
            }
            // Each side is checked on its own, so both 0 x 300 and 300 x (kMaxPictureSide + 1) are
            // refused.
            if (r.width < 1 || r.width > kMaxPictureSide || r.height < 1 || r.height > kMaxPictureSide) {
                err.Fail(entry, "a picture is 1 to " + std::to_string(kMaxPictureSide) +
                                    " pixels on each side, not " + std::to_string(r.width) + " x " +
                                    std::to_string(r.height));
            }
        }
    }
}

ScenePlan PlanRequests(const std::vector<OutputRequest>& requests, const fs::path& base, const Errors& err,
                       std::vector<standin::Node*>& nodes) {
    CheckRequests(requests, err);
    nodes = standin::TheScene().Nodes();
    // A name seen twice is marked rather than dropped: nodes "a", "b", "a" leave a -> kTwice and b
    // -> 1, so an OBJ request for "a" fails instead of picking either node.
    constexpr int kTwice = -1;
    std::unordered_map<std::string, int> byName;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto [at, added] = byName.emplace(Narrow(nodes[i]->GetName()), static_cast<int>(i));
        if (!added) at->second = kTwice;
    }
    ScenePlan plan;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const OutputRequest& r = requests[i];
        OutputPlan o;
        o.entry = EntryOf(r, i);
        o.pathEntry = o.entry;
        o.kind = r.kind;
        o.key = r.kind == OutputKind::kScene ? "scene" : r.kind == OutputKind::kPicture ? "picture" : "obj";
        // An absolute request path replaces `base` under operator/, so only relative paths start
        // at the base; normalizing folds "./" and "x/.." parts away.
        o.rel = (base / r.path).lexically_normal();
        o.confined = false;
        o.text = r.path.string();
        if (r.kind == OutputKind::kObj) {
            const auto at = byName.find(r.name);
            if (at == byName.end()) err.Fail(o.entry, "the saved scene has no node " + Quote(r.name));
            if (at->second == kTwice)
                err.Fail(o.entry, "the saved scene has several nodes named " + Quote(r.name));
            o.node = at->second;
        } else if (r.kind == OutputKind::kPicture) {
            CameraPlan c;
            c.name = r.name;
            c.entry = o.entry;
            c.view = ViewIndex(r.name);
            // Every picture gets a camera of its own, even when two pictures use the same view;
            // o.camera is that camera's index in plan.cameras.
            o.camera = static_cast<int>(plan.cameras.size());
            plan.cameras.push_back(std::move(c));
            o.width = r.width;
            o.height = r.height;
        }
        plan.outputs.push_back(std::move(o));
    }
    return plan;
}

}  // namespace rfhost

/*
 * Builds the scene a ScenePlan describes and returns its nodes in the plan's order. Build runs in
 * a fixed sequence: each node is created with its object, transform and modifiers under the root;
 * parents are attached; parameters are set from the file's JSON; the node references gathered on
 * the way are checked for loops; only then are node-valued parameters written. Failures go through
 * err_ with the file entry that caused them, and log_, when set, receives notes about values the
 * host clamped.
 */
#include "scene_builder.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/objects/derived_object.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "sdk/object.h"

namespace rfhost {

namespace {

// What a scene file gives for a parameter: the stored kinds it can set, with TYPE_BOOL as true or false.
enum class Want { kInt, kBool, kFloat, kNode, kUnsupported };

// Booleans are stored as integers, so only the parameter's base type tells a checkbox from a
// number.
Want WantOf(int type) {
    switch (standin::StoredKindOf(type)) {
        case standin::StoredKind::kInt:
            return base_type(type) == TYPE_BOOL ? Want::kBool : Want::kInt;
        case standin::StoredKind::kFloat:
            return Want::kFloat;
        case standin::StoredKind::kNode:
            return Want::kNode;
        default:
            return Want::kUnsupported;
    }
}

struct FoundParam {
    IParamBlock2* pb = nullptr;
    const ParamDef* def = nullptr;
};

// The first parameter in any block whose script name matches wins; blocks without a description
// and definitions without a name are skipped. `known` gathers the names passed over, which on a
// miss is every named parameter the target has.
FoundParam FindParam(Animatable* obj, const std::string& scriptName, std::vector<std::string>& known) {
    for (int b = 0; b < obj->NumParamBlocks(); ++b) {
        IParamBlock2* pb = obj->GetParamBlock(b);
        if (!pb || !pb->GetDesc()) continue;
        for (const ParamDef& def : pb->GetDesc()->paramdefs) {
            if (!def.int_name) continue;
            const std::string name = Narrow(def.int_name);
            if (name == scriptName) return {pb, &def};
            known.push_back(name);
        }
    }
    return {};
}

// A node-valued parameter, set once every reference of the scene is known to close no loop.
struct NodeParam {
    IParamBlock2* pb = nullptr;
    ParamID id = 0;
    bool table = false;
    std::string entry;
    std::vector<int> targets;  // node indices; -1: none
};

// A reference from the node whose object or modifier holds a node parameter (from) to the node it
// names (to), with the entry that set it for messages.
struct Edge {
    int from = 0;
    int to = 0;
    std::string entry;
};

class Builder {
  public:
    Builder(ScenePlan& plan, TimeValue t, const Errors& err,
            const std::function<void(const std::string&)>& log)
        : spec_(plan), t_(t), err_(err), log_(log) {}

    std::vector<standin::Node*> Build() {
        // Nodes are made in plan order, so index i of nodes_, objects_ and modifiers_ is node i of
        // the plan, which parents and references rely on.
        for (NodePlan& n : spec_.nodes) MakeNode(n);
        // Transforms were set while every node sat under the root; attaching keeps them relative.
        for (std::size_t i = 0; i < spec_.nodes.size(); ++i) {
            const int p = spec_.nodes[i].parent;
            if (p >= 0) nodes_[static_cast<std::size_t>(p)]->AttachChild(nodes_[i], FALSE);
        }
        for (std::size_t i = 0; i < spec_.nodes.size(); ++i) SetParams(static_cast<int>(i));
        // The loop check runs before any node reference reaches a parameter block, so a loop fails
        // naming the file's entry before any reference is written.
        CheckLoops();
        for (const NodeParam& np : nodeParams_) SetNodeParam(np);
        return nodes_;
    }

  private:
    void MakeNode(NodePlan& n) {
        Object* obj = nullptr;
        if (n.isMesh) {
            TriObject* tri = CreateNewTriObject();
            // The mesh is moved out of the plan, which is why the builder takes a non-const
            // ScenePlan; n.mesh is not to be read again.
            tri->mesh = std::move(*n.mesh);
            obj = tri;
        } else {
            try {
                obj = static_cast<Object*>(n.cd->Create(FALSE));
            } catch (const MaxSDK::Util::Exception& e) {
                err_.Fail(n.entry, "creating the object failed: " + ExceptionText(e));
            } catch (const std::exception& e) {
                err_.Fail(n.entry, std::string("creating the object failed: ") + e.what());
            }
            if (!obj) err_.Fail(n.entry, "the class created no object");
        }
        standin::Node* node = standin::TheScene().CreateNode(obj, n.wname.c_str());
        // The transform is set at t_ while the node still sits under the root; keys, when given,
        // are added after it.
        node->SetNodeTM(t_, n.local);
        if (!n.keys.empty()) node->SetTransformKeys(n.keys);
        nodes_.push_back(node);
        // Kept: once a modifier is added, the node references its derived object instead.
        objects_.push_back(obj);
        // Every node gets a list, even without modifiers, so modifiers_[i][k] is the k-th modifier
        // the file lists for node i.
        std::vector<Modifier*>& mods = modifiers_.emplace_back();
        for (const ModifierPlan& m : n.modifiers) mods.push_back(AddModifier(node, m));
    }

    // Creates the modifier and puts it on top of the node's stack at once, so that the scene owns it.
    Modifier* AddModifier(standin::Node* node, const ModifierPlan& m) {
        try {
            void* raw = m.cd->Create(FALSE);
            if (!raw) err_.Fail(m.path, "the class created no modifier");
            auto* a = static_cast<Animatable*>(raw);
            auto* mod = dynamic_cast<Modifier*>(a);
            // What is not a modifier has no node to own it, so it is deleted before the failure:
            // through DeleteMe when it is a ReferenceMaker, DeleteThis otherwise.
            if (!mod) {
                if (auto* rm = dynamic_cast<ReferenceMaker*>(a))
                    rm->DeleteMe();
                else
                    a->DeleteThis();
                err_.Fail(m.path, "the class created something that is not a modifier");
            }
            standin::AddModifier(node, mod);
            return mod;
        } catch (const MaxSDK::Util::Exception& e) {
            err_.Fail(m.path, "adding the modifier failed: " + ExceptionText(e));
        } catch (const std::bad_alloc&) {
            err_.Fail(m.path, "adding the modifier ran out of memory");
        }
    }

    void SetParams(int index) {
        const NodePlan& n = spec_.nodes[static_cast<std::size_t>(index)];
        // The object's parameters and each modifier's are reported under their own path with
        // ".params" appended.
        if (n.params)
            SetParamsOf(index, objects_[static_cast<std::size_t>(index)], n.cd, *n.params,
                        n.path + ".params");
        for (std::size_t k = 0; k < n.modifiers.size(); ++k) {
            const ModifierPlan& m = n.modifiers[k];
            if (m.params) {
                SetParamsOf(index, modifiers_[static_cast<std::size_t>(index)][k], m.cd, *m.params,
                            m.path + ".params");
            }
        }
    }

    // Sets the parameters of the object or a modifier of node `index`; node references are kept for later.
    void SetParamsOf(int index, Animatable* target, ClassDesc* cd, const json& params,
                     const std::string& path) {
        for (auto it = params.begin(); it != params.end(); ++it) {
            const std::string entry = path + "." + it.key();
            std::vector<std::string> known;
            const FoundParam found = FindParam(target, it.key(), known);
            // An unknown name fails with the list of every named parameter the target has, or
            // "none".
            if (!found.def) {
                err_.Fail(entry, "unknown parameter of class " + Quote(Narrow(cd->ClassName())) +
                                     " (its parameters: " + (known.empty() ? "none" : Join(known)) + ")");
            }
            try {
                SetParam(index, found, *it, entry);
            } catch (const MaxSDK::Util::Exception& e) {
                err_.Fail(entry, "the host refused the value: " + ExceptionText(e));
            }
        }
    }

    void SetParam(int index, const FoundParam& found, const json& value, const std::string& entry) {
        const ParamDef& def = *found.def;
        if (def.flags & P_READ_ONLY) err_.Fail(entry, "the parameter is read-only");
        const Want want = WantOf(def.type);
        if (want == Want::kUnsupported) {
            err_.Fail(entry, "parameters of this type (" + standin::ParamTypeName(def.type) +
                                 ") cannot be set from a scene file yet");
        }
        const standin::ParamTypeInfo& type = *standin::FindParamType(def.type);
        // A table parameter takes a JSON array, one entry per element; any other parameter takes a
        // single value, handled as a count of 1.
        const bool table = is_tab(def.type);
        if (table && !value.is_array()) {
            err_.Fail(entry, std::string("expects an array of ") + type.plural + ", got " + Describe(value));
        }
        const std::size_t count = table ? value.size() : 1;
        // Counts above INT_MAX are refused because SetCount and the element index take an int.
        if (count > static_cast<std::size_t>(INT_MAX)) err_.Fail(entry, "too many entries");
        auto item = [&](std::size_t i) -> const json& { return table ? value[i] : value; };
        // Table entries get an index: "x.params.w" becomes "x.params.w[3]" for the fourth element.
        auto itemEntry = [&](std::size_t i) { return table ? entry + "[" + std::to_string(i) + "]" : entry; };

        // Node references are not written yet: targets wait in nodeParams_ and each reference
        // becomes an edge for CheckLoops.
        if (want == Want::kNode) {
            NodeParam np{found.pb, def.ID, table, entry, {}};
            for (std::size_t i = 0; i < count; ++i) {
                const json& v = item(i);
                // null clears a single node parameter, stored as -1; inside a table null is not a
                // string and fails below.
                if (v.is_null() && !table) {
                    np.targets.push_back(-1);
                    continue;
                }
                if (!v.is_string()) err_.Fail(itemEntry(i), "expects a node name, got " + Describe(v));
                const auto at = spec_.byName.find(v.get<std::string>());
                if (at == spec_.byName.end()) {
                    err_.Fail(itemEntry(i), "unknown node " + Quote(v.get<std::string>()));
                }
                // A reference to the node itself is refused here with its own message, before it
                // becomes an edge.
                if (at->second == index) {
                    err_.Fail(itemEntry(i), Quote(v.get<std::string>()) +
                                                " is the node itself; an object cannot use "
                                                "its own node");
                }
                np.targets.push_back(at->second);
                edges_.push_back({index, at->second, itemEntry(i)});
            }
            nodeParams_.push_back(std::move(np));
            return;
        }

        // Every entry is checked before the block changes.
        for (std::size_t i = 0; i < count; ++i) {
            const json& v = item(i);
            const bool ok = want == Want::kBool  ? v.is_boolean()
                            : want == Want::kInt ? AsInt(v).has_value()
                                                 : AsFloat(v).has_value();
            if (ok) continue;
            // Numbers of the right sort but too large get a range message instead, e.g. the
            // integer 3000000000 for an int parameter or 1e39 for a float one.
            std::string problem = std::string("expects ") + type.text + ", got " + Describe(v);
            if (want == Want::kInt && v.is_number_integer())
                problem = Describe(v) + " is outside the integer range";
            if (want == Want::kFloat && v.is_number())
                problem = Describe(v) + " is outside the single-precision range";
            err_.Fail(itemEntry(i), problem);
        }
        // Only tables are resized, to exactly the given count, so an empty array leaves a table
        // with no elements.
        if (table) found.pb->SetCount(def.ID, static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const json& v = item(i);
            const int tab = static_cast<int>(i);
            Interval valid = FOREVER;
            // Booleans are written as 1 or 0 and not read back; numbers are read back at t_ so a
            // value the host changed is noted rather than failed.
            if (want == Want::kBool) {
                standin::SetValueFromUI(found.pb, def.ID, t_, v.get<bool>() ? 1 : 0, tab);
            } else if (want == Want::kInt) {
                const int given = *AsInt(v);
                standin::SetValueFromUI(found.pb, def.ID, t_, given, tab);
                int now = given;
                found.pb->GetValue(def.ID, t_, now, valid, tab);
                // E.g. 150 given to a parameter ranged 0 to 100 reads back as 100 and is noted.
                if (now != given) Note(itemEntry(i), given, now, def);
            } else {
                const float given = *AsFloat(v);
                standin::SetValueFromUI(found.pb, def.ID, t_, given, tab);
                float now = given;
                found.pb->GetValue(def.ID, t_, now, valid, tab);
                if (now != given) Note(itemEntry(i), given, now, def);
            }
        }
    }

    template <class T>
    void Note(const std::string& entry, T given, T now, const ParamDef& def) {
        // Notes need a logger; without one a clamp passes silently.
        if (!log_) return;
        auto text = [](auto x) {
            char buf[64];
            // to_chars writes the shortest text that reads back to the same value, so 0.1f prints
            // as 0.1; 64 bytes hold any int or float.
            const auto r = std::to_chars(buf, buf + sizeof buf, x);
            return std::string(buf, r.ptr);
        };
        std::string range;
        if (def.has_range) {
            range = std::is_same_v<T, int> ? text(def.range_low.i) + " to " + text(def.range_high.i)
                                           : text(def.range_low.f) + " to " + text(def.range_high.f);
            range = " (range " + range + ")";
        }
        // Format gives the note the same entry prefix a failure would have, ending e.g. "note: 150
        // clamped to 100 (range 0 to 100)".
        log_(err_.Format(entry, "note: " + text(given) + " clamped to " + text(now) + range));
    }

    // Refuses node references that would make an object depend on itself.
    void CheckLoops() {
        const std::size_t count = spec_.nodes.size();
        std::vector<std::vector<const Edge*>> out(count);
        for (const Edge& e : edges_) out[static_cast<std::size_t>(e.from)].push_back(&e);
        enum Color : unsigned char { kWhite, kGrey, kBlack };
        // White: not yet visited; grey: on the current path; black: finished with no loop through
        // it. Reaching a grey node means a loop.
        std::vector<Color> color(count, kWhite);
        struct Frame {
            int node;
            std::size_t next;
        };
        for (std::size_t start = 0; start < count; ++start) {
            if (color[start] != kWhite) continue;
            // An explicit stack of frames stands in for recursion, so a long chain of references
            // cannot exhaust the call stack; `next` is the frame's next edge to follow.
            std::vector<Frame> stack{{static_cast<int>(start), 0}};
            color[start] = kGrey;
            while (!stack.empty()) {
                // f refers into stack, which push_back may reallocate; it is not touched after the
                // push in the same pass.
                Frame& f = stack.back();
                const auto& edges = out[static_cast<std::size_t>(f.node)];
                if (f.next == edges.size()) {
                    color[static_cast<std::size_t>(f.node)] = kBlack;
                    stack.pop_back();
                    continue;
                }
                const Edge* e = edges[f.next++];
                const auto to = static_cast<std::size_t>(e->to);
                if (color[to] == kWhite) {
                    color[to] = kGrey;
                    stack.push_back({e->to, 0});
                } else if (color[to] == kGrey) {
                    // The loop: from the edge's source along the stack back to it.
                    std::size_t k = stack.size();
                    while (k > 0 && stack[k - 1].node != e->to) --k;
                    // With A -> B and B -> A, the walk from A meets grey A from B: k stops at A's
                    // frame and the message reads "A" closes a loop of references: "B" -> "A" ->
                    // "B".
                    std::string loop = Quote(spec_.nodes[static_cast<std::size_t>(e->from)].name);
                    for (std::size_t j = k - 1; j < stack.size(); ++j) {
                        loop += " -> " + Quote(spec_.nodes[static_cast<std::size_t>(stack[j].node)].name);
                    }
                    err_.Fail(e->entry,
                              Quote(spec_.nodes[to].name) + " closes a loop of references: " + loop);
                }
            }
        }
    }

    void SetNodeParam(const NodeParam& np) {
        try {
            // Tables are sized to their target count first; a -1 target is written as no node.
            if (np.table) np.pb->SetCount(np.id, static_cast<int>(np.targets.size()));
            for (std::size_t i = 0; i < np.targets.size(); ++i) {
                const int target = np.targets[i];
                INode* node = target >= 0 ? nodes_[static_cast<std::size_t>(target)] : nullptr;
                // A false answer from SetValueFromUI is reported as a loop, per element in a
                // table.
                if (!standin::SetValueFromUI(np.pb, np.id, t_, node, static_cast<int>(i))) {
                    err_.Fail(np.table ? np.entry + "[" + std::to_string(i) + "]" : np.entry,
                              "the host refused the node: the reference would close a loop");
                }
            }
        } catch (const MaxSDK::Util::Exception& e) {
            err_.Fail(np.entry, "the host refused the value: " + ExceptionText(e));
        }
    }

    ScenePlan& spec_;
    // The time at which transforms and parameters are set and read back.
    TimeValue t_;
    const Errors& err_;
    const std::function<void(const std::string&)>& log_;
    // The created nodes in plan order, returned by Build.
    std::vector<standin::Node*> nodes_;
    std::vector<Object*> objects_;                   // per node, below its modifiers
    std::vector<std::vector<Modifier*>> modifiers_;  // per node, as the file lists them
    // Node-valued parameters held from SetParam until CheckLoops has passed.
    std::vector<NodeParam> nodeParams_;
    // One per node reference, walked by CheckLoops.
    std::vector<Edge> edges_;
};

}  // namespace

std::vector<standin::Node*> BuildScene(ScenePlan& plan, TimeValue t, const Errors& err,
                                       const std::function<void(const std::string&)>& log) {
    // A builder lives for this one call; it consumes the plan, moving meshes out as it builds.
    return Builder(plan, t, err, log).Build();
}

}  // namespace rfhost

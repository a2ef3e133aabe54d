/*
 * Turns scene-file text into a ScenePlan that the host carries out. ParseSceneText first builds a
 * JSON document through an event-driven builder, which refuses a key given twice in one object and
 * nesting beyond a set depth. ReadScene then walks the document into nodes, cameras, outputs and
 * actions, with one reader per kind of entry. Each reader checks the shape and values of its entry
 * and reports failure through Errors, naming the entry's path (such as "nodes[2].keys[0]") so
 * messages point into the file. Order matters: nodes and their names come first, then parents are
 * resolved, then cameras, and only then outputs, presses and actions, which look those names up in
 * plan.byName and plan.cameraByName.
 */
#include "scene_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "published_calls.h"
#include "runtime/interface/published_interfaces.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/scene_file.h"
#include "sdk/command_mode.h"
#include "sdk/object.h"
#include "stroke_reader.h"

namespace rfhost {

namespace {

// Multiplying degrees by this gives radians, e.g. 90 * kDegToRad is about 1.5708.
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
// Scene files nest a few levels; far deeper text is refused before it costs memory.
constexpr std::size_t kMaxJsonDepth = 64;

// Checks a path written in the scene file, relative to `folder` ("the scene folder"), and returns it in
// normal form.
fs::path CheckRelativePath(const json& value, const std::string& entry, const char* folder,
                           const Errors& err) {
    // The checks run in order, so each later one may assume the earlier ones held: a string, then
    // non-empty, then free of NUL characters, which a file name cannot hold.
    if (!value.is_string()) err.Fail(entry, "expects a path (a string), got " + Describe(value));
    const std::string text = value.get<std::string>();
    if (text.empty()) err.Fail(entry, "the path is empty");
    if (text.find('\0') != std::string::npos)
        err.Fail(entry, "the path " + Quote(text) + " holds a NUL character");
    const fs::path p(text);
    // has_root_path is true for a root directory or a root name alike, so "/x" is refused, and so
    // are drive-style forms where the platform has them.
    if (p.has_root_path()) {
        err.Fail(entry, "the path " + Quote(text) + " is absolute; give it relative to " + folder);
    }
    // lexically_normal folds "." and "name/.." without touching the disk. "a/../../b" becomes
    // "../b", which the next test catches, while "a/../b" becomes "b" and passes.
    const fs::path normal = p.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
        err.Fail(entry, "the path " + Quote(text) + " leads outside " + folder);
    }
    // A trailing separator leaves an empty file name ("meshes/" stays "meshes/"), and "a/.."
    // normalizes to ".", so both are refused as folders.
    if (normal.empty() || normal == "." || normal.filename().empty() || normal.filename() == ".") {
        err.Fail(entry, "the path " + Quote(text) + " names a folder, not a file");
    }
    return normal;
}

// The file that a path of the scene file (`value`, at `pathEntry`) names, for `entry`, which reads it as
// a `kind` ("mesh file"): relative to the scene folder `sceneDir`, existing, and inside that folder once
// symbolic links are followed. Gives the canonical path.
fs::path FindSceneFile(const json& value, const std::string& pathEntry, const std::string& entry,
                       const char* kind, const fs::path& sceneDir, const Errors& err) {
    // The lexical check cannot see symbolic links. The canonical path below resolves them, and
    // Inside then compares the real path with sceneDir.
    const fs::path rel = CheckRelativePath(value, pathEntry, "the scene folder", err);
    const std::string shown = std::string(kind) + " " + Quote(value.get<std::string>());
    const fs::path full = sceneDir / rel;
    std::error_code ec;
    // With an error_code, status does not throw. A missing file, or one whose status cannot be
    // read, gives a status that exists() rejects.
    const fs::file_status st = fs::status(full, ec);
    if (!fs::exists(st)) err.Fail(entry, shown + " not found (looked for " + full.string() + ")");
    // canonical follows every symbolic link and needs the file to exist, which the test above
    // checked. Its own failure is reported with the system's message.
    const fs::path real = fs::canonical(full, ec);
    if (ec) err.Fail(entry, shown + ": " + ec.message());
    // A path that passes the lexical checks can still reach outside the folder through a link, so
    // the test runs on the resolved path.
    if (!Inside(sceneDir, real))
        err.Fail(entry, shown + " leads outside the scene folder through a symbolic link");
    return real;
}

// Builds the document from the parser's events, refusing a key given twice in one object (the library
// keeps the last) and nesting deeper than kMaxJsonDepth. The library's own builder with a callback would
// do, but it rescans a container whenever an object in it ends: quadratic in the length of an array.
class SceneSax {
  public:
    // Thrown from key() with the path of the object that repeats `key`; ParseSceneText catches it
    // and reports that path.
    struct Duplicate {
        std::string path;
        std::string key;
    };
    // Thrown by Open when one more container would exceed kMaxJsonDepth; it carries no place, so
    // ParseSceneText finds one with DeepestOpening.
    struct TooDeep {};
    // Filled by parse_error. `token` is the text the parser refused, `what` its message and `id`
    // its error number.
    struct Error {
        std::size_t position = 0;  // bytes read when the parser stopped
        std::string token;
        std::string what;
        int id = 0;
    };

    // Handlers for the parser's events. Each returns true to keep parsing. Scalars go through
    // Place, and containers through Open and Close.
    bool null() { return Place(json(nullptr)); }
    bool boolean(bool v) { return Place(json(v)); }
    bool number_integer(json::number_integer_t v) { return Place(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Place(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Place(json(v)); }
    bool string(json::string_t& v) { return Place(json(std::move(v))); }
    bool binary(json::binary_t& v) { return Place(json(std::move(v))); }
    bool start_object(std::size_t) { return Open(json::object(), false); }
    bool start_array(std::size_t) { return Open(json::array(), true); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // Each open object keeps the set of keys it has seen, so a repeat is caught as soon as the key
    // arrives, before its value is read. The key then waits in the frame until Insert gives it its
    // value.
    bool key(json::string_t& k) {
        Frame& f = frames_.back();
        if (!f.keys.insert(k).second) throw Duplicate{PathOfTop(), k};
        f.key = std::move(k);
        return true;
    }
    // Returning false stops the parse and makes sax_parse return false. ParseSceneText then reads
    // LastError for the place and the reason.
    bool parse_error(std::size_t position, const std::string& token, const json::exception& e) {
        error_ = Error{position, token, e.what(), e.id};
        return false;
    }

    json& Root() { return root_; }
    const Error& LastError() const { return error_; }

  private:
    // One open container. `value` points at it inside the tree built so far, `key` holds the key
    // waiting for its value (objects only), and `keys` holds every key the object has had.
    struct Frame {
        json* value = nullptr;
        bool array = false;
        std::string key;
        std::set<std::string> keys;
    };
    // Values go into the innermost open container, so no pointer to an open one moves.
    json* Insert(json v) {
        // A value that arrives while nothing is open is the whole document.
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = frames_.back();
        if (f.array) {
            json::array_t& a = *f.value->get_ptr<json::array_t*>();
            a.push_back(std::move(v));
            // Pushing can move the array's earlier elements, but all of those are closed, since
            // only the last element can be open. The returned address is what Open records for a
            // new container.
            return &a.back();
        }
        // Appended without the map's own search: the keys are known to differ.
        json::object_t& o = *f.value->get_ptr<json::object_t*>();
        // Calling the underlying container's emplace_back appends in file order without the search
        // the map's own emplace makes. This keeps a large object linear to build, and the
        // duplicate test in key() keeps the keys distinct.
        o.json::object_t::Container::emplace_back(f.key, std::move(v));
        return &o.back().second;
    }
    bool Place(json v) {
        Insert(std::move(v));
        return true;
    }
    bool Open(json v, bool array) {
        // frames_ counts open containers, so with 64 already open the next opening throws, before
        // its value is inserted.
        if (frames_.size() >= kMaxJsonDepth) throw TooDeep{};
        json* at = Insert(std::move(v));
        frames_.push_back({at, array, {}, {}});
        return true;
    }
    bool Close() {
        // The closed value already sits in its parent, so popping the frame is all that is left.
        frames_.pop_back();
        return true;
    }
    // The path of the innermost open object.
    std::string PathOfTop() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            const Frame& f = frames_[i];
            path +=
                f.array ? "[" + std::to_string(f.value->size() - 1) + "]" : (path.empty() ? "" : ".") + f.key;
        }
        return path;
    }

    // The finished document, which ParseSceneText moves out after a successful parse.
    json root_;
    std::vector<Frame> frames_;
    Error error_;
};

// Reads [x, y, z]. The message for a bad element names it, e.g. "nodes[0].position[2]".
Point3 ReadVec3(const json& v, const std::string& entry, const Errors& err) {
    if (!v.is_array() || v.size() != 3) err.Fail(entry, "expects an array of 3 numbers, got " + Describe(v));
    float c[3];
    for (int i = 0; i < 3; ++i) {
        // AsFloat gives nothing for an element it cannot take as a single-precision number, which
        // is reported with that element's own path.
        const std::optional<float> f = AsFloat(v[static_cast<std::size_t>(i)]);
        if (!f) {
            err.Fail(entry + "[" + std::to_string(i) + "]",
                     "expects a number of the single-precision range, got " +
                         Describe(v[static_cast<std::size_t>(i)]));
        }
        c[i] = *f;
    }
    return Point3(c[0], c[1], c[2]);
}

// The "time" (ticks) or "frame" of `obj`, whose entry is `entry` (empty: the top level); nothing when it
// gives neither.
std::optional<TimeValue> ReadTime(const json& obj, const std::string& entry, const Errors& err) {
    // `dot` lets the message for the top level read "time", and for a nested entry
    // "actions[3].time".
    const auto time = obj.find("time"), frame = obj.find("frame");
    const std::string dot = entry.empty() ? "" : entry + ".";
    // A value under both keys is refused, rather than one of them silently winning.
    if (time != obj.end() && frame != obj.end()) err.Fail(entry, "give \"time\" or \"frame\", not both");
    if (time != obj.end()) {
        // "time" is taken as ticks exactly as given, once AsInt accepts it.
        const std::optional<int> t = AsInt(*time);
        if (!t) err.Fail(dot + "time", "expects an integer number of ticks, got " + Describe(*time));
        return *t;
    }
    if (frame != obj.end()) {
        // is_number_integer holds for signed and unsigned JSON integers only, so "frame": 2.0 is
        // refused here.
        if (!frame->is_number_integer())
            err.Fail(dot + "frame", "expects an integer, got " + Describe(*frame));
        std::optional<TimeValue> t;
        // An unsigned value above INT_MAX leaves t empty and is reported below, so the cast to
        // long long cannot wrap. A signed value goes to FrameToTicks as it is, and any empty
        // result from it is reported as outside the time range.
        if (frame->is_number_unsigned()) {
            const auto u = frame->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT_MAX)) t = FrameToTicks(static_cast<long long>(u));
        } else {
            t = FrameToTicks(frame->get<std::int64_t>());
        }
        if (!t) err.Fail(dot + "frame", "frame " + frame->dump() + " is outside the host's time range");
        return *t;
    }
    // With neither key there is no time. Callers decide whether one is required (a key) or
    // optional (an action or output).
    return std::nullopt;
}

// A node's "scale" or a key's: no factor may be 0.
Point3 ReadScale(const json& v, const std::string& entry, const Errors& err) {
    // Only exact zeros are refused. Negative factors pass, so a mirror such as [-1, 1, 1] is
    // allowed.
    const Point3 scale = ReadVec3(v, entry, err);
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
        err.Fail(entry, "a scale of 0 flattens the node; give non-zero factors");
    return scale;
}

// "keys": each with its "frame" (or "time") and any of "position", "rotation" (degrees) and "scale"
// (omitted parts are 0, 0 and 1), in strictly ascending time.
std::vector<standin::TransformKey> ReadKeys(const json& v, const std::string& path, const Errors& err) {
    // An empty array is refused like a non-array, so a node that gives "keys" always has at least
    // one.
    if (!v.is_array() || v.empty()) err.Fail(path, "expects a non-empty array of keys, got " + Describe(v));
    std::vector<standin::TransformKey> keys;
    keys.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const json& e = v[k];
        const std::string entry = path + "[" + std::to_string(k) + "]";
        if (!e.is_object()) err.Fail(entry, "expects an object, got " + Describe(e));
        CheckKeys(e, {"frame", "time", "position", "rotation", "scale", "comment"}, entry, err);
        // A "comment" is only checked to be a string; its text is not used.
        if (const auto c = e.find("comment"); c != e.end() && !c->is_string())
            err.Fail(entry + ".comment", "expects a string, got " + Describe(*c));
        const std::optional<TimeValue> t = ReadTime(e, entry, err);
        if (!t) err.Fail(entry, "a key needs its \"frame\" (or \"time\")");
        // A time equal to TIME_NegInfinity is refused here even though it parsed as a valid time.
        if (*t == TIME_NegInfinity) err.Fail(entry + ".time", "the key lies before every time the host has");
        standin::TransformKey key;
        key.time = *t;
        if (const auto p = e.find("position"); p != e.end())
            key.parts.position = ReadVec3(*p, entry + ".position", err);
        if (const auto r = e.find("rotation"); r != e.end())
            key.parts.rotation = ReadVec3(*r, entry + ".rotation", err) * kDegToRad;
        if (const auto sc = e.find("scale"); sc != e.end())
            key.parts.scale = ReadScale(*sc, entry + ".scale", err);
        // The test is strict, so equal times fail too: frames 0, 10, 10 are refused at keys[2],
        // with both times in the message.
        if (!keys.empty() && key.time <= keys.back().time) {
            err.Fail(entry, "the key at time " + std::to_string(key.time) +
                                " does not come after the one before (time " +
                                std::to_string(keys.back().time) +
                                "); give keys in ascending time, one per time");
        }
        keys.push_back(key);
    }
    return keys;
}

// Gives "nodes[3]", or "nodes[3]" followed by the quoted name once it is known. ReadNode uses the
// bare form for paths to fields and the named form for messages about the node as a whole.
std::string NodeEntry(std::size_t i, const std::string* name) {
    std::string s = "nodes[" + std::to_string(i) + "]";
    return name ? s + " " + Quote(*name) : s;
}

// Names of the classes of a super class a scene can use, for the message about an unknown one.
std::string KnownClasses(SClass_ID superClass) {
    // Only classes of the given super class are listed, so a bad modifier's message offers
    // modifiers and a bad node's message offers object classes.
    std::vector<std::string> names;
    for (ClassDesc* cd : standin::TheClassDirectory().All()) {
        if (cd->SuperClassID() == superClass) names.push_back(Quote(Narrow(cd->ClassName())));
    }
    return names.empty() ? "none" : Join(names);
}

// Each modifier must name a registered class of the modifier super class. An empty array is
// accepted and gives no modifiers.
std::vector<ModifierPlan> ReadModifiers(const json& v, const std::string& path, const Errors& err) {
    if (!v.is_array()) err.Fail(path, "expects an array of modifiers, got " + Describe(v));
    std::vector<ModifierPlan> mods;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const json& m = v[k];
        ModifierPlan plan;
        plan.path = path + "[" + std::to_string(k) + "]";
        if (!m.is_object()) err.Fail(plan.path, "expects an object, got " + Describe(m));
        CheckKeys(m, {"class", "params", "comment"}, plan.path, err);
        if (const auto c = m.find("comment"); c != m.end() && !c->is_string()) {
            err.Fail(plan.path + ".comment", "expects a string, got " + Describe(*c));
        }
        const auto c = m.find("class");
        if (c == m.end()) err.Fail(plan.path, "has no \"class\"");
        if (!c->is_string()) err.Fail(plan.path + ".class", "expects a class name, got " + Describe(*c));
        const std::string cls = c->get<std::string>();
        // Names are looked up after conversion from UTF-8 to wide text, as the class directory
        // expects.
        plan.cd = standin::TheClassDirectory().FindByName(standin::FromUtf8(cls).c_str());
        if (!plan.cd) {
            err.Fail(plan.path, "unknown modifier class " + Quote(cls) +
                                    " (modifier classes: " + KnownClasses(OSM_CLASS_ID) + ")");
        }
        // A class that exists but belongs to another super class gets its own message, distinct
        // from an unknown name.
        if (plan.cd->SuperClassID() != OSM_CLASS_ID) {
            err.Fail(plan.path,
                     "class " + Quote(cls) + " is not a modifier class; only modifiers go on a stack");
        }
        if (const auto p = m.find("params"); p != m.end()) {
            if (!p->is_object())
                err.Fail(plan.path + ".params", "expects an object of values, got " + Describe(*p));
            // params points into the document rather than copying it, so the document must outlive
            // the plan that holds it.
            plan.params = &*p;
        }
        mods.push_back(std::move(plan));
    }
    return mods;
}

// Reads one node: its name, its source (an OBJ mesh loaded now, or a class with optional params),
// its static transform or keys, its parent name and its modifiers. The parent is left for
// ResolveParents.
NodePlan ReadNode(const json& v, std::size_t i, const fs::path& sceneDir, const Errors& err) {
    NodePlan n;
    // The path is set before the name is read, so a missing or bad name can still be reported at
    // "nodes[i]".
    n.path = NodeEntry(i, nullptr);
    if (!v.is_object()) err.Fail(n.path, "expects an object, got " + Describe(v));
    const auto name = v.find("name");
    if (name == v.end()) err.Fail(n.path, "has no \"name\"");
    if (!name->is_string()) err.Fail(n.path + ".name", "expects a string, got " + Describe(*name));
    n.name = name->get<std::string>();
    n.entry = NodeEntry(i, &n.name);
    if (n.name.empty()) err.Fail(n.path + ".name", "the name is empty");
    n.wname = standin::FromUtf8(n.name);
    // Checked after conversion, so each wide character is tested. Codes below 0x20 and 0x7F are
    // refused.
    for (wchar_t c : n.wname) {
        if (c < 0x20 || c == 0x7F) err.Fail(n.path + ".name", "the name holds a control character");
    }

    const bool hasMesh = v.contains("mesh"), hasClass = v.contains("class");
    // Equal flags mean both keys or neither, and each case is refused with the same message.
    if (hasMesh == hasClass)
        err.Fail(n.entry, "give either \"mesh\" (an OBJ file) or \"class\" (a class name)");
    n.isMesh = hasMesh;
    if (n.isMesh) {
        // "params" is tested before CheckKeys, so a mesh node that gives them gets this specific
        // message.
        if (v.contains("params"))
            err.Fail(n.entry, "\"params\" belong to \"class\" nodes, not to \"mesh\" nodes");
        CheckKeys(v,
                  {"name", "mesh", "modifiers", "position", "rotation", "scale", "keys", "parent", "comment"},
                  n.entry, err);
    } else {
        CheckKeys(v,
                  {"name", "class", "params", "modifiers", "position", "rotation", "scale", "keys", "parent",
                   "comment"},
                  n.entry, err);
    }
    if (const auto c = v.find("comment"); c != v.end() && !c->is_string()) {
        err.Fail(n.path + ".comment", "expects a string, got " + Describe(*c));
    }

    // Transform: scale, then rotation about x, y and z (degrees), then position.
    Point3 position(0.0f, 0.0f, 0.0f), rotation(0.0f, 0.0f, 0.0f), scale(1.0f, 1.0f, 1.0f);
    if (const auto p = v.find("position"); p != v.end()) position = ReadVec3(*p, n.path + ".position", err);
    if (const auto r = v.find("rotation"); r != v.end()) rotation = ReadVec3(*r, n.path + ".rotation", err);
    if (const auto s = v.find("scale"); s != v.end()) scale = ReadScale(*s, n.path + ".scale", err);
    // Keys exclude the static parts. A node with "keys" therefore keeps the defaults above, and
    // n.local comes out as the identity.
    if (const auto k = v.find("keys"); k != v.end()) {
        for (const char* key : {"position", "rotation", "scale"}) {
            if (v.contains(key))
                err.Fail(n.entry,
                         "give \"keys\" or \"" + std::string(key) + "\", not both: keys move the node");
        }
        n.keys = ReadKeys(*k, n.path + ".keys", err);
    }
    n.local = ScaleMatrix(scale) * RotateXMatrix(rotation.x * kDegToRad) *
              RotateYMatrix(rotation.y * kDegToRad) * RotateZMatrix(rotation.z * kDegToRad) *
              TransMatrix(position);
    if (const auto p = v.find("parent"); p != v.end()) {
        if (!p->is_string()) err.Fail(n.path + ".parent", "expects a node name, got " + Describe(*p));
        // Only a pointer to the parent's name is kept. It is resolved in ResolveParents once every
        // node is read, so a parent may come later in the file.
        n.parentValue = &*p;
    }

    if (n.isMesh) {
        // FindSceneFile checks again that the value is a string and that the file exists inside
        // the scene folder.
        const fs::path real = FindSceneFile(v["mesh"], n.path + ".mesh", n.entry, "mesh file", sceneDir, err);
        const std::string shown = Quote(v["mesh"].get<std::string>());
        // Any std::exception from creating or reading the mesh becomes a message naming the node
        // and the mesh file as written.
        try {
            n.mesh = std::make_unique<Mesh>();
            ReadObjMesh(real, *n.mesh);
        } catch (const std::exception& e) {
            err.Fail(n.entry, "mesh file " + shown + ": " + e.what());
        }
    } else {
        const json& c = v["class"];
        if (!c.is_string()) err.Fail(n.path + ".class", "expects a class name, got " + Describe(c));
        const std::string cls = c.get<std::string>();
        // The same lookup as for modifiers, but the class must be of the object super class.
        n.cd = standin::TheClassDirectory().FindByName(standin::FromUtf8(cls).c_str());
        if (!n.cd) {
            err.Fail(n.entry,
                     "unknown class " + Quote(cls) + " (classes: " + KnownClasses(GEOMOBJECT_CLASS_ID) + ")");
        }
        if (n.cd->SuperClassID() != GEOMOBJECT_CLASS_ID) {
            err.Fail(n.entry, "class " + Quote(cls) + " is not an object class; only objects can be placed");
        }
        if (const auto p = v.find("params"); p != v.end()) {
            if (!p->is_object())
                err.Fail(n.path + ".params", "expects an object of values, got " + Describe(*p));
            n.params = &*p;
        }
    }
    // Both kinds of node may carry a modifier stack.
    if (const auto m = v.find("modifiers"); m != v.end())
        n.modifiers = ReadModifiers(*m, n.path + ".modifiers", err);
    return n;
}

// Reads a named camera looking from "position" to "target", perspective with "fov" in degrees or
// orthographic with "width".
CameraPlan ReadCamera(const json& v, std::size_t i, const Errors& err) {
    CameraPlan c;
    c.entry = "cameras[" + std::to_string(i) + "]";
    if (!v.is_object()) err.Fail(c.entry, "expects an object, got " + Describe(v));
    CheckKeys(v, {"name", "position", "target", "up", "fov", "width", "comment"}, c.entry, err);
    const auto name = v.find("name");
    // A missing name, a non-string or an empty string all give this one message.
    if (name == v.end() || !name->is_string() || name->get<std::string>().empty())
        err.Fail(c.entry, "a camera needs a \"name\" (a non-empty string)");
    c.name = name->get<std::string>();
    // From here on, messages name the camera as well as its index.
    c.entry += " " + Quote(c.name);
    for (const char* key : {"position", "target"}) {
        if (!v.contains(key)) err.Fail(c.entry, "a camera needs its \"" + std::string(key) + "\"");
    }
    const Point3 eye = ReadVec3(v["position"], c.entry + ".position", err);
    const Point3 target = ReadVec3(v["target"], c.entry + ".target", err);
    // Without "up", +z is taken as up.
    const Point3 up = v.contains("up") ? ReadVec3(v["up"], c.entry + ".up", err) : Point3(0.0f, 0.0f, 1.0f);
    // Equal flags mean both keys or neither, and both cases are refused.
    if (v.contains("fov") == v.contains("width"))
        err.Fail(c.entry, "give \"fov\" (perspective, degrees) or \"width\" (orthographic), not both");
    const char* key = v.contains("fov") ? "fov" : "width";
    const std::optional<float> value = AsFloat(v[key]);
    if (!value) err.Fail(c.entry + "." + key, "expects a number, got " + Describe(v[key]));
    // A camera placed on its target has no direction to look.
    if (eye == target) err.Fail(c.entry + ".target", "the target is the camera's position");
    // Bounds are exclusive: 60 passes and 180 is refused. The value is then turned into radians,
    // so 60 becomes about 1.0472.
    if (v.contains("fov") && !(*value > 0.0f && *value < 180.0f))
        err.Fail(c.entry + ".fov",
                 "expects an angle between 0 and 180 degrees, exclusive, got " + Describe(v[key]));
    if (v.contains("width") && !(*value > 0.0f))
        err.Fail(c.entry + ".width", "expects a positive width, got " + Describe(v[key]));
    // Any placement the camera constructors refuse arrives as invalid_argument and is reported
    // with their explanation.
    try {
        c.camera = v.contains("fov")
                       ? standin::Camera::Perspective(eye, target, up, *value * (3.14159265f / 180.0f))
                       : standin::Camera::Orthographic(eye, target, up, *value);
    } catch (const std::invalid_argument& e) {
        err.Fail(c.entry, std::string("the camera cannot be placed: ") + e.what());
    }
    return c;
}

// An optional "size": [width, height] in pixels, each from 1 to kMaxPictureSide.
void ReadSize(const json& v, const std::string& path, const Errors& err, int& width, int& height) {
    // Without "size", width and height keep whatever values the caller set.
    const auto size = v.find("size");
    if (size == v.end()) return;
    const std::string entry = path + ".size";
    if (!size->is_array() || size->size() != 2)
        err.Fail(entry, "expects [width, height] in pixels, got " + Describe(*size));
    // Pointers let one loop fill both sides by index.
    int* dims[2] = {&width, &height};
    for (std::size_t k = 0; k < 2; ++k) {
        const std::optional<int> d = AsInt((*size)[k]);
        // Each side is checked alone, so [640, 0] fails at "size[1]".
        if (!d || *d < 1 || *d > kMaxPictureSide) {
            err.Fail(entry + "[" + std::to_string(k) + "]", "expects a whole number of pixels from 1 to " +
                                                                std::to_string(kMaxPictureSide) + ", got " +
                                                                Describe((*size)[k]));
        }
        *dims[k] = *d;
    }
}

// Reads one output. Its kind is chosen by which of "obj", "scene" or "picture" it gives, and the
// names it uses must already be in `plan`.
OutputPlan ReadOutput(const json& v, std::size_t i, const ScenePlan& plan, const Errors& err) {
    OutputPlan o;
    o.entry = "outputs[" + std::to_string(i) + "]";
    if (!v.is_object()) err.Fail(o.entry, "expects an object, got " + Describe(v));
    // Counting the kind keys refuses both none and more than one.
    const int kinds = int(v.contains("obj")) + int(v.contains("scene")) + int(v.contains("picture"));
    if (kinds != 1)
        err.Fail(o.entry, "give one of \"obj\" (with \"node\"), \"scene\" or \"picture\" (with \"camera\")");
    if (v.contains("scene")) {
        o.kind = OutputKind::kScene;
        o.key = "scene";
        CheckKeys(v, {"scene", "frame", "time", "comment"}, o.entry, err);
    } else if (v.contains("picture")) {
        o.kind = OutputKind::kPicture;
        o.key = "picture";
        CheckKeys(v, {"picture", "camera", "size", "frame", "time", "comment"}, o.entry, err);
    } else {
        CheckKeys(v, {"node", "obj", "space", "frame", "time", "comment"}, o.entry, err);
    }
    o.time = ReadTime(v, o.entry, err);
    if (const auto c = v.find("comment"); c != v.end() && !c->is_string()) {
        err.Fail(o.entry + ".comment", "expects a string, got " + Describe(*c));
    }
    o.pathEntry = o.entry + "." + o.key;
    // The output path gets the same lexical checks as scene paths, relative to the output folder,
    // but nothing on disk is checked here.
    o.rel = CheckRelativePath(v[o.key], o.pathEntry, "the output folder", err);
    o.text = v[o.key].get<std::string>();
    if (o.kind == OutputKind::kPicture) {
        const auto camera = v.find("camera");
        if (camera == v.end()) err.Fail(o.entry, "a \"picture\" output needs the \"camera\" to look through");
        if (!camera->is_string())
            err.Fail(o.entry + ".camera", "expects a camera name, got " + Describe(*camera));
        // ReadScene reads every camera before any output, so an output may name a camera listed
        // anywhere in "cameras".
        const auto at = plan.cameraByName.find(camera->get<std::string>());
        if (at == plan.cameraByName.end())
            err.Fail(o.entry + ".camera", "unknown camera " + Quote(camera->get<std::string>()));
        // The index into plan.cameras is stored, not the name.
        o.camera = at->second;
        ReadSize(v, o.entry, err, o.width, o.height);
    }
    if (o.kind == OutputKind::kObj) {
        const auto node = v.find("node");
        if (node == v.end()) err.Fail(o.entry, "an \"obj\" output needs the \"node\" to write");
        if (!node->is_string()) err.Fail(o.entry + ".node", "expects a node name, got " + Describe(*node));
        const auto at = plan.byName.find(node->get<std::string>());
        if (at == plan.byName.end()) {
            err.Fail(o.entry + ".node", "unknown node " + Quote(node->get<std::string>()));
        }
        o.node = at->second;
        if (const auto s = v.find("space"); s != v.end()) {
            // Only "world" and "object" are accepted. Without "space", o.world keeps its default.
            if (*s == "world") {
                o.world = true;
            } else if (*s == "object") {
                o.world = false;
            } else {
                err.Fail(o.entry + ".space", "expects \"world\" or \"object\", got " + Describe(*s));
            }
        }
    }
    return o;
}

// The node an action or press names; `why` is the message when it names none.
int ReadActionNode(const json& v, const std::string& entry, const ScenePlan& plan, const Errors& err,
                   const char* why) {
    // Returns the node's index in plan.nodes. `why` is shown only when "node" is absent.
    const auto node = v.find("node");
    if (node == v.end()) err.Fail(entry, why);
    if (!node->is_string()) err.Fail(entry + ".node", "expects a node name, got " + Describe(*node));
    const auto at = plan.byName.find(node->get<std::string>());
    if (at == plan.byName.end()) err.Fail(entry + ".node", "unknown node " + Quote(node->get<std::string>()));
    return at->second;
}

// "modifier": an index into the node's "modifiers"; none: the node's object, which a scene mesh lacks.
void ReadPanelTarget(const json& v, ActionPlan& a, const ScenePlan& plan, const Errors& err) {
    // a.node must already be set. Without "modifier", the target is the node's object, so a mesh
    // node is refused.
    const NodePlan& n = plan.nodes[static_cast<std::size_t>(a.node)];
    const auto mod = v.find("modifier");
    if (mod == v.end()) {
        if (n.isMesh) err.Fail(a.entry + ".node", "node " + Quote(n.name) + " is a mesh; it has no rollouts");
        return;
    }
    const std::optional<int> k = AsInt(*mod);
    const auto count = static_cast<int>(n.modifiers.size());
    // With two modifiers, 0 and 1 are accepted and 2 is refused with "0 to 1". A node without
    // modifiers gets its own message instead.
    if (!k || *k < 0 || *k >= count) {
        err.Fail(a.entry + ".modifier",
                 count == 0 ? "node " + Quote(n.name) + " has no modifiers, got " + Describe(*mod)
                            : "expects an index into the " + std::to_string(count) + " modifiers of node " +
                                  Quote(n.name) + " (0 to " + std::to_string(count - 1) + "), got " +
                                  Describe(*mod));
    }
    a.modifier = *k;
}

void ReadControl(const json& v, ActionPlan& a, const Errors& err) {
    const auto control = v.find("control");
    if (control == v.end()) err.Fail(a.entry, "a press needs the \"control\" id of the button");
    const std::optional<int> id = AsInt(*control);
    // The range is 1 to 65535, so 0 and negative ids are refused.
    if (!id || *id < 1 || *id > 0xFFFF)
        err.Fail(a.entry + ".control", "expects a control id from 1 to 65535, got " + Describe(*control));
    a.control = *id;
}

// Optional everywhere: only its type is checked.
void CheckComment(const json& v, const std::string& entry, const Errors& err) {
    if (const auto c = v.find("comment"); c != v.end() && !c->is_string())
        err.Fail(entry + ".comment", "expects a string, got " + Describe(*c));
}

// A top-level "presses" entry. Unlike a "press" action, it always requires its node.
ActionPlan ReadPress(const json& v, std::size_t i, const ScenePlan& plan, const Errors& err) {
    ActionPlan p;
    p.entry = "presses[" + std::to_string(i) + "]";
    if (!v.is_object()) err.Fail(p.entry, "expects an object, got " + Describe(v));
    CheckKeys(v, {"node", "control", "frame", "time", "comment"}, p.entry, err);
    CheckComment(v, p.entry, err);
    p.node = ReadActionNode(v, p.entry, plan, err, "a press needs the \"node\" whose object has the button");
    ReadPanelTarget(v, p, plan, err);
    ReadControl(v, p, err);
    p.time = ReadTime(v, p.entry, err);
    return p;
}

// A stroke's "points", or its stroke "file"; its "keys" (in the action or the file, not both) and "abort".
void ReadStroke(const json& v, ActionPlan& a, const fs::path& sceneDir, const Errors& err) {
    // Exactly one of "points" and "file" is required. Both and neither each get their own message.
    const auto points = v.find("points"), file = v.find("file");
    if (points != v.end() && file != v.end())
        err.Fail(a.entry, "give the stroke's \"points\" or its stroke \"file\", not both");
    if (points == v.end() && file == v.end()) {
        err.Fail(
            a.entry,
            "a \"stroke\" action needs its \"points\" ([x, y] in pixels, at least 2) or a stroke \"file\"");
    }
    if (const auto abort = v.find("abort"); abort != v.end()) {
        if (!abort->is_boolean())
            err.Fail(a.entry + ".abort", "expects true or false, got " + Describe(*abort));
        a.abort = abort->get<bool>();
    }
    const auto keys = v.find("keys");
    // Keys are read before the source is known, so a clash with keys in a stroke file can be found
    // below.
    if (keys != v.end()) a.keys = ReadKeyFlags(*keys, a.entry + ".keys", err);
    if (points != v.end()) {
        a.pointsEntry = a.entry + ".points";
        // pointsEntry records where the points came from, for any later message about them.
        a.points = ReadStrokePoints(*points, a.pointsEntry, err);
        return;
    }
    const fs::path real = FindSceneFile(*file, a.entry + ".file", a.entry, "stroke file", sceneDir, err);
    a.strokeFile = file->get<std::string>();
    const std::string place = a.entry + ": stroke file " + Quote(a.strokeFile);
    // The stroke reader gets err.Within(place), so its messages name the action and the file.
    StrokeFile stroke = ReadStrokeFile(real, err.Within(place));
    // Keys may come from the action or the file, not both.
    if (stroke.keys && keys != v.end()) {
        err.Fail(a.entry + ".keys",
                 "stroke file " + Quote(a.strokeFile) + " gives its own \"keys\"; give them in one place");
    }
    // Keys from the file take effect only when the action gives none.
    if (stroke.keys) a.keys = *stroke.keys;
    a.points = std::move(stroke.points);
    a.pointsEntry = place + ": points";
}

// "2 meshes", "1 node".
std::string Count(std::size_t n, const char* one, const char* many) {
    // Only exactly one uses the singular, so 0 gives "0 nodes".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether a node is built as an editable mesh (a TriObject): a scene mesh, or a node of that class.
bool IsEditableMesh(const NodePlan& n) {
    // Scene meshes have no class. Class nodes count only when their class is the triangle-mesh
    // object class.
    return n.isMesh || (n.cd != nullptr && n.cd->SuperClassID() == GEOMOBJECT_CLASS_ID &&
                        n.cd->ClassID() == triObjectClassID);
}

// A call's published "interface" and "function", found by name, and its "nodes": as many editable meshes as
// the function declares arguments, the output first.
void ReadCall(const json& v, ActionPlan& a, const ScenePlan& plan, const Errors& err) {
    // Both "interface" and "function" must be present, non-empty strings.
    auto name = [&](const char* key, const char* missing) {
        const auto it = v.find(key);
        if (it == v.end()) err.Fail(a.entry, missing);
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            err.Fail(a.entry + "." + key, "expects a name, got " + Describe(*it));
        return it->get<std::string>();
    };
    const std::string iface =
        name("interface", "a \"call\" action needs the published \"interface\" whose function it calls");
    const std::string function = name("function", "a \"call\" action needs the \"function\" to call");
    a.iface = standin::FromUtf8(iface);
    a.function = standin::FromUtf8(function);
    // The published list is searched by wide name. An unknown interface is reported with every
    // name published.
    const std::vector<standin::PublishedInterface> published = standin::PublishedInterfaces();
    const auto in = std::find_if(published.begin(), published.end(),
                                 [&](const standin::PublishedInterface& p) { return p.name == a.iface; });
    if (in == published.end()) {
        std::vector<std::string> names;
        for (const standin::PublishedInterface& p : published)
            names.push_back(Quote(standin::ToUtf8(p.name)));
        err.Fail(a.entry + ".interface", "no interface " + Quote(iface) + " is published (published: " +
                                             (names.empty() ? "none" : Join(names)) + ")");
    }
    const auto fn = std::find_if(in->functions.begin(), in->functions.end(),
                                 [&](const standin::PublishedFunction& f) { return f.name == a.function; });
    if (fn == in->functions.end()) {
        std::vector<std::string> names;
        for (const standin::PublishedFunction& f : in->functions)
            names.push_back(Quote(standin::ToUtf8(f.name)));
        err.Fail(a.entry + ".function", "interface " + Quote(iface) + " has no function " + Quote(function) +
                                            " (its functions: " + (names.empty() ? "none" : Join(names)) +
                                            ")");
    }
    // `called` is the interface name with the function's signature, used in the messages below.
    const std::string called = iface + "." + Signature(*fn);
    // Every argument must be a mesh, so a function taking anything else cannot be called from a
    // scene file.
    for (const standin::PublishedArgument& arg : fn->arguments) {
        if (arg.type != TYPE_MESH) {
            err.Fail(a.entry + ".function", called + ": argument " + Quote(standin::ToUtf8(arg.name)) +
                                                " is not a mesh; a scene file passes nodes' meshes only");
        }
    }
    const auto nodes = v.find("nodes");
    if (nodes == v.end())
        err.Fail(a.entry, "a \"call\" action needs its \"nodes\", whose meshes it passes to " + called);
    if (!nodes->is_array())
        err.Fail(a.entry + ".nodes", "expects an array of node names, got " + Describe(*nodes));
    const std::size_t wanted = fn->arguments.size();
    // The count must match exactly: a function of two mesh arguments given ["a"] reports "takes 2
    // meshes, got 1 node".
    if (nodes->size() != wanted) {
        err.Fail(a.entry + ".nodes", called + " takes " + Count(wanted, "mesh", "meshes") + ", got " +
                                         Count(nodes->size(), "node", "nodes"));
    }
    for (std::size_t k = 0; k < nodes->size(); ++k) {
        const json& e = (*nodes)[k];
        const std::string entry = a.entry + ".nodes[" + std::to_string(k) + "]";
        if (!e.is_string()) err.Fail(entry, "expects a node name, got " + Describe(e));
        const auto at = plan.byName.find(e.get<std::string>());
        if (at == plan.byName.end()) err.Fail(entry, "unknown node " + Quote(e.get<std::string>()));
        const NodePlan& n = plan.nodes[static_cast<std::size_t>(at->second)];
        // Mesh nodes always pass IsEditableMesh, so n.cd is only read here for class nodes, which
        // always have one.
        if (!IsEditableMesh(n)) {
            err.Fail(entry, "node " + Quote(n.name) + " (class " + Quote(Narrow(n.cd->ClassName())) +
                                ") is not an editable mesh; only meshes (\"mesh\" nodes) can be passed");
        }
        // Arguments keep the order of "nodes".
        a.args.push_back(at->second);
    }
}

// Reads one entry of "actions". The kind is chosen by "do", and each kind allows its own keys. The
// comment and time common to all kinds are read last.
ActionPlan ReadAction(const json& v, std::size_t i, const ScenePlan& plan, const fs::path& sceneDir,
                      const Errors& err) {
    ActionPlan a;
    a.entry = "actions[" + std::to_string(i) + "]";
    if (!v.is_object()) err.Fail(a.entry, "expects an object, got " + Describe(v));
    const auto what = v.find("do");
    static constexpr const char* kKinds =
        "\"open\", \"press\", \"view\", \"click\", \"rightClick\", \"stroke\", \"undo\", \"redo\" or "
        "\"call\"";
    if (what == v.end()) err.Fail(a.entry, std::string("an action needs \"do\": ") + kKinds);
    // A "do" that is not one of the listed strings, including one that is not a string at all,
    // falls through to the last branch.
    if (*what == "open") {
        a.kind = ActionKind::kOpen;
        CheckKeys(v, {"do", "node", "modifier", "frame", "time", "comment"}, a.entry, err);
        a.node = ReadActionNode(v, a.entry, plan, err, "an \"open\" action needs the \"node\" to open");
        ReadPanelTarget(v, a, plan, err);
    } else if (*what == "press") {
        a.kind = ActionKind::kPress;
        CheckKeys(v, {"do", "node", "modifier", "control", "frame", "time", "comment"}, a.entry, err);
        // A press may leave out its node. A modifier index, though, needs the node it belongs to.
        if (v.contains("node")) {
            // "node" is known to be present, so the empty message is never shown.
            a.node = ReadActionNode(v, a.entry, plan, err, "");
            ReadPanelTarget(v, a, plan, err);
        } else if (v.contains("modifier")) {
            err.Fail(a.entry + ".modifier",
                     "a \"modifier\" belongs to the \"node\" it is on, which is missing");
        }
        ReadControl(v, a, err);
    } else if (*what == "view") {
        a.kind = ActionKind::kView;
        CheckKeys(v, {"do", "camera", "size", "frame", "time", "comment"}, a.entry, err);
        const auto camera = v.find("camera");
        if (camera == v.end()) err.Fail(a.entry, "a \"view\" action needs the \"camera\" to look through");
        if (!camera->is_string())
            err.Fail(a.entry + ".camera", "expects a camera name, got " + Describe(*camera));
        const auto at = plan.cameraByName.find(camera->get<std::string>());
        if (at == plan.cameraByName.end())
            err.Fail(a.entry + ".camera", "unknown camera " + Quote(camera->get<std::string>()));
        a.camera = at->second;
        ReadSize(v, a.entry, err, a.width, a.height);
    } else if (*what == "click" || *what == "rightClick") {
        a.kind = *what == "click" ? ActionKind::kClick : ActionKind::kRightClick;
        CheckKeys(v, {"do", "at", "keys", "frame", "time", "comment"}, a.entry, err);
        // "at" is required for "click" and optional for "rightClick".
        const auto at = v.find("at");
        if (at != v.end()) {
            a.at = ReadPoint(*at, a.entry + ".at", err);
        } else if (a.kind == ActionKind::kClick) {
            err.Fail(a.entry, "a \"click\" action needs the point \"at\" which to click, [x, y] in pixels");
        }
        if (const auto keys = v.find("keys"); keys != v.end())
            a.keys = ReadKeyFlags(*keys, a.entry + ".keys", err);
    } else if (*what == "stroke") {
        a.kind = ActionKind::kStroke;
        CheckKeys(v, {"do", "points", "file", "keys", "abort", "frame", "time", "comment"}, a.entry, err);
        ReadStroke(v, a, sceneDir, err);
    } else if (*what == "call") {
        a.kind = ActionKind::kCall;
        CheckKeys(v, {"do", "interface", "function", "nodes", "frame", "time", "comment"}, a.entry, err);
        ReadCall(v, a, plan, err);
    } else if (*what == "undo" || *what == "redo") {
        // Undo and redo take no arguments beyond time and comment.
        a.kind = *what == "undo" ? ActionKind::kUndo : ActionKind::kRedo;
        CheckKeys(v, {"do", "frame", "time", "comment"}, a.entry, err);
    } else {
        err.Fail(a.entry + ".do", std::string("expects ") + kKinds + ", got " + Describe(*what));
    }
    CheckComment(v, a.entry, err);
    a.time = ReadTime(v, a.entry, err);
    return a;
}

// Resolves parents; refuses unknown parents, loops and chains deeper than the scene supports. The first
// node in file order that lies on a loop, or whose chain is too deep, is the one reported. Each node is
// walked once.
void ResolveParents(ScenePlan& plan, const Errors& err) {
    // The first pass turns each parent name into an index. Unknown names and a node naming itself
    // are refused.
    for (NodePlan& n : plan.nodes) {
        if (!n.parentValue) continue;
        const std::string name = n.parentValue->get<std::string>();
        const auto at = plan.byName.find(name);
        if (at == plan.byName.end()) err.Fail(n.path + ".parent", "unknown node " + Quote(name));
        if (&plan.nodes[static_cast<std::size_t>(at->second)] == &n) {
            err.Fail(n.path + ".parent", "a node cannot be its own parent");
        }
        n.parent = at->second;
    }
    const std::size_t count = plan.nodes.size();
    auto parentOf = [&](std::size_t i) { return plan.nodes[i].parent; };
    // The nodes of each chain, counted from the node itself: a loop counts its members once.
    constexpr long long kUnknown = -1, kOnPath = -2;
    // kUnknown marks a node not yet walked, and kOnPath marks one on the current walk. Once a walk
    // ends, each node it passed holds its depth.
    std::vector<long long> depth(count, kUnknown);
    std::vector<char> onLoop(count, 0);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        if (depth[start] != kUnknown) continue;
        path.clear();
        std::size_t i = start;
        // Climbs parents, marking each node, until a root or a node already marked: either one
        // finished in an earlier walk, or one on this walk, which means a loop.
        for (;;) {
            depth[i] = kOnPath;
            path.push_back(i);
            const int p = parentOf(i);
            if (p < 0 || depth[static_cast<std::size_t>(p)] != kUnknown) break;
            i = static_cast<std::size_t>(p);
        }
        // `top` is the parent where the climb stopped, or negative at a root.
        const int top = parentOf(path.back());
        long long above = 0;
        std::size_t rest = path.size();
        // A loop: every member gets the loop's size as its depth and is flagged. For A->B->A, both
        // get 2.
        if (top >= 0 && depth[static_cast<std::size_t>(top)] == kOnPath) {
            // The walk closed a loop: from `top` to the end of the path.
            std::size_t k = path.size();
            while (path[k - 1] != static_cast<std::size_t>(top)) --k;
            const auto members = static_cast<long long>(path.size() - (k - 1));
            for (std::size_t j = k - 1; j < path.size(); ++j) {
                depth[path[j]] = members;
                onLoop[path[j]] = 1;
            }
            above = members;
            rest = k - 1;
        } else if (top >= 0) {
            // The climb met a finished node, so the path continues below that node's depth.
            above = depth[static_cast<std::size_t>(top)];
        }
        // Depths are filled back down the path, each one more than the node above. For A->B->C
        // with C a root, C gets 1, B 2 and A 3; a node C whose parent is on the loop A->B->A gets
        // 3.
        for (std::size_t j = rest; j-- > 0;) depth[path[j]] = ++above;
    }
    // Reporting goes in file order, so the first loop member in the file is reported first. The
    // loop is spelled by following parents back to the node, e.g. "B" closes a loop of parents:
    // "A" -> "B" -> "A".
    for (std::size_t i = 0; i < count; ++i) {
        const NodePlan& n = plan.nodes[i];
        if (onLoop[i]) {
            std::string loop = Quote(n.name);
            for (int p = n.parent; p != static_cast<int>(i); p = parentOf(static_cast<std::size_t>(p)))
                loop += " -> " + Quote(plan.nodes[static_cast<std::size_t>(p)].name);
            err.Fail(n.path + ".parent", Quote(plan.nodes[static_cast<std::size_t>(n.parent)].name) +
                                             " closes a loop of parents: " + loop + " -> " + Quote(n.name));
        }
        // Loop members were reported above, so this test sees only real chains, counted in nodes.
        if (depth[i] > standin::scenefile::kMaxNodeDepth) {
            err.Fail(n.path + ".parent", "the chain of parents is deeper than " +
                                             std::to_string(standin::scenefile::kMaxNodeDepth) + " nodes");
        }
    }
}

// The first '[' or '{' of JSON text (valid up to there) nested deeper than kMaxJsonDepth: the parser
// names no place for it.
std::size_t DeepestOpening(const std::string& text) {
    // Brackets inside strings are skipped. A backslash skips the next character, so an escaped
    // quote does not end the string.
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == '[' || c == '{') {
            // With 65 consecutive openings, the 65th, at index 64, is returned.
            if (++depth > kMaxJsonDepth) return i;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    // Returning the text's size means none was found. at() clamps it to the end of the text.
    return text.size();
}

}  // namespace

json ParseSceneText(const std::string& text, const Errors& err) {
    // Line and column of a byte offset, for messages.
    auto at = [&](std::size_t offset) {
        offset = std::min(offset, text.size());
        std::size_t line = 1, lineStart = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') ++line, lineStart = i + 1;
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
    };
    SceneSax sax;
    try {
        // Only a complete parse returns. A refused token or a thrown Duplicate or TooDeep falls
        // through to the reports below.
        if (json::sax_parse(text, &sax)) return std::move(sax.Root());
    } catch (const SceneSax::Duplicate& d) {
        err.Fail(d.path, "the key " + Quote(d.key) + " is given twice");
    } catch (const SceneSax::TooDeep&) {
        err.Fail(at(DeepestOpening(text)), "bad JSON: arrays and objects nest deeper than " +
                                               std::to_string(kMaxJsonDepth) + " levels");
    }
    const SceneSax::Error& e = sax.LastError();
    // The parser stopped at the end of the token it refused (it counts bytes from 1).
    const std::size_t offset = e.position == 0 ? 0 : e.position - 1;
    if (e.id == 406) {
        // For this error the token is the number itself, so the message points at its first byte:
        // a 5-byte token ending at offset 9 starts at 5.
        const std::size_t start = offset + 1 >= e.token.size() ? offset + 1 - e.token.size() : 0;
        // Long numbers are cut to 37 characters plus "..." to keep the message short.
        std::string number = e.token.size() > 40 ? e.token.substr(0, 37) + "..." : e.token;
        err.Fail(at(start), "bad JSON: the number " + Quote(number) + " is beyond the range of double");
    }
    // Keep the library's explanation, without its own prefix and position.
    std::string why = e.what;
    const std::size_t column = why.find("column ");
    // Drops everything up to the first ": " after "column " (or the first ": " anywhere when there
    // is none). With no ": ", the message is kept whole.
    const std::size_t colon = why.find(": ", column == std::string::npos ? 0 : column);
    if (colon != std::string::npos) why = why.substr(colon + 2);
    err.Fail(at(offset), "bad JSON: " + why);
}

// Builds the plan in dependency order. Each reader receives `plan` as filled so far, so later
// sections can name nodes and cameras from earlier ones.
ScenePlan ReadScene(const json& doc, const fs::path& sceneDir, const Errors& err) {
    // Nothing below is read unless the document is an object with only the listed top-level keys.
    if (!doc.is_object()) err.Fail("", "the scene must be a JSON object, got " + Describe(doc));
    CheckKeys(doc, {"time", "frame", "nodes", "cameras", "outputs", "presses", "actions", "comment"}, "",
              err);
    ScenePlan plan;
    if (const auto c = doc.find("comment"); c != doc.end() && !c->is_string()) {
        err.Fail("comment", "expects a string, got " + Describe(*c));
    }
    // The top-level time is optional.
    plan.time = ReadTime(doc, "", err);

    if (const auto nodes = doc.find("nodes"); nodes != doc.end()) {
        if (!nodes->is_array()) err.Fail("nodes", "expects an array of nodes, got " + Describe(*nodes));
        plan.nodes.reserve(nodes->size());
        plan.byName.reserve(nodes->size());
        for (std::size_t i = 0; i < nodes->size(); ++i) {
            plan.nodes.push_back(ReadNode((*nodes)[i], i, sceneDir, err));
            const NodePlan& n = plan.nodes.back();
            // A duplicate name keeps the first node's index, and the message names both entries.
            const auto [at, added] = plan.byName.emplace(n.name, static_cast<int>(i));
            if (!added) {
                err.Fail(n.entry, "the name is already used by " +
                                      plan.nodes[static_cast<std::size_t>(at->second)].entry);
            }
        }
    }
    // Runs after every node is read, so parents may be named before their definition. With no
    // nodes it finds nothing to do.
    ResolveParents(plan, err);

    if (const auto cameras = doc.find("cameras"); cameras != doc.end()) {
        if (!cameras->is_array())
            err.Fail("cameras", "expects an array of cameras, got " + Describe(*cameras));
        for (std::size_t i = 0; i < cameras->size(); ++i) {
            plan.cameras.push_back(ReadCamera((*cameras)[i], i, err));
            const CameraPlan& c = plan.cameras.back();
            // Camera names must be unique among cameras, independently of node names.
            const auto [at, added] = plan.cameraByName.emplace(c.name, static_cast<int>(i));
            if (!added) {
                err.Fail(c.entry, "the name is already used by " +
                                      plan.cameras[static_cast<std::size_t>(at->second)].entry);
            }
        }
    }

    if (const auto outputs = doc.find("outputs"); outputs != doc.end()) {
        if (!outputs->is_array())
            err.Fail("outputs", "expects an array of outputs, got " + Describe(*outputs));
        // Keys point into the outputs, which the reservation keeps in place.
        plan.outputs.reserve(outputs->size());
        std::unordered_map<std::string_view, std::size_t> byPath;
        byPath.reserve(outputs->size());
        for (std::size_t i = 0; i < outputs->size(); ++i) {
            plan.outputs.push_back(ReadOutput((*outputs)[i], i, plan, err));
            const OutputPlan& o = plan.outputs.back();
            // Clashes are found on the normalized path, so "a/../x.obj" and "x.obj" collide, while
            // names differing only in letter case do not.
            const auto [at, added] = byPath.emplace(o.rel.native(), i);
            if (!added)
                err.Fail(o.entry,
                         "writes " + Quote(o.text) + ", as " + plan.outputs[at->second].entry + " does");
        }
    }
    // Presses are added before actions to the same list, so they come first in plan.actions.
    if (const auto presses = doc.find("presses"); presses != doc.end()) {
        if (!presses->is_array())
            err.Fail("presses", "expects an array of presses, got " + Describe(*presses));
        for (std::size_t i = 0; i < presses->size(); ++i)
            plan.actions.push_back(ReadPress((*presses)[i], i, plan, err));
    }
    // Actions are read last because they may name nodes and cameras.
    if (const auto actions = doc.find("actions"); actions != doc.end()) {
        if (!actions->is_array())
            err.Fail("actions", "expects an array of actions, got " + Describe(*actions));
        for (std::size_t i = 0; i < actions->size(); ++i)
            plan.actions.push_back(ReadAction((*actions)[i], i, plan, sceneDir, err));
    }
    return plan;
}

}  // namespace rfhost

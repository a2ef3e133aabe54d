#include "scene_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/objects/derived_object.h"
#include "runtime/interface/host.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/viewport/picture.h"
#include "runtime/scenefile/scene_file.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "base/text.h"
#include "runtime/viewport/viewport_runtime.h"

namespace rfhost {

namespace fs = std::filesystem;
// Keys keep their file order, so that the first faulty entry in the file is the one reported.
using json = nlohmann::ordered_json;

namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// ---- text ------------------------------------------------------------------------------------------

// A JSON string literal of `s` (quotes escaped), for names and paths in messages.
std::string Quote(std::string_view s) {
    return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// What a JSON value is, for messages: "the string "high"", "an array", ...
std::string Describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("the boolean ") + (v.get<bool>() ? "true" : "false");
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "the integer " + v.dump();
        case json::value_t::number_float:
            return "the number " + v.dump();
        case json::value_t::string: {
            std::string s = v.get<std::string>();
            if (s.size() > 60) s = s.substr(0, 57) + "...";
            return "the string " + Quote(s);
        }
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a value of another kind";
    }
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string Narrow(const MCHAR* s) {
    return standin::ToUtf8(s);
}

std::string ExceptionText(const MaxSDK::Util::Exception& e) {
    return standin::ToUtf8(e.GetMessage());
}

// ---- errors ----------------------------------------------------------------------------------------

class Errors {
  public:
    explicit Errors(std::string file) : file_(std::move(file)) {}
    [[noreturn]] void Fail(const std::string& entry, const std::string& problem) const {
        throw SceneError(Format(entry, problem));
    }
    std::string Format(const std::string& entry, const std::string& problem) const {
        return entry.empty() ? file_ + ": " + problem : file_ + ": " + entry + ": " + problem;
    }

  private:
    std::string file_;
};

// ---- files -----------------------------------------------------------------------------------------

std::string ErrnoText(int e) {
    return std::generic_category().message(e);
}

// Reads a whole regular file of at most `limit` bytes. Throws std::runtime_error with the reason.
std::string ReadRegularFile(const fs::path& path, std::uintmax_t limit) {
    // O_NONBLOCK: a FIFO put where a file is expected must not hang the host.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot be opened: " + ErrnoText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot be read: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        throw std::runtime_error("is larger than the " + std::to_string(limit >> 20) + " MiB allowed");
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot be read: " + ErrnoText(errno));
        if (n == 0) break;  // shrank while read
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Writes `bytes` to `target` through a temporary file in the same folder renamed over it, so that the
// target is either the old file or the complete new one.
void WriteAtomically(const fs::path& target, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Appended piece by piece: GCC 12 warns falsely about a chain of string sums here.
        std::string name = ".";
        name.append(target.filename().string()).append(".").append(std::to_string(::getpid()));
        name.append(".").append(std::to_string(counter++)).append(".tmp");
        tmp = folder / name;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) throw std::runtime_error(ErrnoText(errno));
    }
    if (fd < 0) throw std::runtime_error("no temporary file name is free");
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw std::runtime_error(ErrnoText(e));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error(ErrnoText(e));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error(ErrnoText(e));
    }
}

// Whether `p` is `base` or lies below it (both absolute and normal).
bool Inside(const fs::path& base, const fs::path& p) {
    auto b = base.begin(), q = p.begin();
    for (; b != base.end(); ++b, ++q) {
        if (b->empty()) continue;  // a trailing separator
        if (q == p.end() || *q != *b) return false;
    }
    return true;
}

// Checks a path written in the scene file, relative to `folder` ("the scene folder"), and returns it in
// normal form.
fs::path CheckRelativePath(const json& value, const std::string& entry, const char* folder,
                           const Errors& err) {
    if (!value.is_string()) err.Fail(entry, "expects a path (a string), got " + Describe(value));
    const std::string text = value.get<std::string>();
    if (text.empty()) err.Fail(entry, "the path is empty");
    if (text.find('\0') != std::string::npos)
        err.Fail(entry, "the path " + Quote(text) + " holds a NUL character");
    const fs::path p(text);
    if (p.has_root_path()) {
        err.Fail(entry, "the path " + Quote(text) + " is absolute; give it relative to " + folder);
    }
    const fs::path normal = p.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
        err.Fail(entry, "the path " + Quote(text) + " leads outside " + folder);
    }
    if (normal.empty() || normal == "." || normal.filename().empty() || normal.filename() == ".") {
        err.Fail(entry, "the path " + Quote(text) + " names a folder, not a file");
    }
    return normal;
}

// ---- JSON reading ----------------------------------------------------------------------------------

// Where the parser is, for refusing a key given twice in one object (the JSON library keeps the last).
class KeyTracker {
  public:
    struct Duplicate {
        std::string path;
        std::string key;
    };

    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                frames_.emplace_back();
                frames_.back().array = event == json::parse_event_t::array_start;
                break;
            case json::parse_event_t::key: {
                Frame& f = frames_.back();
                f.key = parsed.get<std::string>();
                if (!f.keys.insert(f.key).second) throw Duplicate{PathOfTop(), f.key};
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                frames_.pop_back();
                Completed();
                break;
            case json::parse_event_t::value:
                Completed();
                break;
        }
        return true;
    }

  private:
    struct Frame {
        bool array = false;
        std::size_t index = 0;
        std::string key;
        std::set<std::string> keys;
    };
    void Completed() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    }
    // The path of the innermost open object.
    std::string PathOfTop() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            const Frame& f = frames_[i];
            path += f.array ? "[" + std::to_string(f.index) + "]" : (path.empty() ? "" : ".") + f.key;
        }
        return path;
    }
    std::vector<Frame> frames_;
};

json ParseSceneText(const std::string& text, const Errors& err) {
    KeyTracker tracker;
    try {
        return json::parse(text, std::ref(tracker));
    } catch (const KeyTracker::Duplicate& d) {
        err.Fail(d.path, "the key " + Quote(d.key) + " is given twice");
    } catch (const json::parse_error& e) {
        // Line and column of the byte the parser stopped at (the library counts bytes from 1).
        const std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        std::size_t line = 1, lineStart = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') ++line, lineStart = i + 1;
        }
        std::string why = e.what();
        // Keep the library's explanation, without its own prefix and position.
        const std::size_t column = why.find("column ");
        const std::size_t colon = why.find(": ", column == std::string::npos ? 0 : column);
        if (colon != std::string::npos) why = why.substr(colon + 2);
        err.Fail("line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1),
                 "bad JSON: " + why);
    }
}

void CheckKeys(const json& obj, std::initializer_list<const char*> known, const std::string& entry,
               const Errors& err) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (ok) continue;
        std::vector<std::string> names;
        for (const char* k : known) names.emplace_back(k);
        err.Fail(entry, "unknown key " + Quote(it.key()) + " (known here: " + Join(names) + ")");
    }
}

// An integer of the int range, or nullopt.
std::optional<int> AsInt(const json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(u);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= INT_MIN && i <= INT_MAX) return static_cast<int>(i);
    }
    return std::nullopt;
}

// A number that fits a float (JSON numbers cannot be NaN or infinite, but can be too large).
std::optional<float> AsFloat(const json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(d);
}

Point3 ReadVec3(const json& v, const std::string& entry, const Errors& err) {
    if (!v.is_array() || v.size() != 3) err.Fail(entry, "expects an array of 3 numbers, got " + Describe(v));
    float c[3];
    for (int i = 0; i < 3; ++i) {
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

// ---- the scene as the file describes it ------------------------------------------------------------

struct ModifierSpec {
    std::string path;  // nodes[i].modifiers[k]
    ClassDesc* cd = nullptr;
    const json* params = nullptr;
};

struct NodeSpec {
    std::string name;  // as written (UTF-8)
    std::wstring wname;
    std::string entry;  // nodes[i] "name"
    std::string path;   // nodes[i]
    bool isMesh = false;
    Mesh mesh;
    ClassDesc* cd = nullptr;
    const json* params = nullptr;
    std::vector<ModifierSpec> modifiers;  // bottom of the stack first
    Matrix3 local;                        // relative to the parent
    const json* parentValue = nullptr;
    int parent = -1;
};

struct CameraSpec {
    std::string name;
    std::string entry;  // cameras[i] "name"
    standin::Camera camera;
};

struct OutputSpec {
    std::string entry;  // outputs[i]
    OutputKind kind = OutputKind::kObj;
    int node = -1;
    bool world = true;
    int camera = -1;  // pictures
    int width = kDefaultPictureWidth, height = kDefaultPictureHeight;
    fs::path rel;      // below the output folder, normal form
    std::string text;  // what the scene file wrote
    const char* key = "obj";
};

struct SceneSpec {
    std::optional<TimeValue> time;
    std::vector<NodeSpec> nodes;
    std::vector<CameraSpec> cameras;
    std::vector<OutputSpec> outputs;
    std::unordered_map<std::string, int> byName;
    std::unordered_map<std::string, int> cameraByName;
};

std::string NodeEntry(std::size_t i, const std::string* name) {
    std::string s = "nodes[" + std::to_string(i) + "]";
    return name ? s + " " + Quote(*name) : s;
}

// Names of the classes of a super class a scene can use, for the message about an unknown one.
std::string KnownClasses(SClass_ID superClass) {
    std::vector<std::string> names;
    for (ClassDesc* cd : standin::TheClassDirectory().All()) {
        if (cd->SuperClassID() == superClass) names.push_back(Quote(Narrow(cd->ClassName())));
    }
    return names.empty() ? "none" : Join(names);
}

std::vector<ModifierSpec> ReadModifiers(const json& v, const std::string& path, const Errors& err) {
    if (!v.is_array()) err.Fail(path, "expects an array of modifiers, got " + Describe(v));
    std::vector<ModifierSpec> mods;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const json& m = v[k];
        ModifierSpec plan;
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
        plan.cd = standin::TheClassDirectory().FindByName(standin::FromUtf8(cls).c_str());
        if (!plan.cd) {
            err.Fail(plan.path, "unknown modifier class " + Quote(cls) +
                                    " (modifier classes: " + KnownClasses(OSM_CLASS_ID) + ")");
        }
        if (plan.cd->SuperClassID() != OSM_CLASS_ID) {
            err.Fail(plan.path,
                     "class " + Quote(cls) + " is not a modifier class; only modifiers go on a stack");
        }
        if (const auto p = m.find("params"); p != m.end()) {
            if (!p->is_object())
                err.Fail(plan.path + ".params", "expects an object of values, got " + Describe(*p));
            plan.params = &*p;
        }
        mods.push_back(std::move(plan));
    }
    return mods;
}

NodeSpec ReadNode(const json& v, std::size_t i, const fs::path& sceneDir, const Errors& err) {
    NodeSpec n;
    n.path = NodeEntry(i, nullptr);
    if (!v.is_object()) err.Fail(n.path, "expects an object, got " + Describe(v));
    const auto name = v.find("name");
    if (name == v.end()) err.Fail(n.path, "has no \"name\"");
    if (!name->is_string()) err.Fail(n.path + ".name", "expects a string, got " + Describe(*name));
    n.name = name->get<std::string>();
    n.entry = NodeEntry(i, &n.name);
    if (n.name.empty()) err.Fail(n.path + ".name", "the name is empty");
    n.wname = standin::FromUtf8(n.name);
    for (wchar_t c : n.wname) {
        if (c < 0x20 || c == 0x7F) err.Fail(n.path + ".name", "the name holds a control character");
    }

    const bool hasMesh = v.contains("mesh"), hasClass = v.contains("class");
    if (hasMesh == hasClass)
        err.Fail(n.entry, "give either \"mesh\" (an OBJ file) or \"class\" (a class name)");
    n.isMesh = hasMesh;
    if (n.isMesh) {
        if (v.contains("params"))
            err.Fail(n.entry, "\"params\" belong to \"class\" nodes, not to \"mesh\" nodes");
        CheckKeys(v, {"name", "mesh", "modifiers", "position", "rotation", "scale", "parent", "comment"},
                  n.entry, err);
    } else {
        CheckKeys(
            v, {"name", "class", "params", "modifiers", "position", "rotation", "scale", "parent", "comment"},
            n.entry, err);
    }
    if (const auto c = v.find("comment"); c != v.end() && !c->is_string()) {
        err.Fail(n.path + ".comment", "expects a string, got " + Describe(*c));
    }

    // Transform: scale, then rotation about x, y and z (degrees), then position.
    Point3 position(0.0f, 0.0f, 0.0f), rotation(0.0f, 0.0f, 0.0f), scale(1.0f, 1.0f, 1.0f);
    if (const auto p = v.find("position"); p != v.end()) position = ReadVec3(*p, n.path + ".position", err);
    if (const auto r = v.find("rotation"); r != v.end()) rotation = ReadVec3(*r, n.path + ".rotation", err);
    if (const auto s = v.find("scale"); s != v.end()) {
        scale = ReadVec3(*s, n.path + ".scale", err);
        if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
            err.Fail(n.path + ".scale", "a scale of 0 flattens the node; give non-zero factors");
        }
    }
    n.local = ScaleMatrix(scale) * RotateXMatrix(rotation.x * kDegToRad) *
              RotateYMatrix(rotation.y * kDegToRad) * RotateZMatrix(rotation.z * kDegToRad) *
              TransMatrix(position);
    if (const auto p = v.find("parent"); p != v.end()) {
        if (!p->is_string()) err.Fail(n.path + ".parent", "expects a node name, got " + Describe(*p));
        n.parentValue = &*p;
    }

    if (n.isMesh) {
        const fs::path rel = CheckRelativePath(v["mesh"], n.path + ".mesh", "the scene folder", err);
        const std::string shown = Quote(v["mesh"].get<std::string>());
        const fs::path full = sceneDir / rel;
        std::error_code ec;
        const fs::file_status st = fs::status(full, ec);
        if (!fs::exists(st))
            err.Fail(n.entry, "mesh file " + shown + " not found (looked for " + full.string() + ")");
        const fs::path real = fs::canonical(full, ec);
        if (ec) err.Fail(n.entry, "mesh file " + shown + ": " + ec.message());
        if (!Inside(sceneDir, real)) {
            err.Fail(n.entry,
                     "mesh file " + shown + " leads outside the scene folder through a symbolic link");
        }
        try {
            ReadObjMesh(real, n.mesh);
        } catch (const std::exception& e) {
            err.Fail(n.entry, "mesh file " + shown + ": " + e.what());
        }
    } else {
        const json& c = v["class"];
        if (!c.is_string()) err.Fail(n.path + ".class", "expects a class name, got " + Describe(c));
        const std::string cls = c.get<std::string>();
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
    if (const auto m = v.find("modifiers"); m != v.end())
        n.modifiers = ReadModifiers(*m, n.path + ".modifiers", err);
    return n;
}

CameraSpec ReadCamera(const json& v, std::size_t i, const Errors& err) {
    CameraSpec c;
    c.entry = "cameras[" + std::to_string(i) + "]";
    if (!v.is_object()) err.Fail(c.entry, "expects an object, got " + Describe(v));
    CheckKeys(v, {"name", "position", "target", "up", "fov", "width", "comment"}, c.entry, err);
    const auto name = v.find("name");
    if (name == v.end() || !name->is_string() || name->get<std::string>().empty())
        err.Fail(c.entry, "a camera needs a \"name\" (a non-empty string)");
    c.name = name->get<std::string>();
    c.entry += " " + Quote(c.name);
    for (const char* key : {"position", "target"}) {
        if (!v.contains(key)) err.Fail(c.entry, "a camera needs its \"" + std::string(key) + "\"");
    }
    const Point3 eye = ReadVec3(v["position"], c.entry + ".position", err);
    const Point3 target = ReadVec3(v["target"], c.entry + ".target", err);
    const Point3 up = v.contains("up") ? ReadVec3(v["up"], c.entry + ".up", err) : Point3(0.0f, 0.0f, 1.0f);
    if (v.contains("fov") == v.contains("width"))
        err.Fail(c.entry, "give \"fov\" (perspective, degrees) or \"width\" (orthographic), not both");
    const char* key = v.contains("fov") ? "fov" : "width";
    const std::optional<float> value = AsFloat(v[key]);
    if (!value) err.Fail(c.entry + "." + key, "expects a number, got " + Describe(v[key]));
    if (eye == target) err.Fail(c.entry + ".target", "the target is the camera's position");
    if (v.contains("fov") && !(*value > 0.0f && *value < 180.0f))
        err.Fail(c.entry + ".fov",
                 "expects an angle between 0 and 180 degrees, exclusive, got " + Describe(v[key]));
    if (v.contains("width") && !(*value > 0.0f))
        err.Fail(c.entry + ".width", "expects a positive width, got " + Describe(v[key]));
    try {
        c.camera = v.contains("fov")
                       ? standin::Camera::Perspective(eye, target, up, *value * (3.14159265f / 180.0f))
                       : standin::Camera::Orthographic(eye, target, up, *value);
    } catch (const std::invalid_argument& e) {
        err.Fail(c.entry, std::string("the camera cannot be placed: ") + e.what());
    }
    return c;
}

OutputSpec ReadOutput(const json& v, std::size_t i, const SceneSpec& plan, const Errors& err) {
    OutputSpec o;
    o.entry = "outputs[" + std::to_string(i) + "]";
    if (!v.is_object()) err.Fail(o.entry, "expects an object, got " + Describe(v));
    const int kinds = int(v.contains("obj")) + int(v.contains("scene")) + int(v.contains("picture"));
    if (kinds != 1)
        err.Fail(o.entry, "give one of \"obj\" (with \"node\"), \"scene\" or \"picture\" (with \"camera\")");
    if (v.contains("scene")) {
        o.kind = OutputKind::kScene;
        o.key = "scene";
        CheckKeys(v, {"scene", "comment"}, o.entry, err);
    } else if (v.contains("picture")) {
        o.kind = OutputKind::kPicture;
        o.key = "picture";
        CheckKeys(v, {"picture", "camera", "size", "comment"}, o.entry, err);
    } else {
        CheckKeys(v, {"node", "obj", "space", "comment"}, o.entry, err);
    }
    if (const auto c = v.find("comment"); c != v.end() && !c->is_string()) {
        err.Fail(o.entry + ".comment", "expects a string, got " + Describe(*c));
    }
    o.rel = CheckRelativePath(v[o.key], o.entry + "." + o.key, "the output folder", err);
    o.text = v[o.key].get<std::string>();
    if (o.kind == OutputKind::kPicture) {
        const auto camera = v.find("camera");
        if (camera == v.end()) err.Fail(o.entry, "a \"picture\" output needs the \"camera\" to look through");
        if (!camera->is_string())
            err.Fail(o.entry + ".camera", "expects a camera name, got " + Describe(*camera));
        const auto at = plan.cameraByName.find(camera->get<std::string>());
        if (at == plan.cameraByName.end())
            err.Fail(o.entry + ".camera", "unknown camera " + Quote(camera->get<std::string>()));
        o.camera = at->second;
        if (const auto size = v.find("size"); size != v.end()) {
            const std::string entry = o.entry + ".size";
            if (!size->is_array() || size->size() != 2)
                err.Fail(entry, "expects [width, height] in pixels, got " + Describe(*size));
            int* dims[2] = {&o.width, &o.height};
            for (std::size_t k = 0; k < 2; ++k) {
                const std::optional<int> d = AsInt((*size)[k]);
                if (!d || *d < 1 || *d > kMaxPictureSide) {
                    err.Fail(entry + "[" + std::to_string(k) + "]",
                             "expects a whole number of pixels from 1 to " + std::to_string(kMaxPictureSide) +
                                 ", got " + Describe((*size)[k]));
                }
                *dims[k] = *d;
            }
        }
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

// Resolves parents; refuses unknown parents, loops and chains deeper than the scene supports.
void ResolveParents(SceneSpec& plan, const Errors& err) {
    for (NodeSpec& n : plan.nodes) {
        if (!n.parentValue) continue;
        const std::string name = n.parentValue->get<std::string>();
        const auto at = plan.byName.find(name);
        if (at == plan.byName.end()) err.Fail(n.path + ".parent", "unknown node " + Quote(name));
        if (&plan.nodes[static_cast<std::size_t>(at->second)] == &n) {
            err.Fail(n.path + ".parent", "a node cannot be its own parent");
        }
        n.parent = at->second;
    }
    const int count = static_cast<int>(plan.nodes.size());
    for (int i = 0; i < count; ++i) {
        std::vector<int> chain{i};
        for (int p = plan.nodes[static_cast<std::size_t>(i)].parent; p >= 0;
             p = plan.nodes[static_cast<std::size_t>(p)].parent) {
            if (p == i) {
                std::string loop;
                for (int k : chain) loop += Quote(plan.nodes[static_cast<std::size_t>(k)].name) + " -> ";
                const NodeSpec& n = plan.nodes[static_cast<std::size_t>(i)];
                err.Fail(n.path + ".parent", Quote(plan.nodes[static_cast<std::size_t>(n.parent)].name) +
                                                 " closes a loop of parents: " + loop + Quote(n.name));
            }
            if (std::find(chain.begin(), chain.end(), p) != chain.end())
                break;  // a loop above, reported there
            chain.push_back(p);
            if (static_cast<int>(chain.size()) > standin::scenefile::kMaxNodeDepth) {
                err.Fail(plan.nodes[static_cast<std::size_t>(i)].path + ".parent",
                         "the chain of parents is deeper than " +
                             std::to_string(standin::scenefile::kMaxNodeDepth) + " nodes");
            }
        }
    }
}

SceneSpec ReadScene(const json& doc, const fs::path& sceneDir, const Errors& err) {
    if (!doc.is_object()) err.Fail("", "the scene must be a JSON object, got " + Describe(doc));
    CheckKeys(doc, {"time", "frame", "nodes", "cameras", "outputs", "comment"}, "", err);
    SceneSpec plan;
    if (const auto c = doc.find("comment"); c != doc.end() && !c->is_string()) {
        err.Fail("comment", "expects a string, got " + Describe(*c));
    }
    const auto time = doc.find("time"), frame = doc.find("frame");
    if (time != doc.end() && frame != doc.end()) err.Fail("", "give \"time\" or \"frame\", not both");
    if (time != doc.end()) {
        const std::optional<int> t = AsInt(*time);
        if (!t) err.Fail("time", "expects an integer number of ticks, got " + Describe(*time));
        plan.time = *t;
    }
    if (frame != doc.end()) {
        if (!frame->is_number_integer()) err.Fail("frame", "expects an integer, got " + Describe(*frame));
        std::optional<TimeValue> t;
        if (frame->is_number_unsigned()) {
            const auto u = frame->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT_MAX)) t = FrameToTicks(static_cast<long long>(u));
        } else {
            t = FrameToTicks(frame->get<std::int64_t>());
        }
        if (!t) err.Fail("frame", "frame " + frame->dump() + " is outside the host's time range");
        plan.time = *t;
    }

    if (const auto nodes = doc.find("nodes"); nodes != doc.end()) {
        if (!nodes->is_array()) err.Fail("nodes", "expects an array of nodes, got " + Describe(*nodes));
        for (std::size_t i = 0; i < nodes->size(); ++i) {
            plan.nodes.push_back(ReadNode((*nodes)[i], i, sceneDir, err));
            const NodeSpec& n = plan.nodes.back();
            const auto [at, added] = plan.byName.emplace(n.name, static_cast<int>(i));
            if (!added) {
                err.Fail(n.entry, "the name is already used by " +
                                      plan.nodes[static_cast<std::size_t>(at->second)].entry);
            }
        }
    }
    ResolveParents(plan, err);

    if (const auto cameras = doc.find("cameras"); cameras != doc.end()) {
        if (!cameras->is_array())
            err.Fail("cameras", "expects an array of cameras, got " + Describe(*cameras));
        for (std::size_t i = 0; i < cameras->size(); ++i) {
            plan.cameras.push_back(ReadCamera((*cameras)[i], i, err));
            const CameraSpec& c = plan.cameras.back();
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
        for (std::size_t i = 0; i < outputs->size(); ++i) {
            plan.outputs.push_back(ReadOutput((*outputs)[i], i, plan, err));
            for (std::size_t k = 0; k + 1 < plan.outputs.size(); ++k) {
                if (plan.outputs[k].rel == plan.outputs.back().rel) {
                    err.Fail(plan.outputs.back().entry, "writes " + Quote(plan.outputs.back().text) +
                                                            ", as " + plan.outputs[k].entry + " does");
                }
            }
        }
    }
    return plan;
}

// ---- building --------------------------------------------------------------------------------------

enum class Want { kInt, kBool, kFloat, kNode, kUnsupported };

Want WantOf(int baseType) {
    switch (baseType) {
        case TYPE_INT:
        case TYPE_TIMEVALUE:
        case TYPE_RADIOBTN_INDEX:
            return Want::kInt;
        case TYPE_BOOL:
            return Want::kBool;
        case TYPE_FLOAT:
        case TYPE_WORLD:
        case TYPE_ANGLE:
        case TYPE_PCNT_FRAC:
        case TYPE_COLOR_CHANNEL:
            return Want::kFloat;
        case TYPE_INODE:
            return Want::kNode;
        default:
            return Want::kUnsupported;
    }
}

const char* WantText(Want w) {
    switch (w) {
        case Want::kInt:
            return "an integer";
        case Want::kBool:
            return "true or false";
        case Want::kFloat:
            return "a number";
        case Want::kNode:
            return "a node name";
        default:
            return "a value";
    }
}

const char* WantPlural(Want w) {
    switch (w) {
        case Want::kInt:
            return "integers";
        case Want::kBool:
            return "booleans";
        case Want::kFloat:
            return "numbers";
        case Want::kNode:
            return "node names";
        default:
            return "values";
    }
}

struct FoundParam {
    IParamBlock2* pb = nullptr;
    const ParamDef* def = nullptr;
};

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

struct Edge {
    int from = 0;
    int to = 0;
    std::string entry;
};

class Builder {
  public:
    Builder(SceneSpec& plan, TimeValue t, const Errors& err,
            const std::function<void(const std::string&)>& log)
        : spec_(plan), t_(t), err_(err), log_(log) {}

    std::vector<standin::Node*> Build() {
        for (NodeSpec& n : spec_.nodes) MakeNode(n);
        // Transforms were set while every node sat under the root; attaching keeps them relative.
        for (std::size_t i = 0; i < spec_.nodes.size(); ++i) {
            const int p = spec_.nodes[i].parent;
            if (p >= 0) nodes_[static_cast<std::size_t>(p)]->AttachChild(nodes_[i], FALSE);
        }
        for (std::size_t i = 0; i < spec_.nodes.size(); ++i) SetParams(static_cast<int>(i));
        CheckLoops();
        for (const NodeParam& np : nodeParams_) SetNodeParam(np);
        return nodes_;
    }

  private:
    void MakeNode(NodeSpec& n) {
        Object* obj = nullptr;
        if (n.isMesh) {
            TriObject* tri = CreateNewTriObject();
            tri->mesh = std::move(n.mesh);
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
        node->SetNodeTM(t_, n.local);
        nodes_.push_back(node);
        // Kept: once a modifier is added, the node references its derived object instead.
        objects_.push_back(obj);
        std::vector<Modifier*>& mods = modifiers_.emplace_back();
        for (const ModifierSpec& m : n.modifiers) mods.push_back(AddModifier(node, m));
    }

    // Creates the modifier and puts it on top of the node's stack at once, so that the scene owns it.
    Modifier* AddModifier(standin::Node* node, const ModifierSpec& m) {
        try {
            void* raw = m.cd->Create(FALSE);
            if (!raw) err_.Fail(m.path, "the class created no modifier");
            auto* a = static_cast<Animatable*>(raw);
            auto* mod = dynamic_cast<Modifier*>(a);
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
        const NodeSpec& n = spec_.nodes[static_cast<std::size_t>(index)];
        if (n.params)
            SetParamsOf(index, objects_[static_cast<std::size_t>(index)], n.cd, *n.params,
                        n.path + ".params");
        for (std::size_t k = 0; k < n.modifiers.size(); ++k) {
            const ModifierSpec& m = n.modifiers[k];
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
        const Want want = WantOf(base_type(def.type));
        if (want == Want::kUnsupported) {
            err_.Fail(entry, "parameters of this type (" + std::to_string(def.type) +
                                 ") cannot be set from a scene file yet");
        }
        const bool table = is_tab(def.type);
        if (table && !value.is_array()) {
            err_.Fail(entry,
                      std::string("expects an array of ") + WantPlural(want) + ", got " + Describe(value));
        }
        const std::size_t count = table ? value.size() : 1;
        if (count > static_cast<std::size_t>(INT_MAX)) err_.Fail(entry, "too many entries");
        auto item = [&](std::size_t i) -> const json& { return table ? value[i] : value; };
        auto itemEntry = [&](std::size_t i) { return table ? entry + "[" + std::to_string(i) + "]" : entry; };

        if (want == Want::kNode) {
            NodeParam np{found.pb, def.ID, table, entry, {}};
            for (std::size_t i = 0; i < count; ++i) {
                const json& v = item(i);
                if (v.is_null() && !table) {
                    np.targets.push_back(-1);
                    continue;
                }
                if (!v.is_string()) err_.Fail(itemEntry(i), "expects a node name, got " + Describe(v));
                const auto at = spec_.byName.find(v.get<std::string>());
                if (at == spec_.byName.end()) {
                    err_.Fail(itemEntry(i), "unknown node " + Quote(v.get<std::string>()));
                }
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
            std::string problem = std::string("expects ") + WantText(want) + ", got " + Describe(v);
            if (want == Want::kInt && v.is_number_integer())
                problem = Describe(v) + " is outside the integer range";
            if (want == Want::kFloat && v.is_number())
                problem = Describe(v) + " is outside the single-precision range";
            err_.Fail(itemEntry(i), problem);
        }
        if (table) found.pb->SetCount(def.ID, static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const json& v = item(i);
            const int tab = static_cast<int>(i);
            Interval valid = FOREVER;
            if (want == Want::kBool) {
                standin::SetValueFromUI(found.pb, def.ID, t_, v.get<bool>() ? 1 : 0, tab);
            } else if (want == Want::kInt) {
                const int given = *AsInt(v);
                standin::SetValueFromUI(found.pb, def.ID, t_, given, tab);
                int now = given;
                found.pb->GetValue(def.ID, t_, now, valid, tab);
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
        if (!log_) return;
        auto text = [](auto x) {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, x);
            return std::string(buf, r.ptr);
        };
        std::string range;
        if (def.has_range) {
            range = std::is_same_v<T, int> ? text(def.range_low.i) + " to " + text(def.range_high.i)
                                           : text(def.range_low.f) + " to " + text(def.range_high.f);
            range = " (range " + range + ")";
        }
        log_(err_.Format(entry, "note: " + text(given) + " clamped to " + text(now) + range));
    }

    // Refuses node references that would make an object depend on itself.
    void CheckLoops() {
        const std::size_t count = spec_.nodes.size();
        std::vector<std::vector<const Edge*>> out(count);
        for (const Edge& e : edges_) out[static_cast<std::size_t>(e.from)].push_back(&e);
        enum Color : unsigned char { kWhite, kGrey, kBlack };
        std::vector<Color> color(count, kWhite);
        struct Frame {
            int node;
            std::size_t next;
        };
        for (std::size_t start = 0; start < count; ++start) {
            if (color[start] != kWhite) continue;
            std::vector<Frame> stack{{static_cast<int>(start), 0}};
            color[start] = kGrey;
            while (!stack.empty()) {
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
            if (np.table) np.pb->SetCount(np.id, static_cast<int>(np.targets.size()));
            for (std::size_t i = 0; i < np.targets.size(); ++i) {
                const int target = np.targets[i];
                INode* node = target >= 0 ? nodes_[static_cast<std::size_t>(target)] : nullptr;
                if (!standin::SetValueFromUI(np.pb, np.id, t_, node, static_cast<int>(i))) {
                    err_.Fail(np.table ? np.entry + "[" + std::to_string(i) + "]" : np.entry,
                              "the host refused the node: the reference would close a loop");
                }
            }
        } catch (const MaxSDK::Util::Exception& e) {
            err_.Fail(np.entry, "the host refused the value: " + ExceptionText(e));
        }
    }

    SceneSpec& spec_;
    TimeValue t_;
    const Errors& err_;
    const std::function<void(const std::string&)>& log_;
    std::vector<standin::Node*> nodes_;
    std::vector<Object*> objects_;                   // per node, below its modifiers
    std::vector<std::vector<Modifier*>> modifiers_;  // per node, as the file lists them
    std::vector<NodeParam> nodeParams_;
    std::vector<Edge> edges_;
};

// ---- outputs ---------------------------------------------------------------------------------------

struct Produced {
    std::string bytes;
    int vertices = 0;
    int faces = 0;
};

std::string Where(TimeValue t) {
    std::string s = "time " + std::to_string(t);
    if (t % GetTicksPerFrame() == 0) s += " (frame " + std::to_string(t / GetTicksPerFrame()) + ")";
    return s;
}

Produced ProduceObj(const OutputSpec& o, standin::Node* node, const std::string& sceneName, TimeValue t,
                    const Errors& err) {
    const std::string name = Narrow(node->GetName());
    try {
        const standin::WorldMesh world(node, t);
        using Status = standin::WorldMesh::Status;
        if (world.status == Status::kNoObject)
            err.Fail(o.entry, "node " + Quote(name) + " has no object to write");
        if (world.status == Status::kNotConvertible)
            err.Fail(o.entry, "the object of node " + Quote(name) + " cannot become a triangle mesh");
        if (world.status == Status::kConversionFailed)
            err.Fail(o.entry, "the object of node " + Quote(name) + " did not become a triangle mesh");
        const Mesh& mesh = *world.mesh;
        Matrix3 tm;  // identity: object space
        if (o.world) tm = world.toWorld;
        const std::string header = "rfhost: node " + Quote(name) + " of " + sceneName + " at " + Where(t) +
                                   ", " + (o.world ? "world" : "object") + " space";
        Produced p;
        try {
            p.bytes = MeshToObj(mesh, tm, header);
        } catch (const std::exception& e) {
            err.Fail(o.entry,
                     "the evaluated mesh of node " + Quote(name) + " cannot be written: " + e.what());
        }
        p.vertices = mesh.getNumVerts();
        p.faces = mesh.getNumFaces();
        return p;
    } catch (const MaxSDK::Util::Exception& e) {
        err.Fail(o.entry, "evaluating node " + Quote(name) + " failed: " + ExceptionText(e));
    } catch (const std::bad_alloc&) {
        err.Fail(o.entry, "evaluating node " + Quote(name) + " ran out of memory");
    }
}

Produced ProducePicture(const OutputSpec& o, const CameraSpec& c, TimeValue t, const Errors& err) {
    try {
        const std::vector<std::uint8_t> png = standin::RenderPicturePng(c.camera, o.width, o.height, t);
        return {std::string(png.begin(), png.end())};
    } catch (const MaxSDK::Util::Exception& e) {
        err.Fail(o.entry, "drawing the scene failed: " + ExceptionText(e));
    } catch (const std::bad_alloc&) {
        err.Fail(o.entry, "drawing the scene ran out of memory");
    } catch (const std::runtime_error& e) {
        err.Fail(o.entry, std::string("drawing the scene failed: ") + e.what());
    }
}

// Forwards what the prompt line shows to a callback while it lives.
class PromptForward {
  public:
    explicit PromptForward(const std::function<void(const std::string&)>& fn) {
        if (!fn) return;
        id_ = standin::TheInterface().AddPromptListener([fn](const standin::PromptEvent& e) {
            using standin::PromptAction;
            if (e.action == PromptAction::Push || e.action == PromptAction::Replace ||
                e.action == PromptAction::TempShow) {
                fn(standin::ToUtf8(e.text));
            }
        });
    }
    ~PromptForward() {
        if (id_) standin::TheInterface().RemovePromptListener(id_);
    }
    PromptForward(const PromptForward&) = delete;
    PromptForward& operator=(const PromptForward&) = delete;

  private:
    int id_ = 0;
};

RunResult Run(const RunOptions& options, SceneSpec& plan, const fs::path& sceneDir, const Errors& err) {
    const TimeValue t = options.time ? *options.time : plan.time.value_or(0);
    auto log = [&](const std::string& s) {
        if (options.log) options.log(s);
    };
    PromptForward forward(options.prompt);

    // Objects may read the host's time while they are set up, not only when evaluated.
    standin::TheInterface().SetTime(t, FALSE);
    log("building " + std::to_string(plan.nodes.size()) + " nodes");
    std::vector<standin::Node*> nodes = Builder(plan, t, err, options.log).Build();

    std::vector<Produced> produced;
    for (const OutputSpec& o : plan.outputs) {
        if (o.kind == OutputKind::kScene) {
            try {
                const std::vector<std::uint8_t> bytes = standin::SaveSceneBytes();
                produced.push_back({std::string(bytes.begin(), bytes.end())});
            } catch (const standin::SceneFileError& e) {
                err.Fail(o.entry, std::string("the scene cannot be saved: ") + e.what());
            }
        } else if (o.kind == OutputKind::kPicture) {
            const CameraSpec& c = plan.cameras[static_cast<std::size_t>(o.camera)];
            log("drawing the scene through camera " + Quote(c.name) + " at " + Where(t));
            produced.push_back(ProducePicture(o, c, t, err));
        } else {
            log("evaluating " + Quote(Narrow(nodes[static_cast<std::size_t>(o.node)]->GetName())) + " at " +
                Where(t));
            produced.push_back(ProduceObj(o, nodes[static_cast<std::size_t>(o.node)],
                                          options.scene.filename().string(), t, err));
        }
    }

    // Every target is checked before the first is written.
    const fs::path outDir = options.outDir.empty() ? sceneDir / "out" : fs::absolute(options.outDir);
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(outDir, ec);
    if (ec) err.Fail("", "the output folder " + Quote(outDir.string()) + " cannot be used: " + ec.message());
    std::vector<fs::path> targets;
    for (const OutputSpec& o : plan.outputs) {
        const fs::path real = fs::weakly_canonical(base / o.rel, ec);
        const std::string entry = o.entry + "." + o.key;
        if (ec) err.Fail(entry, "the path " + Quote(o.text) + " cannot be used: " + ec.message());
        if (!Inside(base, real)) {
            err.Fail(entry, "the path " + Quote(o.text) +
                                " leads outside the output folder through a symbolic link");
        }
        if (fs::is_directory(real)) err.Fail(entry, "the path " + Quote(o.text) + " names a folder");
        for (fs::path p = real.parent_path(); p != base && Inside(base, p); p = p.parent_path()) {
            if (fs::exists(p) && !fs::is_directory(p)) {
                err.Fail(entry, "the path " + Quote(o.text) + " passes through a file that is not a folder");
            }
        }
        targets.push_back(real);
    }

    RunResult result;
    result.time = t;
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const OutputSpec& o = plan.outputs[i];
        try {
            fs::create_directories(targets[i].parent_path());
            WriteAtomically(targets[i], produced[i].bytes);
        } catch (const std::exception& e) {
            err.Fail(o.entry, "cannot write " + Quote(targets[i].string()) + ": " + e.what());
        }
        result.outputs.push_back(
            {targets[i], o.kind, produced[i].vertices, produced[i].faces, o.width, o.height});
    }
    return result;
}

// ---- OBJ reading -----------------------------------------------------------------------------------

std::string_view Trim(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::vector<std::string_view> Tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        const std::size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::string Shown(std::string_view token) {
    return Quote(token.size() > 40 ? std::string(token.substr(0, 37)) + "..." : std::string(token));
}

// The checks the OBJ reader leaves out: it reads "nan" or a malformed number as 0, wraps indices beyond
// the int range, and keeps corners that name no vertex. Counts are checked before it allocates.
void ScanObj(std::string_view text) {
    long long vertices = 0, triangles = 0, line = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        raw = Trim(raw.substr(0, raw.find('#')));  // a '#' starts a comment
        pos = end + 1;
        ++line;
        if (raw.empty()) continue;
        const std::vector<std::string_view> tok = Tokens(raw);
        const std::string at = "line " + std::to_string(line) + ": ";
        if (tok[0] == "v") {
            if (tok.size() < 4) throw std::runtime_error(at + "a vertex needs three coordinates");
            for (std::size_t i = 1; i < tok.size(); ++i) {
                double d = 0.0;
                const auto r = std::from_chars(tok[i].data(), tok[i].data() + tok[i].size(), d);
                if (r.ec == std::errc() && r.ptr == tok[i].data() + tok[i].size() && std::isfinite(d) &&
                    std::fabs(d) <= std::numeric_limits<float>::max()) {
                    continue;
                }
                throw std::runtime_error(at + "the vertex coordinate " + Shown(tok[i]) +
                                         " is not a finite number of the single-precision range");
            }
            if (++vertices > kMaxObjElements) {
                throw std::runtime_error(at + "more than " + std::to_string(kMaxObjElements) + " vertices");
            }
        } else if (tok[0] == "f") {
            if (tok.size() < 4) throw std::runtime_error(at + "a face needs at least three corners");
            for (std::size_t i = 1; i < tok.size(); ++i) {
                const std::string_view idx = tok[i].substr(0, tok[i].find('/'));
                long long k = 0;
                const auto r = std::from_chars(idx.data(), idx.data() + idx.size(), k);
                if (r.ec != std::errc() || r.ptr != idx.data() + idx.size()) {
                    throw std::runtime_error(at + "the face corner " + Shown(tok[i]) +
                                             " does not start with a vertex index");
                }
                if (k == 0)
                    throw std::runtime_error(at + "face index 0 names no vertex (indices start at 1)");
                if (k > vertices || -k > vertices) {
                    throw std::runtime_error(at + "face index " + std::to_string(k) + " names no vertex: " +
                                             std::to_string(vertices) + " vertices are defined before it");
                }
            }
            triangles += static_cast<long long>(tok.size()) - 3;
            if (triangles > kMaxObjElements) {
                throw std::runtime_error(at + "more than " + std::to_string(kMaxObjElements) + " triangles");
            }
        }
    }
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------------

std::optional<TimeValue> FrameToTicks(long long frame) {
    const long long ticks = static_cast<long long>(GetTicksPerFrame());
    if (frame > INT_MAX / ticks || frame < INT_MIN / ticks) return std::nullopt;
    return static_cast<TimeValue>(frame * ticks);
}

void ReadObjMesh(const fs::path& file, Mesh& mesh) {
    const std::string text = ReadRegularFile(file, kMaxMeshFileBytes);
    ScanObj(text);
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    // From memory with no material text: the file's "mtllib" lines open nothing.
    if (!reader.ParseFromString(text, std::string(), config)) {
        std::string why = reader.Error();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        throw std::runtime_error(why.empty() ? "not a readable OBJ file" : why);
    }
    const std::vector<tinyobj::real_t>& v = reader.GetAttrib().vertices;
    const std::size_t nv = v.size() / 3;
    if (nv > static_cast<std::size_t>(kMaxObjElements)) throw std::runtime_error("too many vertices");
    std::size_t nf = 0;
    for (const tinyobj::shape_t& s : reader.GetShapes()) {
        for (unsigned char c : s.mesh.num_face_vertices) {
            if (c != 3) throw std::runtime_error("a face was not split into triangles");
        }
        nf += s.mesh.num_face_vertices.size();
        if (s.mesh.indices.size() != 3 * s.mesh.num_face_vertices.size()) {
            throw std::runtime_error("the faces' corners do not add up");
        }
    }
    if (nf > static_cast<std::size_t>(kMaxObjElements)) throw std::runtime_error("too many triangles");

    Mesh m;
    try {
        m.setNumVerts(static_cast<int>(nv));
        m.setNumFaces(static_cast<int>(nf));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("the mesh is too large for the memory available");
    }
    for (std::size_t i = 0; i < nv; ++i) {
        const Point3 p(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            throw std::runtime_error("vertex " + std::to_string(i + 1) + " is not finite");
        }
        m.verts[i] = p;
    }
    std::size_t f = 0;
    for (const tinyobj::shape_t& s : reader.GetShapes()) {
        for (std::size_t k = 0; k < s.mesh.num_face_vertices.size(); ++k, ++f) {
            DWORD corner[3];
            for (int c = 0; c < 3; ++c) {
                const int idx = s.mesh.indices[3 * k + static_cast<std::size_t>(c)].vertex_index;
                if (idx < 0 || static_cast<std::size_t>(idx) >= nv) {
                    throw std::runtime_error("a face names vertex " + std::to_string(idx + 1) + " of " +
                                             std::to_string(nv));
                }
                corner[c] = static_cast<DWORD>(idx);
            }
            Face& face = m.faces[f];
            face.setVerts(corner[0], corner[1], corner[2]);
            face.setEdgeVisFlags(1, 1, 1);
        }
    }
    m.InvalidateGeomCache();
    m.InvalidateTopologyCache();
    mesh = std::move(m);
}

std::string MeshToObj(const Mesh& mesh, const Matrix3& tm, const std::string& header) {
    std::string out;
    std::size_t start = 0;
    while (start <= header.size() && !header.empty()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        out += "# " + header.substr(start, end - start) + "\n";
        start = end + 1;
    }
    const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    out += "# " + std::to_string(nv) + " vertices, " + std::to_string(nf) + " faces\n";
    char buf[128];
    for (int i = 0; i < nv; ++i) {
        const Point3 p = mesh.verts[i] * tm;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            throw std::runtime_error("vertex " + std::to_string(i) + " is not finite");
        }
        char* w = buf;
        *w++ = 'v';
        for (float c : {p.x, p.y, p.z}) {
            *w++ = ' ';
            w = std::to_chars(w, buf + sizeof buf, c).ptr;
        }
        *w++ = '\n';
        out.append(buf, w);
    }
    for (int i = 0; i < nf; ++i) {
        const Face& f = mesh.faces[i];
        char* w = buf;
        *w++ = 'f';
        for (DWORD v : f.v) {
            if (v >= static_cast<DWORD>(nv)) {
                throw std::runtime_error("face " + std::to_string(i) + " names vertex " + std::to_string(v) +
                                         " of " + std::to_string(nv));
            }
            *w++ = ' ';
            w = std::to_chars(w, buf + sizeof buf, static_cast<unsigned long>(v) + 1).ptr;
        }
        *w++ = '\n';
        out.append(buf, w);
    }
    return out;
}

RunResult RunScene(const RunOptions& options) {
    const Errors err(options.scene.string());
    std::string text;
    try {
        text = ReadRegularFile(options.scene, kMaxSceneFileBytes);
    } catch (const std::exception& e) {
        err.Fail("", std::string("the scene file ") + e.what());
    }
    std::error_code ec;
    const fs::path sceneDir = fs::canonical(fs::absolute(options.scene).parent_path(), ec);
    if (ec) err.Fail("", "the scene folder cannot be used: " + ec.message());

    const json doc = ParseSceneText(text, err);
    // Meshes are read and classes found before the scene changes.
    SceneSpec plan = ReadScene(doc, sceneDir, err);
    standin::ResetHost();
    try {
        return Run(options, plan, sceneDir, err);
    } catch (const SceneError&) {
        standin::ResetHost();
        throw;
    } catch (const MaxSDK::Util::Exception& e) {
        standin::ResetHost();
        err.Fail("", "the host failed: " + ExceptionText(e));
    } catch (const std::exception& e) {
        standin::ResetHost();
        err.Fail("", std::string("the host failed: ") + e.what());
    }
}

}  // namespace rfhost

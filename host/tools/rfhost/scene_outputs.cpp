#include "scene_outputs.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>

#include "runtime/scenefile/scene_file.h"
#include "runtime/viewport/picture.h"
#include "sdk/interface.h"

namespace rfhost {

namespace {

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

}  // namespace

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

std::vector<Produced> ProduceOutputs(const SceneSpec& plan, const std::vector<standin::Node*>& nodes,
                                     const std::string& sceneName, TimeValue t, const Errors& err,
                                     const std::function<void(const std::string&)>& log) {
    auto say = [&](const std::string& s) {
        if (log) log(s);
    };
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
            say("drawing the scene through camera " + Quote(c.name) + " at " + Where(t));
            produced.push_back(ProducePicture(o, c, t, err));
        } else {
            say("evaluating " + Quote(Narrow(nodes[static_cast<std::size_t>(o.node)]->GetName())) + " at " +
                Where(t));
            produced.push_back(ProduceObj(o, nodes[static_cast<std::size_t>(o.node)], sceneName, t, err));
        }
    }
    return produced;
}

std::vector<WrittenOutput> WriteOutputs(const SceneSpec& plan, const std::vector<Produced>& produced,
                                        const fs::path& outDir, const Errors& err) {
    // Every target is checked before the first is written.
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

    std::vector<WrittenOutput> written;
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const OutputSpec& o = plan.outputs[i];
        try {
            fs::create_directories(targets[i].parent_path());
            WriteAtomically(targets[i], produced[i].bytes);
        } catch (const std::exception& e) {
            err.Fail(o.entry, "cannot write " + Quote(targets[i].string()) + ": " + e.what());
        }
        written.push_back({targets[i], o.kind, produced[i].vertices, produced[i].faces, o.width, o.height});
    }
    return written;
}

}  // namespace rfhost

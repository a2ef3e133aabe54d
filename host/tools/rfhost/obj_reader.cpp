// Reading scene meshes from OBJ files (ReadObjMesh, scene_runner.h).
#include <tiny_obj_loader.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "runner_support.h"
#include "scene_runner.h"

namespace rfhost {

namespace {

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

}  // namespace rfhost

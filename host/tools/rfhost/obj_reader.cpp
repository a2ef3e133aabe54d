// Reading scene meshes from OBJ files (ReadObjMesh, scene_runner.h).
#include <tiny_obj_loader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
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

// Cuts spaces, tabs and carriage returns from both ends. A line made only of these gives an empty
// view, for example "  \r" gives "".
std::string_view Trim(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Splits on runs of spaces, tabs and carriage returns and never yields an empty token. A non-empty
// trimmed line therefore always has a tok[0], which ScanObj reads without a check.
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

// A token longer than 40 characters is cut to its first 37 plus "...", so an error message quotes
// at most 40 characters of it.
std::string Shown(std::string_view token) {
    return Quote(token.size() > 40 ? std::string(token.substr(0, 37)) + "..." : std::string(token));
}

// What the OBJ reader leaves to this file: the texture vertices with all three components (it keeps two),
// and the material id each triangle's "usemtl" name gives.
struct ObjExtras {
    // One entry per "vt" line, in file order. Missing components stay 0, so "vt 0.5" gives (0.5,
    // 0, 0).
    std::vector<UVVert> texVerts;
    bool texCorners = false;  // every face corner names a texture vertex
    std::vector<MtlID> mats;  // per triangle, in file order
    bool anyMat = false;      // some triangle has an id other than 0
};

// A number of the single-precision range, or nothing.
std::optional<float> ObjNumber(std::string_view token) {
    // The whole token must parse as a double, be finite and be no larger in magnitude than FLT_MAX
    // before it is narrowed. "1e39", "nan", "inf" and "+1" (from_chars takes no '+') are all
    // refused.
    double d = 0.0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), d);
    if (r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(d) ||
        std::fabs(d) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(d);
}

// An index of a face corner, 1-based or negative from the last of the `defined` elements of its kind
// ("vertex" or "texture vertex", `plural` its plural); `where` says where in the corner it stands.
void CheckObjIndex(std::string_view idx, std::string_view corner, long long defined, const std::string& kind,
                   const std::string& plural, const std::string& where, const std::string& at) {
    // A token that from_chars cannot parse whole is refused, and so is an empty one, as in the
    // corner "/2". The number must be non-zero with a magnitude of at most `defined`. With 3
    // vertices read so far, "3" and "-3" pass while "4" and "-4" fail. `defined` counts only
    // earlier lines, so an index to an element defined later is refused.
    long long k = 0;
    const auto r = std::from_chars(idx.data(), idx.data() + idx.size(), k);
    if (r.ec != std::errc() || r.ptr != idx.data() + idx.size()) {
        throw std::runtime_error(at + "the face corner " + Shown(corner) + " does not " + where + " a " +
                                 kind + " index");
    }
    if (k == 0) throw std::runtime_error(at + "face index 0 names no " + kind + " (indices start at 1)");
    if (k > defined || -k > defined) {
        throw std::runtime_error(at + "face index " + std::to_string(k) + " names no " + kind + ": " +
                                 std::to_string(defined) + " " + plural + " are defined before it");
    }
}

// The checks the OBJ reader leaves out: it reads "nan" or a malformed number as 0, wraps indices beyond
// the int range, and keeps corners that name no vertex. Counts are checked before it allocates. A
// "usemtl" name that is a whole number from 0 to 65535 gives the following faces that material id; any
// other name gives 0.
ObjExtras ScanObj(std::string_view text) {
    // The loop runs while pos is at most the size, so a last line without a line break is still
    // scanned. Text ending in a line break visits one more empty line, which the empty check
    // skips.
    ObjExtras extras;
    MtlID mat = 0;
    bool allTex = true, anyCorner = false;
    long long vertices = 0, texVerts = 0, triangles = 0, line = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Lines end where the OBJ reader ends them: at "\n", "\r\n" or a lone "\r".
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        raw = Trim(raw.substr(0, raw.find('#')));  // a '#' starts a comment
        // "\r\n" is stepped over as one break, so line numbers in messages count as the reader
        // counts. At the end of the text, substr gives an empty view and pos moves past the size,
        // which ends the loop.
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++line;
        if (raw.empty()) continue;
        const std::vector<std::string_view> tok = Tokens(raw);
        const std::string at = "line " + std::to_string(line) + ": ";
        if (tok[0] == "v") {
            // Every coordinate after "v" is checked, including any beyond the first three. Only
            // "v" lines without their three coordinates are refused by count.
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
            // The count is raised only after the line is found valid, so the message names the
            // line that passed the limit.
            if (++vertices > kMaxObjElements) {
                throw std::runtime_error(at + "more than " + std::to_string(kMaxObjElements) + " vertices");
            }
        } else if (tok[0] == "vt") {
            // A "vt" line takes one to three coordinates. Each coordinate fills the component of
            // the same position, and the others stay 0.
            if (tok.size() < 2 || tok.size() > 4)
                throw std::runtime_error(at + "a texture vertex needs one to three coordinates");
            UVVert uvw(0.0f, 0.0f, 0.0f);
            for (std::size_t i = 1; i < tok.size(); ++i) {
                const std::optional<float> c = ObjNumber(tok[i]);
                if (!c) {
                    throw std::runtime_error(at + "the texture coordinate " + Shown(tok[i]) +
                                             " is not a finite number of the single-precision range");
                }
                uvw[static_cast<int>(i) - 1] = *c;
            }
            if (++texVerts > kMaxObjElements) {
                throw std::runtime_error(at + "more than " + std::to_string(kMaxObjElements) +
                                         " texture vertices");
            }
            extras.texVerts.push_back(uvw);
        } else if (tok[0] == "usemtl") {
            // "usemtl 7" gives id 7. "usemtl 70000", "usemtl red", "usemtl -1" (unsigned parsing
            // refuses '-') and "usemtl 7 b" (more than one name) all give 0. The id holds for the
            // faces that follow until the next usemtl.
            unsigned id = 0;
            const std::string_view name = tok.size() > 1 ? tok[1] : std::string_view();
            const auto r = std::from_chars(name.data(), name.data() + name.size(), id);
            const bool numbered =
                tok.size() == 2 && r.ec == std::errc() && r.ptr == name.data() + name.size();
            mat = numbered && id <= 0xFFFF ? static_cast<MtlID>(id) : MtlID(0);
        } else if (tok[0] == "f") {
            if (tok.size() < 4) throw std::runtime_error(at + "a face needs at least three corners");
            for (std::size_t i = 1; i < tok.size(); ++i) {
                const std::string_view corner = tok[i];
                // The vertex index is the text before the first slash. "5/2/1" gives vertex "5"
                // and texture vertex "2". "5//1" and "5/" name no texture vertex.
                const std::size_t slash = corner.find('/');
                CheckObjIndex(corner.substr(0, slash), corner, vertices, "vertex", "vertices", "start with",
                              at);
                // v/vt and v/vt/vn name a texture vertex; v and v//vn do not.
                const bool tex =
                    slash != std::string_view::npos && slash + 1 < corner.size() && corner[slash + 1] != '/';
                // One corner without a texture vertex anywhere in the file is enough to make
                // texCorners false at the end.
                allTex = allTex && tex;
                if (tex) {
                    const std::string_view rest = corner.substr(slash + 1);
                    CheckObjIndex(rest.substr(0, rest.find('/')), corner, texVerts, "texture vertex",
                                  "texture vertices", "give after its slash", at);
                }
            }
            anyCorner = true;
            // A face of n corners is split into n - 2 triangles. The token count includes the "f",
            // so "f 1 2 3 4" adds 2. This is the count ReadObjMesh later compares against the
            // reader's faces.
            triangles += static_cast<long long>(tok.size()) - 3;
            if (triangles > kMaxObjElements) {
                throw std::runtime_error(at + "more than " + std::to_string(kMaxObjElements) + " triangles");
            }
            // Each triangle of the face gets the material id in effect, keeping the list in step
            // with the reader's faces in file order.
            extras.mats.insert(extras.mats.end(), tok.size() - 3, mat);
            extras.anyMat = extras.anyMat || mat != 0;
        }
    }
    // Texture coordinates only some corners name are dropped, as they always were.
    extras.texCorners = anyCorner && allTex;
    return extras;
}

}  // namespace

// Reads the file with a size cap, and ScanObj checks what the reader would let through and
// collects the texture and material data. The reader then parses and triangulates, its counts are
// checked against the scan, and the mesh is built in a local. It is moved into `mesh` only at the
// end, so on any throw `mesh` keeps what it held before.
void ReadObjMesh(const fs::path& file, Mesh& mesh) {
    const std::string text = ReadRegularFile(file, kMaxMeshFileBytes);
    const ObjExtras extras = ScanObj(text);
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
            // Triangulation is on, so every face should have three corners. The check still guards
            // the 3 * k + c indexing below.
            if (c != 3) throw std::runtime_error("a face was not split into triangles");
        }
        nf += s.mesh.num_face_vertices.size();
        if (s.mesh.indices.size() != 3 * s.mesh.num_face_vertices.size()) {
            throw std::runtime_error("the faces' corners do not add up");
        }
    }
    if (nf > static_cast<std::size_t>(kMaxObjElements)) throw std::runtime_error("too many triangles");
    // Face f takes extras.mats[f], so the scan's per-triangle list must match the reader's face
    // count exactly.
    if (extras.mats.size() != nf) throw std::runtime_error("the faces' materials do not add up");
    const std::size_t ntv = extras.texVerts.size();

    Mesh m;
    // Sizing the mesh is the large allocation. A bad_alloc from it is turned into the same
    // runtime_error type that every other failure here uses.
    try {
        m.setNumVerts(static_cast<int>(nv));
        m.setNumFaces(static_cast<int>(nf));
        // Map channel 1 is created only when every corner names a texture vertex. It gets all of
        // the file's texture vertices with their three components.
        if (extras.texCorners) {
            m.setMapSupport(1);
            m.Map(1).setNumVerts(static_cast<int>(ntv));
            std::copy(extras.texVerts.begin(), extras.texVerts.end(), m.Map(1).tv);
        }
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("the mesh is too large for the memory available");
    }
    for (std::size_t i = 0; i < nv; ++i) {
        const Point3 p(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        // Each coordinate is checked again as the reader returns it, before it is written into the
        // mesh.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            throw std::runtime_error("vertex " + std::to_string(i + 1) + " is not finite");
        }
        m.verts[i] = p;
    }
    std::size_t f = 0;
    for (const tinyobj::shape_t& s : reader.GetShapes()) {
        for (std::size_t k = 0; k < s.mesh.num_face_vertices.size(); ++k, ++f) {
            DWORD corner[3], texCorner[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c) {
                const tinyobj::index_t& index = s.mesh.indices[3 * k + static_cast<std::size_t>(c)];
                const int idx = index.vertex_index;
                // The index from the reader must name one of the nv vertices. The message adds 1
                // to show the 1-based index the file uses.
                if (idx < 0 || static_cast<std::size_t>(idx) >= nv) {
                    throw std::runtime_error("a face names vertex " + std::to_string(idx + 1) + " of " +
                                             std::to_string(nv));
                }
                corner[c] = static_cast<DWORD>(idx);
                if (!extras.texCorners) continue;
                const int t = index.texcoord_index;
                if (t < 0 || static_cast<std::size_t>(t) >= ntv) {
                    throw std::runtime_error("a face names texture vertex " + std::to_string(t + 1) + " of " +
                                             std::to_string(ntv));
                }
                texCorner[c] = static_cast<DWORD>(t);
            }
            Face& face = m.faces[f];
            face.setVerts(corner[0], corner[1], corner[2]);
            face.setEdgeVisFlags(1, 1, 1);
            // Material ids are written only when some triangle has a non-zero id. Otherwise the
            // faces keep the ids setNumFaces gave them.
            if (extras.anyMat) face.setMatID(extras.mats[f]);
            if (extras.texCorners) m.Map(1).tf[f].setTVerts(texCorner[0], texCorner[1], texCorner[2]);
        }
    }
    // Vertices and faces were written directly into the arrays, so the cached geometry and
    // topology are invalidated before the mesh is handed over.
    m.InvalidateGeomCache();
    m.InvalidateTopologyCache();
    mesh = std::move(m);
}

}  // namespace rfhost

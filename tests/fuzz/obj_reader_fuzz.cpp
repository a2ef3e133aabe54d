// The host program's OBJ reader on untrusted mesh files: ReadObjMesh fills the mesh or throws
// std::runtime_error. A mesh it accepts is whole (finite vertices, faces naming vertices it has) and no
// larger than the text can describe: a vertex takes at least "v 0 0 0" (7 bytes), and each corner past the
// second of a face adds one triangle for at least 2 bytes (" 1").
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fuzz_support.h"
#include "scene_runner.h"
#include "sdk/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file = fuzzsupport::ScratchDir() / "mesh.obj";
    fuzzsupport::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    Mesh mesh;
    if (!fuzzsupport::Accepted<std::runtime_error>([&] { rfhost::ReadObjMesh(file, mesh); })) return 0;
    const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    FUZZ_CHECK(7 * static_cast<std::size_t>(nv) <= size);
    FUZZ_CHECK(2 * static_cast<std::size_t>(nf) <= size);
    for (int i = 0; i < nv; ++i) {
        const Point3& p = mesh.verts[i];
        FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    for (int f = 0; f < nf; ++f) {
        for (DWORD v : mesh.faces[f].v) FUZZ_CHECK(v < static_cast<DWORD>(nv));
    }
    return 0;
}

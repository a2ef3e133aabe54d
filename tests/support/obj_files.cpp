/*
 * Reads an OBJ file's vertex and face lines in file order and splits each face into triangles with
 * 0-based corners; every other kind of line is skipped.
 */
#include "support/obj_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

ObjFile ReadObj(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    ObjFile obj;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "v") {
            Point3 p;
            l >> p.x >> p.y >> p.z;
            obj.verts.push_back(p);
        } else if (kind == "f") {
            std::vector<DWORD> corners;
            for (DWORD i; l >> i;) corners.push_back(i - 1);
            // A face of n corners gives n - 2 triangles: corners 0,1,2,3 give (0,1,2) and (0,2,3),
            // and fewer than three corners give none.
            for (std::size_t k = 2; k < corners.size(); ++k)
                obj.faces.push_back({corners[0], corners[k - 1], corners[k]});
        }
    }
    return obj;
}

}  // namespace testsupport

/*
 * Checks whether a Mesh bounds a solid, in passes that each rely on the one before. The first pass
 * checks indices and repeated corners while it records every directed edge with the face running
 * it. The second looks for edges whose reverse is missing. A union-find over face corners then
 * requires one fan per vertex, and a union-find over faces sums each connected piece's signed
 * volume. The first fault found ends the check with its text.
 */
#include "support/manifold.h"

#include <cstdint>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// Returns the root of i's set, using path halving: each step points i at its grandparent, so later
// lookups walk shorter chains.
int Find(std::vector<int>& parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

std::string SolidProblem(const Mesh& m) {
    const int nv = m.getNumVerts(), nf = m.getNumFaces();
    // Directed edge -> the face running it.
    std::map<std::pair<DWORD, DWORD>, int> runs;
    for (int f = 0; f < nf; ++f) {
        const DWORD* v = m.faces[f].v;
        for (int k = 0; k < 3; ++k) {
            if (v[k] >= DWORD(nv)) return "face " + std::to_string(f) + " names a vertex outside the mesh";
            if (v[k] == v[(k + 1) % 3]) return "face " + std::to_string(f) + " uses a vertex twice";
        }
        for (int k = 0; k < 3; ++k) {
            // emplace fails when this directed edge is already recorded, so two faces run it the
            // same way and cannot meet there as one consistently turned surface.
            if (!runs.emplace(std::make_pair(v[k], v[(k + 1) % 3]), f).second) {
                return "edge " + std::to_string(v[k]) + "-" + std::to_string(v[(k + 1) % 3]) +
                       " is run the same way by two faces (face " + std::to_string(f) + ")";
            }
        }
    }
    for (const auto& [edge, f] : runs) {
        // An edge whose reverse no face runs borders a hole. Once this loop passes, every runs.at
        // below finds its face.
        if (!runs.count({edge.second, edge.first}))
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " of face " +
                   std::to_string(f) + " is open";
    }
    // One fan per vertex: the corners at a vertex, joined across their shared edges, form one set.
    std::vector<int> corner(3 * static_cast<std::size_t>(nf));
    std::iota(corner.begin(), corner.end(), 0);
    for (int f = 0; f < nf; ++f) {
        const DWORD* v = m.faces[f].v;
        for (int k = 0; k < 3; ++k) {
            // The face across edge k runs it back; its corner at v[k] is the one after that edge.
            const int g = runs.at({v[(k + 1) % 3], v[k]});
            for (int j = 0; j < 3; ++j) {
                if (m.faces[g].v[j] != v[k]) continue;
                const int a = Find(corner, 3 * f + k), b = Find(corner, 3 * g + j);
                // Joins f's corner at v[k] with g's corner there. After all edges are seen, the
                // corners that can be reached around a vertex through shared edges share one root.
                corner[a] = b;
            }
        }
    }
    std::vector<int> fanOf(static_cast<std::size_t>(nv), -1);
    for (int f = 0; f < nf; ++f) {
        for (int k = 0; k < 3; ++k) {
            const DWORD v = m.faces[f].v[k];
            const int fan = Find(corner, 3 * f + k);
            if (fanOf[v] < 0) fanOf[v] = fan;
            // A vertex whose corners fall into two sets is not a manifold point even though every
            // edge pairs, as at the shared tip of two cones touching point to point.
            if (fanOf[v] != fan)
                return "the faces around vertex " + std::to_string(v) + " form more than one fan";
        }
    }
    // Pieces by shared edges, each with its signed volume.
    std::vector<int> piece(static_cast<std::size_t>(nf));
    std::iota(piece.begin(), piece.end(), 0);
    for (const auto& [edge, f] : runs) {
        const int a = Find(piece, f), b = Find(piece, runs.at({edge.second, edge.first}));
        piece[a] = b;
    }
    std::map<int, double> volume;
    for (int f = 0; f < nf; ++f) {
        const Point3 &a = m.verts[m.faces[f].v[0]], &b = m.verts[m.faces[f].v[1]],
                     &c = m.verts[m.faces[f].v[2]];
        const double det = double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                           double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                           double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
        // det(a, b, c) / 6 is the signed volume of the tetrahedron from the origin to the face.
        // Summed over a closed piece it gives the enclosed volume, positive for outward faces.
        // Example: the corner tetrahedron's outward face (1,0,0), (0,1,0), (0,0,1) gives det 1, so
        // 1/6, and its three faces through the origin give 0.
        volume[Find(piece, f)] += det / 6.0;
    }
    for (const auto& [p, vol] : volume) {
        // Written as !(vol > 0) so that a zero volume, such as a flat two-sided sheet, and a NaN
        // volume both fail.
        if (!(vol > 0.0))
            return "the piece of face " + std::to_string(p) + " encloses volume " + std::to_string(vol) +
                   ": its faces point inward";
    }
    // Unused vertices are never checked, and a mesh with no faces has no pieces and passes.
    return "";
}

}  // namespace testsupport

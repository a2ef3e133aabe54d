#include "modifiers/TreadmarkRim.h"

#include <cmath>
#include <numbers>
#include <vector>

void ReplayTrackHeights(Mesh& mesh, const float* heights, BitArray& pressed) {
    const int count = mesh.getNumVerts();
    Point3* verts = mesh.verts;
    for (int j = 0; j < count; ++j) {
        const float d = verts[j].z - heights[j];
        if (d > kTrackPressThreshold) pressed.Set(j);
        verts[j].z -= d;
    }
}

void RaiseTrackRim(Mesh& mesh, BitArray& pressed, int width, float height) {
    const int count = mesh.getNumVerts();
    const int faceCount = mesh.getNumFaces();
    const BitArray core = pressed;
    const float step = static_cast<float>(std::numbers::pi / (static_cast<double>(width) + 1.0));
    std::vector<float> phase(static_cast<std::size_t>(count), 0.0f);
    // grow only ever gains vertices; `reached` lists them, so that once a ring adds nothing the remaining
    // passes touch only them.
    std::vector<char> grow(static_cast<std::size_t>(count), 0);
    std::vector<int> reached;
    bool growing = true;
    for (int pass = 0; pass < width; ++pass) {
        if (growing) {
            const std::size_t before = reached.size();
            for (int f = 0; f < faceCount; ++f) {
                const DWORD* v = mesh.faces[f].v;
                // All three read through the bit array, which rejects an index outside the vertices.
                const int hits = pressed[static_cast<int>(v[0])] + pressed[static_cast<int>(v[1])] +
                                 pressed[static_cast<int>(v[2])];
                if (hits == 0) continue;
                for (int k = 0; k < 3; ++k) {
                    char& g = grow[v[k]];
                    if (!g) {
                        g = 1;
                        reached.push_back(static_cast<int>(v[k]));
                    }
                }
            }
            // From the second pass on pressed equals grow, so a pass adding nothing ends the growth.
            if (pass > 0 && reached.size() == before) growing = false;
            // The first pass drops pressed vertices that no face uses.
            if (pass == 0) pressed.ClearAll();
            for (std::size_t k = before; k < reached.size(); ++k) pressed.Set(reached[k]);
        }
        for (int j : reached) phase[static_cast<std::size_t>(j)] += step;
    }
    if (width < 1) return;
    const BitArray rim = pressed ^ core;
    Point3* verts = mesh.verts;
    for (int j = 0; j < count; ++j) {
        if (rim[j]) verts[j].z += std::sin(phase[static_cast<std::size_t>(j)]) * height;
    }
}

// The mesh's vertex normals: the same bits as a plain serial sum over the faces, on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/threads.h"
#include "sdk/mesh.h"
#include "support/meshes.h"

namespace {

using testsupport::FaceList;
using testsupport::MakeMesh;

// Each face's area-weighted normal added at its corners in face order, then normalised; faces with an
// index outside the vertices left out.
std::vector<Point3> SerialNormals(const Mesh& m) {
    const DWORD n = DWORD(m.numVerts);
    std::vector<Point3> sum(n, Point3(0.0f, 0.0f, 0.0f));
    for (int f = 0; f < m.numFaces; ++f) {
        const DWORD* c = m.faces[f].v;
        if (c[0] >= n || c[1] >= n || c[2] >= n) continue;
        const Point3 cross = (m.verts[c[1]] - m.verts[c[0]]) ^ (m.verts[c[2]] - m.verts[c[0]]);
        for (int k = 0; k < 3; ++k) sum[c[k]] += cross;
    }
    for (Point3& p : sum) p = p.Normalize();
    return sum;
}

// A side x side grid over random heights, its vertices renumbered and its faces shuffled at random, so
// that faces join vertices far apart in number and every vertex's sum depends on the order of its faces.
// One hub vertex is added to faces all through the list, and some vertices are used by no face. With
// `bad`, faces with indices outside the vertices, repeated corners and no area are mixed in.
Mesh ScrambledGrid(int side, bool bad) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> height(-3.0f, 3.0f);
    const int n = side * side, loose = 5;
    std::vector<DWORD> number(std::size_t(n) + loose);
    std::iota(number.begin(), number.end(), 0u);
    std::shuffle(number.begin(), number.end(), rng);
    std::vector<Point3> verts(number.size());
    for (int i = 0; i < n; ++i)
        verts[number[std::size_t(i)]] = Point3(float(i % side), float(i / side), height(rng));
    for (int i = n; i < n + loose; ++i) verts[number[std::size_t(i)]] = Point3(1.0f, 2.0f, 3.0f);

    FaceList faces;
    auto at = [&](int x, int y) { return number[std::size_t(y * side + x)]; };
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            faces.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            faces.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
    const DWORD hub = at(side / 2, side / 2);
    for (std::size_t i = 0; i < faces.size(); i += 97) faces.push_back({hub, faces[i][1], faces[i][2]});
    if (bad) {
        const DWORD size = DWORD(verts.size());
        for (std::size_t i = 0; i < faces.size(); i += 1013) {
            const auto& f = faces[i];
            faces.push_back({f[0], size, f[2]});
            faces.push_back({0xFFFFFFFFu, f[1], f[2]});
            faces.push_back({f[0], f[0], f[1]});
            faces.push_back({f[1], f[1], f[1]});
            faces.push_back({hub, f[0], hub});
        }
    }
    std::shuffle(faces.begin(), faces.end(), rng);
    return MakeMesh(verts, faces);
}

struct NormalsCase {
    const char* name;
    int side;
    bool bad;
};

class MeshNormals : public ::testing::TestWithParam<NormalsCase> {
  protected:
    void TearDown() override { standin::SetMaxThreads(0); }
};

TEST_P(MeshNormals, SameBitsAsSerialSumOnAnyThreadCount) {
    Mesh m = ScrambledGrid(GetParam().side, GetParam().bad);
    const std::vector<Point3> expected = SerialNormals(m);
    for (int threads : {1, 3, 8}) {
        standin::SetMaxThreads(threads);
        m.buildNormals();
        ASSERT_EQ(m.getNumVerts(), int(expected.size()));
        int differing = 0;
        for (int v = 0; v < m.getNumVerts(); ++v)
            differing += std::memcmp(&m.getNormal(v), &expected[std::size_t(v)], sizeof(Point3)) != 0;
        EXPECT_EQ(differing, 0) << threads << " threads";
    }
    // Vertices no face uses stay at zero.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), Point3(0.0f, 0.0f, 0.0f)), 5);
}

// 430^2 vertices make several ranges of vertices on 3 and 8 threads, and the faces many blocks.
INSTANTIATE_TEST_SUITE_P(Meshes, MeshNormals,
                         ::testing::Values(NormalsCase{"small", 6, true}, NormalsCase{"large", 430, false},
                                           NormalsCase{"large_with_bad_faces", 430, true}),
                         [](const testing::TestParamInfo<NormalsCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(MeshNormalsEmpty, MeshWithoutVerticesOrFacesHasNoNormals) {
    Mesh m = MakeMesh({}, {});
    m.buildNormals();
    EXPECT_THROW(m.getNormal(0), MaxSDK::Util::OutOfRangeException);
    Mesh points = MakeMesh({{1, 2, 3}, {4, 5, 6}}, {});
    points.buildNormals();
    EXPECT_EQ(points.getNormal(1), Point3(0.0f, 0.0f, 0.0f));
}

}  // namespace

// The track modifier's drop against a literal version (every face tested, the lowest plane strictly below
// taken), byte for byte on 1 and 8 threads, over roofs stacked above ground with vertical walls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/threads.h"
#include "core/VerticalRayGrid.h"
#include "modifiers/TreadmarkDrop.h"
#include "support/landscapes.h"
#include "support/meshes.h"

namespace {

using testsupport::FaceList;

// Every face of `col` tested at p: coverage by barycentric weights with a tolerance of 2^-23, the plane
// height from the first corner and the face's reversed normal, the lowest height below p taken.
Point3 LiteralDrop(const Mesh& col, Point3 p) {
    float best = 9999999.0f;
    bool found = false;
    for (int f = 0; f < col.getNumFaces(); ++f) {
        const Point3& p0 = col.verts[col.faces[f].v[0]];
        const Point3& p1 = col.verts[col.faces[f].v[1]];
        const Point3& p2 = col.verts[col.faces[f].v[2]];
        const Point3 n = Normalize(CrossProd(p0 - p1, p2 - p1));
        if (n.z == 0.0f) continue;
        const float d = (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
        const float inv = 1.0f / d;
        const float u = ((p.x - p0.x) * (p2.y - p0.y) - (p.y - p0.y) * (p2.x - p0.x)) * inv;
        const float v = ((p.y - p0.y) * (p1.x - p0.x) - (p.x - p0.x) * (p1.y - p0.y)) * inv;
        const float w = 1.0f - u - v;
        const float tol = -1.1920929e-07f;
        if (!(u >= tol && v >= tol && w >= tol)) continue;
        const float h = ((p0.x - p.x) * n.x + (p0.y - p.y) * n.y + (p0.z - p.z) * n.z) / n.z;
        if (h < best && h < 0.0f) best = h, found = true;
    }
    if (found) p.z = p.z + best;
    return p;
}

class ThreadLimit {
  public:
    explicit ThreadLimit(int n) { standin::SetMaxThreads(n); }
    ~ThreadLimit() { standin::SetMaxThreads(0); }
};

// Snow points spread over the town at several heights: above the roofs, between roofs and ground, below
// the ground.
Mesh SnowOver(const Mesh& col, int side) {
    Box3 box;
    box.Init();
    for (int i = 0; i < col.getNumVerts(); ++i) box += col.verts[i];
    std::vector<Point3> v;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float fx = box.pmin.x + (box.pmax.x - box.pmin.x) * (x + 0.37f) / side;
            const float fy = box.pmin.y + (box.pmax.y - box.pmin.y) * (y + 0.61f) / side;
            const float z =
                box.pmin.z - 1.0f + (box.pmax.z - box.pmin.z + 3.0f) * ((x * 7 + y * 3) % 11) / 10.0f;
            v.emplace_back(fx, fy, z);
        }
    }
    return testsupport::MakeMesh(v, {});
}

TEST(TreadmarkDrop, MatchesTheLiteralDropOnOneAndEightThreads) {
    const testsupport::TriMesh& town = testsupport::Landscape(testsupport::kTown, 6000);
    const Mesh col = testsupport::MakeMesh(town.verts, FaceList(town.faces.begin(), town.faces.end()));
    VerticalRayGrid grid;
    grid.Init(2 + col.getNumVerts() / 100);
    grid.Build(col);
    grid.BinFaces();
    const Mesh snow = SnowOver(col, 90);

    std::vector<Point3> expected;
    int lowered = 0;
    for (int i = 0; i < snow.getNumVerts(); ++i) {
        expected.push_back(LiteralDrop(col, snow.verts[i]));
        lowered += expected.back().z < snow.verts[i].z;
        EXPECT_LE(expected.back().z, snow.verts[i].z);
    }
    ASSERT_GT(lowered, snow.getNumVerts() / 4);  // the case is not trivial
    ASSERT_LT(lowered, snow.getNumVerts());

    for (int threads : {1, 8}) {
        ThreadLimit limit(threads);
        Mesh m = snow;
        DropToSurface(grid, m);
        ASSERT_EQ(std::memcmp(m.verts, expected.data(), expected.size() * sizeof(Point3)), 0) << threads;
    }
}

TEST(TreadmarkDrop, OneVertexAndNoVertex) {
    std::vector<Point3> v;
    FaceList f;
    testsupport::AddQuad(v, f, 0, 0, 10, 10, 5);
    testsupport::AddQuad(v, f, 0, 0, 10, 10, 2);
    const Mesh col = testsupport::MakeMesh(v, f);
    VerticalRayGrid grid;
    grid.Init(2);
    grid.Build(col);
    grid.BinFaces();

    Mesh one = testsupport::MakeMesh({Point3(3, 4, 8)}, {});
    DropToSurface(grid, one);
    EXPECT_EQ(one.verts[0], Point3(3, 4, 2));  // the lowest plane below, not the nearest
    Mesh none;
    DropToSurface(grid, none);
    EXPECT_EQ(none.getNumVerts(), 0);
}

}  // namespace

// Mesh::IntersectRay: the nearest face in front of the ray's origin, from either side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sdk/mesh.h"

namespace {

// A point from any numbers.
Point3 P(double x, double y, double z) {
    // Narrows each coordinate to float, so that cases can mix double literals and float values.
    return Point3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

struct Tri {
    Point3 a, b, c;
};

// Each triangle gets three vertices of its own, 3i, 3i+1 and 3i+2, so no face shares a vertex with
// another.
Mesh MeshOf(const std::vector<Tri>& tris) {
    Mesh m;
    m.setNumVerts(static_cast<int>(tris.size() * 3));
    m.setNumFaces(static_cast<int>(tris.size()));
    for (std::size_t i = 0; i < tris.size(); ++i) {
        const int v = static_cast<int>(i * 3);
        m.setVert(v, tris[i].a);
        m.setVert(v + 1, tris[i].b);
        m.setVert(v + 2, tris[i].c);
        m.faces[i].setVerts(v, v + 1, v + 2);
    }
    return m;
}

// A unit-ish triangle in the plane z = h, its normal +z.
Tri Flat(float h) {
    // The hypotenuse runs along x + y = 1, so the origin lies inside with room around it.
    // (1.6,1.6) lies outside, since 3.2 > 1.
    return {P(-1, -1, h), P(2, -1, h), P(-1, 2, h)};
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
    const char* name;
    std::vector<Tri> tris;
    // dir need not be unit length: at is the parameter along dir, so the hit point is p + at *
    // dir.
    Point3 p, dir;
    bool hit;
    float at;  // when hit
    Point3 norm;
};

TEST(MeshIntersectRay, Cases) {
    // Two faces sharing the edge from (0,0,0) to (1,1,0), square to +z.
    const std::vector<Tri> pair = {{P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)},
                                   {P(0, 0, 0), P(1, 1, 0), P(0, 1, 0)}};
    // The expected parameter is the z distance over dir's z length: from z 6 along (0,0,-3), the
    // hit at z 0 is at 2. In "only the one in front counts", Flat(9) lies behind the origin, so
    // Flat(-2) is hit at 7. The tilted face's normal is the cross of its edges (3,0,1) and
    // (0,3,2), which is (-3,-6,9), normalised to (-1,-2,3)/sqrt(14).
    const Case cases[] = {
        {"front", {Flat(0)}, P(0, 0, 5), P(0, 0, -1), true, 5.0f, P(0, 0, 1)},
        {"back", {Flat(0)}, P(0, 0, -5), P(0, 0, 1), true, 5.0f, P(0, 0, 1)},
        {"nearest of several, listed far first",
         {Flat(-3), Flat(2), Flat(-1)},
         P(0, 0, 4),
         P(0, 0, -1),
         true,
         2.0f,
         P(0, 0, 1)},
        {"behind the origin", {Flat(0)}, P(0, 0, 5), P(0, 0, 1), false, 0, {}},
        {"only the one in front counts",
         {Flat(9), Flat(-2)},
         P(0, 0, 5),
         P(0, 0, -1),
         true,
         7.0f,
         P(0, 0, 1)},
        {"miss beside the face", {Flat(0)}, P(1.6f, 1.6f, 5), P(0, 0, -1), false, 0, {}},
        {"degenerate: corners on a line",
         {{P(0, 0, 0), P(1, 1, 0), P(2, 2, 0)}},
         P(1, 1, 5),
         P(0, 0, -1),
         false,
         0,
         {}},
        {"degenerate: a repeated corner",
         {{P(0, 0, 0), P(0, 0, 0), P(1, 0, 0)}},
         P(0.5f, 0, 5),
         P(0, 0, -1),
         false,
         0,
         {}},
        {"grazing the shared edge", pair, P(0.5f, 0.5f, 3), P(0, 0, -1), true, 3.0f, P(0, 0, 1)},
        {"through the shared corner", pair, P(0, 0, 3), P(0, 0, -1), true, 3.0f, P(0, 0, 1)},
        {"starting on the face", {Flat(0)}, P(0.2f, 0.3f, 0), P(0, 0, -1), true, 0.0f, P(0, 0, 1)},
        {"starting on a tilted face",
         {{P(0, 0, 0), P(3, 0, 1), P(0, 3, 2)}},
         P(1, 1, 1),
         P(0.3f, -0.2f, 0.9f),
         true,
         0.0f,
         P(-1, -2, 3) / std::sqrt(14.0f)},
        {"along the face's plane", {Flat(0)}, P(-5, 0, 0), P(1, 0, 0), false, 0, {}},
        {"unnormalised direction gives the parameter",
         {Flat(0)},
         P(0, 0, 6),
         P(0, 0, -3),
         true,
         2.0f,
         P(0, 0, 1)},
        {"slanted, unnormalised", {Flat(0)}, P(0, 0, 4), P(0.1f, 0.2f, -2), true, 2.0f, P(0, 0, 1)},
        {"wound the other way: its own normal",
         {{P(-1, -1, 0), P(-1, 2, 0), P(2, -1, 0)}},
         P(0, 0, 5),
         P(0, 0, -1),
         true,
         5.0f,
         P(0, 0, -1)},
        {"empty mesh", {}, P(0, 0, 5), P(0, 0, -1), false, 0, {}},
        {"zero direction", {Flat(0)}, P(0, 0, 5), P(0, 0, 0), false, 0, {}},
        {"NaN origin", {Flat(0)}, P(kNaN, 0, 5), P(0, 0, -1), false, 0, {}},
        {"NaN direction", {Flat(0)}, P(0, 0, 5), P(0, kNaN, -1), false, 0, {}},
        {"NaN corner", {{P(-1, -1, 0), P(kNaN, -1, 0), P(-1, 2, 0)}}, P(0, 0, 5), P(0, 0, -1), false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = MeshOf(c.tris);
        Ray ray{c.p, c.dir};
        // Sentinels, so that a miss can be checked to leave both outputs untouched.
        float at = -123.0f;
        Point3 norm(7, 7, 7);
        const BOOL hit = m.IntersectRay(ray, at, norm);
        EXPECT_EQ(hit != FALSE, c.hit);
        if (!c.hit) {
            EXPECT_EQ(at, -123.0f) << "left alone";
            EXPECT_EQ(norm, P(7, 7, 7)) << "left alone";
            continue;
        }
        EXPECT_NEAR(at, c.at, 1e-5f);
        // The normal is compared as a vector, sign included. A ray from below ("back") still gets
        // the face's own +z normal, and the reversed winding gets -z.
        EXPECT_NEAR((norm - c.norm).Length(), 0.0f, 1e-5f);
    }
}

TEST(MeshIntersectRay, FacesWithVerticesOutsideTheMeshAreSkipped) {
    Mesh m = MeshOf({Flat(1), Flat(0)});
    // 6 is one past the six vertices, and 0x80000000 and 0xFFFFFFFF are negative if read as
    // signed. Face 0 at z 1 would be hit at 4, so the expected 5 shows it was skipped and face 1
    // hit instead.
    for (const DWORD bad : {DWORD{6}, DWORD{0xFFFFFFFFu}, DWORD{0x80000000u}}) {
        m.faces[0].v[2] = bad;
        Ray ray{P(0, 0, 5), P(0, 0, -1)};
        float at = 0;
        Point3 norm;
        ASSERT_TRUE(m.IntersectRay(ray, at, norm)) << bad;
        EXPECT_FLOAT_EQ(at, 5.0f) << "the face at z = 1 holds vertex " << bad;
    }
}

// Far from the origin and nearly edge-on, float arithmetic would lose the hit or misplace it.
TEST(MeshIntersectRay, DistantAndSteepHitsStayAccurate) {
    // At 1e5 the float spacing is 2^-7, about 0.0078, so the corners and the ray's 0.25 offset are
    // exact. The parameter 1000 must come out equal to within float rounding.
    Mesh m = MeshOf({{P(1e5f, 1e5f, 0), P(1e5f + 1, 1e5f, 0), P(1e5f, 1e5f + 1, 0)}});
    Ray ray{P(1e5f + 0.25f, 1e5f + 0.25f, 1000), P(0, 0, -1)};
    float at = 0;
    Point3 norm;
    ASSERT_TRUE(m.IntersectRay(ray, at, norm));
    EXPECT_FLOAT_EQ(at, 1000.0f);

    Mesh wall = MeshOf({Flat(0)});
    // Falling 1e-5 per unit of x from a height of 1e-3, the ray reaches z 0 after 100 units, at x
    // 0.5 and y 0.25. That point is inside Flat(0), since 0.75 < 1.
    Ray steep{P(-99.5, 0.25, 1e-3), P(1, 0, -1e-5)};
    ASSERT_TRUE(wall.IntersectRay(steep, at, norm));
    EXPECT_NEAR(at, 100.0f, 1e-3f);
}

}  // namespace

// The track modifier's replay of cached heights and its rim, against a literal version of the rim (every
// pass over every face, the sets rebuilt per pass).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "modifiers/TreadmarkRim.h"
#include "support/meshes.h"

namespace {

// The rim as defined: per pass, every face with a pressed corner adds its corners to grow; then pressed
// becomes grow and every pressed vertex's phase advances by pi / (width + 1).
void LiteralRim(Mesh& mesh, BitArray& pressed, int width, float height) {
    const int n = mesh.getNumVerts();
    const BitArray core = pressed;
    BitArray grow(n);
    std::vector<float> phase(n, 0.0f);
    const float step = static_cast<float>(std::numbers::pi / (width + 1.0));
    for (int pass = 0; pass < width; ++pass) {
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const DWORD* v = mesh.faces[f].v;
            if (pressed[v[0]] || pressed[v[1]] || pressed[v[2]]) {
                for (int k = 0; k < 3; ++k) grow.Set(v[k]);
            }
        }
        for (int j = 0; j < n; ++j) {
            pressed.Set(j, grow[j]);
            if (pressed[j]) phase[j] += step;
        }
    }
    const BitArray rim = pressed ^ core;
    for (int j = 0; j < n; ++j) {
        if (rim[j]) mesh.verts[j].z += std::sin(phase[j]) * height;
    }
}

// A 21 x 21 grid with a pressed blob around its centre and one pressed corner.
BitArray Blob(const Mesh& m) {
    BitArray b(m.getNumVerts());
    for (int j : {220, 221, 241, 199, 0}) b.Set(j);
    return b;
}

TEST(TreadmarkRim, MatchesTheLiteralRimForEveryWidth) {
    for (int width : {1, 2, 3, 5, 12, 40}) {
        Mesh fast = testsupport::Grid(21), literal = fast;
        BitArray pf = Blob(fast), pl = Blob(literal);
        RaiseTrackRim(fast, pf, width, 2.5f);
        LiteralRim(literal, pl, width, 2.5f);
        EXPECT_EQ(testsupport::Verts(fast), testsupport::Verts(literal)) << width;
        EXPECT_EQ(pf, pl) << width;
    }
}

TEST(TreadmarkRim, ThreeRingsRiseAsHalfASine) {
    // A strip of vertices 0 ... 9 along x, two rows, pressed at x = 0: ring r is column r.
    Mesh m = testsupport::Grid(10, 2, [](float, float) { return 0.0f; });
    BitArray pressed(m.getNumVerts());
    pressed.Set(0);
    pressed.Set(10);
    RaiseTrackRim(m, pressed, 3, 1.0f);
    const float ring1 = m.verts[1].z, ring2 = m.verts[2].z, ring3 = m.verts[3].z;
    EXPECT_NEAR(ring1, 0.7071f, 1e-4f);
    EXPECT_NEAR(ring2, 1.0f, 1e-6f);
    EXPECT_NEAR(ring3, 0.7071f, 1e-4f);
    EXPECT_EQ(m.verts[0].z, 0.0f);  // pressed vertices stay
    EXPECT_EQ(m.verts[4].z, 0.0f);  // beyond the band
    EXPECT_EQ(m.verts[11].z, ring1);
}

TEST(TreadmarkRim, AVertexOfNoFaceLeavesThePressedSetAndStays) {
    Mesh m = testsupport::MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(5, 5, 3)},
                                   {{0, 1, 2}});
    BitArray pressed(4);
    pressed.Set(3);
    RaiseTrackRim(m, pressed, 2, 1.0f);
    EXPECT_EQ(m.verts[3].z, 3.0f);
    EXPECT_EQ(pressed.NumberSet(), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.verts[j].z, 0.0f);
}

TEST(TreadmarkRim, AFaceCornerOutsideTheVerticesThrows) {
    Mesh m = testsupport::MakeMesh({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {{0, 1, 2}});
    m.faces[0].v[2] = 7;
    BitArray pressed(3);
    pressed.Set(0);
    EXPECT_ANY_THROW(RaiseTrackRim(m, pressed, 1, 1.0f));
}

TEST(TreadmarkReplay, PressesOnlyVerticesLoweredByMoreThanTheThreshold) {
    // Lowered by nothing, by exactly 0.01 (twice), by 0.02, and raised.
    Mesh m =
        testsupport::MakeMesh({Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 0.0f, 0.01f), Point3(2.0f, 0.0f, 0.02f),
                               Point3(3.0f, 0.0f, 0.5f), Point3(4.0f, 0.0f, 1.0f)},
                              {});
    const float heights[5] = {1.0f, 0.0f, 0.01f, 0.48f, 1.5f};
    ASSERT_EQ(0.02f - 0.01f, 0.01f);
    BitArray pressed(5);
    ReplayTrackHeights(m, heights, pressed);
    EXPECT_EQ(pressed, [] {
        BitArray b(5);
        b.Set(3);
        return b;
    }());
    for (int j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(m.verts[j].z, heights[j]);
}

}  // namespace

// The snow-noise displacement on its own: the eight layers' sum along each normal, the dents' edge, and
// the same result for any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/threads.h"
#include "modifiers/SnowNoiseDisplace.h"
#include "sdk/noise.h"
#include "support/meshes.h"

namespace {

using testsupport::Verts;

// Layers of distinct frequencies and weights, the dots strong enough to dent a unit grid.
SnowNoiseLayers Layers() {
    SnowNoiseLayers l;
    const float pf[4] = {0.11f, 0.23f, 0.41f, 0.83f}, df[4] = {0.17f, 0.29f, 0.53f, 0.97f};
    const float pw[4] = {1.3f, 0.6f, 0.35f, 0.1f}, dw[4] = {1.1f, 2.4f, 0.4f, 0.2f};
    for (int k = 0; k < 4; ++k) {
        l.perlinFreq[k] = pf[k];
        l.dotsFreq[k] = df[k];
        l.perlinWeight[k] = pw[k];
        l.dotsWeight[k] = dw[k];
    }
    return l;
}

float Cell(Point3 p) {
    float c;
    FractalCellFunction(p, 1.0f, 1.0f, 1, &c, NULL, NULL, 0.1f);
    return c;
}

class SnowNoiseDisplace : public ::testing::Test {
  protected:
    void TearDown() override { standin::SetMaxThreads(0); }
};

// Each vertex moves along its normal by the weighted sum of the eight layers, in single precision and in
// a fixed order; the faces stay.
TEST_F(SnowNoiseDisplace, DisplacementFollowsTheLayers) {
    const Mesh in = testsupport::Swell(40);
    const SnowNoiseLayers l = Layers();
    Mesh out = in;
    DisplaceBySnowNoise(out, l);

    Mesh normals = in;
    normals.buildNormals();
    ASSERT_EQ(out.getNumVerts(), in.getNumVerts());
    int dented = 0;
    for (int i = 0; i < in.getNumVerts(); ++i) {
        const Point3 v = in.getVert(i);
        float p[4], d[4];
        for (int k = 0; k < 4; ++k) {
            p[k] = noise3DS(v * l.perlinFreq[k]);
            const float c = Cell(v * l.dotsFreq[k]);
            d[k] = c > 0.1f ? 0.0f : c - 0.1f;
            if (d[k] < 0.0f) ++dented;
        }
        const float* pw = l.perlinWeight;
        const float* dw = l.dotsWeight;
        const float disp = (((p[1] * pw[1] + p[0] * pw[0]) + p[2] * pw[2]) + p[3] * pw[3]) +
                           (((d[0] * dw[0] + d[1] * dw[1]) + d[2] * dw[2]) + d[3] * dw[3]);
        const Point3 n = normals.getNormal(i);
        EXPECT_EQ(out.getVert(i), Point3(v.x + n.x * disp, v.y + n.y * disp, v.z + n.z * disp)) << i;
        // The mesh keeps the normals of its incoming positions, as after its own buildNormals.
        EXPECT_EQ(out.getNormal(i), n) << i;
    }
    EXPECT_GT(dented, 10);  // the dots layers took part
    ASSERT_EQ(out.getNumFaces(), in.getNumFaces());
    for (int f = 0; f < out.getNumFaces(); ++f)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out.faces[f].getVert(j), in.faces[f].getVert(j));
}

// A dent reaches zero depth at distance 0.1 from a cell point and stays zero beyond.
TEST_F(SnowNoiseDisplace, DentEndsAtTheRadius) {
    // A feature point: the nearest sample of a fine lattice.
    Point3 best(0, 0, 0);
    for (float x = 0; x < 1; x += 0.02f)
        for (float y = 0; y < 1; y += 0.02f)
            for (float z = 0; z < 1; z += 0.02f)
                if (Cell(Point3(x, y, z)) < Cell(best)) best = Point3(x, y, z);
    ASSERT_LT(Cell(best), 0.05f);
    // Bisect along +x for the crossing of 0.1.
    float lo = 0.0f, hi = 0.2f;
    ASSERT_GT(Cell(best + Point3(hi, 0.0f, 0.0f)), 0.1f);
    for (int it = 0; it < 60; ++it) {
        const float mid = 0.5f * (lo + hi);
        (Cell(best + Point3(mid, 0.0f, 0.0f)) <= 0.1f ? lo : hi) = mid;
    }
    const Point3 inside = best + Point3(lo, 0.0f, 0.0f), outside = best + Point3(hi, 0.0f, 0.0f),
                 centre = best, far = best + Point3(0.3f, 0.0f, 0.0f);
    ASSERT_GT(Cell(far), 0.1f);

    // One dots layer at frequency 1 and weight 1 only, on isolated points with an upward normal.
    Mesh m = testsupport::Swell(1);
    m.setVert(0, centre);
    m.setVert(1, inside);
    m.setVert(2, outside);
    m.setVert(3, far);
    m.buildNormals();
    for (int i = 0; i < 4; ++i) m.getNormal(i) = Point3(0, 0, 1);
    SnowNoiseLayers l;
    for (int k = 0; k < 4; ++k) l.perlinFreq[k] = l.dotsFreq[k] = 1.0f;
    l.dotsWeight[0] = 1.0f;
    for (int i = 0; i < 4; ++i) DisplaceVertexByNoise(m, l, i);
    EXPECT_NEAR(m.getVert(0).z - centre.z, Cell(centre) - 0.1f, 1e-6f);
    EXPECT_LT(m.getVert(0).z, centre.z);
    EXPECT_LE(m.getVert(1).z, inside.z);
    EXPECT_NEAR(m.getVert(1).z, inside.z, 1e-5f);
    EXPECT_EQ(m.getVert(2), outside);
    EXPECT_EQ(m.getVert(3), far);
}

// No randomness and no dependence on the number of threads.
TEST_F(SnowNoiseDisplace, RepeatableAndIndependentOfThreads) {
    const Mesh in = testsupport::Swell(120);
    auto displaced = [&in] {
        Mesh m = in;
        DisplaceBySnowNoise(m, Layers());
        return Verts(m);
    };
    standin::SetMaxThreads(1);
    const std::vector<Point3> one = displaced();
    EXPECT_EQ(displaced(), one);
    // The same as a plain loop over the vertices, one by one.
    Mesh serial = in;
    serial.buildNormals();
    for (int i = 0; i < serial.getNumVerts(); ++i) DisplaceVertexByNoise(serial, Layers(), i);
    EXPECT_EQ(Verts(serial), one);
    standin::SetMaxThreads(8);
    EXPECT_EQ(displaced(), one);
    EXPECT_EQ(displaced(), one);
    EXPECT_NE(one, Verts(in));

    // A lone vertex has no faces, so no normal: it stays where it is.
    Mesh single;
    single.setNumVerts(1);
    single.setVert(0, Point3(1, 2, 3));
    DisplaceBySnowNoise(single, Layers());
    EXPECT_EQ(single.getVert(0), Point3(1, 2, 3));
}

}  // namespace

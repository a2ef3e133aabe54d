// The snow-noise modifier: the displacement its parameters give a mesh, and how long the result holds. Its
// block and rollouts are a row of tests/plugin/classes_test.cpp; the displacement itself is tested in
// snow_noise_displace_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modifiers/RFNoiseMod.h"
#include "modifiers/SnowNoiseDisplace.h"
#include "runtime/interface/host.h"
#include "support/meshes.h"
#include "support/modifier_fixture.h"

namespace {

using testsupport::Verts;

using NM = RFNoiseMod;

using Result = testsupport::ModifierResult;

class NoiseMod : public testsupport::WithModifier<NM> {
  protected:
    void Set(ParamID id, float v) { mod->pblock->SetValue(id, 0, v); }
};

// The parameters make the layers' factors: frequencies from the scales, weights from the strengths. The
// result holds for all time when nothing is animated.
TEST_F(NoiseMod, ParametersSetTheLayers) {
    Set(NM::pb_scale, 4.0f);
    Set(NM::pb_strength, 1.5f);
    Set(NM::pb_pScale3, 0.3f);
    Set(NM::pb_dStrength2, 2.0f);
    Set(NM::pb_perlinStrength, 0.7f);
    Set(NM::pb_dotsScale, 0.6f);
    Mesh in = testsupport::Swell(40);
    const Result r = Apply(in);

    SnowNoiseLayers l;
    auto g = [&](ParamID id) { return mod->pblock->GetFloat(id, 0); };
    const float s = g(NM::pb_scale), st = g(NM::pb_strength);
    for (int k = 0; k < 4; ++k) {
        l.perlinFreq[k] = 1.0f / ((g(NM::pb_perlinScale) * s) * g(ParamID(2 + 2 * k)));
        l.perlinWeight[k] = g(ParamID(3 + 2 * k)) * (g(NM::pb_perlinStrength) * st);
        l.dotsFreq[k] = 1.0f / ((g(NM::pb_dotsScale) * s) * g(ParamID(10 + 2 * k)));
        l.dotsWeight[k] = g(ParamID(11 + 2 * k)) * (g(NM::pb_dotsStrength) * st);
    }
    Mesh want = in;
    DisplaceBySnowNoise(want, l);
    EXPECT_EQ(r.verts, Verts(want));
    EXPECT_NE(r.verts, Verts(in));
    // Both kinds of layer took part, so that a wrong factor of either would show.
    for (float* weights : {l.perlinWeight, l.dotsWeight}) {
        for (int k = 0; k < 4; ++k) weights[k] = 0.0f;
        Mesh without = in;
        DisplaceBySnowNoise(without, l);
        EXPECT_NE(Verts(without), r.verts);
    }
    EXPECT_EQ(r.geom, FOREVER);
    EXPECT_EQ(r.topo, FOREVER);
}

// Zero dots strength leaves the perlin layers alone; a negative one turns the dents into bumps.
TEST_F(NoiseMod, DotsStrengthZeroAndNegative) {
    Mesh in = testsupport::Swell(40);
    Set(NM::pb_dotsStrength, 0.0f);
    const Result none = Apply(in);
    Set(NM::pb_dotsStrength, 1.0f);
    const Result dents = Apply(in);
    Set(NM::pb_dotsStrength, -1.0f);
    const Result bumps = Apply(in);
    Mesh normals = in;
    normals.buildNormals();
    int moved = 0;
    for (int i = 0; i < in.getNumVerts(); ++i) {
        const Point3 n = normals.getNormal(i);
        auto along = [&](const Result& r) { return DotProd(r.verts[i] - in.getVert(i), n); };
        const float dotsPart = along(dents) - along(none);
        EXPECT_LE(dotsPart, 1e-5f) << i;  // a dent only ever presses in
        EXPECT_NEAR(along(bumps) - along(none), -dotsPart, 1e-5f) << i;
        if (dotsPart < -1e-3f) ++moved;
    }
    EXPECT_GT(moved, 10);
}

// The overall scale multiplies every frequency; the perlin scale only the perlin ones.
TEST_F(NoiseMod, ScaleVersusPerlinScale) {
    Mesh in = testsupport::Swell(30);
    const Result base = Apply(in);
    Set(NM::pb_scale, 20.0f);
    const Result scaled = Apply(in);
    Set(NM::pb_scale, 10.0f);
    Set(NM::pb_perlinScale, 2.0f);
    Set(NM::pb_dotsScale, 2.0f);
    EXPECT_EQ(Apply(in).verts, scaled.verts);

    Set(NM::pb_dotsScale, 1.0f);
    const Result perlinOnly = Apply(in);
    EXPECT_NE(perlinOnly.verts, base.verts);
    EXPECT_NE(perlinOnly.verts, scaled.verts);
    Set(NM::pb_perlinScale, 1.0f);
    Set(NM::pb_scale, 20.0f);
    Set(NM::pb_dotsScale, 0.5f);
    EXPECT_EQ(Apply(in).verts, perlinOnly.verts);
}

// An animated parameter bounds how long the result holds.
TEST_F(NoiseMod, AnimatedParameterNarrowsValidity) {
    Mesh in = testsupport::Swell(10);
    AnimateOn();
    mod->pblock->SetValue(NM::pb_pStrength2, 1600, 3.0f);
    AnimateOff();
    for (TimeValue t : {800, 3200}) {
        Interval expect = FOREVER;
        float v;
        mod->pblock->GetValue(NM::pb_pStrength2, t, v, expect);
        ASSERT_NE(expect, FOREVER);
        const Result r = Apply(in, t);
        EXPECT_EQ(r.geom, expect) << t;
        EXPECT_EQ(r.topo, expect) << t;
    }
    const Result a = Apply(in, 400), b = Apply(in, 1200);
    EXPECT_NE(a.verts, b.verts);
}

}  // namespace

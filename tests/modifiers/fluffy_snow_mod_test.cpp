// The fluffy-snow modifier: what its parameters make of a mesh, the host's relaxation after its own, how
// long the result holds, and the two roads of the conversion rule. Its block and rollout are a row of
// tests/plugin/classes_test.cpp; the inflate and weighted relax themselves are tested in
// fluffy_snow_inflate_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/relax_calls.h"
#include "base/threads.h"
#include "modifiers/FluffySnowInflate.h"
#include "modifiers/FluffySnowMod.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/meshrelax.h"
#include "support/meshes.h"
#include "support/modifier_fixture.h"

namespace {

using testsupport::Verts;
using Result = testsupport::ModifierResult;

using FM = FluffySnowMod;

// A swell with every edge visible, so that the weighted relax has links to work over.
Mesh Snow(int cells) {
    Mesh m = testsupport::Swell(cells);
    for (int f = 0; f < m.getNumFaces(); ++f) m.faces[f].setEdgeVisFlags(1, 1, 1);
    return m;
}

// What the modifier should make of `in`: its inflate and weighted relax, then the host's relaxation.
std::vector<Point3> Expected(const Mesh& in, float inflate, int relax, bool directional, int postrelax) {
    Mesh m = in;
    FluffyInflateAndRelax(m, inflate, relax, directional);
    RelaxMesh(m, 1.0f, postrelax, FALSE, FALSE);
    return Verts(m);
}

class FluffyMod : public testsupport::WithModifier<FM> {
  protected:
    void SetUp() override {
        standin::ResetRelaxCalls();
        WithModifier::SetUp();
    }
    void TearDown() override {
        WithModifier::TearDown();
        standin::ResetRelaxCalls();
    }
};

// The four parameters reach the deformation; the host's relaxation follows with the post-relax count, a
// full step and neither boundary nor saddle vertices held. Nothing animated: valid for all time.
TEST_F(FluffyMod, ParametersDriveTheDeformationAndTheHostRelax) {
    const Mesh in = Snow(24);
    struct Case {
        float inflate;
        int relax;
        BOOL directional;
        int postrelax;
    };
    for (const Case& c : {Case{1.0f, 10, FALSE, 2}, Case{0.35f, 3, TRUE, 5}, Case{4.0f, 0, FALSE, 0}}) {
        SCOPED_TRACE(testing::Message()
                     << c.inflate << " " << c.relax << " " << c.directional << " " << c.postrelax);
        mod->pblock->SetValue(FM::pb_inflate, 0, c.inflate);
        mod->pblock->SetValue(FM::pb_relax, 0, c.relax);
        mod->pblock->SetValue(FM::pb_directional, 0, c.directional);
        mod->pblock->SetValue(FM::pb_postrelax, 0, c.postrelax);
        standin::ResetRelaxCalls();
        const Result r = Apply(in);
        EXPECT_EQ(r.verts, Expected(in, c.inflate, c.relax, c.directional, c.postrelax));
        EXPECT_NE(r.verts, Verts(in));
        ASSERT_EQ(standin::RelaxCalls().size(), 2u);  // the modifier's and the one of Expected
        EXPECT_EQ(standin::RelaxCalls()[0],
                  (standin::RelaxCall{1.0f, c.postrelax, FALSE, FALSE, in.getNumVerts(), in.getNumFaces()}));
        EXPECT_EQ(r.geom, FOREVER);
        EXPECT_EQ(r.topo, FOREVER);
    }
}

// With relax and post relax at 0 only the inflation acts: a flat grid rises by exactly the inflate
// distance, and the host's relaxation is asked for no iteration.
TEST_F(FluffyMod, NoRelaxLeavesOnlyTheInflation) {
    Mesh in = testsupport::Grid(5, 2.0f);
    for (int f = 0; f < in.getNumFaces(); ++f) in.faces[f].setEdgeVisFlags(1, 1, 1);
    mod->pblock->SetValue(FM::pb_inflate, 0, 1.25f);
    mod->pblock->SetValue(FM::pb_relax, 0, 0);
    mod->pblock->SetValue(FM::pb_postrelax, 0, 0);
    const Result r = Apply(in);
    for (int i = 0; i < in.getNumVerts(); ++i) {
        const Point3 p = in.getVert(i);
        EXPECT_EQ(r.verts[static_cast<std::size_t>(i)], Point3(p.x, p.y, 3.25f)) << i;
    }
    ASSERT_EQ(standin::RelaxCalls().size(), 1u);
    EXPECT_EQ(standin::RelaxCalls()[0].iterations, 0);
}

// An animated inflate bounds how long the result holds; the result follows the value at t.
TEST_F(FluffyMod, AnimatedInflateNarrowsTheValidity) {
    const Mesh in = Snow(10);
    AnimateOn();
    mod->pblock->SetValue(FM::pb_inflate, 1600, 3.0f);
    AnimateOff();
    for (TimeValue t : {800, 3200}) {
        Interval expect = FOREVER;
        float inflate = 0.0f;
        mod->pblock->GetValue(FM::pb_inflate, t, inflate, expect);
        ASSERT_NE(expect, FOREVER);
        const Result r = Apply(in, t);
        EXPECT_EQ(r.geom, expect) << t;
        EXPECT_EQ(r.topo, expect) << t;
        EXPECT_EQ(r.verts, Expected(in, inflate, 10, false, 2)) << t;
    }
    EXPECT_NE(Apply(in, 400).verts, Apply(in, 1200).verts);
}

// The same evaluation gives the same bytes on 1 and 8 threads, and again.
TEST_F(FluffyMod, SameBytesOnOneAndEightThreads) {
    const Mesh in = Snow(150);
    standin::SetMaxThreads(1);
    const std::vector<Point3> one = Apply(in).verts;
    standin::SetMaxThreads(8);
    const std::vector<Point3> eight = Apply(in).verts;
    ASSERT_EQ(one.size(), eight.size());
    EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(Point3)), 0);
    EXPECT_EQ(Apply(in).verts, eight);
}

// A mesh without vertices is left as it came: no parameter read, no validity narrowed, no relaxation.
TEST_F(FluffyMod, EmptyMeshIsLeftAlone) {
    AnimateOn();
    mod->pblock->SetValue(FM::pb_relax, 1600, 4);
    AnimateOff();
    testsupport::ExpectEmptyMeshesLeftAlone(*mod, 800);
    EXPECT_EQ(standin::RelaxCallCount(), 0u);

    mod->InflateAndRelax(nullptr, 1.0f, 3, FALSE);  // no mesh: nothing to do
}

// A convertible input comes out as a TriObject deformed in the same evaluation, exactly as a TriObject
// holding its mesh would, with the same validity; the input itself is untouched. One that cannot convert
// passes through unchanged.
TEST_F(FluffyMod, ConversionRoads) {
    const Mesh mesh = Snow(8);
    AnimateOn();
    mod->pblock->SetValue(FM::pb_postrelax, 1600, 6);
    AnimateOff();
    const Result direct = Apply(mesh, 800);
    const Result converted = testsupport::ApplyToConvertible(*mod, mesh, 800);
    EXPECT_EQ(converted.verts, direct.verts);
    EXPECT_EQ(converted.geom, direct.geom);
    EXPECT_EQ(converted.topo, direct.topo);
    EXPECT_NE(direct.geom, FOREVER);

    testsupport::ExpectUnconvertiblePassesUnchanged(*mod);
}

// The member step is one kernel step; it wants one weight per vertex.
TEST_F(FluffyMod, WeightedRelaxStepIsOneStep) {
    const Mesh in = Snow(6);
    std::vector<float> weights(static_cast<std::size_t>(in.getNumVerts()));
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = float(i % 4) * 0.25f;
    Mesh m = in;
    mod->WeightedRelaxStep(m, weights);
    const FluffyLinks links(in);
    std::vector<Point3> want(weights.size());
    FluffyRelaxStep(links, weights, in.verts, want.data());
    EXPECT_EQ(Verts(m), want);
    EXPECT_NE(Verts(m), Verts(in));
    EXPECT_THROW(mod->WeightedRelaxStep(m, std::vector<float>(3)), std::invalid_argument);
}

}  // namespace

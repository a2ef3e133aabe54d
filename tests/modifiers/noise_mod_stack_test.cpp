// The snow-noise modifier on a node's modifier stack, evaluated by the host's pipeline: a TriObject base
// left untouched, a procedural base converted on the way, the result's validity and cache, and results
// that do not depend on the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/threads.h"
#include "modifiers/RFNoiseMod.h"
#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "support/meshes.h"

namespace {

using testsupport::Verts;

using NM = RFNoiseMod;

// A procedural grid that is not a TriObject; it only becomes one through the host's conversion.
class GridObject : public SimpleObject2 {
  public:
    explicit GridObject(int n) : n_(n) {}
    Class_ID ClassID() override { return Class_ID(0x6A1E2C01, 0x1B55D3E7); }
    void GetClassName(MSTR& s, bool localized = true) const override {
        (void)localized;
        s = L"GridObject";
    }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    void BuildMesh(TimeValue t) override {
        (void)t;
        ++builds;
        mesh = testsupport::Swell(n_);
        ivalid = FOREVER;
    }
    int builds = 0;

  private:
    int n_;
};

class NoiseModStack : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override {
        standin::SetMaxThreads(0);
        standin::ResetHost();
    }
    static NM* NewMod() { return static_cast<NM*>(GetRFNoiseModDesc()->Create(FALSE)); }
    static TriObject* TerrainTri(int n) {
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = testsupport::Swell(n);
        return tri;
    }
    // The world state at t, copied out: the stack runs the modifier at every evaluation and frees the
    // previous result, so nothing of it is kept across evaluations.
    struct World {
        Object* obj = nullptr;
        std::vector<Point3> verts;
        int faces = 0;
        Interval valid = NEVER;
    };
    static World Eval(INode* node, TimeValue t) {
        World w;
        w.obj = node->EvalWorldState(t).obj;
        EXPECT_NE(w.obj, nullptr);
        if (!w.obj || !w.obj->IsSubClassOf(triObjectClassID)) {
            ADD_FAILURE() << "the world state is not a TriObject";
            return w;
        }
        const Mesh& m = static_cast<TriObject*>(w.obj)->GetMesh();
        w.verts = Verts(m);
        w.faces = m.getNumFaces();
        w.valid = w.obj->ObjectValidity(t);
        return w;
    }
    // What the modifier makes of the terrain on its own, outside any stack.
    static std::vector<Point3> Direct(NM* mod, int n, TimeValue t) {
        Mesh m;
        m = testsupport::Swell(n);
        Interval valid = FOREVER;
        mod->ApplySnowNoise(m, t, valid);
        return Verts(m);
    }
};

TEST_F(NoiseModStack, TriObjectBaseStaysAndTheWorldStateMoves) {
    TriObject* base = TerrainTri(20);
    const std::vector<Point3> before = Verts(base->GetMesh());
    INode* node = standin::TheScene().CreateNode(base, L"snow");
    NM* mod = NewMod();
    standin::AddModifier(node, mod);

    const World out = Eval(node, 0);
    EXPECT_NE(out.obj, base);
    EXPECT_EQ(out.faces, base->GetMesh().getNumFaces());
    EXPECT_EQ(out.verts, Direct(mod, 20, 0));
    EXPECT_NE(out.verts, before);
    EXPECT_EQ(Verts(base->GetMesh()), before);  // the scene's own mesh is not the one displaced
    EXPECT_EQ(out.valid, FOREVER);

    // A parameter change reaches the world state through the stack.
    mod->pblock->SetValue(NM::pb_strength, 0, 3.0f);
    EXPECT_EQ(Eval(node, 0).verts, Direct(mod, 20, 0));
    EXPECT_EQ(Verts(base->GetMesh()), before);
}

TEST_F(NoiseModStack, ProceduralBaseComesOutAsTriObject) {
    auto* grid = new GridObject(15);
    INode* node = standin::TheScene().CreateNode(grid, L"grid");
    NM* mod = NewMod();
    standin::AddModifier(node, mod);

    const World out = Eval(node, 0);
    EXPECT_NE(out.obj, static_cast<Object*>(grid));
    EXPECT_EQ(out.faces, 2 * 15 * 15);
    EXPECT_EQ(out.verts, Direct(mod, 15, 0));
    EXPECT_EQ(out.valid, FOREVER);
    EXPECT_EQ(Verts(grid->mesh),
              Verts(testsupport::Swell(15)));  // the procedural mesh itself stays undisplaced
    EXPECT_GE(grid->builds, 1);
}

// A key on one noise parameter narrows the world state's validity to the key's span; the modifier
// itself is valid NEVER, so the stack runs it at every evaluation, and a time outside the span gives the
// value there.
TEST_F(NoiseModStack, AnimatedParameterNarrowsTheWorldState) {
    INode* node = standin::TheScene().CreateNode(TerrainTri(12), L"snow");
    NM* mod = NewMod();
    standin::AddModifier(node, mod);
    AnimateOn();
    mod->pblock->SetValue(NM::pb_pStrength2, 1600, 3.0f);
    AnimateOff();
    standin::DerivedObject* d = standin::GetDerivedObject(node);
    ASSERT_NE(d, nullptr);

    Interval keyed = FOREVER;
    float v = 0.0f;
    mod->pblock->GetValue(NM::pb_pStrength2, 800, v, keyed);
    ASSERT_NE(keyed, FOREVER);
    ASSERT_FALSE(keyed.InInterval(3200));

    const World at800 = Eval(node, 800);
    EXPECT_EQ(at800.valid, keyed);
    EXPECT_EQ(at800.verts, Direct(mod, 12, 800));
    const long evals = d->EvalCount();
    EXPECT_EQ(Eval(node, 800).verts, at800.verts);
    EXPECT_EQ(d->EvalCount(), evals + 1);

    const World at3200 = Eval(node, 3200);
    EXPECT_NE(at3200.verts, at800.verts);
    EXPECT_EQ(at3200.verts, Direct(mod, 12, 3200));
    const Interval later = at3200.valid;
    EXPECT_TRUE(later.InInterval(3200));
    EXPECT_FALSE(later.InInterval(800));
}

TEST_F(NoiseModStack, SameResultWithOneAndEightThreads) {
    struct Case {
        const char* name;
        bool procedural;
    };
    for (const Case& c : {Case{"tri", false}, Case{"procedural", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<Point3> results[2];
        const int threads[2] = {1, 8};
        for (int k = 0; k < 2; ++k) {
            standin::ResetHost();
            standin::SetMaxThreads(threads[k]);
            Object* base = c.procedural ? static_cast<Object*>(new GridObject(90)) : TerrainTri(90);
            INode* node = standin::TheScene().CreateNode(base, L"snow");
            NM* mod = NewMod();
            mod->pblock->SetValue(NM::pb_scale, 0, 3.0f);
            standin::AddModifier(node, mod);
            results[k] = Eval(node, 0).verts;
        }
        ASSERT_EQ(results[0].size(), 91u * 91u);
        EXPECT_EQ(results[0], results[1]);
    }
}

}  // namespace

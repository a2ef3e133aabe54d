// The flakes object as an artist meets it through the host: the lattice and its layers, the fall over time,
// collision meshes hiding the flakes below their top through the cached height table, "Refresh Collisions",
// clones, the look-at target and a density too large to build. Its identity, block and rollouts are rows of
// tests/plugin/classes_test.cpp; the quads and the fall are checked in flake_quads_test and flake_fall_test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/FlakeFall.h"
#include "objects/FlakeQuads.h"
#include "objects/RFFlakesObject.h"
#include "resource.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/dialogs_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/interface.h"
#include "support/meshes.h"
#include "support/placed_object.h"

namespace {

using FO = RFFlakesObject;
using testsupport::AddQuad;
using testsupport::FaceList;
using testsupport::MakeMesh;
using testsupport::SameMesh;

// A square plate of side `side` centred on (cx, cy) at height z, facing up.
Mesh Plate(float side, float z, float cx = 0.0f, float cy = 0.0f) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2, z, false);
    return MakeMesh(v, f);
}

TriObject* MakeTri(const Mesh& m) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = m;
    return tri;
}

// The quads' centres: the kept flakes' positions, in order.
std::vector<Point3> Centres(const Mesh& m) {
    std::vector<Point3> c;
    for (int j = 0; j < m.getNumVerts() / 4; ++j) c.push_back((m.verts[4 * j] + m.verts[4 * j + 2]) * 0.5f);
    return c;
}

// The fall of an object with the default parameters at density d (heightRatio 1: d layers) at frame 0.
FlakeFall DefaultFall(int d) {
    FlakeFall f;
    f.density = d;
    f.layers = d;
    f.scale = 100.0f;
    f.layerRatio = 1.0f;
    f.posVar = f.speedVar = Point3(1, 1, 1);
    return f;
}

class Flakes : public testsupport::WithPlacedObject<FO> {
  protected:
    static IParamBlock2* Pb(INode* n) { return ObjectOf(n)->pblock2; }
    static void SetInt(INode* n, ParamID id, int v) { Pb(n)->SetValue(id, 0, v); }
    static void SetFloat(INode* n, ParamID id, float v) { Pb(n)->SetValue(id, 0, v); }
    static std::vector<std::wstring> Pushed() {
        return standin::TheInterface().PromptTexts(standin::PromptAction::Push);
    }
};

// Defaults: 20 layers of 20 x 20 candidates, every one a quad while nothing collides; map channel 1 holds
// the texture, and the build is valid at its time only.
TEST_F(Flakes, DefaultsGiveEightThousandQuads) {
    INode* n = Place();
    const Mesh& m = Eval(n, 0);
    EXPECT_EQ(m.getNumVerts(), 32000);
    EXPECT_EQ(m.getNumFaces(), 16000);
    ASSERT_TRUE(m.mapSupport(1));
    EXPECT_EQ(m.Map(1).getNumFaces(), 16000);
    FO* o = ObjectOf(n);
    EXPECT_EQ(o->ivalid, Interval(0, 0));
    EXPECT_TRUE(o->CacheValid());
    EXPECT_EQ(o->CachedDensity(), 20);
    EXPECT_TRUE(o->CollisionHeights().empty());
    // The flakes stand in the column: S wide about the origin, S x l high (l = 1).
    const Box3 box = m.getBoundingBox();
    EXPECT_GT(box.pmin.x, -60.0f);
    EXPECT_LT(box.pmax.x, 60.0f);
    EXPECT_GT(box.pmin.z, -2.0f);
    EXPECT_LT(box.pmax.z, 102.0f);
}

// Density 5 with height ratio 0.001: one layer of 25 in a column 0.2 x scale high.
TEST_F(Flakes, ALowHeightRatioLeavesOneThinLayer) {
    INode* n = Place();
    SetInt(n, FO::pb_density, 5);
    SetFloat(n, FO::pb_heightRatio, 0.001f);
    SetFloat(n, FO::pb_size, 0.0f);  // the quads shrink to their centres
    const Mesh& m = Eval(n, 0);
    ASSERT_EQ(m.getNumFaces(), 50);
    for (const Point3& p : Centres(m)) {
        EXPECT_GE(p.z, 0.0f);
        EXPECT_LE(p.z, 20.0f);
    }
}

// Frame 0 is the rest: the centres are the rest positions of the lattice. Negative times truncate toward
// frame 0 (tick -1 is frame 0) and then rise; speed 0 freezes everything, gravity 0 stops the fall while
// the flakes still wobble.
TEST_F(Flakes, TimeMovesTheFlakesAsFramesSpeedAndGravitySay) {
    INode* n = Place();
    SetInt(n, FO::pb_density, 6);
    SetFloat(n, FO::pb_size, 0.0f);
    const std::vector<Point3> rest = Centres(Eval(n, 0));
    FlakeFall f = DefaultFall(6);
    ASSERT_EQ(rest.size(), 216u);
    EXPECT_EQ(rest[7], FlakePosition(f, 0, 1, 1));
    EXPECT_EQ(rest[215], FlakePosition(f, 5, 5, 5));

    EXPECT_EQ(Centres(Eval(n, -1)), rest);
    EXPECT_EQ(Centres(Eval(n, GetTicksPerFrame() - 1)), rest);
    const std::vector<Point3> later = Centres(Eval(n, 10 * GetTicksPerFrame()));
    const std::vector<Point3> earlier = Centres(Eval(n, -10 * GetTicksPerFrame()));
    EXPECT_NE(later, rest);
    EXPECT_NE(earlier, rest);
    SetFlakeTime(f, -10, 0.4f, 0.5f);
    EXPECT_EQ(earlier[100], FlakePosition(f, 100 / 36, 100 % 36 / 6, 100 % 6));

    SetFloat(n, FO::pb_overallSpeed, 0.0f);
    EXPECT_EQ(Centres(Eval(n, 50 * GetTicksPerFrame())), rest);
    SetFloat(n, FO::pb_overallSpeed, 0.4f);
    SetFloat(n, FO::pb_gravity, 0.0f);
    SetFloat(n, FO::pb_xSpeedVar, 0.0f);
    SetFloat(n, FO::pb_ySpeedVar, 0.0f);
    SetFloat(n, FO::pb_zSpeedVar, 0.0f);
    EXPECT_EQ(Centres(Eval(n, 50 * GetTicksPerFrame())), rest);  // no fall and no wobble
    SetFloat(n, FO::pb_zSpeedVar, 1.0f);
    const std::vector<Point3> wobbling = Centres(Eval(n, 50 * GetTicksPerFrame()));
    for (size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(wobbling[i].x, rest[i].x);
        EXPECT_EQ(wobbling[i].y, rest[i].y);
    }
    EXPECT_NE(wobbling, rest);
}

// A plate over half of the column hides the flakes below it; the table holds its height over the columns
// it covers and 0 elsewhere. A flake at a height equal to its entry is hidden.
TEST_F(Flakes, ACollisionMeshHidesTheFlakesBelowItsTop) {
    INode* n = Place();
    SetInt(n, FO::pb_density, 10);
    SetFloat(n, FO::pb_size, 0.0f);
    INode* plate = Source(MakeTri(Plate(60.0f, 70.0f, 25.0f, 0.0f)), L"plate");
    List(ObjectOf(n), {plate});
    const Mesh& m = Eval(n, 0);
    const RawVector<float>& heights = ObjectOf(n)->CollisionHeights();
    ASSERT_EQ(heights.size(), 100u);
    // Column c stands at x = (c / 10 - 0.5) x 100: columns 5 and up (x >= 0) are under the plate.
    EXPECT_FLOAT_EQ(heights[3 * 10 + 7], 70.0f);
    EXPECT_EQ(heights[3 * 10 + 2], 0.0f);
    EXPECT_GT(m.getNumFaces(), 0);
    EXPECT_LT(m.getNumFaces(), 2000);
    // The flakes kept are those above their column's entry.
    const FlakeFall f = DefaultFall(10);
    int kept = 0;
    for (int k = 0; k < 10; ++k)
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c) kept += FlakePosition(f, k, r, c).z > heights[r * 10 + c];
    EXPECT_EQ(m.getNumFaces(), 2 * kept);
}

// While the cache is on, a changed node list or scale leaves the table alone; density rebuilds it, and so
// does "Refresh Collisions", which also says so on the prompt line and asks for a build at once.
TEST_F(Flakes, TheCacheRebuildsOnDensityAndRefreshOnly) {
    INode* n = Place();
    SetInt(n, FO::pb_density, 8);
    FO* o = ObjectOf(n);
    Eval(n, 0);
    EXPECT_TRUE(o->CacheValid());
    EXPECT_TRUE(o->CollisionHeights().empty());

    INode* plate = Source(MakeTri(Plate(200.0f, 40.0f)), L"plate");
    List(o, {plate});
    SetFloat(n, FO::pb_scale, 50.0f);
    Eval(n, GetTicksPerFrame());
    EXPECT_TRUE(o->CollisionHeights().empty());  // cached: no table yet

    SetInt(n, FO::pb_density, 9);
    Eval(n, GetTicksPerFrame());
    EXPECT_EQ(o->CachedDensity(), 9);
    ASSERT_EQ(o->CollisionHeights().size(), 81u);
    EXPECT_FLOAT_EQ(o->CollisionHeights()[40], 40.0f);

    // The plate moves down: nothing changes until the refresh.
    Matrix3 down = TransMatrix(Point3(0, 0, -30));
    plate->SetNodeTM(0, down);
    Eval(n, 2 * GetTicksPerFrame());
    EXPECT_FLOAT_EQ(o->CollisionHeights()[40], 40.0f);

    // The collisions rollout's procedure hears only "Refresh Collisions", whatever its notification code
    // (the press through the rollout itself: tests/host/tools/rfhost/flakes_scene_test.cpp).
    FlakesParamsMapDlgProc proc(o);
    EXPECT_EQ(proc.DlgProc(0, nullptr, nullptr, WM_COMMAND, standin::MakeWParam(IDC_FLAKES_CACHE, 0), 0),
              FALSE);
    EXPECT_TRUE(o->CacheValid());
    EXPECT_EQ(proc.DlgProc(0, nullptr, nullptr, WM_COMMAND, standin::MakeWParam(IDC_FLAKES_REFRESH, 7), 0),
              FALSE);
    EXPECT_FALSE(o->CacheValid());
    EXPECT_TRUE(o->ivalid.Empty());
    ASSERT_FALSE(Pushed().empty());
    EXPECT_EQ(Pushed().back(), L"[RFFlakes] Refreshed collisions.");
    Eval(n, 2 * GetTicksPerFrame());
    EXPECT_TRUE(o->CacheValid());
    EXPECT_FLOAT_EQ(o->CollisionHeights()[40], 10.0f);

    // With the cache off, every build follows the plate.
    SetInt(n, FO::pb_cacheCollision, FALSE);
    down = TransMatrix(Point3(0, 0, -35));
    plate->SetNodeTM(0, down);
    Eval(n, 3 * GetTicksPerFrame());
    EXPECT_FLOAT_EQ(o->CollisionHeights()[40], 5.0f);
}

// Listed nodes that are all gone give a table of zeros: only flakes exactly at z = 0 are hidden.
TEST_F(Flakes, ListedNodesThatAreGoneGiveZeroHeights) {
    INode* n = Place();
    SetInt(n, FO::pb_density, 5);
    INode* none = nullptr;
    ObjectOf(n)->pblock2->Append(FO::pb_nodeList, 1, &none);
    Eval(n, 0);
    const RawVector<float>& heights = ObjectOf(n)->CollisionHeights();
    ASSERT_EQ(heights.size(), 25u);
    for (float h : heights) EXPECT_EQ(h, 0.0f);
}

// A clone starts with no table and builds its own at its first build; the original's stays.
TEST_F(Flakes, AClonesBuildsItsOwnTable) {
    INode* n = Place();
    SetInt(n, FO::pb_density, 6);
    INode* plate = Source(MakeTri(Plate(200.0f, 30.0f)), L"plate");
    List(ObjectOf(n), {plate});
    const Mesh original = Eval(n, 0);
    auto* copy = static_cast<FO*>(CloneRefHierarchy(ObjectOf(n)));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->CacheValid());
    EXPECT_TRUE(copy->CollisionHeights().empty());
    INode* twin = scene().CreateNode(copy, L"twin");
    EXPECT_TRUE(SameMesh(Eval(twin, 0), original));
    EXPECT_TRUE(copy->CacheValid());
    EXPECT_EQ(copy->CollisionHeights().size(), 36u);
    EXPECT_NE(copy->CollisionHeights().data(), ObjectOf(n)->CollisionHeights().data());
}

// Look-at: with a target node the quads face it (in the object's own space); without one they turn by
// noise as with look-at off.
TEST_F(Flakes, LookAtFacesTheTargetNode) {
    INode* n = Place(TransMatrix(Point3(10, 0, 0)));
    SetInt(n, FO::pb_density, 5);
    const Mesh turned = Eval(n, 0);
    SetInt(n, FO::pb_lookAt, TRUE);
    EXPECT_TRUE(SameMesh(Eval(n, 0), turned));
    INode* target = Source(MakeTri(Plate(1.0f, 0.0f)), L"camera", TransMatrix(Point3(10, -500, 50)));
    Pb(n)->SetValue(FO::pb_lookAtNode, 0, target);
    const Mesh& facing = Eval(n, 0);
    ASSERT_EQ(facing.getNumFaces(), turned.getNumFaces());
    const Point3 goal(0, -500, 50);  // the target in the object's space
    // Flake 0's noise up vector is zero (the noise is 0 at 0), which leaves its quad without extent.
    for (int j = 1; j < facing.getNumVerts() / 4; ++j) {
        const Point3* v = facing.verts + 4 * j;
        const Point3 normal = Normalize((v[1] - v[0]) ^ (v[2] - v[1]));
        const Point3 centre = (v[0] + v[2]) * 0.5f;
        EXPECT_NEAR(std::fabs(DotProd(normal, Normalize(goal - centre))), 1.0f, 1e-3f) << j;
    }
}

// Density 999999 needs 10^12 candidates per layer: an empty mesh valid at its time, no table kept, and the
// box once per build.
TEST_F(Flakes, TooManyFlakesBuildNothingAndSaySo) {
    INode* n = Place();
    INode* plate = Source(MakeTri(Plate(200.0f, 30.0f)), L"plate");
    List(ObjectOf(n), {plate});
    FO* o = ObjectOf(n);
    Eval(n, 0);
    ASSERT_EQ(o->CollisionHeights().size(), 400u);
    SetInt(n, FO::pb_density, 999999);
    const Mesh& m = Eval(n, 5);
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    EXPECT_EQ(o->ivalid, Interval(5, 5));
    EXPECT_FALSE(o->CacheValid());
    EXPECT_TRUE(o->CollisionHeights().empty());
    const std::vector<standin::MessageBoxRecord> boxes = standin::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Too many flakes!\nPlease try with lower density.");
    EXPECT_EQ(boxes[0].caption, L"RF Flakes Error");
    // A sound density builds again.
    SetInt(n, FO::pb_density, 20);
    EXPECT_GT(Eval(n, 5).getNumFaces(), 0);
    EXPECT_TRUE(o->CacheValid());
}

}  // namespace

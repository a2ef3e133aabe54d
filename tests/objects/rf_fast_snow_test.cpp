// The quick-snow object as an artist meets it through the host: its sources merged into its own space and
// covered with a slab, the parameters read at the build's time, and what an empty or failing build leaves.
// The slab's own rules are tests/objects/fast_snow_slab_test.cpp; identity, block and rollout are a row of
// tests/plugin/classes_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "base/commit_limit.h"
#include "base/mesh_op_calls.h"
#include "objects/RFFastSnow.h"
#include "runtime/interface/core_interface.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "support/manifold.h"
#include "support/meshes.h"
#include "support/placed_object.h"
#include "support/scene_objects.h"

namespace {

using FS = RFFastSnow;
using testsupport::AddQuad;
using testsupport::FaceList;
using testsupport::MakeMesh;

TriObject* MakeTri(const Mesh& m) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = m;
    return tri;
}

// A square plate of side `side` centred on the origin at height z, facing up (or down).
Mesh Plate(float side, float z, bool down = false) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, -side / 2, -side / 2, side / 2, side / 2, z, down);
    return MakeMesh(v, f);
}

class FastSnow : public testsupport::WithPlacedObject<FS> {
  protected:
    void SetUp() override {
        WithPlacedObject::SetUp();
        standin::ResetMeshOpCalls();
    }
    // The raw slab: no relaxation, no subdivision.
    static void Raw(FS* obj) {
        obj->pblock2->SetValue(FS::pb_preRelax, 0, 0);
        obj->pblock2->SetValue(FS::pb_subdivide, 0, 0);
        obj->pblock2->SetValue(FS::pb_postRelax, 0, 0);
    }
};

// An empty list stops before any parameter is read: nothing built, valid for ever, the own node found and
// whitened.
TEST_F(FastSnow, EmptyListBuildsNothing) {
    INode* node = Place();
    FS* obj = ObjectOf(node);
    AnimateOn();
    obj->pblock2->SetValue(FS::pb_thickness, 4800, 3.0f);
    AnimateOff();
    const Mesh& m = Eval(node, 2400);
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    EXPECT_EQ(obj->ivalid, FOREVER);
    EXPECT_EQ(obj->OwnNode(), node);
    ASSERT_EQ(static_cast<standin::Node*>(node)->WireColorCalls().size(), 1u);
    EXPECT_EQ(static_cast<standin::Node*>(node)->WireColorCalls()[0], 0xFFFFFFu);
    EXPECT_TRUE(standin::MeshOpCalls().empty());
}

// Sources land in the object's own space: a plate at world height 50 under an object placed at height 20
// gives a slab from 30 to 40 in object space. Missing and unconvertible entries are skipped; a plate facing
// down adds nothing. Nothing goes to the prompt line.
TEST_F(FastSnow, SourcesMergeIntoOwnSpace) {
    Matrix3 at;
    at.SetTrans(Point3(0, 0, 20));
    INode* node = Place(at);
    FS* obj = ObjectOf(node);
    Raw(obj);
    Matrix3 up;
    up.SetTrans(Point3(0, 0, 50));
    INode* gone = Source(MakeTri(Plate(10, 0)), L"gone");
    List(obj, {Source(MakeTri(Plate(40, 0)), L"plate", up), gone,
               Source(new testobjects::Unconvertible<LIGHT_CLASS_ID>(), L"light"),
               Source(MakeTri(Plate(40, 0, true)), L"under")});
    scene().DeleteNode(gone);
    const Mesh& m = Eval(node);
    ASSERT_EQ(m.getNumVerts(), 8);
    ASSERT_EQ(m.getNumFaces(), 12);
    const Box3 box = m.getBoundingBox();
    EXPECT_EQ(box.pmin.z, 30.0f);
    EXPECT_EQ(box.pmax.z, 40.0f);
    EXPECT_EQ(testsupport::SolidProblem(m), "");
    EXPECT_TRUE(host().PromptStack().empty());
}

// Every build parameter is read at the build's time and narrows the validity; the default settings relax
// and subdivide once, giving a closed, smoothed slab.
TEST_F(FastSnow, ParametersAtTheBuildTime) {
    INode* node = Place();
    FS* obj = ObjectOf(node);
    List(obj, {Source(MakeTri(Plate(40, 0)), L"plate")});
    AnimateOn();
    obj->pblock2->SetValue(FS::pb_thickness, 4800, 30.0f);
    obj->pblock2->SetValue(FS::pb_iconSize, 9600, 5.0f);  // read by the badge alone
    AnimateOff();
    const Mesh& early = Eval(node, 2400);
    EXPECT_EQ(obj->ivalid, Interval(2400, 2400));
    EXPECT_GT(early.getNumFaces(), 12);
    EXPECT_EQ(testsupport::SolidProblem(early), "");
    const float earlyTop = early.getBoundingBox().pmax.z;
    const Mesh& late = Eval(node, 7200);
    EXPECT_EQ(obj->ivalid, Interval(4800, TIME_PosInfinity));
    EXPECT_GT(late.getBoundingBox().pmax.z, earlyTop);
}

// A build that runs out of memory leaves no half-built slab behind and tells the host.
TEST_F(FastSnow, FailedBuildLeavesNothing) {
    INode* node = Place();
    FS* obj = ObjectOf(node);
    List(obj, {Source(MakeTri(testsupport::Grid(40)), L"grid")});
    obj->pblock2->SetValue(FS::pb_subdivide, 0, 99999);
    {
        standin::ScopedCommitLimit limit("64M");
        EXPECT_THROW(Eval(node), std::bad_alloc);
    }
    EXPECT_EQ(obj->mesh.getNumFaces(), 0);
    EXPECT_EQ(obj->ivalid, NEVER);
    obj->pblock2->SetValue(FS::pb_subdivide, 0, 1);
    EXPECT_GT(Eval(node).getNumFaces(), 0);
}

}  // namespace

// The host's node hit test: through every node's evaluated object, ordered by depth.
#include <gtest/gtest.h>

#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/node_hit.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/scene_objects.h"
#include "support/top_view.h"

namespace {

using standin::HitTestNode;
using standin::HitTestScene;
using standin::TheScene;
using testsupport::SquareMesh;
using testsupport::TopPixel;

// Tests the host's node hit test, which works through each node's evaluated object rather than its
// base object. A plain mesh is hit only over its faces, placed by the node transform, and a
// modifier stack is hit where its output lies. An object that is no mesh decides the hit itself,
// but its depth comes from a converted mesh that is freed again. Hidden nodes, nodes without mesh
// geometry and null nodes give no hit, and frozen nodes count only when asked. Each test starts
// from a reset host with viewport 0 active.
TriObject* Quad(float half, float z) {
    return testsupport::SquareTriObject(0, half, z);
}

// Moves every vertex by `offset` (works on the TriObject the host hands it).
class ShiftMod : public Modifier {
  public:
    explicit ShiftMod(Point3 offset) : offset_(offset) {}
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return triObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) override {
        // The cast relies on InputType asking the host for a triObjectClassID object.
        auto* tri = static_cast<TriObject*>(os->obj);
        for (int i = 0; i < tri->mesh.getNumVerts(); ++i)
            tri->mesh.setVert(i, tri->mesh.getVert(i) + offset_);
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

  private:
    Point3 offset_;
};

class NodeHitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        standin::SetActiveViewport(0);
    }
    void TearDown() override { standin::ResetHost(); }
    // TopPixel(x, y) gives the pixel in this viewport over world point (x, y).
    standin::Viewport& top = standin::GetViewport(0);
};

TEST_F(NodeHitTest, ATriObjectIsHitOnItsFacesOnly) {
    INode* n = TheScene().CreateNode(Quad(10, 0), L"quad");
    EXPECT_TRUE(HitTestNode(n, 0, top, TopPixel(0, 0), false));
    EXPECT_TRUE(HitTestNode(n, 0, top, TopPixel(9, -9), false));
    // The square spans -10 to 10, so world x 30 is off it.
    EXPECT_FALSE(HitTestNode(n, 0, top, TopPixel(30, 0), false));
    // The node's transform places the mesh.
    Matrix3 tm;
    tm.SetTrans(Point3(40, 0, 0));
    n->SetNodeTM(0, tm);
    // Moved by 40, the square spans 30 to 50 in x, so the origin is now off it.
    EXPECT_FALSE(HitTestNode(n, 0, top, TopPixel(0, 0), false));
    EXPECT_TRUE(HitTestNode(n, 0, top, TopPixel(40, 0), false));
}

TEST_F(NodeHitTest, AModifierStackIsHitWhereItsResultLies) {
    INode* n = TheScene().CreateNode(Quad(10, 0), L"quad");
    standin::AddModifier(n, new ShiftMod(Point3(50, 0, 0)));
    // The shift moves the square to span 40 to 60 in x, so only the modified result is tested.
    EXPECT_FALSE(HitTestNode(n, 0, top, TopPixel(0, 0), false));
    EXPECT_TRUE(HitTestNode(n, 0, top, TopPixel(50, 0), false));
}

// Hit wherever asked, so that only the depth needs its mesh.
class HitEverywhere : public testobjects::ConvertibleMesh {
  public:
    using ConvertibleMesh::ConvertibleMesh;
    // Reporting a hit everywhere leaves the converted mesh to supply only the depth.
    int HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp*) override { return 1; }
};

TEST_F(NodeHitTest, TheDepthOfAnObjectThatIsNoMeshComesFromAFreedConversion) {
    auto* obj = new HitEverywhere(SquareMesh(0, 5, 3));
    INode* n = TheScene().CreateNode(obj, L"convertible");
    const long alive = standin::TriObjectCount().Alive();
    const auto onFace = HitTestNode(n, 0, top, TopPixel(0, 0), false);
    // Even off the converted mesh's faces, the object's own answer makes this a hit.
    const auto offFace = HitTestNode(n, 0, top, TopPixel(60, 0), false);
    ASSERT_TRUE(onFace && offFace);
    // Each hit test converts once, and the unchanged TriObject count shows both conversions were
    // freed.
    EXPECT_EQ(obj->conversions, 2);
    EXPECT_EQ(standin::TriObjectCount().Alive(), alive);
    // On a face: the distance to it.
    const auto ground =
        HitTestNode(TheScene().CreateNode(Quad(10, 0), L"ground"), 0, top, TopPixel(0, 0), false);
    ASSERT_TRUE(ground);
    // The ground at z 0 lies 3 units farther from the eye than the convertible, so depth grows
    // away from the eye.
    EXPECT_NEAR(*ground - *onFace, 3.0f, 1e-3f);
}

TEST_F(NodeHitTest, HiddenNeverFrozenOnlyWhenAskedObjectsWithoutMeshNever) {
    INode* hidden = TheScene().CreateNode(Quad(10, 0), L"hidden");
    hidden->Hide(TRUE);
    INode* frozen = TheScene().CreateNode(Quad(10, 0), L"frozen");
    frozen->Freeze(TRUE);
    INode* camera = TheScene().CreateNode(new testobjects::TestCamera, L"camera");
    INode* empty = TheScene().CreateNode(nullptr, L"empty");
    EXPECT_FALSE(HitTestNode(hidden, 0, top, TopPixel(0, 0), true));
    // The last argument lets frozen nodes count; hidden ones stay out even with it set.
    EXPECT_FALSE(HitTestNode(frozen, 0, top, TopPixel(0, 0), false));
    EXPECT_TRUE(HitTestNode(frozen, 0, top, TopPixel(0, 0), true));
    EXPECT_FALSE(HitTestNode(camera, 0, top, TopPixel(0, 0), true));
    EXPECT_FALSE(HitTestNode(empty, 0, top, TopPixel(0, 0), true));
    EXPECT_FALSE(HitTestNode(nullptr, 0, top, TopPixel(0, 0), true));
}

TEST_F(NodeHitTest, DepthOrdersOverlappingNodesFromTheEye) {
    INode* low = TheScene().CreateNode(Quad(10, 0), L"low");
    INode* high = TheScene().CreateNode(Quad(10, 5), L"high");
    const auto hits = HitTestScene(0, top, TopPixel(1, 1), false);
    ASSERT_EQ(hits.size(), 2u);
    // Hits come in scene order, not depth order.
    EXPECT_EQ(hits[0].node, low);  // scene order
    EXPECT_EQ(hits[1].node, high);
    EXPECT_LT(hits[1].depth, hits[0].depth);
    // High sits at z 5, so its depth is 5 less than that of low at z 0.
    EXPECT_NEAR(hits[0].depth - hits[1].depth, 5.0f, 1e-3f);
    EXPECT_TRUE(HitTestScene(0, top, TopPixel(40, 40), false).empty());
}

}  // namespace

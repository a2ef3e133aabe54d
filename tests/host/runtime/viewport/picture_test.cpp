// Pictures of the scene: meshes shaded with a depth buffer, then what objects draw themselves.
#include "runtime/viewport/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/object.h"
#include "sdk/viewport.h"

namespace {

using standin::Camera;
using standin::Canvas;
using standin::Rgb8;
using standin::TheScene;

constexpr int kW = 64, kH = 48;

// A square of side `size` in the plane z = `z`, centred on the origin.
TriObject* Square(float size, float z) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->mesh;
    const float h = size / 2.0f;
    m.setNumVerts(4);
    m.setVert(0, -h, -h, z), m.setVert(1, h, -h, z), m.setVert(2, h, h, z), m.setVert(3, -h, h, z);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    m.InvalidateTopologyCache();
    return tri;
}

// Looking straight down at the origin, 100 units across the picture.
Camera TopCamera() {
    return Camera::Orthographic(Point3(0, 0, 500), Point3(0, 0, 0), Point3(0, 1, 0), 100.0f);
}

// Draws a closed square of pixels around the node's screen position, and counts its calls.
class BadgeObject : public TriObject {
  public:
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override {
        (void)flags;
        ++displays;
        const Point2 s = vpt->ViewToScreen(inode->GetObjectTM(t).GetTrans() * vpt->GetAffineTM(scratch));
        const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
        IPoint3 pts[5] = {
            {x - 3, y - 3, 0}, {x + 3, y - 3, 0}, {x + 3, y + 3, 0}, {x - 3, y + 3, 0}, {x - 3, y - 3, 0}};
        GraphicsWindow* gw = vpt->getGW();
        gw->setColor(LINE_COLOR, 1.0f, 0.0f, 0.0f);
        gw->hPolyline(5, pts, NULL, FALSE, NULL);
        return 0;
    }
    int displays = 0;
    Matrix3 scratch;
};

class Picture : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    static standin::Node* Add(Object* obj, DWORD wire, const wchar_t* name = L"n") {
        standin::Node* n = TheScene().CreateNode(obj, name);
        n->SetWireColor(wire);
        return n;
    }
};

TEST_F(Picture, FacingFaceShowsItsWireColourAndTheRestIsBackground) {
    Add(Square(50.0f, 0.0f), RGB(200, 40, 40));
    const Canvas c = standin::RenderPicture(TopCamera(), kW, kH, 0);
    ASSERT_EQ(c.Width(), kW);
    ASSERT_EQ(c.Height(), kH);
    EXPECT_EQ(c.Pixel(kW / 2, kH / 2), (Rgb8{200, 40, 40})) << "a face turned to the headlight is lit fully";
    EXPECT_NE(c.Pixel(1, 1), (Rgb8{200, 40, 40}));
    // 50 of 100 units across 64 pixels: 32 x 32 pixels of square.
    EXPECT_EQ(kW * kH - c.CountPixelsDifferentFrom(Rgb8{200, 40, 40}), 32u * 32u);
}

TEST_F(Picture, NearerFaceWinsWhateverTheOrderAndHiddenNodesAreLeftOut) {
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        standin::ResetHost();
        const DWORD nearColour = RGB(10, 200, 10), farColour = RGB(10, 10, 200);
        if (nearFirst) Add(Square(40.0f, 10.0f), nearColour);
        Add(Square(80.0f, -10.0f), farColour);
        if (!nearFirst) Add(Square(40.0f, 10.0f), nearColour);
        const Canvas c = standin::RenderPicture(TopCamera(), kW, kH, 0);
        EXPECT_EQ(c.Pixel(kW / 2, kH / 2), (Rgb8{10, 200, 10}));
        EXPECT_EQ(c.Pixel(kW / 2 + 20, kH / 2), (Rgb8{10, 10, 200}));
    }
    standin::Node* hidden = Add(Square(90.0f, 50.0f), RGB(255, 255, 0), L"hidden");
    hidden->Hide(TRUE);
    EXPECT_EQ(standin::RenderPicture(TopCamera(), kW, kH, 0).Pixel(kW / 2, kH / 2), (Rgb8{10, 200, 10}));
}

TEST_F(Picture, PointCloudShowsDots) {
    TriObject* cloud = CreateNewTriObject();
    cloud->mesh.setNumVerts(2);
    cloud->mesh.setVert(0, Point3(-25.0f, 0.0f, 0.0f));
    cloud->mesh.setVert(1, Point3(25.0f, 0.0f, 0.0f));
    Add(cloud, RGB(255, 255, 255));
    const Canvas c = standin::RenderPicture(TopCamera(), kW, kH, 0);
    EXPECT_EQ(c.Pixel(16, 24), (Rgb8{255, 255, 255}));
    EXPECT_EQ(c.Pixel(48, 24), (Rgb8{255, 255, 255}));
    EXPECT_EQ(kW * kH - c.CountPixelsDifferentFrom(Rgb8{255, 255, 255}), 2u * 9u) << "two 3 x 3 dots";
}

TEST_F(Picture, ObjectsDrawThemselvesOverTheMeshes) {
    auto* badge = new BadgeObject;
    standin::Node* n = Add(badge, RGB(0, 0, 255));
    Add(Square(60.0f, 100.0f), RGB(0, 255, 0));  // above the badge's node: the badge still shows
    const Canvas c = standin::RenderPicture(TopCamera(), kW, kH, 0);
    EXPECT_EQ(badge->displays, 1);
    EXPECT_EQ(c.Pixel(kW / 2 - 3, kH / 2), (Rgb8{255, 0, 0}));
    EXPECT_EQ(c.Pixel(kW / 2, kH / 2), (Rgb8{0, 255, 0}));
    n->Hide(TRUE);
    standin::RenderPicture(TopCamera(), kW, kH, 0);
    EXPECT_EQ(badge->displays, 1) << "a hidden node's object is not asked to draw";
}

TEST_F(Picture, FacesReachingBehindThePerspectiveEyeAreLeftOut) {
    // A large floor seen from just above it: its faces pass under the eye and are skipped, so a small
    // square ahead on the floor shows whole.
    Add(Square(1000.0f, 0.0f), RGB(90, 90, 90));
    standin::Node* ahead = Add(Square(10.0f, 1.0f), RGB(250, 250, 0));
    Matrix3 tm = TransMatrix(Point3(0.0f, 100.0f, 0.0f));
    ahead->SetNodeTM(0, tm);
    const Camera cam = Camera::Perspective(Point3(0, 0, 5), Point3(0, 100, 0), Point3(0, 0, 1), 1.0f);
    const Canvas c = standin::RenderPicture(cam, kW, kH, 0);
    int yellow = 0, grey = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Rgb8 p = c.Pixel(x, y);
            yellow += p.r > 40 && p.r == p.g && p.b == 0;
            grey += p.r == p.g && p.g == p.b && p.r < 90;
        }
    }
    EXPECT_GT(yellow, 0);
    EXPECT_EQ(grey, 0) << "the floor's two faces reach behind the eye";
}

TEST_F(Picture, BadSizesAreRefusedAndPngsDecode) {
    EXPECT_THROW(standin::RenderPicture(TopCamera(), 0, 10, 0), std::invalid_argument);
    EXPECT_THROW(standin::RenderPicture(TopCamera(), 10, Canvas::kMaxSide + 1, 0), std::invalid_argument);
    Add(Square(50.0f, 0.0f), RGB(200, 40, 40));
    const Canvas back = Canvas::DecodePng(standin::RenderPicturePng(TopCamera(), kW, kH, 0));
    EXPECT_EQ(back.Pixel(kW / 2, kH / 2), (Rgb8{200, 40, 40}));
}

}  // namespace

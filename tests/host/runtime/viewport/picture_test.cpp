// Pictures of the scene: meshes shaded with a depth buffer, then what objects draw themselves.
#include "runtime/viewport/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "base/threads.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/object.h"
#include "sdk/viewport.h"
#include "support/clouds.h"
#include "support/meshes.h"
#include "support/obj_files.h"
#include "support/paths.h"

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

// Square(size, z) with vertex colours: vertex k shows corner[k]. The colour faces name the colour vertices
// in the reverse order of the vertices (colour vertex 3 - k for vertex k), so that a picture reading them
// through the faces' vertex indices would show the wrong corners.
TriObject* ColouredSquare(float size, float z, const std::array<VertColor, 4>& corner) {
    TriObject* tri = Square(size, z);
    Mesh& m = tri->mesh;
    m.setNumVertCol(4);
    m.setNumVCFaces(2);
    for (int k = 0; k < 4; ++k) m.vertCol[3 - k] = corner[static_cast<std::size_t>(k)];
    m.vcFace[0].setTVerts(3, 2, 1);  // the face's vertices 0, 1, 2
    m.vcFace[1].setTVerts(3, 1, 0);  // 0, 2, 3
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

// Pixels inside each face of a square of side 50 seen by TopCamera: face 0 (x > y) and face 1 (x < y).
constexpr int kFace0X = 41, kFace0Y = 33, kFace1X = 22, kFace1Y = 14;

TEST_F(Picture, VertexColoursShowWhenTheNodeAsksForThem) {
    const VertColor sky(0.2f, 0.6f, 1.0f);
    const Rgb8 skyPixel{51, 153, 255}, wirePixel{200, 40, 40};
    struct Case {
        const char* name;
        int mode, type, shade;
        void (*change)(Mesh&);  // NULL: the coloured square as it is
        Rgb8 face0, face1;
    };
    const Case cases[] = {
        {"display off", FALSE, nvct_color, TRUE, nullptr, wirePixel, wirePixel},
        {"display on", TRUE, nvct_color, FALSE, nullptr, skyPixel, skyPixel},
        {"display on and shaded, facing the light", TRUE, nvct_color, TRUE, nullptr, skyPixel, skyPixel},
        {"another colour type", TRUE, 1, FALSE, nullptr, wirePixel, wirePixel},
        {"a mesh without vertex colours", TRUE, nvct_color, FALSE, [](Mesh& m) { m.setMapSupport(0, FALSE); },
         wirePixel, wirePixel},
        {"a colour face naming a colour vertex the mesh lacks", TRUE, nvct_color, FALSE,
         [](Mesh& m) { m.vcFace[0].setTVerts(3, 2, 4); }, wirePixel, skyPixel},
        {"components beyond 0 to 1 are clamped", TRUE, nvct_color, FALSE,
         [](Mesh& m) {
             for (int i = 0; i < 4; ++i) m.vertCol[i] = VertColor(2.0f, -1.0f, 0.5f);
         },
         Rgb8{255, 0, 128}, Rgb8{255, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::ResetHost();
        TriObject* tri = ColouredSquare(50.0f, 0.0f, {sky, sky, sky, sky});
        if (c.change) c.change(tri->mesh);
        standin::Node* n = Add(tri, RGB(200, 40, 40));
        n->SetCVertMode(c.mode);
        n->SetVertexColorType(c.type);
        n->SetShadeCVerts(c.shade);
        const Canvas pic = standin::RenderPicture(TopCamera(), kW, kH, 0);
        EXPECT_EQ(pic.Pixel(kFace0X, kFace0Y), c.face0);
        EXPECT_EQ(pic.Pixel(kFace1X, kFace1Y), c.face1);
    }
}

TEST_F(Picture, VertexColoursBlendAcrossEachFaceFromItsCorners) {
    standin::Node* n =
        Add(ColouredSquare(50.0f, 0.0f,
                           {VertColor(1, 0, 0), VertColor(0, 1, 0), VertColor(0, 0, 1), VertColor(0, 0, 0)}),
            RGB(200, 40, 40));
    n->SetCVertMode(TRUE);
    const Canvas pic = standin::RenderPicture(TopCamera(), kW, kH, 0);
    // The corner pixels of the square, vertex 0 at the bottom left (world -x, -y), counter-clockwise.
    const struct {
        int x, y;
        Rgb8 near;
    } corners[] = {{16, 39, {255, 0, 0}}, {47, 39, {0, 255, 0}}, {47, 8, {0, 0, 255}}, {16, 8, {0, 0, 0}}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << ", " << c.y);
        const Rgb8 p = pic.Pixel(c.x, c.y);
        EXPECT_LE(std::abs(p.r - c.near.r) + std::abs(p.g - c.near.g) + std::abs(p.b - c.near.b), 40);
    }
    // Next to the shared diagonal, half way from vertex 0 (red) to vertex 2 (blue).
    const Rgb8 mid = pic.Pixel(kW / 2, kH / 2);
    EXPECT_NEAR(mid.r, 128, 12);
    EXPECT_NEAR(mid.b, 128, 12);
    EXPECT_LT(mid.g, 12);
}

TEST_F(Picture, ShadedVertexColoursAreLitAsTheWireColourIs) {
    // Tilted 60 degrees from the view: the headlight lights it at half strength.
    const VertColor sky(0.2f, 0.6f, 1.0f);
    Matrix3 tilt = RotateXMatrix(1.0471976f);
    standin::Node* wire = Add(Square(50.0f, 0.0f), RGB(51, 153, 255), L"wire");
    wire->SetNodeTM(0, tilt);
    const Rgb8 lit = standin::RenderPicture(TopCamera(), kW, kH, 0).Pixel(kW / 2, kH / 2);
    ASSERT_NE(lit, (Rgb8{51, 153, 255}));
    TheScene().DeleteNode(wire);

    standin::Node* n = Add(ColouredSquare(50.0f, 0.0f, {sky, sky, sky, sky}), RGB(200, 40, 40));
    n->SetNodeTM(0, tilt);
    n->SetCVertMode(TRUE);
    n->SetShadeCVerts(TRUE);
    EXPECT_EQ(standin::RenderPicture(TopCamera(), kW, kH, 0).Pixel(kW / 2, kH / 2), lit);
    n->SetShadeCVerts(FALSE);
    EXPECT_EQ(standin::RenderPicture(TopCamera(), kW, kH, 0).Pixel(kW / 2, kH / 2), (Rgb8{51, 153, 255}))
        << "unshaded: the colours as they are";
}

TEST_F(Picture, BadSizesAreRefusedAndPngsDecode) {
    EXPECT_THROW(standin::RenderPicture(TopCamera(), 0, 10, 0), std::invalid_argument);
    EXPECT_THROW(standin::RenderPicture(TopCamera(), 10, Canvas::kMaxSide + 1, 0), std::invalid_argument);
    Add(Square(50.0f, 0.0f), RGB(200, 40, 40));
    const Canvas back = Canvas::DecodePng(standin::RenderPicturePng(TopCamera(), kW, kH, 0));
    EXPECT_EQ(back.Pixel(kW / 2, kH / 2), (Rgb8{200, 40, 40}));
}

// A real scene: the sample house's meshes placed as the sample places them, on a finely cut terrain that
// shows shaded vertex colours, with a particle cloud over the roof. Drawn on 1 and 8 threads, the pictures
// must be the same bytes.
TEST_F(Picture, RealSceneIsTheSameOnOneAndEightThreads) {
    const auto meshNode = [](Mesh mesh, DWORD wire, const wchar_t* name, const Matrix3& tm) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh = std::move(mesh);
        tri->mesh.InvalidateTopologyCache();
        standin::Node* n = Add(tri, wire, name);
        Matrix3 world = tm;
        n->SetNodeTM(0, world);
        return n;
    };
    const std::filesystem::path meshes = std::filesystem::path(testsupport::SourceDir()) / "examples/meshes";
    Matrix3 awning = RotateZMatrix(15.0f * 3.14159265f / 180.0f);
    awning.SetTrans(Point3(750, -550, 0));
    const struct {
        const char* file;
        DWORD wire;
        Matrix3 tm;
    } parts[] = {{"house", RGB(180, 150, 120), Matrix3()},    {"roof_main", RGB(120, 60, 50), Matrix3()},
                 {"roof_porch", RGB(130, 70, 60), Matrix3()}, {"awning", RGB(60, 110, 160), awning},
                 {"table", RGB(140, 110, 80), awning},        {"floor", RGB(90, 90, 90), Matrix3()}};
    for (const auto& part : parts) {
        const testsupport::ObjFile obj = testsupport::ReadObj(meshes / (std::string(part.file) + ".obj"));
        meshNode(testsupport::MakeMesh(obj.verts, obj.faces), part.wire, L"part", part.tm);
    }

    Mesh terrain = testsupport::ColouredSwell(300);
    Matrix3 ground = ScaleMatrix(Point3(12, 12, 10));
    ground.SetTrans(Point3(-1800, -1800, -25));
    standin::Node* t = meshNode(std::move(terrain), RGB(200, 200, 200), L"terrain", ground);
    t->SetCVertMode(TRUE);
    t->SetVertexColorType(nvct_color);
    t->SetShadeCVerts(TRUE);

    Matrix3 over = ScaleMatrix(Point3(12, 12, 12));
    over.SetTrans(Point3(-600, -400, 300));
    meshNode(testsupport::MakeMesh(testsupport::RoofLayer(40000), {}), RGB(250, 250, 255), L"cloud", over);

    const Camera street = Camera::Perspective(Point3(2300, -2600, 1500), Point3(50, -100, 250),
                                              Point3(0, 0, 1), 40.0f * 3.14159265f / 180.0f);
    standin::SetMaxThreads(1);
    const Canvas one = standin::RenderPicture(street, 640, 360, 0);
    standin::SetMaxThreads(8);
    const Canvas eight = standin::RenderPicture(street, 640, 360, 0);
    standin::SetMaxThreads(0);
    EXPECT_EQ(eight.EncodePng(), one.EncodePng());
    EXPECT_EQ(eight.Writes(), one.Writes());
    EXPECT_GT(one.Writes(), std::uint64_t(640 * 360));  // the scene fills the picture, with overdraw
}

}  // namespace

// Hit regions, pick mode in the recording graphics window, and the host's default mesh hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "sdk/object.h"
#include "sdk/viewport.h"

namespace {

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;
using standin::GWCall;
using standin::GWCallKind;
using standin::RecordingGraphicsWindow;

constexpr DWORD kPick = GW_WIREFRAME | GW_PICK;

HitRegion Region(int type, int crossing, int epsilon, std::vector<IPoint2> pts) {
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, epsilon, pts.data());
    return hr;
}

TEST(MakeHitRegion, EachHitTypeMakesItsRegion) {
    HitRegion pt = Region(HITTYPE_POINT, 0, 4, {IPoint2(7, 9)});
    EXPECT_EQ(pt.type, POINT_RGN);
    EXPECT_EQ(pt.epsilon, 4);
    EXPECT_EQ(pt.pt.x, 7);
    EXPECT_EQ(pt.pt.y, 9);

    HitRegion box = Region(HITTYPE_BOX, 1, 4, {IPoint2(50, 10), IPoint2(20, 40)});  // corners swapped
    EXPECT_EQ(box.type, RECT_RGN);
    EXPECT_EQ(box.crossing, 1);
    EXPECT_EQ(box.rect.left, 20);
    EXPECT_EQ(box.rect.top, 10);
    EXPECT_EQ(box.rect.right, 50);
    EXPECT_EQ(box.rect.bottom, 40);

    HitRegion circle = Region(HITTYPE_CIRCLE, 0, 4, {IPoint2(10, 10), IPoint2(13, 14)});
    EXPECT_EQ(circle.type, CIRCLE_RGN);
    EXPECT_EQ(circle.circle.x, 10);
    EXPECT_EQ(circle.circle.y, 10);
    EXPECT_EQ(circle.circle.r, 5);
    // Far corners do not overflow the radius.
    HitRegion wide = Region(HITTYPE_CIRCLE, 0, 4, {IPoint2(-2000000000, 0), IPoint2(2000000000, 2000000000)});
    EXPECT_EQ(wide.circle.r, INT32_MAX);

    EXPECT_EQ(Region(HITTYPE_POINT, 0, -3, {IPoint2()}).epsilon, 0);

    HitRegion untouched;
    untouched.epsilon = 99;
    IPoint2 p[2];
    EXPECT_THROW(MakeHitRegion(untouched, HITTYPE_FENCE, 0, 4, p), UnsupportedHostCall);
    EXPECT_THROW(MakeHitRegion(untouched, HITTYPE_POINT, 0, 4, nullptr), RunTimeException);
    EXPECT_THROW(MakeHitRegion(untouched, 42, 0, 4, p), OutOfRangeException);
    EXPECT_EQ(untouched.epsilon, 99);
}

// ---- pick mode in the graphics window ----------------------------------------------------------------

class PickMode : public ::testing::Test {
  protected:
    void Pick(const HitRegion& hr) {
        HitRegion copy = hr;
        gw.setRndLimits(kPick);
        gw.setHitRegion(&copy);
        gw.clearHitCode();
    }
    bool Polyline(std::vector<IPoint3> pts, bool closed = false, std::vector<int> es = {}) {
        gw.hPolyline(int(pts.size()), pts.data(), nullptr, closed, es.empty() ? nullptr : es.data());
        return gw.Calls().back().hit;
    }
    RecordingGraphicsWindow gw;
};

// A point region hits what is drawn within epsilon pixels; only drawn segments count.
TEST_F(PickMode, PointRegionAgainstPolylines) {
    const std::vector<IPoint3> corner = {IPoint3(0, 0, 0), IPoint3(100, 0, 0), IPoint3(100, 100, 0)};
    struct Case {
        const char* what;
        IPoint2 click;
        bool closed;
        std::vector<int> es;
        bool hit;
    };
    const Case cases[] = {
        {"on a segment", IPoint2(50, 0), false, {}, true},
        {"epsilon below", IPoint2(50, 4), false, {}, true},
        {"epsilon above", IPoint2(50, -4), false, {}, true},
        {"just beyond", IPoint2(50, 5), false, {}, false},
        {"past the end", IPoint2(104, 100), false, {}, true},
        {"diagonally past the end", IPoint2(103, 104), false, {}, false},
        {"open: no closing segment", IPoint2(50, 50), false, {}, false},
        {"closed: the closing segment", IPoint2(50, 50), true, {}, true},
        {"closing segment switched off", IPoint2(50, 50), true, {1, 1, 0}, false},
        {"middle segment switched off", IPoint2(100, 50), true, {1, 0, 1}, false},
        {"other segments on", IPoint2(50, 1), true, {1, 0, 0}, true},
        {"all off", IPoint2(50, 0), false, {0, 0}, false},
    };
    for (const Case& c : cases) {
        Pick(Region(HITTYPE_POINT, 0, 4, {c.click}));
        EXPECT_EQ(Polyline(corner, c.closed, c.es), c.hit) << c.what;
        EXPECT_EQ(gw.checkHitCode(), c.hit ? TRUE : FALSE) << c.what;
    }

    // A polyline squeezed into one pixel (an icon of size 0) is hit there; one point draws nothing.
    Pick(Region(HITTYPE_POINT, 0, 4, {IPoint2(12, 10)}));
    EXPECT_TRUE(Polyline({IPoint3(10, 10, 0), IPoint3(10, 10, 0), IPoint3(10, 10, 0)}));
    gw.clearHitCode();
    EXPECT_FALSE(Polyline({IPoint3(10, 10, 0)}));
    EXPECT_FALSE(gw.checkHitCode());
    // Epsilon 0: only the pixels themselves.
    Pick(Region(HITTYPE_POINT, 0, 0, {IPoint2(30, 0)}));
    EXPECT_TRUE(Polyline(corner));
    Pick(Region(HITTYPE_POINT, 0, 0, {IPoint2(30, 1)}));
    EXPECT_FALSE(Polyline(corner));
}

TEST_F(PickMode, MarkersOnScreenAndThroughTheCamera) {
    IPoint3 px(200, 100, 0);
    Pick(Region(HITTYPE_POINT, 0, 4, {IPoint2(203, 100)}));
    gw.hMarker(&px, SM_DOT_MRKR);
    EXPECT_TRUE(gw.Calls().back().hit);
    EXPECT_TRUE(gw.checkHitCode());
    Pick(Region(HITTYPE_POINT, 0, 4, {IPoint2(205, 100)}));
    gw.hMarker(&px, SM_DOT_MRKR);
    EXPECT_FALSE(gw.checkHitCode());

    // A lone window has the Top camera: world (10, 20) through a transform of +(5, 0, 0) lands at
    // (350, 200).
    gw.setTransform(TransMatrix(Point3(5, 0, 0)));
    Point3 p(10, 20, 0);
    Pick(Region(HITTYPE_POINT, 0, 4, {IPoint2(350, 204)}));
    gw.marker(&p, SM_DOT_MRKR);
    EXPECT_TRUE(gw.checkHitCode());
    Pick(Region(HITTYPE_POINT, 0, 4, {IPoint2(340, 200)}));  // where it lies without the transform
    gw.marker(&p, SM_DOT_MRKR);
    EXPECT_FALSE(gw.checkHitCode());

    // A marker behind a perspective eye would project onto the centre; it draws nothing instead.
    const standin::Camera cam = standin::DefaultCamera(3);
    gw.SetCamera(cam);
    gw.setTransform(Matrix3());
    Point3 behind = cam.Eye() + (cam.Eye() - cam.Target());
    Point3 front = cam.Target();
    Pick(Region(HITTYPE_POINT, 0, 4, {IPoint2(320, 240)}));
    gw.marker(&behind, SM_DOT_MRKR);
    EXPECT_FALSE(gw.checkHitCode());
    gw.marker(&front, SM_DOT_MRKR);
    EXPECT_TRUE(gw.checkHitCode());
    // Nowhere at all: no hit, no failure.
    Point3 nan(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    gw.clearHitCode();
    gw.marker(&nan, SM_DOT_MRKR);
    EXPECT_FALSE(gw.checkHitCode());
}

// Window selection needs everything drawn inside; crossing selection anything touching.
TEST_F(PickMode, RectangleAndCircleRegions) {
    const std::vector<IPoint3> shortLine = {IPoint3(10, 10, 0), IPoint3(20, 20, 0)};
    const std::vector<IPoint3> throughLine = {IPoint3(-10, 15, 0), IPoint3(40, 15, 0)};
    struct Case {
        const char* what;
        int type;
        std::vector<IPoint2> pts;
        const std::vector<IPoint3>* line;
        bool window, crossing;
    };
    const Case cases[] = {
        {"rect around", HITTYPE_BOX, {IPoint2(0, 0), IPoint2(30, 30)}, &shortLine, true, true},
        {"rect on the border", HITTYPE_BOX, {IPoint2(10, 10), IPoint2(20, 20)}, &shortLine, true, true},
        {"rect over one end", HITTYPE_BOX, {IPoint2(15, 0), IPoint2(30, 30)}, &shortLine, false, true},
        {"rect beside", HITTYPE_BOX, {IPoint2(25, 25), IPoint2(30, 30)}, &shortLine, false, false},
        {"rect beside the diagonal",
         HITTYPE_BOX,
         {IPoint2(16, 0), IPoint2(30, 14)},
         &shortLine,
         false,
         false},
        {"line through the rect", HITTYPE_BOX, {IPoint2(0, 0), IPoint2(30, 30)}, &throughLine, false, true},
        {"circle around", HITTYPE_CIRCLE, {IPoint2(15, 15), IPoint2(15, 23)}, &shortLine, true, true},
        {"circle crossed", HITTYPE_CIRCLE, {IPoint2(15, 20), IPoint2(15, 26)}, &throughLine, false, true},
        {"circle missed", HITTYPE_CIRCLE, {IPoint2(15, 30), IPoint2(15, 36)}, &throughLine, false, false},
    };
    for (const Case& c : cases) {
        for (int crossing : {0, 1}) {
            Pick(Region(c.type, crossing, 4, c.pts));
            const bool expected = crossing ? c.crossing : c.window;
            EXPECT_EQ(Polyline(*c.line), expected) << c.what << " crossing " << crossing;
            EXPECT_EQ(gw.checkHitCode() != FALSE, expected) << c.what << " crossing " << crossing;
        }
    }

    // Window: one piece outside spoils the lot until the code is cleared; nothing drawn is no hit.
    Pick(Region(HITTYPE_BOX, 0, 4, {IPoint2(0, 0), IPoint2(30, 30)}));
    EXPECT_FALSE(gw.checkHitCode());
    EXPECT_TRUE(Polyline(shortLine));
    EXPECT_FALSE(Polyline(throughLine));
    EXPECT_TRUE(Polyline(shortLine));
    EXPECT_FALSE(gw.checkHitCode());
    gw.clearHitCode();
    EXPECT_TRUE(Polyline(shortLine));
    EXPECT_FALSE(Polyline(throughLine, false, {0}));  // switched off: draws nothing
    EXPECT_TRUE(gw.checkHitCode());
    // Crossing: one piece touching is enough.
    Pick(Region(HITTYPE_BOX, 1, 4, {IPoint2(0, 0), IPoint2(30, 30)}));
    EXPECT_FALSE(Polyline({IPoint3(100, 100, 0), IPoint3(200, 100, 0)}));
    EXPECT_TRUE(Polyline(throughLine));
    EXPECT_TRUE(gw.checkHitCode());
}

// Pick mode draws nothing: the record is the same as without it but for the limits and the hit flags.
TEST_F(PickMode, RecordKeepsItsMeaningAndShowsHits) {
    const auto draw = [](RecordingGraphicsWindow& w) {
        w.setColor(LINE_COLOR, 1.0f, 0.0f, 0.0f);
        IPoint3 pts[3] = {IPoint3(0, 0, 0), IPoint3(10, 0, 0), IPoint3(10, 10, 0)};
        int es[2] = {1, 1};
        w.hPolyline(3, pts, nullptr, FALSE, es);
        w.hMarker(&pts[2], SM_DOT_MRKR);
        Point3 p(1, 2, 3);
        w.marker(&p, POINT_MRKR);
    };
    HitRegion hr = Region(HITTYPE_POINT, 0, 4, {IPoint2(10, 12)});
    RecordingGraphicsWindow plain, picking;
    plain.setRndLimits(GW_WIREFRAME);
    plain.setHitRegion(&hr);  // a region outside pick mode changes nothing
    plain.clearHitCode();
    picking.setRndLimits(kPick);
    picking.setHitRegion(&hr);
    picking.clearHitCode();
    draw(plain);
    draw(picking);
    EXPECT_FALSE(plain.checkHitCode());
    EXPECT_TRUE(picking.checkHitCode());

    const std::vector<GWCall>& a = plain.Calls();
    const std::vector<GWCall>& b = picking.Calls();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].kind, b[i].kind) << i;
        EXPECT_EQ(a[i].pixels, b[i].pixels) << i;
        EXPECT_EQ(a[i].edges, b[i].edges) << i;
        EXPECT_EQ(a[i].color, b[i].color) << i;
        EXPECT_EQ(a[i].point, b[i].point) << i;
        EXPECT_FALSE(a[i].kind != GWCallKind::CheckHitCode && a[i].hit) << i;
    }
    // The polyline and the hMarker reach the click; the marker (world (1, 2) at (322, 236)) does not.
    const std::vector<GWCall> lines = picking.CallsOf(GWCallKind::HPolyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].hit);
    EXPECT_TRUE(picking.CallsOf(GWCallKind::HMarker)[0].hit);
    EXPECT_FALSE(picking.CallsOf(GWCallKind::Marker)[0].hit);
    // The region calls are recorded with the region.
    const std::vector<GWCall> set = picking.CallsOf(GWCallKind::SetHitRegion);
    ASSERT_EQ(set.size(), 1u);
    ASSERT_TRUE(set[0].region.has_value());
    EXPECT_EQ(set[0].region->pt.x, 10);
    EXPECT_EQ(set[0].region->pt.y, 12);
    EXPECT_TRUE(lines[0].region.has_value());
    EXPECT_EQ(picking.CallsOf(GWCallKind::ClearHitCode).size(), 1u);
    EXPECT_TRUE(picking.CallsOf(GWCallKind::CheckHitCode)[0].hit);
    EXPECT_FALSE(plain.CallsOf(GWCallKind::CheckHitCode)[0].hit);

    // No region: nothing hits. A fence region cannot be tested. A new frame forgets region and code.
    picking.setHitRegion(nullptr);
    picking.clearHitCode();
    draw(picking);
    EXPECT_FALSE(picking.checkHitCode());
    EXPECT_FALSE(picking.CallsOf(GWCallKind::SetHitRegion).back().region.has_value());
    HitRegion fence;
    fence.type = FENCE_RGN;
    EXPECT_THROW(picking.setHitRegion(&fence), UnsupportedHostCall);
    HitRegion odd;
    odd.type = 77;
    EXPECT_THROW(picking.setHitRegion(&odd), OutOfRangeException);
    picking.setHitRegion(&hr);
    draw(picking);
    EXPECT_TRUE(picking.HitCode());
    picking.BeginFrame();
    EXPECT_FALSE(picking.HitCode());
    EXPECT_FALSE(picking.Region().has_value());
}

// ---- the default mesh hit test -----------------------------------------------------------------------

// A flat square of side 2 * half on the XY plane, centred on the origin, as two triangles; optionally a
// third face far off with a NaN vertex and a face with an index past the vertices.
class Square : public SimpleObjectBase {
  public:
    explicit Square(float h, bool junk = false) : half(h), withJunk(junk) {}
    Class_ID ClassID() override { return Class_ID(0x7E57F00D, 0x1); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    void BuildMesh(TimeValue t) override {
        (void)t;
        ++builds;
        ivalid = FOREVER;
        mesh.setNumVerts(withJunk ? 5 : 4);
        mesh.setVert(0, Point3(-half, -half, 0.0f));
        mesh.setVert(1, Point3(half, -half, 0.0f));
        mesh.setVert(2, Point3(half, half, 0.0f));
        mesh.setVert(3, Point3(-half, half, 0.0f));
        mesh.setNumFaces(withJunk ? 4 : 2);
        mesh.faces[0].setVerts(0, 1, 2);
        mesh.faces[1].setVerts(0, 2, 3);
        if (withJunk) {
            mesh.setVert(4, Point3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
            mesh.faces[2].setVerts(0, 1, 4);
            mesh.faces[3].setVerts(0, 1, 9);
        }
    }
    float half;
    bool withJunk;
    int builds = 0;
};

struct Deleter {
    void operator()(ReferenceTarget* t) const { t->DeleteMe(); }
};

class MeshHitTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    int Hit(SimpleObjectBase& obj, INode* node, int type, int crossing, std::vector<IPoint2> pts,
            int flags = 0, int view = 0) {
        return obj.HitTest(0, node, type, crossing, flags, pts.data(), &standin::GetViewport(view));
    }
};

// In the Top view a square of half-side 10 at (40, 0) covers pixels 380..420 by 220..260.
TEST_F(MeshHitTest, PointsInsideNearAndBeside) {
    std::unique_ptr<Square, Deleter> sq(new Square(10.0f, true));
    standin::Node* node = standin::TheScene().CreateNode(nullptr, L"square");
    Matrix3 tm = TransMatrix(Point3(40, 0, 0));
    node->SetNodeTM(0, tm);
    struct Case {
        const char* what;
        IPoint2 click;
        int hit;
    };
    const Case cases[] = {
        {"centre", IPoint2(400, 240), 1},        {"inside a corner", IPoint2(382, 258), 1},
        {"near an edge", IPoint2(424, 240), 1},  {"beyond the pick distance", IPoint2(425, 240), 0},
        {"near a corner", IPoint2(422, 217), 1}, {"beside", IPoint2(320, 240), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Hit(*sq, node, HITTYPE_POINT, 0, {c.click}), c.hit) << c.what;
    EXPECT_EQ(sq->builds, 1);  // built once, for the first test

    // Without a node the object sits at the origin.
    EXPECT_EQ(Hit(*sq, nullptr, HITTYPE_POINT, 0, {IPoint2(320, 240)}), 1);
    // The object offset counts: the object transform, not the node's.
    node->SetObjOffsetPos(Point3(0, 100, 0));
    EXPECT_EQ(Hit(*sq, node, HITTYPE_POINT, 0, {IPoint2(400, 240)}), 0);
    EXPECT_EQ(Hit(*sq, node, HITTYPE_POINT, 0, {IPoint2(400, 40)}), 1);
}

TEST_F(MeshHitTest, RegionsByWindowAndCrossing) {
    std::unique_ptr<Square, Deleter> sq(new Square(10.0f));
    struct Case {
        const char* what;
        int type;
        std::vector<IPoint2> pts;
        int window, crossing;
    };
    // At the origin the square covers pixels 300..340 by 220..260.
    const Case cases[] = {
        {"box around", HITTYPE_BOX, {IPoint2(290, 210), IPoint2(350, 270)}, 1, 1},
        {"box over half", HITTYPE_BOX, {IPoint2(320, 200), IPoint2(360, 280)}, 0, 1},
        {"box inside the square", HITTYPE_BOX, {IPoint2(315, 235), IPoint2(325, 245)}, 0, 1},
        {"box beside", HITTYPE_BOX, {IPoint2(350, 200), IPoint2(400, 280)}, 0, 0},
        {"circle around", HITTYPE_CIRCLE, {IPoint2(320, 240), IPoint2(350, 240)}, 1, 1},
        {"circle inside the square", HITTYPE_CIRCLE, {IPoint2(320, 240), IPoint2(325, 240)}, 0, 1},
        {"circle beside", HITTYPE_CIRCLE, {IPoint2(400, 240), IPoint2(420, 240)}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hit(*sq, nullptr, c.type, 0, c.pts), c.window) << c.what;
        EXPECT_EQ(Hit(*sq, nullptr, c.type, 1, c.pts), c.crossing) << c.what;
    }
    // An object without faces is never hit.
    std::unique_ptr<Square, Deleter> empty(new Square(0.0f));
    empty->BuildMesh(0);
    empty->mesh.setNumFaces(0);
    EXPECT_EQ(Hit(*empty, nullptr, HITTYPE_BOX, 0, {IPoint2(0, 0), IPoint2(640, 480)}), 0);
    EXPECT_EQ(Hit(*empty, nullptr, HITTYPE_POINT, 0, {IPoint2(320, 240)}), 0);
}

TEST_F(MeshHitTest, SelectionFlagsAndDeadViews) {
    std::unique_ptr<Square, Deleter> sq(new Square(10.0f));
    standin::Node* node = standin::TheScene().CreateNode(nullptr, L"square");
    const IPoint2 centre(320, 240);
    struct Case {
        bool selected;
        int flags;
        int hit;
    };
    const Case cases[] = {
        {false, 0, 1},
        {true, 0, 1},
        {true, HIT_SELONLY, 1},
        {false, HIT_SELONLY, 0},
        {true, HIT_UNSELONLY, 0},
        {false, HIT_UNSELONLY, 1},
        {true, HIT_SELONLY | HIT_UNSELONLY, 0},
    };
    for (const Case& c : cases) {
        node->Select(c.selected);
        EXPECT_EQ(Hit(*sq, node, HITTYPE_POINT, 0, {centre}, c.flags), c.hit) << c.selected << " " << c.flags;
    }
    EXPECT_EQ(Hit(*sq, nullptr, HITTYPE_POINT, 0, {centre}, HIT_SELONLY), 0);  // no node: unselected

    IPoint2 p = centre;
    EXPECT_EQ(sq->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, nullptr), 0);
    standin::GetViewport(0).SetAlive(false);
    EXPECT_EQ(sq->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &standin::GetViewport(0)), 0);
    standin::GetViewport(0).SetAlive(true);
    EXPECT_THROW(sq->HitTest(0, node, HITTYPE_POINT, 0, 0, nullptr, &standin::GetViewport(0)),
                 RunTimeException);
    EXPECT_THROW(Hit(*sq, node, HITTYPE_FENCE, 0, {centre, centre}), UnsupportedHostCall);
    EXPECT_EQ(sq->builds, 1);  // the refused calls built nothing
}

// In perspective, faces reaching the eye are left out rather than projected through it.
TEST_F(MeshHitTest, FacesAtOrBehindThePerspectiveEye) {
    standin::Viewport& persp = standin::GetViewport(3);
    persp.SetCamera(standin::Camera::Perspective(Point3(0, 0, 10), Point3(0, 0, 0), Point3(0, 1, 0), 1.0f));
    std::unique_ptr<Square, Deleter> sq(new Square(5.0f));
    EXPECT_EQ(Hit(*sq, nullptr, HITTYPE_POINT, 0, {IPoint2(320, 240)}, 0, 3), 1);
    // Raised to the eye's height, then above it: nothing is tested, nothing hit, even at the centre.
    standin::Node* node = standin::TheScene().CreateNode(nullptr, L"square");
    for (float z : {10.0f, 20.0f}) {
        Matrix3 tm = TransMatrix(Point3(0.0f, 0.0f, z));
        node->SetNodeTM(0, tm);
        for (IPoint2 click : {IPoint2(320, 240), IPoint2(0, 0), IPoint2(639, 479)})
            EXPECT_EQ(Hit(*sq, node, HITTYPE_POINT, 0, {click}, 0, 3), 0) << z;
        EXPECT_EQ(Hit(*sq, node, HITTYPE_BOX, 0, {IPoint2(0, 0), IPoint2(640, 480)}, 0, 3), 0) << z;
        EXPECT_EQ(Hit(*sq, node, HITTYPE_BOX, 1, {IPoint2(0, 0), IPoint2(640, 480)}, 0, 3), 0) << z;
    }
    // A square so large that it reaches past the eye's sides still counts by its faces in front.
    Matrix3 tm = TransMatrix(Point3(0, 0, 0));
    node->SetNodeTM(0, tm);
    std::unique_ptr<Square, Deleter> huge(new Square(1e20f));
    EXPECT_EQ(Hit(*huge, node, HITTYPE_POINT, 0, {IPoint2(320, 240)}, 0, 3), 1);
    EXPECT_EQ(Hit(*huge, node, HITTYPE_POINT, 0, {IPoint2(5, 470)}, 0, 3), 1);
}

}  // namespace

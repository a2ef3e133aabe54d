// Viewports, their recording graphics windows, and the redraw that runs the redraw-views callbacks.
#include "runtime/viewport/viewport_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/objects/creation.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/viewport.h"
#include "support/scene_objects.h"

namespace {

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;
using standin::Camera;
using standin::GWCall;
using standin::GWCallKind;

// Records each call and what the active viewport's window held when it ran.
class Callback : public RedrawViewsCallback {
  public:
    explicit Callback(std::vector<std::string>* log = nullptr, std::string name = "")
        : log_(log), name_(name) {}
    void proc(Interface* ip) override {
        ++calls;
        seen = ip;
        callsInFrame = standin::ActiveViewport().GW().Calls().size();
        if (log_) log_->push_back(name_);
        if (body) body(ip);
    }
    int calls = 0;
    Interface* seen = nullptr;
    std::size_t callsInFrame = 0;
    std::function<void(Interface*)> body;

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

class Viewports : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    standin::CoreInterfaceImpl& core = standin::TheInterface();
    Interface* ip = GetCOREInterface();
};

TEST_F(Viewports, FourViewsThePerspectiveActive) {
    ASSERT_EQ(standin::ViewportCount(), 4);
    const wchar_t* names[] = {L"Top", L"Front", L"Left", L"Perspective"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(standin::GetViewport(i).Name(), names[i]);
        EXPECT_TRUE(standin::GetViewport(i).IsAlive());
        GraphicsWindow* gw = standin::GetViewport(i).getGW();
        EXPECT_EQ(gw->getWinSizeX(), 640);
        EXPECT_EQ(gw->getWinSizeY(), 480);
    }
    EXPECT_EQ(standin::ActiveViewportIndex(), 3);
    EXPECT_EQ(&ip->GetActiveViewExp(), &standin::GetViewport(3));
    standin::SetActiveViewport(1);
    EXPECT_EQ(&ip->GetActiveViewExp(), &standin::GetViewport(1));
    EXPECT_THROW(standin::SetActiveViewport(4), std::out_of_range);
    EXPECT_THROW(standin::GetViewport(-1), std::out_of_range);
    EXPECT_EQ(standin::ActiveViewportIndex(), 1);

    standin::ResetHost();
    EXPECT_EQ(standin::ActiveViewportIndex(), 3);

    // A view without a window or a camera says so.
    standin::CreationView creation;
    EXPECT_THROW(creation.getGW(), UnsupportedHostCall);
    Matrix3 tm;
    IPoint2 sp(1, 1);
    EXPECT_THROW(creation.GetAffineTM(tm), UnsupportedHostCall);
    EXPECT_THROW(creation.ViewToScreen(Point3()), UnsupportedHostCall);
    EXPECT_THROW(creation.MapScreenToView(sp, -1.0f), UnsupportedHostCall);
    EXPECT_THROW(creation.GetVPWorldWidth(Point3()), UnsupportedHostCall);
    EXPECT_THROW(creation.IsPerspView(), UnsupportedHostCall);
}

// The window keeps its state and records each call with the state it met.
TEST_F(Viewports, GraphicsWindowRecordsEveryCallWithItsState) {
    standin::RecordingGraphicsWindow gw;
    EXPECT_EQ(gw.getRndLimits(), GW_Z_BUFFER);
    EXPECT_TRUE(gw.getTransform().IsIdentity());
    gw.setRndLimits(GW_WIREFRAME | GW_EDGES_ONLY);
    const Matrix3 tm = RotateZMatrix(0.5f) * TransMatrix(Point3(10, 0, 0));
    gw.setTransform(tm);
    gw.setColor(LINE_COLOR, 1.0f, 0.5f, 0.25f);
    gw.setColor(FILL_COLOR, 0.0f, 1.0f, 0.0f);
    Point3 p(1, 2, 3);
    gw.marker(&p, SM_DOT_MRKR);
    IPoint3 px(5, 6, 0);
    gw.hMarker(&px, POINT_MRKR);

    const std::vector<GWCall>& calls = gw.Calls();
    ASSERT_EQ(calls.size(), 8u);
    const GWCallKind kinds[] = {GWCallKind::GetRndLimits, GWCallKind::GetTransform, GWCallKind::SetRndLimits,
                                GWCallKind::SetTransform, GWCallKind::SetColor,     GWCallKind::SetColor,
                                GWCallKind::Marker,       GWCallKind::HMarker};
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].kind, kinds[i]) << i;
    EXPECT_EQ(calls[2].limits, GW_WIREFRAME | GW_EDGES_ONLY);
    EXPECT_TRUE(calls[3].transform.Equals(tm));
    EXPECT_EQ(calls[5].colorType, FILL_COLOR);
    EXPECT_EQ(calls[5].color, Point3(0, 1, 0));

    const GWCall& m = calls[6];
    EXPECT_EQ(m.markerType, SM_DOT_MRKR);
    EXPECT_EQ(m.point, p);
    EXPECT_TRUE((m.world - p * tm).Length() < 1e-5f);
    EXPECT_EQ(m.limits, GW_WIREFRAME | GW_EDGES_ONLY);
    EXPECT_EQ(m.color, Point3(1.0f, 0.5f, 0.25f));  // the line colour, not the fill
    const GWCall& h = calls[7];
    ASSERT_EQ(h.pixels.size(), 1u);
    EXPECT_EQ(h.pixels[0], px);
    EXPECT_EQ(h.markerType, POINT_MRKR);
    EXPECT_EQ(gw.CallsOf(GWCallKind::SetColor).size(), 2u);
    EXPECT_EQ(gw.Color(FILL_COLOR), Point3(0, 1, 0));

    // A new frame forgets the calls and starts from the first state.
    gw.BeginFrame();
    EXPECT_TRUE(gw.Calls().empty());
    EXPECT_EQ(gw.RndLimits(), GW_Z_BUFFER);
    EXPECT_TRUE(gw.Transform().IsIdentity());
    EXPECT_EQ(gw.Color(LINE_COLOR), Point3());
}

TEST_F(Viewports, PolylinesAndTheUpdateArea) {
    standin::RecordingGraphicsWindow gw;
    IPoint3 pts[3] = {IPoint3(0, 0, 0), IPoint3(10, 0, 0), IPoint3(10, 10, 0)};
    Point3 rgb[3] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    int es[3] = {1, 0, 1};
    gw.hPolyline(3, pts, nullptr, FALSE, nullptr);
    gw.hPolyline(3, pts, rgb, TRUE, es);
    gw.hPolyline(0, nullptr, nullptr, FALSE, nullptr);
    std::vector<GWCall> lines = gw.CallsOf(GWCallKind::HPolyline);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].pixels, std::vector<IPoint3>(pts, pts + 3));
    EXPECT_FALSE(lines[0].closed);
    EXPECT_TRUE(lines[0].rgb.empty());
    EXPECT_TRUE(lines[0].edges.empty());
    EXPECT_TRUE(lines[1].closed);
    EXPECT_EQ(lines[1].rgb, std::vector<Point3>(rgb, rgb + 3));
    EXPECT_EQ(lines[1].edges, std::vector<int>(es, es + 3));  // closed: three segments
    EXPECT_TRUE(lines[2].pixels.empty());

    EXPECT_THROW(gw.hPolyline(-1, pts, nullptr, FALSE, nullptr), OutOfRangeException);
    EXPECT_THROW(gw.hPolyline(2, nullptr, nullptr, FALSE, nullptr), RunTimeException);
    EXPECT_THROW(gw.marker(nullptr, SM_DOT_MRKR), RunTimeException);
    EXPECT_THROW(gw.hMarker(nullptr, SM_DOT_MRKR), RunTimeException);
    EXPECT_THROW(gw.setColor(static_cast<ColorType>(4), 1, 1, 1), OutOfRangeException);
    EXPECT_EQ(gw.Calls().size(), 3u);

    EXPECT_FALSE(gw.WholeWindowToUpdate());
    RECT a{10, 20, 30, 40}, b{0, 25, 15, 50};
    gw.enlargeUpdateRect(&a);
    gw.enlargeUpdateRect(&b);
    ASSERT_TRUE(gw.UpdateRect().has_value());
    EXPECT_EQ(gw.UpdateRect()->left, 0);
    EXPECT_EQ(gw.UpdateRect()->top, 20);
    EXPECT_EQ(gw.UpdateRect()->right, 30);
    EXPECT_EQ(gw.UpdateRect()->bottom, 50);
    EXPECT_FALSE(gw.WholeWindowToUpdate());
    gw.enlargeUpdateRect(nullptr);
    EXPECT_TRUE(gw.WholeWindowToUpdate());
    EXPECT_FALSE(gw.CallsOf(GWCallKind::EnlargeUpdateRect).back().rect.has_value());
    gw.updateScreen();
    gw.updateScreen();
    EXPECT_EQ(gw.ScreenUpdates(), 2);

    gw.SetWinSize(800, 400);
    EXPECT_EQ(gw.getWinSizeX(), 800);
    EXPECT_EQ(gw.getWinSizeY(), 400);
    EXPECT_THROW(gw.SetWinSize(0, 10), std::invalid_argument);
}

// Each redraw draws every view anew, then runs each callback once, in registration order.
TEST_F(Viewports, RedrawRunsTheCallbacksOncePerRedraw) {
    std::vector<std::string> log;
    Callback a(&log, "a"), b(&log, "b");
    ip->RegisterRedrawViewsCallback(&a);
    ip->RegisterRedrawViewsCallback(&b);
    ip->RegisterRedrawViewsCallback(&a);  // once is enough
    EXPECT_EQ(standin::RedrawCallbacks().size(), 2u);

    // What a callback draws stays until the next redraw.
    a.body = [](Interface* i) {
        Point3 p(1, 1, 1);
        i->GetActiveViewExp().getGW()->marker(&p, SM_DOT_MRKR);
    };
    ip->RedrawViews(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.seen, ip);
    EXPECT_EQ(a.callsInFrame, 0u);  // the frame began before the callbacks ran
    EXPECT_EQ(b.callsInFrame, 1u);
    EXPECT_EQ(standin::ActiveViewport().GW().CallsOf(GWCallKind::Marker).size(), 1u);
    EXPECT_TRUE(standin::GetViewport(0).GW().Calls().empty());
    ip->RedrawViews(0);
    EXPECT_EQ(standin::ActiveViewport().GW().CallsOf(GWCallKind::Marker).size(), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(standin::GetViewport(i).Frames(), 2);

    // Every kind of redraw draws; moving the time without a redraw does not.
    struct Case {
        const char* what;
        std::function<void()> act;
        int draws;
    };
    standin::Node* n = standin::TheScene().CreateNode(nullptr, L"n");
    const Case cases[] = {
        {"complete", [&] { ip->ForceCompleteRedraw(); }, 1},
        {"time with redraw", [&] { ip->SetTime(160, TRUE); }, 1},
        {"time without", [&] { ip->SetTime(320, FALSE); }, 0},
        {"delete node", [&] { ip->DeleteNode(n, TRUE); }, 1},
    };
    for (const Case& c : cases) {
        const int before = a.calls;
        c.act();
        EXPECT_EQ(a.calls - before, c.draws) << c.what;
    }

    ip->UnRegisterRedrawViewsCallback(&a);
    ip->UnRegisterRedrawViewsCallback(&a);  // not registered: nothing
    log.clear();
    ip->RedrawViews(0);
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    EXPECT_EQ(core.RedrawCount(), 6u);  // the time set without a redraw is not one

    standin::ResetHost();
    EXPECT_TRUE(standin::RedrawCallbacks().empty());
}

// Callbacks may change the registrations and ask for redraws while they run.
TEST_F(Viewports, CallbacksChangingTheRedraw) {
    std::vector<std::string> log;
    Callback a(&log, "a"), b(&log, "b"), c(&log, "c");
    for (Callback* cb : {&a, &b, &c}) ip->RegisterRedrawViewsCallback(cb);
    a.body = [&](Interface* i) {
        i->UnRegisterRedrawViewsCallback(&b);
        i->RedrawViews(0);  // recorded, not drawn: no endless redraw
    };
    c.body = [&](Interface* i) { i->UnRegisterRedrawViewsCallback(&c); };
    ip->RedrawViews(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(core.RedrawCount(), 2u);
    EXPECT_EQ(standin::ActiveViewport().Frames(), 1);
    log.clear();
    ip->RedrawViews(0);
    EXPECT_EQ(log, std::vector<std::string>{"a"});

    // A callback that throws leaves the host able to draw again.
    a.body = [](Interface*) { throw std::runtime_error("broken"); };
    EXPECT_THROW(ip->RedrawViews(0), std::runtime_error);
    a.body = nullptr;
    ip->RedrawViews(0);
    EXPECT_EQ(a.calls, 4);
}

// ---- cameras -----------------------------------------------------------------------------------------

// A screen point from any numbers.
Point2 Px(double x, double y) {
    return Point2(x, y);
}

constexpr int kTop = 0, kFront = 1, kLeft = 2, kPersp = 3;

::testing::AssertionResult Near(const Point2& a, const Point2& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

::testing::AssertionResult Near(const Point3& a, const Point3& b, float tol) {
    if ((a - b).Length() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

Point2 WorldToScreen(standin::Viewport& v, const Point3& world) {
    Matrix3 tm;
    v.GetAffineTM(tm);
    return v.ViewToScreen(world * tm);
}

const float kPerspDistance = std::sqrt(240.0f * 240.0f * 2.0f + 180.0f * 180.0f);
const float kPerspWidth = 2.0f * kPerspDistance * std::tan(std::numbers::pi_v<float> / 8.0f);

// Orthographic views show 320 units across 640 pixels (2 pixels a unit), the axis at the window's centre.
TEST_F(Viewports, DefaultCamerasPlaceKnownPoints) {
    struct Case {
        int view;
        Point3 world;
        Point2 screen;
    };
    const Case cases[] = {
        {kTop, Point3(0, 0, 0), Px(320, 240)},
        {kTop, Point3(10, 20, 0), Px(340, 200)},
        {kTop, Point3(10, 20, -500), Px(340, 200)},  // depth does not move orthographic points
        {kTop, Point3(-160, -120, 0), Px(0, 480)},
        {kFront, Point3(10, 99, 20), Px(340, 200)},
        {kFront, Point3(-160, 0, 120), Px(0, 0)},
        {kLeft, Point3(99, 10, 20), Px(300, 200)},  // seen from -x: world +y runs to the left
        {kLeft, Point3(0, -160, -120), Px(640, 480)},
        {kPersp, Point3(0, 0, 0), Px(320, 240)},
        // Along the camera's right axis at the target's depth.
        {kPersp, Point3(10, 10, 0),
         Px(320.0f + 10.0f * std::numbers::sqrt2_v<float> * 640.0f / kPerspWidth, 240)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Near(WorldToScreen(standin::GetViewport(c.view), c.world), c.screen, 1e-3f))
            << c.view << " " << c.world.x << "," << c.world.y << "," << c.world.z;
    }

    // The affine transform is rigid and puts orthographic eyes 1000 units out.
    for (int i = 0; i < 4; ++i) {
        Matrix3 tm, returned;
        returned = standin::GetViewport(i).GetAffineTM(tm);
        EXPECT_TRUE(returned.Equals(tm));
        EXPECT_NEAR(tm.Determinant(), 1.0f, 1e-5f) << i;
        EXPECT_EQ(standin::GetViewport(i).IsPerspView(), i == kPersp ? TRUE : FALSE);
    }
    Matrix3 top;
    standin::GetViewport(kTop).GetAffineTM(top);
    EXPECT_TRUE(Near(Point3(10, 20, 0) * top, Point3(10, 20, -1000), 1e-4f));

    // A perspective corner: the view point at the window's corner at distance 100 lands on it.
    standin::Viewport& persp = standin::GetViewport(kPersp);
    const float w = 2.0f * 100.0f * std::tan(std::numbers::pi_v<float> / 8.0f);
    const Point3 corner(w / 2.0f, w / 2.0f * 480.0f / 640.0f, -100.0f);
    EXPECT_TRUE(Near(persp.ViewToScreen(corner), Px(640, 0), 1e-3f));
    const Point3 cornerWorld = corner * persp.GetCamera().ViewToWorld();
    EXPECT_TRUE(Near(WorldToScreen(persp, cornerWorld), Px(640, 0), 1e-2f));

    // Above the origin is up on screen in every view but Top.
    for (int i : {kFront, kLeft, kPersp})
        EXPECT_LT(WorldToScreen(standin::GetViewport(i), Point3(0, 0, 10)).y, 240.0f) << i;

    // The window size sets the mapping.
    standin::GetViewport(kTop).GW().SetWinSize(320, 100);
    EXPECT_TRUE(Near(WorldToScreen(standin::GetViewport(kTop), Point3(10, 20, 0)), Px(170, 30), 1e-4f));
}

TEST_F(Viewports, WorldWidthFollowsDepthOnlyInPerspective) {
    standin::Viewport& top = standin::GetViewport(kTop);
    for (const Point3& p : {Point3(0, 0, 0), Point3(50, -20, 900), Point3(0, 0, 5000)})
        EXPECT_FLOAT_EQ(top.GetVPWorldWidth(p), 320.0f);

    standin::Viewport& persp = standin::GetViewport(kPersp);
    const Point3 eye = persp.GetCamera().Eye();
    EXPECT_NEAR(persp.GetVPWorldWidth(Point3(0, 0, 0)), kPerspWidth, 1e-3f);
    // Twice as far from the eye along the axis: twice as wide. Sideways at the same depth: the same.
    EXPECT_NEAR(persp.GetVPWorldWidth(eye + (Point3(0, 0, 0) - eye) * 2.0f), 2.0f * kPerspWidth, 1e-3f);
    EXPECT_NEAR(persp.GetVPWorldWidth(Point3(50, 50, 0)), kPerspWidth, 1e-3f);
    // Moving the camera out twice as far doubles the width at the target.
    persp.SetCamera(
        Camera::Perspective(eye * 2.0f, Point3(0, 0, 0), Point3(0, 0, 1), persp.GetCamera().Fov()));
    EXPECT_NEAR(persp.GetVPWorldWidth(Point3(0, 0, 0)), 2.0f * kPerspWidth, 2e-3f);

    // At, behind and far behind the eye, and nowhere: a tiny positive width, never 0 or NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Point3 eye2 = persp.GetCamera().Eye();
    for (const Point3& p :
         {eye2, eye2 * 2.0f, Point3(1e30f, -1e30f, 1e30f), Point3(nan, 0.0f, 0.0f), Point3(inf, inf, inf)}) {
        const float width = persp.GetVPWorldWidth(p);
        EXPECT_TRUE(std::isfinite(width)) << p.x;
        EXPECT_GT(width, 0.0f) << p.x;
    }
    EXPECT_LT(persp.GetVPWorldWidth(eye2), 1e-5f);
}

TEST_F(Viewports, ScreenToViewInvertsViewToScreen) {
    const IPoint2 pixels[] = {IPoint2(0, 0), IPoint2(320, 240), IPoint2(639, 1), IPoint2(-50, 900)};
    for (int i = 0; i < 4; ++i) {
        standin::Viewport& v = standin::GetViewport(i);
        for (IPoint2 sp : pixels) {
            for (float depth : {-1.0f, -250.0f, -4000.0f}) {
                const Point3 view = v.MapScreenToView(sp, depth);
                EXPECT_EQ(view.z, depth);
                EXPECT_TRUE(Near(v.ViewToScreen(view), Px(float(sp.x), float(sp.y)), 2e-3f))
                    << i << " " << sp.x << "," << sp.y << " " << depth;
            }
        }
    }
    // The centre pixel lies on the axis.
    IPoint2 centre(320, 240);
    EXPECT_TRUE(Near(standin::GetViewport(kPersp).MapScreenToView(centre, -7.0f), Point3(0, 0, -7), 1e-5f));
}

// A point along the world ray through a pixel, taken back through GetAffineTM and ViewToScreen, lands on
// that pixel (fractions included). Perspective rays leave the eye; orthographic ones all run along the view.
TEST_F(Viewports, WorldRaysThroughAPixelProjectBackToIt) {
    const Point2 pixels[] = {Px(320, 240), Px(0, 0), Px(320.5, 240.25), Px(639.75, 0.5), Px(-50.3, 900.1)};
    standin::Viewport oblique(
        L"oblique", Camera::Orthographic(Point3(30, 40, 50), Point3(-5, 2, 1), Point3(0, 0, 1), 77.0f));
    oblique.GW().SetWinSize(300, 200);
    std::vector<standin::Viewport*> views{&oblique};
    for (int i = 0; i < 4; ++i) views.push_back(&standin::GetViewport(i));
    for (standin::Viewport* v : views) {
        const Camera& cam = v->GetCamera();
        Matrix3 affine;
        v->GetAffineTM(affine);
        for (const Point2& sp : pixels) {
            Ray ray;
            v->MapScreenToWorldRay(sp.x, sp.y, ray);
            const std::string where =
                standin::ToUtf8(v->Name()) + " at " + std::to_string(sp.x) + "," + std::to_string(sp.y);
            EXPECT_NEAR(ray.dir.Length(), 1.0f, 1e-6f) << where;
            if (cam.IsPerspective()) {
                EXPECT_TRUE(Near(ray.p, cam.Eye(), 0.0f)) << where;
            } else {
                EXPECT_TRUE(Near(ray.dir, (cam.Target() - cam.Eye()).Normalize(), 1e-6f)) << where;
            }
            for (const float d : {10.0f, 250.0f, 4000.0f}) {
                const Point3 world = ray.p + ray.dir * d;
                EXPECT_TRUE(Near(v->ViewToScreen(world * affine), sp, 1e-2f)) << where << " distance " << d;
            }
        }
    }
    // A viewport that is not alive maps as its other calls do: by its camera.
    standin::Viewport& persp = standin::GetViewport(kPersp);
    Ray alive, dead;
    persp.MapScreenToWorldRay(100.25f, 50.0f, alive);
    persp.SetAlive(false);
    persp.MapScreenToWorldRay(100.25f, 50.0f, dead);
    EXPECT_TRUE(Near(dead.p, alive.p, 0.0f) && Near(dead.dir, alive.dir, 0.0f));
}

// Points at or behind a perspective eye, huge points and NaN land somewhere finite, never at an infinity.
TEST_F(Viewports, ViewToScreenStaysFinite) {
    standin::Viewport& persp = standin::GetViewport(kPersp);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float limit = standin::kScreenLimit;
    struct Case {
        Point3 view;
        Point2 screen;  // expected, or NaN: only finite and bounded
    };
    const Case cases[] = {
        {Point3(0, 0, 0), Px(320, 240)},   // at the eye, on the axis
        {Point3(0, 0, 50), Px(320, 240)},  // behind it
        {Point3(100, -100, 0), Px(limit, limit)},
        {Point3(-300, 200, 10), Px(-limit, -limit)},
        {Point3(1e30f, 0.0f, -1.0f), Px(limit, 240)},
        {Point3(nan, 0.0f, -1.0f), Px(limit, 240)},
        {Point3(inf, -inf, -1.0f), Px(limit, limit)},
        {Point3(0.0f, 0.0f, nan), Px(320, 240)},
        {Point3(5.0f, 5.0f, -inf), Px(320, 240)},
    };
    for (const Case& c : cases) {
        const Point2 s = persp.ViewToScreen(c.view);
        EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y))
            << c.view.x << "," << c.view.y << "," << c.view.z;
        EXPECT_TRUE(Near(s, c.screen, 1e-3f)) << c.view.x << "," << c.view.y << "," << c.view.z;
        EXPECT_EQ(standin::ClampToPixel(s.x), static_cast<int>(c.screen.x));
    }
    const Point2 ortho = standin::GetViewport(kTop).ViewToScreen(Point3(-1e38f, 1e38f, 3e38f));
    EXPECT_TRUE(Near(ortho, Px(-limit, -limit), 0.0f));
    EXPECT_EQ(standin::ClampToPixel(nan), 1 << 30);
    EXPECT_EQ(standin::ClampToPixel(-1e20f), -(1 << 30));
    EXPECT_EQ(standin::ClampToPixel(-2.9f), -2);

    EXPECT_TRUE(persp.GetCamera().InFront(Point3(0, 0, -1)));
    EXPECT_FALSE(persp.GetCamera().InFront(Point3(0, 0, 0)));
    EXPECT_FALSE(persp.GetCamera().InFront(Point3(nan, 0.0f, -1.0f)));
    EXPECT_TRUE(standin::GetViewport(kTop).GetCamera().InFront(Point3(0, 0, 10)));
}

TEST_F(Viewports, SnapPointFindsTheConstructionPlane) {
    struct Case {
        int view;
        IPoint2 click;
        Point3 world;
    };
    const Case cases[] = {
        {kTop, IPoint2(340, 200), Point3(10, 20, 0)},
        {kFront, IPoint2(340, 200), Point3(10, 0, 20)},
        {kLeft, IPoint2(300, 200), Point3(0, 10, 20)},
        {kPersp, IPoint2(320, 240), Point3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        standin::Viewport& v = standin::GetViewport(c.view);
        IPoint2 out(-1, -1);
        Matrix3 plane(FALSE);
        const Point3 p = v.SnapPoint(c.click, out, &plane, SNAP_IN_PLANE);
        EXPECT_TRUE(Near(p, c.world, 1e-3f)) << c.view;
        EXPECT_EQ(out, c.click);
        EXPECT_TRUE(plane.Equals(standin::DefaultConstructionPlane(c.view))) << c.view;
    }
    // A perspective click off centre lands on z = 0 under the pixel.
    standin::Viewport& persp = standin::GetViewport(kPersp);
    IPoint2 out;
    const Point3 p = persp.SnapPoint(IPoint2(100, 400), out);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
    EXPECT_TRUE(Near(WorldToScreen(persp, p), Px(100, 400), 1e-2f));

    // A camera looking level: the horizon runs along the middle row. A click on it (ray parallel to the
    // plane) or above it (plane behind the camera) takes the point at the target distance, dropped onto
    // the plane.
    persp.SetCamera(Camera::Perspective(Point3(0, -100, 10), Point3(0, 0, 10), Point3(0, 0, 1), 1.0f));
    EXPECT_TRUE(Near(persp.SnapPoint(IPoint2(320, 240), out), Point3(0, 0, 0), 1e-4f));
    const Point3 above = persp.SnapPoint(IPoint2(320, 10), out);
    EXPECT_TRUE(std::isfinite(above.x) && std::isfinite(above.y));
    EXPECT_EQ(above.z, 0.0f);
    EXPECT_GT(above.y, -100.0f);
    // An orthographic view whose plane runs along its axis.
    standin::Viewport& front = standin::GetViewport(kFront);
    front.SetConstructionPlane(Matrix3());
    const Point3 edge = front.SnapPoint(IPoint2(340, 200), out);
    EXPECT_TRUE(Near(edge, Point3(10, 0, 0), 1e-3f));
    EXPECT_THROW(front.SetConstructionPlane(Matrix3(FALSE)), std::invalid_argument);

    // A reset brings back the default cameras and planes.
    standin::ResetHost();
    EXPECT_TRUE(Near(standin::GetViewport(kPersp).GetCamera().Eye(), Point3(240, -240, 180), 0.0f));
    EXPECT_TRUE(
        standin::GetViewport(kFront).ConstructionPlane().Equals(standin::DefaultConstructionPlane(kFront)));
}

// One-click creation places the object where the click meets the viewport's construction plane.
TEST_F(Viewports, CreationInAViewport) {
    INode* node =
        standin::CreateByClick(&testobjects::boxDesc, &standin::GetViewport(kFront), IPoint2(340, 200));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Near(node->GetNodeTM(0).GetTrans(), Point3(10, 0, 20), 1e-3f));
    standin::CreationView view;
    view.unitsPerPixel = 2.0f;
    node = standin::CreateByClick(&testobjects::boxDesc, &view, IPoint2(3, 4));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Near(node->GetNodeTM(0).GetTrans(), Point3(6, -8, 0), 0.0f));
}

TEST_F(Viewports, CamerasAreBuiltFromEyeTargetAndUp) {
    const Point3 o(0, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(Camera::Perspective(o, o, Point3(0, 0, 1), 1.0f), std::invalid_argument);
    EXPECT_THROW(Camera::Perspective(Point3(1, 0, 0), o, Point3(0, 0, 1), 0.0f), std::invalid_argument);
    EXPECT_THROW(Camera::Perspective(Point3(1, 0, 0), o, Point3(0, 0, 1), 3.2f), std::invalid_argument);
    EXPECT_THROW(Camera::Perspective(Point3(nan, 0.0f, 0.0f), o, Point3(0, 0, 1), 1.0f),
                 std::invalid_argument);
    EXPECT_THROW(Camera::Orthographic(Point3(1, 0, 0), o, Point3(0, 0, 1), 0.0f), std::invalid_argument);
    EXPECT_THROW(Camera::Orthographic(Point3(1, 0, 0), o, Point3(0, 0, 1), -5.0f), std::invalid_argument);

    // An up along the axis or none at all: the camera still stands upright and looks at the target.
    for (const Point3& up : {Point3(0, 0, 1), Point3(0, 0, 0), Point3(0, 0, -3)}) {
        const Camera c = Camera::Orthographic(Point3(5, 5, 100), Point3(5, 5, 0), up, 10.0f);
        EXPECT_NEAR(c.WorldToView().Determinant(), 1.0f, 1e-5f);
        EXPECT_TRUE(Near(Point3(5, 5, 0) * c.WorldToView(), Point3(0, 0, -100), 1e-4f));
    }
    const Camera c = Camera::Perspective(Point3(0, -10, 0), o, Point3(0, 0, 1), 1.0f);
    EXPECT_TRUE(c.IsPerspective());
    EXPECT_FLOAT_EQ(c.TargetDistance(), 10.0f);
    EXPECT_TRUE(Near(c.Up(), Point3(0, 0, 1), 1e-6f));
    EXPECT_TRUE((c.WorldToView() * c.ViewToWorld()).Equals(Matrix3(), 1e-5f));
}

// Framing a box keeps the camera's direction and brings every corner into the window, snugly.
TEST_F(Viewports, FramingABox) {
    const Box3 box(Point3(100, 200, -5), Point3(140, 220, 30));
    for (int i = 0; i < 4; ++i) {
        standin::Viewport& v = standin::GetViewport(i);
        const Point3 dir = (v.GetCamera().Target() - v.GetCamera().Eye()).Normalize();
        v.FrameBox(box);
        const Camera& c = v.GetCamera();
        EXPECT_TRUE(Near((c.Target() - c.Eye()).Normalize(), dir, 1e-5f)) << i;
        EXPECT_TRUE(Near(c.Target(), box.Center(), 1e-3f)) << i;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (int k = 0; k < 8; ++k) {
            const Point3 view = box[k] * c.WorldToView();
            EXPECT_TRUE(c.InFront(view)) << i;
            const Point2 s = v.ViewToScreen(view);
            minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
            minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
        }
        EXPECT_GE(minX, 0.0f) << i;
        EXPECT_LE(maxX, 640.0f) << i;
        EXPECT_GE(minY, 0.0f) << i;
        EXPECT_LE(maxY, 480.0f) << i;
        // Snug: the box spans a good part of the window one way or the other.
        EXPECT_GT(std::max((maxX - minX) / 640.0f, (maxY - minY) / 480.0f), i == kPersp ? 0.5f : 0.9f) << i;
    }
    // An empty box changes nothing; a point is framed as a tiny box.
    standin::Viewport& top = standin::GetViewport(kTop);
    const Camera before = top.GetCamera();
    top.FrameBox(Box3());
    EXPECT_TRUE(top.GetCamera().WorldToView().Equals(before.WorldToView()));
    EXPECT_EQ(top.GetCamera().OrthoWidth(), before.OrthoWidth());
    top.FrameBox(Box3(Point3(1, 2, 3), Point3(1, 2, 3)));
    EXPECT_GT(top.GetCamera().OrthoWidth(), 0.0f);
    EXPECT_TRUE(Near(WorldToScreen(top, Point3(1, 2, 3)), Px(320, 240), 1e-3f));
}

}  // namespace

// Viewports, their recording graphics windows, and the redraw that runs the redraw-views callbacks.
#include "viewport_runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_interface.h"
#include "creation.h"
#include "host.h"
#include "scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/viewport.h"

namespace {

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;
using standin::GWCall;
using standin::GWCallKind;

// Records each call and what the active viewport's window held when it ran.
class Callback : public RedrawViewsCallback {
  public:
    // Both arguments are optional; with a null log the callback only counts its calls and records
    // what it saw.
    explicit Callback(std::vector<std::string>* log = nullptr, std::string name = "")
        : log_(log), name_(name) {}
    // The host calls this during a redraw. It snapshots how many calls the active viewport's
    // window already holds, then logs its name and runs the optional body.
    void proc(Interface* ip) override {
        ++calls;
        seen = ip;
        // Taken before the body runs, so the count covers what earlier callbacks in this redraw
        // drew and excludes this callback's own drawing.
        callsInFrame = standin::ActiveViewport().GW().Calls().size();
        if (log_) log_->push_back(name_);
        if (body) body(ip);
    }
    // calls counts runs of proc, seen holds the interface last passed, and body is optional extra
    // work that may draw, change registrations or throw.
    int calls = 0;
    Interface* seen = nullptr;
    std::size_t callsInFrame = 0;
    std::function<void(Interface*)> body;

  private:
    // May be null; when it is not, name_ is appended to it on each call.
    std::vector<std::string>* log_;
    std::string name_;
};

// Host state is reset before and after each test, so registrations, the active viewport and
// recorded calls do not leak from one test into the next.
class Viewports : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    // Both references are taken when the fixture is built, before SetUp. The tests keep using them
    // after ResetHost, so they must stay valid across resets.
    standin::CoreInterfaceImpl& core = standin::TheInterface();
    Interface* ip = GetCOREInterface();
};

TEST_F(Viewports, FourViewsThePerspectiveActive) {
    // The host starts with four viewports named Top, Front, Left and Perspective, each with a 640
    // by 480 window.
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
    // GetActiveViewExp returns the very viewport object that GetViewport returns, so the addresses
    // compare equal.
    EXPECT_EQ(&ip->GetActiveViewExp(), &standin::GetViewport(3));
    standin::SetActiveViewport(1);
    EXPECT_EQ(&ip->GetActiveViewExp(), &standin::GetViewport(1));
    // An out-of-range index throws std::out_of_range and leaves the active viewport at index 1.
    EXPECT_THROW(standin::SetActiveViewport(4), std::out_of_range);
    EXPECT_THROW(standin::GetViewport(-1), std::out_of_range);
    EXPECT_EQ(standin::ActiveViewportIndex(), 1);

    // A reset makes Perspective, index 3, the active viewport again.
    standin::ResetHost();
    EXPECT_EQ(standin::ActiveViewportIndex(), 3);

    // A viewport without a window, and a viewport without a camera to snap with, say so.
    standin::CreationView creation;
    // getGW throws UnsupportedHostCall here rather than returning null.
    EXPECT_THROW(creation.getGW(), UnsupportedHostCall);
    IPoint2 out;
    EXPECT_THROW(standin::GetViewport(0).SnapPoint(IPoint2(1, 1), out), UnsupportedHostCall);
}

// The window keeps its state and records each call with the state it met.
TEST_F(Viewports, GraphicsWindowRecordsEveryCallWithItsState) {
    // A new window starts with GW_Z_BUFFER limits and the identity transform. The two getters
    // below are recorded as calls too, which gives eight calls in all.
    standin::RecordingGraphicsWindow gw;
    EXPECT_EQ(gw.getRndLimits(), GW_Z_BUFFER);
    EXPECT_TRUE(gw.getTransform().IsIdentity());
    gw.setRndLimits(GW_WIREFRAME | GW_EDGES_ONLY);
    // Rotation first, then translation. p * tm applies tm to p as a row vector, which is how the
    // expected world position is computed below.
    const Matrix3 tm = RotateZMatrix(0.5f) * TransMatrix(Point3(10, 0, 0));
    gw.setTransform(tm);
    gw.setColor(LINE_COLOR, 1.0f, 0.5f, 0.25f);
    gw.setColor(FILL_COLOR, 0.0f, 1.0f, 0.0f);
    Point3 p(1, 2, 3);
    gw.marker(&p, SM_DOT_MRKR);
    IPoint3 px(5, 6, 0);
    gw.hMarker(&px, POINT_MRKR);

    const std::vector<GWCall>& calls = gw.Calls();
    // In order: two getters, two setters, two colour sets, then the two markers.
    ASSERT_EQ(calls.size(), 8u);
    const GWCallKind kinds[] = {GWCallKind::GetRndLimits, GWCallKind::GetTransform, GWCallKind::SetRndLimits,
                                GWCallKind::SetTransform, GWCallKind::SetColor,     GWCallKind::SetColor,
                                GWCallKind::Marker,       GWCallKind::HMarker};
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].kind, kinds[i]) << i;
    EXPECT_EQ(calls[2].limits, GW_WIREFRAME | GW_EDGES_ONLY);
    EXPECT_TRUE(calls[3].transform.Equals(tm));
    EXPECT_EQ(calls[5].colorType, FILL_COLOR);
    EXPECT_EQ(calls[5].color, Point3(0, 1, 0));

    // Each draw call keeps a snapshot of the state it met: the current limits, the line colour,
    // the object-space point and its world position under the current transform.
    const GWCall& m = calls[6];
    EXPECT_EQ(m.markerType, SM_DOT_MRKR);
    EXPECT_EQ(m.point, p);
    // Compared within 1e-5 to allow for float rounding in the transform.
    EXPECT_TRUE((m.world - p * tm).Length() < 1e-5f);
    EXPECT_EQ(m.limits, GW_WIREFRAME | GW_EDGES_ONLY);
    EXPECT_EQ(m.color, Point3(1.0f, 0.5f, 0.25f));  // the line colour, not the fill
    // hMarker takes a screen point and records it as the single entry of pixels.
    const GWCall& h = calls[7];
    ASSERT_EQ(h.pixels.size(), 1u);
    EXPECT_EQ(h.pixels[0], px);
    EXPECT_EQ(h.markerType, POINT_MRKR);
    // CallsOf filters the log by kind, while Color reads the window's current state.
    EXPECT_EQ(gw.CallsOf(GWCallKind::SetColor).size(), 2u);
    EXPECT_EQ(gw.Color(FILL_COLOR), Point3(0, 1, 0));

    // A new frame forgets the calls and starts from the first state.
    gw.BeginFrame();
    EXPECT_TRUE(gw.Calls().empty());
    // BeginFrame restores the starting limits and transform, and sets the line colour to the zero
    // colour.
    EXPECT_EQ(gw.RndLimits(), GW_Z_BUFFER);
    EXPECT_TRUE(gw.Transform().IsIdentity());
    EXPECT_EQ(gw.Color(LINE_COLOR), Point3());
}

TEST_F(Viewports, PolylinesAndTheUpdateArea) {
    standin::RecordingGraphicsWindow gw;
    IPoint3 pts[3] = {IPoint3(0, 0, 0), IPoint3(10, 0, 0), IPoint3(10, 10, 0)};
    Point3 rgb[3] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    int es[3] = {1, 0, 1};
    // With null colour and edge arrays, the recorded rgb and edges are empty.
    gw.hPolyline(3, pts, nullptr, FALSE, nullptr);
    gw.hPolyline(3, pts, rgb, TRUE, es);
    // A count of zero with null points is accepted and recorded as an empty polyline.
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

    // Each rejected call throws and leaves no record: a negative count, null points with a
    // positive count, a null marker point, or colour type 4. The log keeps its three polylines.
    EXPECT_THROW(gw.hPolyline(-1, pts, nullptr, FALSE, nullptr), OutOfRangeException);
    EXPECT_THROW(gw.hPolyline(2, nullptr, nullptr, FALSE, nullptr), RunTimeException);
    EXPECT_THROW(gw.marker(nullptr, SM_DOT_MRKR), RunTimeException);
    EXPECT_THROW(gw.hMarker(nullptr, SM_DOT_MRKR), RunTimeException);
    EXPECT_THROW(gw.setColor(static_cast<ColorType>(4), 1, 1, 1), OutOfRangeException);
    EXPECT_EQ(gw.Calls().size(), 3u);

    // The update area starts empty.
    EXPECT_FALSE(gw.WholeWindowToUpdate());
    // RECT is left, top, right, bottom. The union of {10,20,30,40} and {0,25,15,50} is
    // {0,20,30,50}.
    RECT a{10, 20, 30, 40}, b{0, 25, 15, 50};
    gw.enlargeUpdateRect(&a);
    gw.enlargeUpdateRect(&b);
    ASSERT_TRUE(gw.UpdateRect().has_value());
    EXPECT_EQ(gw.UpdateRect()->left, 0);
    EXPECT_EQ(gw.UpdateRect()->top, 20);
    EXPECT_EQ(gw.UpdateRect()->right, 30);
    EXPECT_EQ(gw.UpdateRect()->bottom, 50);
    EXPECT_FALSE(gw.WholeWindowToUpdate());
    // A null rectangle marks the whole window and is recorded with no rect value.
    gw.enlargeUpdateRect(nullptr);
    EXPECT_TRUE(gw.WholeWindowToUpdate());
    EXPECT_FALSE(gw.CallsOf(GWCallKind::EnlargeUpdateRect).back().rect.has_value());
    gw.updateScreen();
    gw.updateScreen();
    // Each updateScreen call counts once.
    EXPECT_EQ(gw.ScreenUpdates(), 2);

    gw.SetWinSize(800, 400);
    EXPECT_EQ(gw.getWinSizeX(), 800);
    EXPECT_EQ(gw.getWinSizeY(), 400);
    // A zero width is rejected with std::invalid_argument.
    EXPECT_THROW(gw.SetWinSize(0, 10), std::invalid_argument);
}

// Each redraw draws every view anew, then runs each callback once, in registration order.
TEST_F(Viewports, RedrawRunsTheCallbacksOncePerRedraw) {
    std::vector<std::string> log;
    Callback a(&log, "a"), b(&log, "b");
    ip->RegisterRedrawViewsCallback(&a);
    ip->RegisterRedrawViewsCallback(&b);
    // Registering the same callback again keeps a single entry.
    ip->RegisterRedrawViewsCallback(&a);  // once is enough
    EXPECT_EQ(standin::RedrawCallbacks().size(), 2u);

    // What a callback draws stays until the next redraw.
    a.body = [](Interface* i) {
        Point3 p(1, 1, 1);
        i->GetActiveViewExp().getGW()->marker(&p, SM_DOT_MRKR);
    };
    // A redraw starts a new frame on every viewport before any callback runs. So a sees zero
    // calls, and b sees the one marker a drew into the active viewport.
    ip->RedrawViews(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.seen, ip);
    EXPECT_EQ(a.callsInFrame, 0u);  // the frame began before the callbacks ran
    EXPECT_EQ(b.callsInFrame, 1u);
    EXPECT_EQ(standin::ActiveViewport().GW().CallsOf(GWCallKind::Marker).size(), 1u);
    // Viewport 0 is not active, so a's marker is not there and its frame stays empty.
    EXPECT_TRUE(standin::GetViewport(0).GW().Calls().empty());
    // The second redraw clears the first marker before a draws again, so the count stays at one.
    ip->RedrawViews(0);
    EXPECT_EQ(standin::ActiveViewport().GW().CallsOf(GWCallKind::Marker).size(), 1u);
    // Every viewport's frame count grows by one per redraw, to two after two redraws.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(standin::GetViewport(i).Frames(), 2);

    // Every kind of redraw draws; moving the time without a redraw does not.
    struct Case {
        const char* what;
        std::function<void()> act;
        // The number of times callback a must run as a result of act.
        int draws;
    };
    // A node for the delete case to remove.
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

    // Removing a callback that is not registered does nothing.
    ip->UnRegisterRedrawViewsCallback(&a);
    ip->UnRegisterRedrawViewsCallback(&a);  // not registered: nothing
    log.clear();
    ip->RedrawViews(0);
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    // Two early redraws, plus complete, time with redraw, delete node and this last one, make six.
    EXPECT_EQ(core.RedrawCount(), 6u);  // the time set without a redraw is not one

    // A reset clears all registrations.
    standin::ResetHost();
    EXPECT_TRUE(standin::RedrawCallbacks().empty());
}

// Callbacks may change the registrations and ask for redraws while they run.
TEST_F(Viewports, CallbacksChangingTheRedraw) {
    std::vector<std::string> log;
    Callback a(&log, "a"), b(&log, "b"), c(&log, "c");
    for (Callback* cb : {&a, &b, &c}) ip->RegisterRedrawViewsCallback(cb);
    // a removes b before b's turn and asks for a redraw from inside the redraw.
    a.body = [&](Interface* i) {
        i->UnRegisterRedrawViewsCallback(&b);
        i->RedrawViews(0);  // recorded, not drawn: no endless redraw
    };
    // c removes itself while it runs, but it has already run this time.
    c.body = [&](Interface* i) { i->UnRegisterRedrawViewsCallback(&c); };
    ip->RedrawViews(0);
    // b was removed before its turn, so it is skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    // The outer redraw and the nested request both count, while the active viewport drew only one
    // frame.
    EXPECT_EQ(core.RedrawCount(), 2u);
    EXPECT_EQ(standin::ActiveViewport().Frames(), 1);
    log.clear();
    ip->RedrawViews(0);
    EXPECT_EQ(log, std::vector<std::string>{"a"});

    // A callback that throws leaves the host able to draw again.
    a.body = [](Interface*) { throw std::runtime_error("broken"); };
    // The exception from the callback propagates out of RedrawViews.
    EXPECT_THROW(ip->RedrawViews(0), std::runtime_error);
    a.body = nullptr;
    ip->RedrawViews(0);
    // proc counts a run before calling body, so the throwing redraw counts too: two, three and
    // four come from the last three redraws.
    EXPECT_EQ(a.calls, 4);
}

}  // namespace

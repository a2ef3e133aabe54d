/*
 * Provides the viewports' graphics window, their hit lists and a process-wide layout of four
 * viewports with redraw callbacks. The graphics window records each call it receives, up to a cap.
 * It then either tests the shape against a screen region or draws it onto a canvas. The bare
 * ViewExp calls that need a real host window throw UnsupportedHostCall. DrawViews starts a new
 * frame with BeginFrame on every viewport and then runs the registered callbacks. setHitRegion
 * installs the region that Pick tests against, and clearHitCode and checkHitCode work on the flags
 * Pick sets. ResetViewports puts the layout back to its default state.
 */
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/interface/core_interface.h"
#include "runtime/viewport/canvas.h"
#include "runtime/viewport/viewport_runtime.h"
#include "sdk/scene.h"

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;

// Each of these base-class calls throws UnsupportedHostCall instead of giving an answer; Viewport
// supplies its own GetClosestHit below.
GraphicsWindow* ViewExp::getGW() {
    throw UnsupportedHostCall("ViewExp::getGW");
}

HWND ViewExp::GetHWnd() {
    throw UnsupportedHostCall("ViewExp::GetHWnd");
}

INode* ViewExp::GetClosestHit() {
    throw UnsupportedHostCall("ViewExp::GetClosestHit");
}

int ViewExp::HitCount() {
    throw UnsupportedHostCall("ViewExp::HitCount");
}

void ViewExp::ClearHitList() {
    throw UnsupportedHostCall("ViewExp::ClearHitList");
}

namespace standin {

// ---- RecordingGraphicsWindow -------------------------------------------------------------------------
RecordingGraphicsWindow::RecordingGraphicsWindow() {
    // A new window starts from the same cleared state as each new frame.
    BeginFrame();
}

// Everything a frame builds up is reset here: render limits, transform, all colours to zero,
// update rectangle, screen-update count, call log, dropped count, hit region and hit flags. Window
// size, camera and canvas are kept, so they carry from frame to frame, while a hit region never
// does.
void RecordingGraphicsWindow::BeginFrame() {
    limits_ = kDefaultRndLimits;
    transform_.IdentityMatrix();
    for (Point3& c : colors_) c = Point3();
    wholeUpdate_ = false;
    updateRect_.reset();
    screenUpdates_ = 0;
    calls_.clear();
    dropped_ = 0;
    region_.reset();
    screenRegion_.reset();
    hitMet_ = hitSpoiled_ = false;
}

// Snapshot of the current state for the call log; the colour fields default to the line colour,
// and setColor overwrites them when another colour type is set.
GWCall RecordingGraphicsWindow::Base(GWCallKind kind) const {
    GWCall call;
    call.kind = kind;
    call.limits = limits_;
    call.transform = transform_;
    call.colorType = LINE_COLOR;
    call.color = colors_[LINE_COLOR];
    call.region = region_;
    return call;
}

// With no region, or for a shape that is not drawn, there is no hit and the flags stay as they
// are. In window mode the shape hits only when wholly inside, and a drawn shape that is not inside
// sets hitSpoiled_. In crossing mode any touch hits and sets hitMet_. For example, a segment half
// inside a window rectangle spoils the test, but in crossing mode it hits.
void RecordingGraphicsWindow::Pick(GWCall& call, bool drawn, bool meets, bool inside) {
    call.hit = false;
    if (!screenRegion_ || !drawn) return;
    if (screenRegion_->Window()) {
        call.hit = inside;
        (inside ? hitMet_ : hitSpoiled_) = true;
    } else {
        call.hit = meets;
        if (meets) hitMet_ = true;
    }
}

// Once kGWCallLimit calls are logged, later ones are only counted in dropped_; the setters change
// state before calling Record, so their effect still happens past the cap.
void RecordingGraphicsWindow::Record(GWCall call) {
    if (calls_.size() >= kGWCallLimit) {
        ++dropped_;
        return;
    }
    calls_.push_back(std::move(call));
}

DWORD RecordingGraphicsWindow::getRndLimits() {
    Record(Base(GWCallKind::GetRndLimits));
    return limits_;
}

// The state is changed before recording, so the logged call shows the new limits.
void RecordingGraphicsWindow::setRndLimits(DWORD limits) {
    limits_ = limits;
    Record(Base(GWCallKind::SetRndLimits));
}

Matrix3 RecordingGraphicsWindow::getTransform() {
    Record(Base(GWCallKind::GetTransform));
    return transform_;
}

void RecordingGraphicsWindow::setTransform(const Matrix3& m) {
    transform_ = m;
    Record(Base(GWCallKind::SetTransform));
}

void RecordingGraphicsWindow::setColor(ColorType t, float r, float g, float b) {
    const int i = static_cast<int>(t);
    // Only colour types 0 to 3 are stored; any other value throws before any colour changes.
    if (i < 0 || i > 3) {
        throw OutOfRangeException(L"GraphicsWindow::setColor: colour type " + std::to_wstring(i) +
                                  L" is out of range (0 to 3)");
    }
    colors_[i] = Point3(r, g, b);
    GWCall call = Base(GWCallKind::SetColor);
    call.colorType = t;
    call.color = colors_[i];
    Record(std::move(call));
}

// Unlike setColor, an out-of-range type does not throw here but gives zero.
Point3 RecordingGraphicsWindow::Color(ColorType t) const {
    const int i = static_cast<int>(t);
    return i >= 0 && i <= 3 ? colors_[i] : Point3();
}

int RecordingGraphicsWindow::getWinSizeX() {
    Record(Base(GWCallKind::GetWinSizeX));
    return winX_;
}

int RecordingGraphicsWindow::getWinSizeY() {
    Record(Base(GWCallKind::GetWinSizeY));
    return winY_;
}

void RecordingGraphicsWindow::SetWinSize(int x, int y) {
    // Sizes below 1 are refused, which keeps the camera's screen mapping from dividing by a zero
    // window width.
    if (x < 1 || y < 1) throw std::invalid_argument("SetWinSize: a window is at least 1 by 1 pixels");
    winX_ = x;
    winY_ = y;
}

void RecordingGraphicsWindow::marker(Point3* xyz, MarkerType type) {
    if (!xyz) throw RunTimeException(L"GraphicsWindow::marker: no point given");
    GWCall call = Base(GWCallKind::Marker);
    call.markerType = type;
    call.point = *xyz;
    // The point goes through the current transform into world space and then through the camera
    // into view space.
    call.world = *xyz * transform_;
    // When picking, a marker behind a perspective camera counts as not drawn, so it can neither
    // hit nor spoil a window test.
    if (Picking()) {
        const Point3 view = call.world * camera_.WorldToView();
        const bool drawn = camera_.InFront(view);
        const Point2 at = camera_.ViewToScreen(view, winX_, winY_);
        Pick(call, drawn, drawn && screenRegion_ && screenRegion_->Meets(at),
             drawn && screenRegion_ && screenRegion_->Contains(at));
    } else if (canvas_) {
        const Point3 view = call.world * camera_.WorldToView();
        if (camera_.InFront(view)) {
            const Point2 at = camera_.ViewToScreen(view, winX_, winY_);
            // The view looks down -z, so -view.z is the distance in front of the camera, used as
            // the marker's depth.
            canvas_->DrawMarker(type, Point3(at.x, at.y, -view.z), ToRgb8(colors_[LINE_COLOR]));
        }
    }
    Record(std::move(call));
}

void RecordingGraphicsWindow::hMarker(IPoint3* xyz, MarkerType type) {
    if (!xyz) throw RunTimeException(L"GraphicsWindow::hMarker: no point given");
    GWCall call = Base(GWCallKind::HMarker);
    call.markerType = type;
    call.pixels.push_back(*xyz);
    if (Picking()) {
        // A marker given in pixels needs no projection, so it always counts as drawn.
        const Point2 at(float(xyz->x), float(xyz->y));
        Pick(call, true, screenRegion_ && screenRegion_->Meets(at),
             screenRegion_ && screenRegion_->Contains(at));
    } else if (canvas_) {
        // Pixel markers have no depth: drawn at z 0 with DepthMode::Always.
        canvas_->DrawMarker(type, Point3(xyz->x, xyz->y, 0), ToRgb8(colors_[LINE_COLOR]), DepthMode::Always);
    }
    Record(std::move(call));
}

void RecordingGraphicsWindow::hPolyline(int ct, IPoint3* xyz, Point3* rgb, int closed, int* es) {
    // A negative count throws; a count of zero is allowed with a null point array.
    if (ct < 0) {
        throw OutOfRangeException(L"GraphicsWindow::hPolyline: negative point count " + std::to_wstring(ct));
    }
    if (ct > 0 && !xyz) throw RunTimeException(L"GraphicsWindow::hPolyline: no points given");
    GWCall call = Base(GWCallKind::HPolyline);
    const std::size_t n = static_cast<std::size_t>(ct);
    if (n > 0) call.pixels.assign(xyz, xyz + n);
    if (rgb && n > 0) call.rgb.assign(rgb, rgb + n);
    call.closed = closed != FALSE;
    // One flag per segment: closing adds the last one.
    const std::size_t segments = n < 2 ? 0 : (call.closed ? n : n - 1);
    if (es && segments > 0) call.edges.assign(es, es + segments);
    if (Picking()) {
        // inside starts true and is only narrowed by drawn segments; if no segment is drawn, Pick
        // sees drawn false and reports no hit.
        bool drawn = false, meets = false, inside = true;
        for (std::size_t i = 0; i < segments; ++i) {
            // A segment whose edge flag is 0 is hidden: it neither meets the region nor spoils a
            // window test.
            if (es && es[i] == 0) continue;
            const IPoint3& a = xyz[i];
            // The modulo wraps the closing segment of a closed line back to point 0.
            const IPoint3& b = xyz[(i + 1) % n];
            const Point2 pa(float(a.x), float(a.y)), pb(float(b.x), float(b.y));
            drawn = true;
            if (screenRegion_) {
                meets = meets || screenRegion_->Meets(pa, pb);
                inside = inside && screenRegion_->Contains(pa, pb);
            }
        }
        Pick(call, drawn, meets, inside);
    } else if (canvas_ && n > 0) {
        std::vector<Point3> points(n);
        for (std::size_t i = 0; i < n; ++i) points[i] = Point3(xyz[i].x, xyz[i].y, 0);
        // Edge flags go to the canvas only when there are segments for them.
        const int* on = es && segments > 0 ? es : nullptr;
        if (rgb) {
            std::vector<Rgb8> colours(n);
            for (std::size_t i = 0; i < n; ++i) colours[i] = ToRgb8(rgb[i]);
            canvas_->DrawPolyline(points.data(), colours.data(), ct, call.closed, on, DepthMode::Always);
        } else {
            canvas_->DrawPolyline(points.data(), ct, call.closed, on, ToRgb8(colors_[LINE_COLOR]),
                                  DepthMode::Always);
        }
    }
    Record(std::move(call));
}

void RecordingGraphicsWindow::enlargeUpdateRect(RECT* rect) {
    GWCall call = Base(GWCallKind::EnlargeUpdateRect);
    // A null rectangle marks the whole window for update and logs no rectangle. Otherwise the
    // update rectangle grows to the union, e.g. (0,0,10,10) then (5,5,20,8) gives (0,0,20,10).
    if (!rect) {
        wholeUpdate_ = true;
    } else {
        call.rect = *rect;
        if (!updateRect_) {
            updateRect_ = *rect;
        } else {
            updateRect_->left = std::min(updateRect_->left, rect->left);
            updateRect_->top = std::min(updateRect_->top, rect->top);
            updateRect_->right = std::max(updateRect_->right, rect->right);
            updateRect_->bottom = std::max(updateRect_->bottom, rect->bottom);
        }
    }
    Record(std::move(call));
}

void RecordingGraphicsWindow::updateScreen() {
    ++screenUpdates_;
    Record(Base(GWCallKind::UpdateScreen));
}

void RecordingGraphicsWindow::setHitRegion(HitRegion* rgn) {
    if (rgn) {
        // ScreenRegion's constructor throws for fence and unknown region types, so a refused
        // region leaves the previous region and the hit flags unchanged and logs nothing.
        ScreenRegion region(*rgn);  // refuses what it cannot test before anything changes
        HitRegion kept = *rgn;
        // The kept copy drops the caller's point pointer, so nothing stored refers to the caller's
        // memory.
        kept.pts = NULL;
        region_ = kept;
        screenRegion_ = region;
    } else {
        region_.reset();
        screenRegion_.reset();
    }
    Record(Base(GWCallKind::SetHitRegion));
}

// Only the flags are cleared; the hit region stays set.
void RecordingGraphicsWindow::clearHitCode() {
    hitMet_ = hitSpoiled_ = false;
    Record(Base(GWCallKind::ClearHitCode));
}

// The result is logged with the call, so the log shows what each check returned.
BOOL RecordingGraphicsWindow::checkHitCode() {
    const bool hit = HitCode();
    GWCall call = Base(GWCallKind::CheckHitCode);
    call.hit = hit;
    Record(std::move(call));
    return hit ? TRUE : FALSE;
}

// Copies of the matching calls, in the order they were recorded.
std::vector<GWCall> RecordingGraphicsWindow::CallsOf(GWCallKind kind) const {
    std::vector<GWCall> out;
    for (const GWCall& c : calls_) {
        if (c.kind == kind) out.push_back(c);
    }
    return out;
}

// ---- hit lists ---------------------------------------------------------------------------------------
void Viewport::LogHit(INode* node, float depth) {
    // Nodes are kept by handle rather than pointer; a null node is ignored.
    if (node != nullptr) hits_.push_back({node->GetHandle(), depth});
}

// Each handle is looked up again, and handles that no longer resolve to a node are skipped. An
// empty list, or one with no live node, gives null.
INode* Viewport::GetClosestHit() {
    INode* best = nullptr;
    float bestDepth = 0.0f;
    for (const Hit& h : hits_) {
        INode* n = TheInterface().GetINodeByHandle(h.handle);
        if (n == nullptr) continue;
        // The first of equally close hits wins.
        if (best == nullptr || h.depth < bestDepth) {
            best = n;
            bestDepth = h.depth;
        }
    }
    return best;
}

// ---- viewports ---------------------------------------------------------------------------------------
namespace {

// The four viewports, the active index, the redraw callbacks and a flag that guards DrawViews
// against re-entry.
struct Layout {
    // Never destroyed, like the interface: plug-ins may hold references to the viewports.
    std::vector<std::unique_ptr<Viewport>> views;
    // Index 3, the Perspective view, is active at first.
    int active = 3;
    std::vector<RedrawViewsCallback*> callbacks;
    bool drawing = false;

    Layout() {
        const wchar_t* names[] = {L"Top", L"Front", L"Left", L"Perspective"};
        for (int i = 0; i < 4; ++i)
            views.push_back(
                std::make_unique<Viewport>(names[i], DefaultCamera(i), DefaultConstructionPlane(i)));
    }
};

Layout& TheLayout() {
    // Built on first use.
    static Layout* layout = new Layout();
    return *layout;
}

// Returns the index unchanged so callers can use it in place; any index outside 0 to
// ViewportCount()-1 throws std::out_of_range.
int CheckIndex(int i) {
    if (i < 0 || i >= ViewportCount()) {
        throw std::out_of_range("viewport " + std::to_string(i) + " does not exist (0 to " +
                                std::to_string(ViewportCount() - 1) + ")");
    }
    return i;
}

}  // namespace

int ViewportCount() {
    return static_cast<int>(TheLayout().views.size());
}

Viewport& GetViewport(int i) {
    return *TheLayout().views[static_cast<std::size_t>(CheckIndex(i))];
}

// A linear search by window handle; a null or unknown handle gives null.
Viewport* FindViewport(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    for (const auto& view : TheLayout().views) {
        if (view->GetHWnd() == hwnd) return view.get();
    }
    return nullptr;
}

Viewport& ActiveViewport() {
    return GetViewport(TheLayout().active);
}

int ActiveViewportIndex() {
    return TheLayout().active;
}

void SetActiveViewport(int i) {
    TheLayout().active = CheckIndex(i);
}

void DrawViews(TimeValue t) {
    (void)t;  // the scene's own drawing comes with the objects' Display
    Layout& layout = TheLayout();
    // A callback that calls DrawViews again returns at once. The Drawing guard clears the flag on
    // exit, even when a callback throws.
    if (layout.drawing) return;
    struct Drawing {
        bool& flag;
        explicit Drawing(bool& f) : flag(f) { flag = true; }
        ~Drawing() { flag = false; }
    } drawing(layout.drawing);
    for (const auto& view : layout.views) {
        view->gw_.BeginFrame();
        ++view->frames_;
    }
    // The callbacks are run from a copy, so registering or removing one during the loop does not
    // break iteration. One removed mid-loop is skipped by the find check, and one added mid-loop
    // waits for the next DrawViews.
    const std::vector<RedrawViewsCallback*> callbacks = layout.callbacks;
    for (RedrawViewsCallback* cb : callbacks) {
        if (std::find(layout.callbacks.begin(), layout.callbacks.end(), cb) == layout.callbacks.end())
            continue;
        cb->proc(&TheInterface());
    }
}

std::vector<RedrawViewsCallback*> RedrawCallbacks() {
    return TheLayout().callbacks;
}

// Callbacks are dropped, the last viewport becomes active, and each viewport gets back its default
// size, camera and plane, a cleared frame, a zero frame count and an empty hit list.
void ResetViewports() {
    Layout& layout = TheLayout();
    layout.callbacks.clear();
    layout.active = ViewportCount() - 1;
    for (const auto& view : layout.views) {
        view->alive_ = true;
        view->gw_.SetWinSize(kDefaultWinSizeX, kDefaultWinSizeY);
        view->gw_.SetCamera(view->defaultCamera_);
        view->plane_ = view->defaultPlane_;
        view->gw_.BeginFrame();
        view->frames_ = 0;
        view->hits_.clear();
    }
}

// ---- CoreInterfaceImpl's viewports ------------------------------------------------------------------
ViewExp& CoreInterfaceImpl::GetActiveViewExp() {
    return ActiveViewport();
}

// An unknown handle gets one shared viewport that is marked not alive, so the call always returns
// a reference.
ViewExp& CoreInterfaceImpl::GetViewExp(HWND hwnd) {
    if (Viewport* v = FindViewport(hwnd)) return *v;
    // Never destroyed, like the viewports; never alive.
    static Viewport* dead = [] {
        auto* v = new Viewport(L"");
        v->SetAlive(false);
        return v;
    }();
    return *dead;
}

void CoreInterfaceImpl::RegisterRedrawViewsCallback(RedrawViewsCallback* cb) {
    std::vector<RedrawViewsCallback*>& callbacks = TheLayout().callbacks;
    // Null and already registered callbacks are ignored, so each runs at most once per DrawViews.
    if (cb && std::find(callbacks.begin(), callbacks.end(), cb) == callbacks.end()) callbacks.push_back(cb);
}

void CoreInterfaceImpl::UnRegisterRedrawViewsCallback(RedrawViewsCallback* cb) {
    // Removes every copy; a callback that is not registered leaves the list unchanged.
    std::erase(TheLayout().callbacks, cb);
}

}  // namespace standin

// The stand-in's viewports (the SDK face is sdk/viewport.h) and the redraw that draws them.
//
// Layout. Four viewports, "Top", "Front", "Left" and "Perspective"; the last is active until
// SetActiveViewport says otherwise. Each has a window of 640 by 480 pixels.
//
// Drawing. Every redraw of the views (Interface::RedrawViews, ForceCompleteRedraw, and the redraws that
// SetTime and DeleteNode ask for) runs DrawViews: each viewport starts a new frame (its graphics window
// forgets the previous frame's calls and returns to its starting state), the scene is drawn, and then
// each registered RedrawViewsCallback runs once, in registration order (a callback unregistered by an
// earlier one in the same redraw is skipped), to draw where it likes — usually into the active viewport.
// A redraw asked for while one is drawing is recorded by the interface but not drawn. Drawing belongs to
// the host thread.
//
// Graphics windows record every call they receive, with the state in effect, so that tests read what
// was drawn. A frame keeps at most kGWCallLimit calls; later ones still act on the state but are only
// counted.
//
// Cameras. Each viewport's window holds the viewport's camera (Camera), so that world-space draws can be
// placed on screen. View space: x to the right, y up, the camera looking down -z. Screen: window pixels,
// x to the right, y down, origin at the top-left corner; the camera's axis meets the screen at the window's
// centre (winX / 2, winY / 2), and pixels are square: a view point (x, y) at distance d in front of the
// camera lands at (winX / 2 + x * k, winY / 2 - y * k), k = winX / W(d), where W(d) is the world width the
// window spans at that distance: the orthographic width, or 2 d tan(fov / 2) for a perspective camera
// whose field of view `fov` spans the window's width.
// - Distances in a perspective camera are clamped below to kMinViewDepth, so points at or behind the eye
//   land far off-screen in the direction of their x and y (or at the centre when on the axis), never at
//   an infinity; Camera::InFront tells such points apart.
// - Screen coordinates are clamped to +-kScreenLimit; a NaN coordinate becomes +kScreenLimit (far right
//   or far below, outside any window). So every screen coordinate is finite and converts to int safely.
//
// Default views (world z up; every orthographic view shows 320 world units across its width, 2 pixels
// per unit at 640 pixels, its eye 1000 units from the origin):
//   "Top"          orthographic, looking down world -z: screen right = world +x, up = world +y.
//   "Front"        orthographic, looking along world +y: screen right = world +x, up = world +z.
//   "Left"         orthographic, looking along world +x (seen from the -x side): right = world -y, up = +z.
//   "Perspective"  perspective, 45 degrees across the width, eye at (240, -240, 180) looking at the origin,
//                  world +z up.
// Construction planes (where SnapPoint finds points): world z = 0 for Top and Perspective, y = 0 for
// Front, x = 0 for Left.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sdk/mesh.h"

#include "sdk/interface.h"
#include "sdk/viewport.h"

namespace standin {

class Canvas;

inline constexpr std::size_t kGWCallLimit = 1u << 20;
// A new frame starts with these render limits (a shaded view with a depth buffer), the identity
// transform and every colour black.
inline constexpr DWORD kDefaultRndLimits = GW_Z_BUFFER;
inline constexpr int kDefaultWinSizeX = 640;
inline constexpr int kDefaultWinSizeY = 480;

// Screen coordinates are kept within +-kScreenLimit pixels (2^30): far outside any window, yet with room
// to add offsets in int without overflow.
inline constexpr float kScreenLimit = 1073741824.0f;
// The smallest distance in front of a perspective camera that projections use.
inline constexpr float kMinViewDepth = 1e-6f;
// The largest distance projections use (keeps world widths finite).
inline constexpr float kMaxViewDepth = 1e30f;
// The pick distance of the host's own hit tests, in pixels.
inline constexpr int kPickDistance = 4;

// A screen coordinate to an int pixel: truncated toward zero, clamped to +-kScreenLimit; NaN gives
// +kScreenLimit.
int ClampToPixel(float v);

// Whether all three coordinates are finite.
inline bool Finite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A viewport camera: a rigid world-to-view transform and a perspective or orthographic projection.
// Copyable value; the default camera is the "Top" view's.
class Camera {
  public:
    Camera();

    // A camera at `eye` looking at `target`, turned about its axis so that `up` points up on screen (when
    // `up` is zero or along the axis: world +z, or world +y when the axis is vertical). `fov`: radians
    // across the window's width, in (0, pi). `width`: the world width across the window, positive. Throws
    // std::invalid_argument for a non-finite input, eye == target or a fov or width out of range.
    static Camera Perspective(const Point3& eye, const Point3& target, const Point3& up, float fov);
    static Camera Orthographic(const Point3& eye, const Point3& target, const Point3& up, float width);

    bool IsPerspective() const { return perspective_; }
    const Matrix3& WorldToView() const { return worldToView_; }
    Matrix3 ViewToWorld() const;
    Point3 Eye() const { return eye_; }
    Point3 Target() const { return target_; }
    Point3 Up() const { return up_; }
    float Fov() const { return fov_; }           // perspective: radians; orthographic: 0
    float OrthoWidth() const { return width_; }  // orthographic: the width; perspective: 0
    float TargetDistance() const { return (target_ - eye_).Length(); }

    // The world width across the window at `distance` in front of the camera (clamped to kMinViewDepth
    // .. kMaxViewDepth; NaN counts as kMinViewDepth): the orthographic width, or 2 d tan(fov / 2).
    float WidthAtDistance(float distance) const;
    // Whether a view-space point lies in front of the camera (perspective: -z > kMinViewDepth; NaN never).
    bool InFront(const Point3& view) const;
    // View space to screen (see the top of this file); always finite.
    Point2 ViewToScreen(const Point3& view, int winX, int winY) const;
    // The view-space point at view z = `z` under screen point `sp` (a perspective camera measures x and y
    // at the clamped distance -z); z is returned as given. NaN input gives NaN; huge values stay finite.
    Point3 ScreenToView(const Point2& sp, float z, int winX, int winY) const;
    Point2 WorldToScreen(const Point3& world, int winX, int winY) const;
    // The world-space ray through screen point `sp`: from the eye (perspective) or from the eye's plane
    // (orthographic), unit direction into the scene.
    Ray ScreenRay(const Point2& sp, int winX, int winY) const;
    // The same camera (orientation, projection kind, fov) moved and, when orthographic, widened so that
    // `box` fills the window with a 5% margin on the tighter side, looking at the box's centre. An empty
    // or non-finite box leaves the camera as it is; a point-sized box is framed as one of size 1e-3.
    Camera Framed(const Box3& box, int winX, int winY) const;

  private:
    void Place(const Point3& eye, const Point3& target, const Point3& up);
    Matrix3 worldToView_;
    Point3 eye_, target_, up_;
    bool perspective_ = false;
    float fov_ = 0.0f;
    float width_ = 1.0f;
};

// The default camera and construction plane (plane-to-world: the plane is its XY plane) of viewport i
// (0 Top, 1 Front, 2 Left, 3 Perspective; see the top of this file). Throws std::out_of_range otherwise.
Camera DefaultCamera(int i);
Matrix3 DefaultConstructionPlane(int i);

// A hit region, ready for testing screen shapes against it in double precision.
class ScreenRegion {
  public:
    // Throws UnsupportedHostCall for a fence region, MaxSDK::Util::OutOfRangeException for an unknown
    // type. A negative epsilon or radius counts as 0; rectangle corners may come in any order.
    explicit ScreenRegion(const HitRegion& hr);
    // Window selection: a rectangle or circle region with crossing 0. Point regions are never windows.
    bool Window() const { return window_; }
    // Whether a point / segment / filled triangle touches the region (within epsilon of a point region).
    bool Meets(const Point2& p) const;
    bool Meets(const Point2& a, const Point2& b) const;
    bool Meets(const Point2& a, const Point2& b, const Point2& c) const;
    // Whether it lies wholly inside a rectangle or circle region (a point region: whether it meets it).
    bool Contains(const Point2& p) const;
    bool Contains(const Point2& a, const Point2& b) const;
    bool Contains(const Point2& a, const Point2& b, const Point2& c) const;

  private:
    int type_;
    bool window_;
    double eps_, px_, py_, x0_, y0_, x1_, y1_, cx_, cy_, r_;
};

// The host's default mesh hit test (SimpleObjectBase::HitTest). The mesh's vertices go through `objTM`,
// the viewport's GetAffineTM and ViewToScreen; a face with a vertex index outside the mesh, a non-finite
// vertex, or (perspective views) a vertex not in front of the eye is skipped. A point region (pick
// distance kPickDistance) hits when the point lies inside a projected face (either winding) or within the
// pick distance of one of its edges; a rectangle or circle region hits, in window mode, when at least one
// face is tested and every tested face lies inside it, in crossing mode when any face touches it.
// Returns 1 or 0. `p` as for MakeHitRegion.
int MeshHitTest(const Mesh& mesh, const Matrix3& objTM, int type, int crossing, IPoint2* p, ViewExp& vpt);

enum class GWCallKind {
    GetRndLimits,
    SetRndLimits,
    GetTransform,
    SetTransform,
    SetColor,
    GetWinSizeX,
    GetWinSizeY,
    Marker,
    HMarker,
    HPolyline,
    EnlargeUpdateRect,
    UpdateScreen,
    SetHitRegion,
    ClearHitCode,
    CheckHitCode,
};

// One call and the state it met. Fields a kind does not use keep their defaults.
struct GWCall {
    GWCallKind kind = GWCallKind::UpdateScreen;
    // SetRndLimits: the limits set. Every other call: the limits in effect.
    DWORD limits = 0;
    // SetTransform: the transform set. Every other call: the transform in effect.
    Matrix3 transform;
    // SetColor: the colour type set and the colour. Draws: LINE_COLOR and the line colour in effect.
    ColorType colorType = LINE_COLOR;
    Point3 color;
    MarkerType markerType = POINT_MRKR;  // Marker, HMarker
    Point3 point;                        // Marker: the point given
    Point3 world;                        // Marker: the point through the transform
    std::vector<IPoint3> pixels;         // HMarker (one), HPolyline
    std::vector<Point3> rgb;             // HPolyline: the per-point colours, when given
    bool closed = false;                 // HPolyline
    std::vector<int> edges;              // HPolyline: the per-segment flags, when given
    std::optional<RECT> rect;            // EnlargeUpdateRect: the rectangle; none: the whole window
    // SetHitRegion: the region set (its fence pointer dropped); none: cleared. Every other call: the
    // region in effect.
    std::optional<HitRegion> region;
    // Draws in pick mode (GW_PICK in `limits`; nothing was drawn): whether this call met the hit region
    // (for a window region: whether what it would draw lies wholly inside). CheckHitCode: the code it
    // returned.
    bool hit = false;
};

class RecordingGraphicsWindow : public GraphicsWindow {
  public:
    RecordingGraphicsWindow();

    // ---- GraphicsWindow
    DWORD getRndLimits() override;
    void setRndLimits(DWORD limits) override;
    Matrix3 getTransform() override;
    void setTransform(const Matrix3& m) override;
    void setColor(ColorType t, float r, float g, float b) override;
    int getWinSizeX() override;
    int getWinSizeY() override;
    // Throws MaxSDK::Util::RunTimeException for a NULL point.
    void marker(Point3* xyz, MarkerType type) override;
    void hMarker(IPoint3* xyz, MarkerType type) override;
    // Throws MaxSDK::Util::OutOfRangeException for a negative count, MaxSDK::Util::RunTimeException for
    // NULL points with a positive count.
    void hPolyline(int ct, IPoint3* xyz, Point3* rgb, int closed, int* es) override;
    void enlargeUpdateRect(RECT* rect) override;
    void updateScreen() override;
    // Pick mode. With GW_PICK in the limits, marker, hMarker and hPolyline draw nothing: they test what
    // they would draw against the hit region (none set: nothing hits) and are recorded with `hit`. marker
    // goes through the transform and the camera; one not in front of a perspective camera draws nothing.
    // A polyline draws its segments (the closing one when closed, only those whose `es` flag is non-zero
    // when es is given); fewer than two points draw nothing. The hit code: for a point or crossing region,
    // whether any call met the region since clearHitCode; for a window region, whether something was drawn
    // since then and all of it lay inside. setHitRegion(NULL) removes the region; a fence region throws
    // UnsupportedHostCall, an unknown type MaxSDK::Util::OutOfRangeException.
    void setHitRegion(HitRegion* rgn) override;
    void clearHitCode() override;
    BOOL checkHitCode() override;

    // ---- the runtime's own
    // Forgets the calls and returns to the starting state (limits, transform, colours, update area, no hit
    // region, hit code clear). The camera stays.
    void BeginFrame();
    const std::vector<GWCall>& Calls() const { return calls_; }
    std::size_t DroppedCalls() const { return dropped_; }
    std::vector<GWCall> CallsOf(GWCallKind kind) const;
    DWORD RndLimits() const { return limits_; }
    const Matrix3& Transform() const { return transform_; }
    Point3 Color(ColorType t) const;
    // The update area since the frame began: nothing, the whole window, or the union of the rectangles.
    bool WholeWindowToUpdate() const { return wholeUpdate_; }
    const std::optional<RECT>& UpdateRect() const { return updateRect_; }
    int ScreenUpdates() const { return screenUpdates_; }
    // Throws std::invalid_argument for a size below 1.
    void SetWinSize(int x, int y);
    // The size without recording a call.
    int WinSizeX() const { return winX_; }
    int WinSizeY() const { return winY_; }
    // The camera of the viewport the window belongs to (a lone window: the default camera).
    const Camera& GetCamera() const { return camera_; }
    void SetCamera(const Camera& c) { camera_ = c; }
    // A world point to window pixels through the camera (not through the transform).
    Point2 WorldToScreen(const Point3& world) const { return camera_.WorldToScreen(world, winX_, winY_); }
    const std::optional<HitRegion>& Region() const { return region_; }
    bool HitCode() const { return hitMet_ && !hitSpoiled_; }
    // While a canvas is attached (not owned; NULL detaches), draws outside pick mode also paint it in the
    // line colour (or the per-point colours): hMarker and hPolyline at their pixels on top of everything,
    // marker through the transform and the camera, depth-tested at its distance in front of the camera
    // (not drawn when not in front). BeginFrame keeps the canvas.
    void SetCanvas(Canvas* canvas) { canvas_ = canvas; }

  private:
    void Record(GWCall call);
    GWCall Base(GWCallKind kind) const;
    bool Picking() const { return (limits_ & GW_PICK) != 0; }
    // Pick mode: folds one call's test into the hit code; `drawn` false when the call drew nothing.
    void Pick(GWCall& call, bool drawn, bool meets, bool inside);

    DWORD limits_ = kDefaultRndLimits;
    Matrix3 transform_;
    Point3 colors_[4];
    int winX_ = kDefaultWinSizeX, winY_ = kDefaultWinSizeY;
    bool wholeUpdate_ = false;
    std::optional<RECT> updateRect_;
    int screenUpdates_ = 0;
    std::vector<GWCall> calls_;
    std::size_t dropped_ = 0;
    Camera camera_;
    std::optional<HitRegion> region_;
    std::optional<ScreenRegion> screenRegion_;
    bool hitMet_ = false, hitSpoiled_ = false;
    Canvas* canvas_ = nullptr;
};

class Viewport : public ViewExp {
  public:
    // A viewport with the given camera and construction plane (plane-to-world), which resets return to.
    explicit Viewport(std::wstring name, const Camera& camera = Camera(), const Matrix3& plane = Matrix3());
    bool IsAlive() override { return alive_; }
    // The world point where the ray through screen point `in` meets the construction plane; no snapping:
    // `out` = `in`. When the ray runs parallel to the plane (within 1e-6 of its unit direction) or meets
    // it behind the camera, the point on the ray at the camera's target distance, dropped perpendicularly
    // onto the plane, stands in. `plane2d`, when given, receives the construction plane (plane-to-world).
    // `flags` changes nothing.
    Point3 SnapPoint(IPoint2 in, IPoint2& out, Matrix3* plane2d = NULL, DWORD flags = 0) override;
    GraphicsWindow* getGW() override { return &gw_; }
    Matrix3 GetAffineTM(Matrix3& tm) override;
    Point2 ViewToScreen(Point3 p) override;
    Point3 MapScreenToView(IPoint2& sp, float depth) override;
    // Camera::ScreenRay at the window's size, a viewport not alive included (as the calls above).
    void MapScreenToWorldRay(float sx, float sy, Ray& ray) override;
    // Orthographic: the camera's width. Perspective: 2 d tan(fov / 2) at the point's distance d in front
    // of the eye, clamped as Camera::WidthAtDistance does (at or behind the eye: the width at
    // kMinViewDepth). Always positive and finite.
    float GetVPWorldWidth(const Point3& wPoint) override;
    BOOL IsPerspView() override;

    // The window: a handle of its own for the life of the process (viewport handles lie below every
    // rollout handle of the command panel).
    HWND GetHWnd() override { return hwnd_; }
    // The hit list holds the nodes' handles, so a node deleted since the pick is simply not found.
    INode* GetClosestHit() override;
    int HitCount() override { return static_cast<int>(hits_.size()); }
    void ClearHitList() override { hits_.clear(); }
    // Adds a node hit at `depth` (distance from the eye along the pick ray) to the hit list.
    void LogHit(INode* node, float depth);

    const std::wstring& Name() const { return name_; }
    RecordingGraphicsWindow& GW() { return gw_; }
    void SetAlive(bool alive) { alive_ = alive; }
    // Frames drawn since the last reset.
    long Frames() const { return frames_; }

    const Camera& GetCamera() const { return gw_.GetCamera(); }
    void SetCamera(const Camera& c) { gw_.SetCamera(c); }
    // Keeps the camera's orientation and projection; moves it so that `box` fills the window
    // (Camera::Framed).
    void FrameBox(const Box3& box);
    const Matrix3& ConstructionPlane() const { return plane_; }
    // Throws std::invalid_argument when the plane's X and Y axes do not span a plane or are not finite.
    void SetConstructionPlane(const Matrix3& planeToWorld);

  private:
    friend void DrawViews(TimeValue t);
    friend void ResetViewports();
    struct Hit {
        ULONG handle;
        float depth;
    };
    std::wstring name_;
    HWND hwnd_;
    bool alive_ = true;
    RecordingGraphicsWindow gw_;
    std::vector<Hit> hits_;
    long frames_ = 0;
    Matrix3 plane_;
    Camera defaultCamera_;
    Matrix3 defaultPlane_;
};

int ViewportCount();
// The viewport whose window is `hwnd`, or NULL.
Viewport* FindViewport(HWND hwnd);
// Throws std::out_of_range outside 0 to ViewportCount() - 1.
Viewport& GetViewport(int i);
Viewport& ActiveViewport();
int ActiveViewportIndex();
void SetActiveViewport(int i);  // throws std::out_of_range like GetViewport

// Draws every viewport and runs the redraw callbacks (see the top of this file).
void DrawViews(TimeValue t);
// The registered callbacks, in registration order.
std::vector<RedrawViewsCallback*> RedrawCallbacks();

// Drops every callback, makes the last viewport active and returns each viewport to a fresh state
// (alive, default window size, camera and construction plane, no frames); the viewports themselves stay, so
// references plug-ins hold remain valid.
void ResetViewports();

}  // namespace standin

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
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sdk/interface.h"
#include "sdk/viewport.h"

namespace standin {

inline constexpr std::size_t kGWCallLimit = 1u << 20;
// A new frame starts with these render limits (a shaded view with a depth buffer), the identity
// transform and every colour black.
inline constexpr DWORD kDefaultRndLimits = GW_Z_BUFFER;
inline constexpr int kDefaultWinSizeX = 640;
inline constexpr int kDefaultWinSizeY = 480;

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

    // ---- the runtime's own
    // Forgets the calls and returns to the starting state (limits, transform, colours, update area).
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

  private:
    void Record(GWCall call);
    GWCall Base(GWCallKind kind) const;

    DWORD limits_ = kDefaultRndLimits;
    Matrix3 transform_;
    Point3 colors_[4];
    int winX_ = kDefaultWinSizeX, winY_ = kDefaultWinSizeY;
    bool wholeUpdate_ = false;
    std::optional<RECT> updateRect_;
    int screenUpdates_ = 0;
    std::vector<GWCall> calls_;
    std::size_t dropped_ = 0;
};

class Viewport : public ViewExp {
  public:
    explicit Viewport(std::wstring name) : name_(std::move(name)) {}
    bool IsAlive() override { return alive_; }
    // Needs the viewport's camera, which the stand-in does not have yet: throws UnsupportedHostCall.
    // Creation snaps through a CreationView (creation.h).
    Point3 SnapPoint(IPoint2 in, IPoint2& out, Matrix3* plane2d = NULL, DWORD flags = 0) override;
    GraphicsWindow* getGW() override { return &gw_; }

    const std::wstring& Name() const { return name_; }
    RecordingGraphicsWindow& GW() { return gw_; }
    void SetAlive(bool alive) { alive_ = alive; }
    // Frames drawn since the last reset.
    long Frames() const { return frames_; }

  private:
    friend void DrawViews(TimeValue t);
    friend void ResetViewports();
    std::wstring name_;
    bool alive_ = true;
    RecordingGraphicsWindow gw_;
    long frames_ = 0;
};

int ViewportCount();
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
// (alive, default window size, no frames); the viewports themselves stay, so references plug-ins hold
// remain valid.
void ResetViewports();

}  // namespace standin

// Viewports and their graphics windows.
//
// A viewport (ViewExp) shows the scene through its graphics window (GraphicsWindow), which keeps drawing
// state — render limits, a transform from the space of what is drawn to the world, colours — and draws
// markers and polylines. World-space calls (marker) take points in the space the transform maps to the
// world; screen calls (hMarker, hPolyline) take window pixels, x to the right and y down, and ignore the
// transform.
#pragma once

#include "containers.h"
#include "geom.h"
#include "platform.h"

class INode;

// A window rectangle in pixels (the platform's type).
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// ---- render limits ---------------------------------------------------------------------------------
constexpr DWORD GW_WIREFRAME = 0x00000001;
constexpr DWORD GW_ILLUM = 0x00000002;  // shaded (lit) surfaces
constexpr DWORD GW_Z_BUFFER = 0x00000020;
constexpr DWORD GW_PICK = 0x00000800;  // draw calls hit-test against the hit region instead of drawing
constexpr DWORD GW_EDGES_ONLY = 0x00200000;

// ---- hit regions -----------------------------------------------------------------------------------
// Hit types (what the user did) and the region kinds MakeHitRegion makes of them.
constexpr int HITTYPE_POINT = 1;
constexpr int HITTYPE_BOX = 2;
constexpr int HITTYPE_CIRCLE = 3;
constexpr int HITTYPE_FENCE = 5;
constexpr int POINT_RGN = 0x0001;
constexpr int RECT_RGN = 0x0002;
constexpr int CIRCLE_RGN = 0x0004;
constexpr int FENCE_RGN = 0x0008;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct CIRCLE {
    LONG x = 0;
    LONG y = 0;
    LONG r = 0;
};

// A screen region that draw calls are tested against in pick mode. A point region hits what passes within
// `epsilon` pixels of the point. Rectangle, circle and fence regions hit what lies wholly inside them
// (window selection, crossing 0) or what touches them (crossing selection, crossing non-zero).
struct HitRegion {
    int type = POINT_RGN;
    int crossing = 0;
    int epsilon = 0;
    POINT pt;            // POINT_RGN
    RECT rect;           // RECT_RGN, corners in any order
    CIRCLE circle;       // CIRCLE_RGN
    int fenceCount = 0;  // FENCE_RGN: the polygon's corners
    POINT* pts = NULL;
};

// Fills `hr` for a hit of `type` (HITTYPE_*) at the mouse points `p`: one point for HITTYPE_POINT; two
// (opposite corners) for HITTYPE_BOX; the centre and a point on the rim for HITTYPE_CIRCLE (radius: the
// distance, rounded). Fence selection needs the fence's points, which this form does not carry: it throws
// UnsupportedHostCall. A NULL `p` throws MaxSDK::Util::RunTimeException, an unknown type
// MaxSDK::Util::OutOfRangeException; a negative epsilon counts as 0.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, IPoint2* p);

// Hit-test flags (the `flags` of HitTest). Asking for both selected and unselected only hits nothing.
constexpr int HIT_SELONLY = 1 << 0;    // only selected nodes can be hit
constexpr int HIT_UNSELONLY = 1 << 2;  // only unselected nodes can be hit

// Which colour setColor sets. The fixed type makes any int a value of the enum (else 4 would be undefined
// behaviour), so that setColor can refuse the ones it does not know.
enum ColorType : int { LINE_COLOR = 0, FILL_COLOR = 1, TEXT_COLOR = 2, CLEAR_COLOR = 3 };

// Marker shapes.
enum MarkerType { POINT_MRKR = 0, SM_DOT_MRKR = 14 };

class GraphicsWindow : public MaxHeapOperators {
  public:
    virtual ~GraphicsWindow() = default;

    virtual DWORD getRndLimits() = 0;
    virtual void setRndLimits(DWORD limits) = 0;
    // The transform from the space of world-space calls to the world.
    virtual Matrix3 getTransform() = 0;
    virtual void setTransform(const Matrix3& m) = 0;
    // Components from 0 to 1.
    virtual void setColor(ColorType t, float r, float g, float b) = 0;
    // The window's size in pixels.
    virtual int getWinSizeX() = 0;
    virtual int getWinSizeY() = 0;

    // One marker at xyz, taken through the transform, in the line colour.
    virtual void marker(Point3* xyz, MarkerType type) = 0;
    // One marker at a window pixel (z is depth), in the line colour.
    virtual void hMarker(IPoint3* xyz, MarkerType type) = 0;
    // A polyline through ct window pixels in the line colour, or with a colour per point when rgb is
    // given; closed joins the last point to the first; es, when given, tells per segment whether it is
    // drawn (non-zero).
    virtual void hPolyline(int ct, IPoint3* xyz, Point3* rgb, int closed, int* es) = 0;

    // Pick mode (GW_PICK in the render limits): draw calls test their pixels against the hit region and
    // set the hit code when they meet it, drawing nothing.
    virtual void setHitRegion(HitRegion* rgn) = 0;
    virtual void clearHitCode() = 0;
    virtual BOOL checkHitCode() = 0;

    // Marks a rectangle of the window for the next updateScreen; NULL: the whole window.
    virtual void enlargeUpdateRect(RECT* rect) = 0;
    // Shows what was drawn inside the update rectangle.
    virtual void updateScreen() = 0;
};

// A viewport. Calls a viewport cannot serve throw UnsupportedHostCall naming them.
class ViewExp : public MaxHeapOperators {
  public:
    virtual ~ViewExp() = default;
    virtual bool IsAlive() = 0;
    // The construction-plane point under screen point `in`, snapped when snapping is on.
    virtual Point3 SnapPoint(IPoint2 in, IPoint2& out, Matrix3* plane2d = NULL, DWORD flags = 0) = 0;
    // The viewport's graphics window.
    virtual GraphicsWindow* getGW();

    // The camera. View space: x to the right, y up, the camera looking down -z.
    // The world-to-view transform; returns it in `tm` too.
    virtual Matrix3 GetAffineTM(Matrix3& tm);
    // A view-space point to window pixels (x to the right, y down; may lie outside the window).
    virtual Point2 ViewToScreen(Point3 p);
    // The point of view space at `depth` (a negative z, in front of the camera) under window pixel `sp`.
    virtual Point3 MapScreenToView(IPoint2& sp, float depth);
    // The world ray through window pixel (sx, sy): from the eye (perspective) or from the view plane
    // through the pixel (orthographic), along the viewing direction, dir of length 1.
    virtual void MapScreenToWorldRay(float sx, float sy, Ray& ray);
    // The width in world units that the window spans at the world point's depth (the same everywhere in
    // an orthographic view).
    virtual float GetVPWorldWidth(const Point3& wPoint);
    // Whether the camera is a perspective one (else orthographic).
    virtual BOOL IsPerspView();

    // The viewport's window.
    virtual HWND GetHWnd();
    // The hit list of the last Interface::PickNode in this viewport: the node closest to the eye, or NULL;
    // how many nodes were hit; emptying it.
    virtual INode* GetClosestHit();
    virtual int HitCount();
    virtual void ClearHitList();
};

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

// A window rectangle in pixels (the platform's type).
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// ---- render limits ---------------------------------------------------------------------------------
constexpr DWORD GW_WIREFRAME = 0x00000001;
constexpr DWORD GW_Z_BUFFER = 0x00000020;
constexpr DWORD GW_EDGES_ONLY = 0x00200000;

// Which colour setColor sets.
enum ColorType { LINE_COLOR = 0, FILL_COLOR = 1, TEXT_COLOR = 2, CLEAR_COLOR = 3 };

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
};

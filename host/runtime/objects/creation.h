// Creating objects the way an artist does: a click in a viewport, driven through the object's creation
// callback.
//
// CreationView is the viewport creation talks to until the viewport module exists. Its construction plane
// is the world XY plane (z = 0), so plane coordinates are world coordinates and SnapPoint's plane2d, when
// asked for, is the identity. Screen pixel (x, y), y growing downwards, maps to
//     world = origin + (x, -y, 0) * unitsPerPixel
// and with snapping on, x and y are then rounded to the nearest multiple of gridSpacing (grid lines pass
// through the world origin). The returned screen point `out` is the pixel of the snapped point. There are
// no objects to snap to, so an object's suspendSnap changes nothing here.
#pragma once

#include <vector>

#include "runtime/scene/scene_runtime.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"

namespace standin {

class CreationView : public ViewExp {
  public:
    struct SnapCall {
        IPoint2 in;
        DWORD flags = 0;
        bool plane2dGiven = false;
        Point3 result;
    };

    bool alive = true;
    Point3 origin;
    float unitsPerPixel = 1.0f;
    bool snapping = false;
    float gridSpacing = 10.0f;  // no rounding when not positive

    // What the view was asked.
    int isAliveCalls = 0;
    std::vector<SnapCall> snapCalls;

    bool IsAlive() override;
    Point3 SnapPoint(IPoint2 in, IPoint2& out, Matrix3* plane2d = NULL, DWORD flags = 0) override;
};

// One mouse message of a creation.
struct CreationMessage {
    int msg = MOUSE_POINT;
    int point = 0;
    int flags = 0;
    IPoint2 m;
};

// What a creation did: each callback answer, in order, and the matrix as the callback left it.
struct CreationRecord {
    std::vector<int> results;
    Matrix3 mat;
};

// Creates an object of class `cd` (cd->Create(FALSE)) and sends its creation callback the messages in
// order (with a matrix that starts as the identity) until one answers CREATE_STOP or CREATE_ABORT:
// - CREATE_STOP: a node named by the object's GetObjectName() is made with the matrix as its node
//   transform, and returned.
// - CREATE_ABORT: the object is deleted; NULL.
// - the messages run out while the callback still asks for more: the host sends MOUSE_ABORT (as for a
//   right click) and goes on as its answer says (STOP keeps the object, anything else drops it).
// A creation in a view that is NULL or not alive when it ends (the host asks IsAlive once then) places
// nothing: the object is deleted and NULL returned, whatever the callback answered. An object without a
// creation callback cannot be created by mouse: deleted, NULL. Throws MaxSDK::Util::RunTimeException
// when cd is NULL, is not a class of objects, or creates nothing.
INode* CreateByMessages(ClassDesc* cd, ViewExp* vpt, const std::vector<CreationMessage>& messages,
                        CreationRecord* record = nullptr);

// One click at `click`: the message `msg` (point 0, flags 0), then as CreateByMessages.
INode* CreateByClick(ClassDesc* cd, ViewExp* vpt, IPoint2 click, int msg = MOUSE_POINT);

}  // namespace standin

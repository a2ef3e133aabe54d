// Cameras, the default views and the screen mapping of the stand-in's viewports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "runtime/viewport/viewport_runtime.h"

Matrix3 ViewExp::GetAffineTM(Matrix3& tm) {
    (void)tm;
    // Like the other bare ViewExp calls, these throw; Viewport below maps them through its camera.
    throw UnsupportedHostCall("ViewExp::GetAffineTM");
}

Point2 ViewExp::ViewToScreen(Point3 p) {
    (void)p;
    throw UnsupportedHostCall("ViewExp::ViewToScreen");
}

Point3 ViewExp::MapScreenToView(IPoint2& sp, float depth) {
    (void)sp, (void)depth;
    throw UnsupportedHostCall("ViewExp::MapScreenToView");
}

void ViewExp::MapScreenToWorldRay(float sx, float sy, Ray& ray) {
    (void)sx, (void)sy, (void)ray;
    throw UnsupportedHostCall("ViewExp::MapScreenToWorldRay");
}

float ViewExp::GetVPWorldWidth(const Point3& wPoint) {
    (void)wPoint;
    throw UnsupportedHostCall("ViewExp::GetVPWorldWidth");
}

BOOL ViewExp::IsPerspView() {
    throw UnsupportedHostCall("ViewExp::IsPerspView");
}

namespace standin {

namespace {

constexpr float kOrthoWidth = 320.0f;
constexpr float kOrthoEyeDistance = 1000.0f;
constexpr float kPerspectiveFov = std::numbers::pi_v<float> / 4.0f;

// NaN maps to the positive limit; every other value is clamped into plus or minus kScreenLimit.
double ClampScreen(double v) {
    if (std::isnan(v)) return kScreenLimit;
    return std::clamp(v, -double(kScreenLimit), double(kScreenLimit));
}

// double to float without the undefined conversion of values beyond float's range; NaN stays NaN.
float Narrow(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return std::isnan(v) ? std::numeric_limits<float>::quiet_NaN()
                         : static_cast<float>(std::clamp(v, -kMax, kMax));
}

double ClampDistance(double d) {
    // Depths below kMinViewDepth, or NaN, become kMinViewDepth; depths above kMaxViewDepth are
    // capped.
    if (!(d > kMinViewDepth)) return kMinViewDepth;  // NaN too
    return std::min(d, double(kMaxViewDepth));
}

}  // namespace

// The same rule as ClampScreen in float, then truncated toward zero by the cast.
int ClampToPixel(float v) {
    if (std::isnan(v)) return static_cast<int>(kScreenLimit);
    return static_cast<int>(std::clamp(v, -kScreenLimit, kScreenLimit));
}

// ---- Camera ----------------------------------------------------------------------------------------
Camera::Camera() : width_(kOrthoWidth) {
    // The default camera sits on +z at kOrthoEyeDistance looking at the origin with +y up, with
    // the orthographic width; DefaultCamera uses it for the Top view.
    Place(Point3(0.0f, 0.0f, kOrthoEyeDistance), Point3(0, 0, 0), Point3(0, 1, 0));
}

Camera Camera::Perspective(const Point3& eye, const Point3& target, const Point3& up, float fov) {
    // The negated test also refuses NaN.
    if (!(fov > 0.0f && fov < std::numbers::pi_v<float>)) {
        throw std::invalid_argument("Camera: the field of view must lie between 0 and pi radians");
    }
    Camera c;
    c.Place(eye, target, up);
    c.perspective_ = true;
    c.fov_ = fov;
    // A perspective camera gets its width from the field of view, so width_ is unused.
    c.width_ = 0.0f;
    return c;
}

Camera Camera::Orthographic(const Point3& eye, const Point3& target, const Point3& up, float width) {
    // The negated test refuses NaN as well as zero and negative widths.
    if (!(width > 0.0f) || !std::isfinite(width)) {
        throw std::invalid_argument("Camera: the orthographic width must be positive and finite");
    }
    Camera c;
    c.Place(eye, target, up);
    c.perspective_ = false;
    c.fov_ = 0.0f;
    c.width_ = width;
    return c;
}

void Camera::Place(const Point3& eye, const Point3& target, const Point3& up) {
    if (!Finite(eye) || !Finite(target) || !Finite(up)) {
        throw std::invalid_argument("Camera: eye, target and up must be finite");
    }
    const Point3 forward = (target - eye).Normalize();
    // An eye equal to the target gives no direction and throws.
    if (forward.LengthSquared() == 0.0f) throw std::invalid_argument("Camera: the eye lies on the target");
    Point3 right = (forward ^ up).Normalize();
    // When up is parallel to the view, the cross product vanishes. Looking straight down with +z
    // up, for example, forward.z is -1, so +y stands in.
    if (right.LengthSquared() < 1e-12f) {
        // No usable up: world +z, or world +y for a vertical axis.
        const Point3 fallback = std::fabs(forward.z) > 0.999f ? Point3(0, 1, 0) : Point3(0, 0, 1);
        right = (forward ^ fallback).Normalize();
    }
    // The camera's up is rebuilt at right angles to forward and right, so the given up only picks
    // the roll.
    const Point3 camUp = (right ^ forward).Normalize();
    const Point3 back = -forward;
    // Rigid, so the inverse of the view-to-world rows is their transpose with the eye taken off.
    worldToView_ =
        Matrix3(Point3(right.x, camUp.x, back.x), Point3(right.y, camUp.y, back.y),
                Point3(right.z, camUp.z, back.z), Point3(-(eye % right), -(eye % camUp), -(eye % back)));
    eye_ = eye;
    target_ = target;
    // The stored up is the rebuilt one, not the caller's.
    up_ = camUp;
}

Matrix3 Camera::ViewToWorld() const {
    // Transposes the rotation and puts the eye back as the translation.
    const Matrix3& m = worldToView_;
    return Matrix3(Point3(m[0].x, m[1].x, m[2].x), Point3(m[0].y, m[1].y, m[2].y),
                   Point3(m[0].z, m[1].z, m[2].z), eye_);
}

float Camera::WidthAtDistance(float distance) const {
    // Perspective width grows with distance as 2 d tan(fov/2): at fov pi/4 and distance 100, about
    // 82.8 units.
    if (!perspective_) return width_;
    const double w = 2.0 * ClampDistance(distance) * std::tan(double(fov_) / 2.0);
    return static_cast<float>(std::min(w, double(std::numeric_limits<float>::max())));
}

bool Camera::InFront(const Point3& view) const {
    if (!Finite(view)) return false;
    // An orthographic camera treats every finite point as in front, even one behind the eye.
    return !perspective_ || -view.z > kMinViewDepth;
}

Point2 Camera::ViewToScreen(const Point3& view, int winX, int winY) const {
    const double width =
        perspective_ ? 2.0 * ClampDistance(-double(view.z)) * std::tan(double(fov_) / 2.0) : double(width_);
    // k is pixels per world unit, and screen y runs down. Width 320 in a 640 by 480 window gives k
    // 2, so view (10, 5) maps to (340, 230).
    const double k = double(winX) / width;
    return Point2(ClampScreen(winX / 2.0 + double(view.x) * k), ClampScreen(winY / 2.0 - double(view.y) * k));
}

Point3 Camera::ScreenToView(const Point2& sp, float z, int winX, int winY) const {
    const double width =
        perspective_ ? 2.0 * ClampDistance(-double(z)) * std::tan(double(fov_) / 2.0) : double(width_);
    // The inverse of ViewToScreen at depth z; the result is narrowed so huge values do not
    // overflow float.
    const double unitsPerPixel = width / double(winX);
    return Point3(Narrow((double(sp.x) - winX / 2.0) * unitsPerPixel),
                  Narrow((winY / 2.0 - double(sp.y)) * unitsPerPixel), z);
}

Point2 Camera::WorldToScreen(const Point3& world, int winX, int winY) const {
    return ViewToScreen(world * worldToView_, winX, winY);
}

Ray Camera::ScreenRay(const Point2& sp, int winX, int winY) const {
    const Matrix3 toWorld = ViewToWorld();
    Ray r;
    if (perspective_) {
        // Through the point at distance 1: the direction does not depend on the distance chosen.
        r.p = eye_;
        r.dir = toWorld.VectorTransform(ScreenToView(sp, -1.0f, winX, winY)).Normalize();
    } else {
        // The orthographic ray starts on the eye's plane under the pixel and runs along the view
        // direction.
        r.p = ScreenToView(sp, 0.0f, winX, winY) * toWorld;
        r.dir = toWorld.VectorTransform(Point3(0, 0, -1)).Normalize();
    }
    return r;
}

Camera Camera::Framed(const Box3& box, int winX, int winY) const {
    // An empty or non-finite box, or a window smaller than 1 pixel, leaves the camera as it is.
    if (box.IsEmpty() || !Finite(box.pmin) || !Finite(box.pmax) || winX < 1 || winY < 1) return *this;
    const Point3 centre = box.Center();
    const Point3 forward = (target_ - eye_).Normalize();
    constexpr double kMargin = 1.05;
    const double aspect = double(winX) / double(winY);
    Camera c = *this;
    if (perspective_) {
        // The bounding sphere fits inside the narrower of the two half-angles.
        const double radius = std::max(double((box.pmax - box.pmin).Length()) / 2.0, 1e-3);
        const double halfX = double(fov_) / 2.0;
        // The vertical half-angle follows from the aspect. At fov pi/4 and aspect 4/3 it is about
        // 0.301, so the distance is about 1.05 r / 0.297, or 3.5 times the radius.
        const double halfY = std::atan(std::tan(halfX) / aspect);
        const double distance =
            std::min(radius * kMargin / std::sin(std::min(halfX, halfY)), double(kMaxViewDepth));
        const Point3 eye = centre - forward * float(distance);
        if (eye == centre) return *this;  // too far out for float to tell them apart
        c.Place(eye, centre, up_);
        return c;
    }
    // Orthographic: the box's extent across and up the view, seen from its centre.
    double halfW = 0.0, halfH = 0.0, halfD = 0.0;
    const Matrix3 rot = worldToView_;
    for (int i = 0; i < 8; ++i) {
        // The box corners relative to its centre, turned into view axes; VectorTransform leaves
        // out the translation.
        const Point3 v = rot.VectorTransform(box[i] - centre);
        halfW = std::max(halfW, double(std::fabs(v.x)));
        halfH = std::max(halfH, double(std::fabs(v.y)));
        halfD = std::max(halfD, double(std::fabs(v.z)));
    }
    // The width covers the box's horizontal extent and its vertical extent scaled by the aspect.
    // For example, halfW 10, halfH 10 and aspect 2 give 40 × 1.05 = 42.
    const double width = std::max(std::max(2.0 * halfW, 2.0 * halfH * aspect) * kMargin, 1e-3);
    // The eye stays well in front of the box so that depths stay positive.
    const double back = std::max(double(TargetDistance()), 2.0 * halfD + 1.0);
    const Point3 eye = centre - forward * Narrow(back);
    if (eye == centre) return *this;
    c.Place(eye, centre, up_);
    // Capped at float's maximum before narrowing.
    c.width_ = static_cast<float>(std::min(width, double(std::numeric_limits<float>::max())));
    return c;
}

// ---- default views ---------------------------------------------------------------------------------
Camera DefaultCamera(int i) {
    const Point3 origin(0, 0, 0);
    switch (i) {
        case 0:
            return Camera();
        case 1:
            return Camera::Orthographic(Point3(0.0f, -kOrthoEyeDistance, 0.0f), origin, Point3(0, 0, 1),
                                        kOrthoWidth);
        case 2:
            return Camera::Orthographic(Point3(-kOrthoEyeDistance, 0.0f, 0.0f), origin, Point3(0, 0, 1),
                                        kOrthoWidth);
        case 3:
            return Camera::Perspective(Point3(240, -240, 180), origin, Point3(0, 0, 1), kPerspectiveFov);
        default:
            throw std::out_of_range("viewport " + std::to_string(i) + " has no default camera (0 to 3)");
    }
}

// Top and Perspective use the world XY plane, given as the identity.
Matrix3 DefaultConstructionPlane(int i) {
    switch (i) {
        case 0:
        case 3:
            return Matrix3();
        case 1:  // the world XZ plane, its normal towards the Front camera (-y)
            return Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0));
        case 2:  // the world YZ plane, its normal towards the Left camera (-x)
            return Matrix3(Point3(0, -1, 0), Point3(0, 0, 1), Point3(-1, 0, 0), Point3(0, 0, 0));
        default:
            throw std::out_of_range("viewport " + std::to_string(i) + " has no default plane (0 to 3)");
    }
}

// ---- Viewport's camera -----------------------------------------------------------------------------
namespace {
// Each call returns the next distinct non-null value, 0x10 apart, so FindViewport can tell
// viewports apart.
HWND NextViewportHandle() {
    static std::uintptr_t next = 0x1000;
    const std::uintptr_t h = next;
    next += 0x10;
    return reinterpret_cast<HWND>(h);
}
}  // namespace

Viewport::Viewport(std::wstring name, const Camera& camera, const Matrix3& plane)
    : name_(std::move(name)), hwnd_(NextViewportHandle()), defaultCamera_(camera), defaultPlane_(plane) {
    // The plane goes through SetConstructionPlane, so a non-finite or flat plane makes
    // construction throw.
    SetConstructionPlane(plane);
    gw_.SetCamera(camera);
}

Matrix3 Viewport::GetAffineTM(Matrix3& tm) {
    // The camera's world-to-view matrix is written to tm and also returned.
    tm = GetCamera().WorldToView();
    return tm;
}

Point2 Viewport::ViewToScreen(Point3 p) {
    return GetCamera().ViewToScreen(p, gw_.WinSizeX(), gw_.WinSizeY());
}

Point3 Viewport::MapScreenToView(IPoint2& sp, float depth) {
    return GetCamera().ScreenToView(Point2(float(sp.x), float(sp.y)), depth, gw_.WinSizeX(), gw_.WinSizeY());
}

void Viewport::MapScreenToWorldRay(float sx, float sy, Ray& ray) {
    ray = GetCamera().ScreenRay(Point2(sx, sy), gw_.WinSizeX(), gw_.WinSizeY());
}

float Viewport::GetVPWorldWidth(const Point3& wPoint) {
    const Camera& c = GetCamera();
    // The point's depth in front of the camera decides the width; an orthographic camera ignores
    // it.
    return c.WidthAtDistance(-(wPoint * c.WorldToView()).z);
}

BOOL Viewport::IsPerspView() {
    return GetCamera().IsPerspective() ? TRUE : FALSE;
}

void Viewport::FrameBox(const Box3& box) {
    // Framing uses the current window size, so the aspect of the view matters.
    SetCamera(GetCamera().Framed(box, gw_.WinSizeX(), gw_.WinSizeY()));
}

void Viewport::SetConstructionPlane(const Matrix3& planeToWorld) {
    for (int i = 0; i < 4; ++i) {
        if (!Finite(planeToWorld[i])) throw std::invalid_argument("SetConstructionPlane: a plane is finite");
    }
    // The X and Y axes must not be parallel, since their cross product is the normal that
    // SnapPoint uses.
    if ((planeToWorld[0] ^ planeToWorld[1]).LengthSquared() < 1e-12f) {
        throw std::invalid_argument("SetConstructionPlane: the plane's X and Y axes span no plane");
    }
    plane_ = planeToWorld;
}

// The screen point is returned unchanged and flags is ignored. The world point is where the
// pixel's ray meets the construction plane.
Point3 Viewport::SnapPoint(IPoint2 in, IPoint2& out, Matrix3* plane2d, DWORD flags) {
    (void)flags;
    out = in;
    const Camera& c = GetCamera();
    const Ray ray = c.ScreenRay(Point2(float(in.x), float(in.y)), gw_.WinSizeX(), gw_.WinSizeY());
    const Point3 normal = (plane_[0] ^ plane_[1]).Normalize();
    const Point3 origin = plane_.GetTrans();
    const double along = double(ray.dir % normal);
    Point3 hit;
    bool found = false;
    if (std::fabs(along) > 1e-6) {
        const double t = double((origin - ray.p) % normal) / along;
        // Only hits in front of the ray's start count; t is narrowed before use.
        if (t >= 0.0) {
            hit = ray.p + ray.dir * Narrow(t);
            found = Finite(hit);
        }
    }
    // A ray parallel to the plane, a hit behind it, or a non-finite hit falls back to the point at
    // the target distance along the ray, dropped straight onto the plane.
    if (!found) {
        const Point3 q = ray.p + ray.dir * c.TargetDistance();
        hit = q - normal * ((q - origin) % normal);
    }
    // The plane is copied out only when asked for.
    if (plane2d) *plane2d = plane_;
    return hit;
}

}  // namespace standin

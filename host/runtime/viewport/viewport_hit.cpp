// Hit regions and the tests of screen-space shapes against them; the host's default mesh hit test.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/viewport/viewport_runtime.h"

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;

// Point regions read only p[0]; box and circle regions also read p[1]. A negative epsilon becomes
// 0. hr is written only once the region is fully built, so a throw leaves it unchanged.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, IPoint2* p) {
    if (!p) throw RunTimeException(L"MakeHitRegion: no mouse point given");
    HitRegion r;
    r.crossing = crossing;
    r.epsilon = std::max(epsilon, 0);
    switch (type) {
        case HITTYPE_POINT:
            r.type = POINT_RGN;
            r.pt.x = p[0].x;
            r.pt.y = p[0].y;
            break;
        case HITTYPE_BOX:
            // The two corners may be given in any order; they are sorted into left, top, right and
            // bottom.
            r.type = RECT_RGN;
            r.rect.left = std::min(p[0].x, p[1].x);
            r.rect.top = std::min(p[0].y, p[1].y);
            r.rect.right = std::max(p[0].x, p[1].x);
            r.rect.bottom = std::max(p[0].y, p[1].y);
            break;
        case HITTYPE_CIRCLE: {
            r.type = CIRCLE_RGN;
            r.circle.x = p[0].x;
            r.circle.y = p[0].y;
            // The radius is the distance between the two points, rounded and capped at INT32_MAX:
            // (0,0) and (3,4) give 5.
            const double radius = std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y);
            r.circle.r = static_cast<LONG>(std::min(std::round(radius), double(INT32_MAX)));
            break;
        }
        case HITTYPE_FENCE:
            throw UnsupportedHostCall("MakeHitRegion (HITTYPE_FENCE)");
        default:
            throw OutOfRangeException(L"MakeHitRegion: unknown hit type " + std::to_wstring(type));
    }
    hr = r;
}

namespace standin {

namespace {

// A double pair, so sums of large int or float coordinates do not overflow.
struct P {
    double x, y;
};

P D(const Point2& p) {
    return {double(p.x), double(p.y)};
}

// Positive when a, b turn one way around o, negative the other way, zero when collinear.
double Cross(P o, P a, P b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Projects q onto ab, clamps to the segment and measures the gap; a zero-length segment measures
// to a.
double SegmentDistance(P q, P a, P b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy));
}

// Strictly or on the border; a triangle without area contains nothing (its edges answer for it).
bool InTriangle(P q, P a, P b, P c) {
    if (Cross(a, b, c) == 0.0) return false;
    // q is inside when the three signs never disagree, so either winding works and zeros mean the
    // border.
    const double d1 = Cross(a, b, q), d2 = Cross(b, c, q), d3 = Cross(c, a, q);
    const bool neg = d1 < 0.0 || d2 < 0.0 || d3 < 0.0;
    const bool pos = d1 > 0.0 || d2 > 0.0 || d3 > 0.0;
    return !(neg && pos);
}

// Liang-Barsky: whether any part of segment ab lies in the closed rectangle.
bool SegmentMeetsRect(P a, P b, double x0, double y0, double x1, double y1) {
    // Each clip narrows the part [t0, t1] of the segment inside one side. A segment parallel to a
    // side is rejected only when it lies outside it.
    double t0 = 0.0, t1 = 1.0;
    const auto clip = [&](double p, double q) {
        if (p == 0.0) return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    const double dx = b.x - a.x, dy = b.y - a.y;
    return clip(-dx, a.x - x0) && clip(dx, x1 - a.x) && clip(-dy, a.y - y0) && clip(dy, y1 - a.y);
}

}  // namespace

// Every field is read whatever the type; corners are sorted, and negative epsilon or radius
// becomes 0.
ScreenRegion::ScreenRegion(const HitRegion& hr)
    : type_(hr.type),
      window_(false),
      eps_(std::max(0, hr.epsilon)),
      px_(hr.pt.x),
      py_(hr.pt.y),
      x0_(std::min(hr.rect.left, hr.rect.right)),
      y0_(std::min(hr.rect.top, hr.rect.bottom)),
      x1_(std::max(hr.rect.left, hr.rect.right)),
      y1_(std::max(hr.rect.top, hr.rect.bottom)),
      cx_(hr.circle.x),
      cy_(hr.circle.y),
      r_(std::max<LONG>(0, hr.circle.r)) {
    switch (type_) {
        case POINT_RGN:
            break;
        case RECT_RGN:
        case CIRCLE_RGN:
            // Point regions are always crossing; rectangles and circles use window mode when
            // crossing is 0.
            window_ = hr.crossing == 0;
            break;
        case FENCE_RGN:
            throw UnsupportedHostCall("GraphicsWindow hit region FENCE_RGN");
        default:
            throw OutOfRangeException(L"GraphicsWindow: unknown hit region type " + std::to_wstring(type_));
    }
}

bool ScreenRegion::Meets(const Point2& p2) const {
    const P p = D(p2);
    switch (type_) {
        case POINT_RGN:
            // A point region is a disc of radius epsilon around its point.
            return std::hypot(p.x - px_, p.y - py_) <= eps_;
        case RECT_RGN:
            return p.x >= x0_ && p.x <= x1_ && p.y >= y0_ && p.y <= y1_;
        default:
            // Only circles reach this branch, since the constructor refuses every other type.
            return std::hypot(p.x - cx_, p.y - cy_) <= r_;
    }
}

bool ScreenRegion::Meets(const Point2& a2, const Point2& b2) const {
    const P a = D(a2), b = D(b2);
    switch (type_) {
        case POINT_RGN:
            return SegmentDistance({px_, py_}, a, b) <= eps_;
        case RECT_RGN:
            return SegmentMeetsRect(a, b, x0_, y0_, x1_, y1_);
        default:
            return SegmentDistance({cx_, cy_}, a, b) <= r_;
    }
}

bool ScreenRegion::Meets(const Point2& a, const Point2& b, const Point2& c) const {
    if (Meets(a, b) || Meets(b, c) || Meets(c, a)) return true;
    // Otherwise the region can only lie wholly inside the triangle: one of its points tells.
    const P q = type_ == POINT_RGN ? P{px_, py_} : type_ == RECT_RGN ? P{x0_, y0_} : P{cx_, cy_};
    return InTriangle(q, D(a), D(b), D(c));
}

bool ScreenRegion::Contains(const Point2& p) const {
    // A point lies in a region exactly when it meets it.
    return Meets(p);
}

// Rectangles and circles are convex: a segment or triangle lies inside when its corners do.
bool ScreenRegion::Contains(const Point2& a, const Point2& b) const {
    // Point regions are never window regions; containment there falls back to meeting.
    if (type_ == POINT_RGN) return Meets(a, b);
    return Contains(a) && Contains(b);
}

bool ScreenRegion::Contains(const Point2& a, const Point2& b, const Point2& c) const {
    if (type_ == POINT_RGN) return Meets(a, b, c);
    return Contains(a) && Contains(b) && Contains(c);
}

// Builds a region with kPickDistance, projects every usable vertex and tests each face in turn.
// Faces with an out-of-range index or an unusable vertex are skipped. In crossing mode the first
// face that meets the region gives 1. In window mode any tested face not inside gives 0. Otherwise
// the result is 1 only when at least one face was tested.
int MeshHitTest(const Mesh& mesh, const Matrix3& objTM, int type, int crossing, IPoint2* p, ViewExp& vpt) {
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, kPickDistance, p);
    const ScreenRegion region(hr);
    Matrix3 affine;
    vpt.GetAffineTM(affine);
    const bool perspective = vpt.IsPerspView() != FALSE;
    const Matrix3 toView = objTM * affine;

    const int nv = mesh.getNumVerts();
    std::vector<Point2> screen(static_cast<std::size_t>(nv));
    std::vector<char> usable(static_cast<std::size_t>(nv), 0);
    for (int i = 0; i < nv; ++i) {
        const Point3& v = mesh.getVert(i);
        if (!Finite(v)) continue;
        const Point3 view = v * toView;
        // Vertices that are not finite, or that lie behind a perspective camera, are left out.
        if (!Finite(view) || (perspective && !(-view.z > kMinViewDepth))) continue;
        const Point2 s = vpt.ViewToScreen(view);
        if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
        screen[static_cast<std::size_t>(i)] = s;
        usable[static_cast<std::size_t>(i)] = 1;
    }

    bool tested = false;
    const int nf = mesh.getNumFaces();
    for (int f = 0; f < nf; ++f) {
        const Face& face = mesh.faces[f];
        bool ok = true;
        // Indices are checked against the vertex count before usable is read.
        for (DWORD v : face.v) ok = ok && v < DWORD(nv) && usable[v];
        if (!ok) continue;
        const Point2 &a = screen[face.v[0]], &b = screen[face.v[1]], &c = screen[face.v[2]];
        tested = true;
        if (region.Window()) {
            if (!region.Contains(a, b, c)) return 0;
        } else if (region.Meets(a, b, c)) {
            return 1;
        }
    }
    // In crossing mode, no face met the region, so the result is 0.
    return region.Window() && tested ? 1 : 0;
}

}  // namespace standin

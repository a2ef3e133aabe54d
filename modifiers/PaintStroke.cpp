#include "modifiers/PaintStroke.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "sdk/object.h"
#include "sdk/ppl.h"

namespace {

constexpr float kRandMax = 32767.0f;
constexpr float kPi = 3.1415927f;

// float -> int truncating toward zero like a plain cast, but saturating where the cast would be undefined
// (a grown radius, a projection far off screen). NaN is the caller's to handle; it gives 0 here.
int SaturatedInt(float v) {
    // 2^31 is exactly representable; every float below it truncates into the int range.
    constexpr float kLimit = 2147483648.0f;
    if (std::isnan(v)) return 0;
    if (v >= kLimit) return std::numeric_limits<int>::max();
    if (v <= -kLimit) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

PaintAction PaintActionForKeys(int flags) {
    if ((flags & MOUSE_CTRL) == 0) return PaintAction::kPaint;
    return (flags & MOUSE_SHIFT) != 0 && (flags & MOUSE_ALT) != 0 ? PaintAction::kResize
                                                                  : PaintAction::kErase;
}

float ResizedBrushRadius(float radius, int dy) {
    if (dy < 0) return radius * 1.1f;
    if (dy > 0) return radius * 0.9f;
    return radius;
}

void PaintBrushSamples(ViewExp& vp, Mesh& collision, int density, float radius, IPoint2 m,
                       std::vector<Point3>& points) {
    if (density < 1) return;
    struct Sample {
        Ray ray;
        bool valid;
        bool hit;
        Point3 point;
    };
    // The draws and the viewport's rays stay on this thread, in sample order: the sequence is shared with
    // the rest of the process and the viewport belongs to the interface thread.
    std::vector<Sample> samples(static_cast<std::size_t>(density));
    for (Sample& s : samples) {
        const float u = sqrtf(static_cast<float>(rand()) / kRandMax);
        const float r = u * radius;
        float a = (static_cast<float>(rand()) / kRandMax) * 2.0f;
        a = a * kPi;
        const float fx = cosf(a) * r + static_cast<float>(m.x);
        const float fy = sinf(a) * r + static_cast<float>(m.y);
        // A NaN radius puts the sample nowhere: no ray, no point.
        s.valid = !std::isnan(fx) && !std::isnan(fy);
        s.hit = false;
        if (s.valid)
            vp.MapScreenToWorldRay(static_cast<float>(SaturatedInt(fx)), static_cast<float>(SaturatedInt(fy)),
                                   s.ray);
    }
    if (collision.getNumFaces() == 0) return;

    // Each cast tests the whole mesh; the casts are independent, and the hits are gathered in sample order
    // below, so the points do not depend on how the casts were spread over threads.
    auto cast = [&samples, &collision](int i) {
        Sample& s = samples[static_cast<std::size_t>(i)];
        if (!s.valid) return;
        Ray ray = s.ray;
        float t = 0.0f;
        Point3 norm;
        if (!collision.IntersectRay(ray, t, norm)) return;
        s.hit = true;
        s.point = Point3(ray.dir.x * t + ray.p.x, ray.dir.y * t + ray.p.y, ray.dir.z * t + ray.p.z);
    };
    if (density == 1) {
        cast(0);
    } else {
        concurrency::parallel_for(0, density, cast);
    }
    points.reserve(points.size() + samples.size());
    for (const Sample& s : samples) {
        if (s.hit) points.push_back(s.point);
    }
}

void EraseBrushPoints(ViewExp& vp, float radius, float clearStrength, IPoint2 m,
                      std::vector<Point3>& points) {
    const std::int64_t ri = SaturatedInt(radius);
    // In 64 bits: a grown brush's radius squared does not fit an int (nor does the sum of two offsets
    // squared, each offset below ri).
    const std::int64_t ri2 = ri * ri;
    Matrix3 tm;
    const Matrix3 a = vp.GetAffineTM(tm);
    const float mx = static_cast<float>(m.x), my = static_cast<float>(m.y);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point3 p = points[i];
        const Point2 s = vp.ViewToScreen(p * a);
        const float fx = s.x - mx, fy = s.y - my;
        bool inside = false;
        if (!std::isnan(fx) && !std::isnan(fy)) {
            const std::int64_t dx = SaturatedInt(fx), dy = SaturatedInt(fy);
            inside = std::abs(dx) < ri && std::abs(dy) < ri && dx * dx + dy * dy < ri2;
        }
        if (inside && clearStrength > static_cast<float>(rand()) / kRandMax) continue;
        points[kept++] = p;
    }
    points.resize(kept);
}

#include "modifiers/SculptStroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "modifiers/BrushAlphaTable.h"
#include "modifiers/PaintStroke.h"
#include "sdk/object.h"
#include "sdk/ppl.h"

namespace {

// Offsets of vertices whose projection is not a number: never under the brush.
constexpr int kNowhere = std::numeric_limits<int>::max();

// float -> int truncating toward zero, saturating where a plain cast would be undefined (a vertex far off
// screen, a grown brush).
int Truncate(float v) {
    constexpr float kLimit = 2147483648.0f;  // 2^31, exact in float
    if (v >= kLimit) return std::numeric_limits<int>::max();
    if (v <= -kLimit) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The stamp cell of a turned offset: (offset + R) / 2R of the 64 cells, in single precision and truncated,
// clamped to the stamp (a brush of millions of pixels could round up to 64).
int Cell(int offset, std::int64_t R, float invDiam) {
    const float at = static_cast<float>(offset + R) * static_cast<float>(kAlphaSize) * invDiam;
    return std::clamp(Truncate(at), 0, kAlphaSize - 1);
}

}  // namespace

float SculptStrokeAngle(IPoint2 last, IPoint2 m, float previous) {
    if (m.x == last.x && m.y == last.y) return previous;
    const Point2 e = Point2(static_cast<float>(m.x - last.x), static_cast<float>(m.y - last.y)).Normalize();
    return atan2f(e.y, e.x);
}

void ApplySculptStroke(ViewExp& vp, const SculptSurface& surface, const SculptSettings& settings, int flags,
                       IPoint2 m, IPoint2 last, float& radius, SculptScratch& scratch,
                       std::vector<Point3>& displacements) {
    const PaintAction action = PaintActionForKeys(flags);
    if (action == PaintAction::kResize) {
        radius = ResizedBrushRadius(radius, m.y - last.y);
        return;
    }

    const std::int64_t R = std::isnan(radius) ? 0 : Truncate(radius);
    Matrix3 affine;
    vp.GetAffineTM(affine);
    // The view's z axis in the world, from the scene toward the viewer.
    const Point3 viewZ = Inverse(affine).GetRow(2);
    const std::size_t count = displacements.size();
    scratch.angle = SculptStrokeAngle(last, m, scratch.angle);
    const float c = cosf(-scratch.angle), s = sinf(-scratch.angle);
    scratch.footprint.clear();
    if (R <= 0 || count == 0) return;

    // Only the vertices the cache holds can be placed; the rest stay out of the brush.
    const std::size_t known = std::min({count, surface.worldPositions.size(), surface.vertexNormals.size()});
    scratch.screenOffsets.resize(known);
    const float mx = static_cast<float>(m.x), my = static_cast<float>(m.y);
    const Point3* world = surface.worldPositions.data();
    IPoint2* offsets = scratch.screenOffsets.data();
    concurrency::parallel_for(std::size_t(0), known, [&](std::size_t i) {
        const Point2 q = vp.ViewToScreen(world[i] * affine);
        const float fx = q.x - mx, fy = q.y - my;
        if (std::isnan(fx) || std::isnan(fy)) {
            offsets[i] = IPoint2(kNowhere, kNowhere);
            return;
        }
        const float dx = static_cast<float>(Truncate(fx)), dy = static_cast<float>(Truncate(fy));
        offsets[i] = IPoint2(Truncate(dx * c - dy * s), Truncate(dx * s + dy * c));
    });

    // In index order, on this thread.
    Point3 normalSum(0.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < known; ++i) {
        const IPoint2 o = offsets[i];
        if (std::abs(static_cast<std::int64_t>(o.x)) >= R || std::abs(static_cast<std::int64_t>(o.y)) >= R)
            continue;
        const Point3& n = surface.vertexNormals[i];
        if (!(DotProd(n, viewZ) > 0.0f)) continue;
        scratch.footprint.push_back(static_cast<int>(i));
        normalSum += n;
    }
    if (scratch.footprint.empty()) return;

    const float invDiam = 1.0f / static_cast<float>(2 * R);
    const int stamp = std::clamp(settings.stamp, 0, kAlphaStamps - 1);
    auto alphaOf = [&](int i) {
        const IPoint2 o = offsets[i];
        return BrushAlpha(stamp, Cell(o.y, R, invDiam), Cell(o.x, R, invDiam));
    };
    const int* under = scratch.footprint.data();
    const int n = static_cast<int>(scratch.footprint.size());
    Point3* d = displacements.data();
    if (action == PaintAction::kErase) {
        const float e = settings.eraseStrength;
        concurrency::parallel_for(0, n, [&](int k) {
            const int i = under[k];
            const float factor = 1.0f - std::min(1.0f, std::fabs(alphaOf(i)) * e);
            d[i] = d[i] * factor;
        });
        return;
    }
    // Every vertex moves the same way: along the average normal, by how squarely it faces the viewer.
    const Point3 avg = FNormalize(normalSum);
    const Point3 dir = avg * DotProd(avg, viewZ);
    const float strength = (flags & MOUSE_ALT) != 0 ? -settings.brushStrength : settings.brushStrength;
    const Point3 step = dir * strength;
    concurrency::parallel_for(0, n, [&](int k) {
        const int i = under[k];
        d[i] += step * alphaOf(i);
    });
}

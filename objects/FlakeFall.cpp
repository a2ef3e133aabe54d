/*
 * Computes the flake lattice at one time. FlakeLayers and SetFlakeTime fill the FlakeFall that
 * FlakePosition reads, and SetFlakeTime supplies u and fall, the only time-dependent inputs.
 * FallFlakes evaluates every candidate in fixed-size parallel chunks and then closes the gaps left
 * by rejected ones, in id order.
 */
#include "objects/FlakeFall.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sdk/noise.h"
#include "sdk/ppl.h"

namespace {

constexpr std::size_t kCandidatesPerTask = 1 << 14;

}  // namespace

long long FlakeLayers(int density, float heightRatio) {
    const float layers = static_cast<float>(density) * heightRatio;
    if (!(layers >= 1.0f)) return 1;  // NaN too
    // Infinity lands here too; any value that passes stays below the range of long long, so the
    // cast below is defined.
    if (!(layers < 9.0e18f)) return LLONG_MAX;
    // Truncates toward zero: D = 10 and H = 2.35 give 23.5, hence 23 layers.
    return static_cast<long long>(layers);
}

void SetFlakeTime(FlakeFall& fall, int frames, float speed, float gravity) {
    const float t = static_cast<float>(frames) * speed;
    fall.u = t * 0.04f;
    // For example g = 1, l = 2 and T = 120 give fall = 1 / 120 x 120 = 1, one whole column height.
    fall.fall = gravity / (fall.layerRatio * 60.0f) * t;
}

Point3 FlakePosition(const FlakeFall& f, int k, int r, int c) {
    const int d = f.density;
    const int i = k * d * d + r * d + c;
    const float p = static_cast<float>(Perm(i));
    const float a = noise1(p * 576.2465f), b = noise1(p * 325.4892f), e = noise1(p * 249.7347f);
    const float wx = noise2(Point2(p * 248.549f, f.u * f.speedVar.x));
    const float wy = noise2(Point2(p * 246.245f, f.u * f.speedVar.y));
    const float wz = noise2(Point2(p * 143.572f, f.u * f.speedVar.z));
    const float q = 1.0f / static_cast<float>(d);
    const float s = q / f.layerRatio;
    // c / D - 0.5 spreads the columns across -0.5 ... 0.5 of the scale, centred on the object's
    // origin.
    const float x = (wx * q * f.posVar.x + (2.0f * a + static_cast<float>(c)) * q - 0.5f) * f.scale;
    const float y = (wy * q * f.posVar.y + (2.0f * b + static_cast<float>(r)) * q - 0.5f) * f.scale;
    const float zp = wz * s * f.posVar.z + ((2.0f * e + static_cast<float>(k)) * s - f.fall);
    // zp - floor(zp) wraps into [0, 1), so a flake sinking below zero returns at the top: zp =
    // -0.25 becomes 0.75, so z = 0.75 S l.
    const float z = (zp - std::floor(zp)) * f.scale * f.layerRatio;
    return Point3(x, y, z);
}

void FallFlakes(const FlakeFall& f, std::span<const float> heights, RawVector<Point3>& positions,
                RawVector<int>& ids) {
    const std::size_t d = static_cast<std::size_t>(f.density);
    const std::size_t perLayer = d * d;
    const std::size_t count = perLayer * static_cast<std::size_t>(f.layers);
    positions.clear();
    ids.clear();
    positions.resize(count);
    ids.resize(count);
    const bool all = heights.empty();

    // Each task keeps its flakes at the start of its own range; the ranges then close up in order.
    const std::size_t tasks = (count + kCandidatesPerTask - 1) / kCandidatesPerTask;
    std::vector<std::size_t> kept(tasks);
    Point3* pos = positions.data();
    int* id = ids.data();
    concurrency::parallel_for(std::size_t(0), tasks, [&](std::size_t task) {
        const std::size_t begin = task * kCandidatesPerTask;
        const std::size_t end = std::min(count, begin + kCandidatesPerTask);
        // Each task derives its starting (k, r, c) from its first id, so no task depends on
        // another's loop state.
        std::size_t k = begin / perLayer, r = begin % perLayer / d, c = begin % d;
        std::size_t out = begin;
        for (std::size_t i = begin; i < end; ++i) {
            const Point3 p = FlakePosition(f, static_cast<int>(k), static_cast<int>(r), static_cast<int>(c));
            // With `all` set, the test short-circuits, so an empty span is never indexed.
            if (all || p.z > heights[r * d + c]) {
                pos[out] = p;
                id[out] = static_cast<int>(i);
                ++out;
            }
            if (++c == d) {
                c = 0;
                if (++r == d) r = 0, ++k;
            }
        }
        kept[task] = out - begin;
    });
    // With `all` set, every task kept its whole range, so there are no gaps to close.
    if (all) return;
    std::size_t next = 0;
    for (std::size_t task = 0; task < tasks; ++task) {
        const std::size_t from = task * kCandidatesPerTask;
        if (next != from) {
            // memmove because source and destination may overlap; going in task order with next
            // never above from never overwrites a later task's unread flakes.
            std::memmove(pos + next, pos + from, kept[task] * sizeof(Point3));
            std::memmove(id + next, id + from, kept[task] * sizeof(int));
        }
        next += kept[task];
    }
    positions.resize(next);
    ids.resize(next);
}

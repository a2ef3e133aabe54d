/*
 * Validates a node's keyed position, rotation and scale, interpolates them at a given time, and
 * builds a matrix from one set of parts. CheckTransformKeys establishes the strict time order and
 * finite values that InterpolateTransformKeys relies on for its binary search. The interpolation
 * also narrows the caller's interval to the span over which the returned parts cannot change.
 */
#include "runtime/scene/transform_keys.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace standin {

namespace {

bool Finite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// a + (b - a) u in double, so that u = 0 gives a exactly and u = 1 gives b.
Point3 Lerp(const Point3& a, const Point3& b, double u) {
    // Example: x = 1, y = 3, u = 0.25 gives 1 + 2 * 0.25 = 1.5; the u >= 1 branch returns y
    // itself, since x + (y - x) after rounding need not equal y.
    const auto one = [u](float x, float y) {
        return static_cast<float>(u >= 1.0 ? y : x + (static_cast<double>(y) - x) * u);
    };
    return Point3(one(a.x, b.x), one(a.y, b.y), one(a.z, b.z));
}

}  // namespace

// The factors are multiplied in the order the parts are applied: scale, rotation about x, y, then
// z, then translation.
Matrix3 TransformFromParts(const TransformParts& p) {
    return ScaleMatrix(p.scale) * RotateXMatrix(p.rotation.x) * RotateYMatrix(p.rotation.y) *
           RotateZMatrix(p.rotation.z) * TransMatrix(p.position);
}

void CheckTransformKeys(const std::vector<TransformKey>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TransformKey& k = keys[i];
        const std::string key =
            "transform key " + std::to_string(i) + " (time " + std::to_string(k.time) + ")";
        if (k.time == TIME_NegInfinity)
            throw std::invalid_argument(key + ": no key may lie at the start of time");
        // Because the test is "not less than", equal times (duplicate keys) are rejected along
        // with descending ones; key 0 has nothing to compare with.
        if (i > 0 && !(keys[i - 1].time < k.time))
            throw std::invalid_argument(key + ": keys must be in strictly ascending time");
        if (!Finite(k.parts.position) || !Finite(k.parts.rotation) || !Finite(k.parts.scale))
            throw std::invalid_argument(key + ": a value is not a finite number");
    }
}

TransformParts InterpolateTransformKeys(const std::vector<TransformKey>& keys, TimeValue t, Interval* valid) {
    const auto narrow = [valid](Interval span) {
        if (valid) *valid &= span;
    };
    const TransformKey& first = keys.front();
    const TransformKey& last = keys.back();
    // A single key holds for all time, so valid is left as it was.
    if (keys.size() == 1) return first.parts;
    if (t <= first.time) {
        narrow(Interval(TIME_NegInfinity, first.time));
        return first.parts;
    }
    if (t >= last.time) {
        narrow(Interval(last.time, TIME_PosInfinity));
        return last.parts;
    }
    // The key at or before t, and the one after it.
    const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](TimeValue time, const TransformKey& k) { return time < k.time; });
    // upper_bound returns the first key later than t; because t lies strictly after the first key
    // and before the last, it is never begin or end. Example: keys at 0, 10 and 20 with t = 10
    // give a = key 10, b = key 20, u = 0.
    const TransformKey& a = *(after - 1);
    const TransformKey& b = *after;
    // Equal neighbours give the same parts across their whole span, so that span can be reported
    // as valid.
    if (a.parts == b.parts) {
        narrow(Interval(a.time, b.time));
        return a.parts;
    }
    narrow(Interval(t, t));
    // The differences are taken in long long rather than TimeValue; keys at 0 and 100 with t = 25
    // give u = 25 / 100 = 0.25.
    const double u = static_cast<double>(static_cast<long long>(t) - a.time) /
                     static_cast<double>(static_cast<long long>(b.time) - a.time);
    return {Lerp(a.parts.position, b.parts.position, u), Lerp(a.parts.rotation, b.parts.rotation, u),
            Lerp(a.parts.scale, b.parts.scale, u)};
}

}  // namespace standin

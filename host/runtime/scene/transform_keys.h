// Keyed node transforms: a node's transform relative to its parent given by keys of position, rotation and
// scale at chosen times, and interpolated between them (the node side is scene_runtime.h).
//
// A transform is made of its parts in one order: the scale, then the rotation about x, then about y, then
// about z (radians, in the sense of Matrix3::RotateX and its kin), then the position. Between two keys every
// component of every part runs linearly from the first key's value to the second's, so a rotation turns
// by the difference of its angles: keys of 0 and 2 pi about z make one whole turn. Before the first key the
// transform is the first key's, after the last the last key's.
#pragma once

#include <vector>

#include "sdk/geom.h"

namespace standin {

struct TransformParts {
    Point3 position;
    Point3 rotation;  // radians about x, y and z
    Point3 scale{1.0f, 1.0f, 1.0f};
    bool operator==(const TransformParts&) const = default;
};

// scale, then rotations about x, y and z, then position.
Matrix3 TransformFromParts(const TransformParts& parts);

struct TransformKey {
    TimeValue time = 0;
    TransformParts parts;
    bool operator==(const TransformKey&) const = default;
};

// Throws std::invalid_argument, naming the key, when the keys are not in strictly ascending time, a key
// lies at TIME_NegInfinity (which the host's intervals cannot start after) or holds a value that is not
// finite. No keys at all are fine.
void CheckTransformKeys(const std::vector<TransformKey>& keys);

// The parts at time t of keys that pass CheckTransformKeys (at least one). `valid`, when given, is
// narrowed to the span over which they hold: from minus infinity to the first key's time before it, from
// the last key's time to plus infinity after it, the whole span between two equal neighbouring keys, the
// instant t elsewhere (everything, for one key).
TransformParts InterpolateTransformKeys(const std::vector<TransformKey>& keys, TimeValue t,
                                        Interval* valid = nullptr);

}  // namespace standin

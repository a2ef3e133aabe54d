// A brush's per-instance vector in a scene file: a count chunk (int32), then, when the count is above 0,
// a chunk of that many points, three float32 each, little-endian.
#pragma once

#include <vector>

#include "sdk/geom.h"
#include "sdk/scenefile.h"

// What a load does with a point that is not finite.
enum class NonFinitePoints {
    kDrop,    // left out (points that stand alone)
    kAsZero,  // kept as (0, 0, 0) where a component is not finite (points that stand for a vertex each)
};

// Writes the two chunks; IO_ERROR, writing nothing, for a vector too long for its int32 count.
IOResult SaveBrushPoints(ISave* isave, const std::vector<Point3>& points, USHORT countChunk,
                         USHORT pointsChunk);

// Reads the chunks of the open level until it ends, never past a chunk's end and never allocating more
// than a chunk holds. The points loaded are those the points chunk really holds, no more than a
// non-negative count says (a negative count is damage and bounds nothing); a points chunk before any count
// chunk, or a count chunk without points, gives none; other chunks are skipped.
std::vector<Point3> LoadBrushPoints(ILoad* iload, USHORT countChunk, USHORT pointsChunk,
                                    NonFinitePoints nonFinite);

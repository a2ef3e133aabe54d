/*
 * Stores a point list as two chunks: a count chunk holding one int32, then a points chunk of
 * 12-byte records written in batches of 4096. Loading walks the open chunk level. A count chunk
 * resets the result and sets a read limit. A points chunk is read only after a readable count
 * chunk, so the last such pair in the stream decides the result.
 */
#include "modifiers/BrushChunks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Three floats, x, y, z, copied as raw bytes.
constexpr std::size_t kPointBytes = 12;
// Points moved through one Read or Write call.
constexpr std::size_t kPointBatch = 4096;

// Reads up to `limit` points of the open chunk (never more than it holds) onto the end of `points`.
void ReadPoints(ILoad* iload, std::size_t limit, NonFinitePoints nonFinite, std::vector<Point3>& points) {
    // The chunk's own length caps the read, so a count larger than the data never reads past the
    // chunk; trailing bytes short of a full point are ignored.
    std::size_t left = std::min(limit, static_cast<std::size_t>(iload->CurChunkLength() / kPointBytes));
    std::vector<std::uint8_t> buf(std::min(left, kPointBatch) * kPointBytes);
    while (left > 0) {
        const std::size_t n = std::min(left, kPointBatch);
        // A failed read stops here and keeps the points appended so far.
        if (iload->Read(buf.data(), static_cast<ULONG>(n * kPointBytes), NULL) != IO_OK) return;
        for (std::size_t i = 0; i < n; ++i) {
            float v[3];
            std::memcpy(v, buf.data() + i * kPointBytes, kPointBytes);
            const bool finite = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
            if (finite) {
                points.emplace_back(v[0], v[1], v[2]);
            } else if (nonFinite == NonFinitePoints::kAsZero) {
                auto zeroed = [](float f) { return std::isfinite(f) ? f : 0.0f; };
                points.emplace_back(zeroed(v[0]), zeroed(v[1]), zeroed(v[2]));
            }
        }
        left -= n;
    }
}

}  // namespace

IOResult SaveBrushPoints(ISave* isave, const std::vector<Point3>& points, USHORT countChunk,
                         USHORT pointsChunk) {
    const std::size_t count = points.size();
    if (count > static_cast<std::size_t>(INT32_MAX)) return IO_ERROR;
    const std::int32_t stored = static_cast<std::int32_t>(count);
    std::uint8_t word[4];
    std::memcpy(word, &stored, 4);
    isave->BeginChunk(countChunk);
    const IOResult counted = isave->Write(word, 4, NULL);
    isave->EndChunk();
    // An empty list writes only the count chunk.
    if (counted != IO_OK || count == 0) return counted;

    isave->BeginChunk(pointsChunk);
    std::vector<std::uint8_t> buf(std::min(count, kPointBatch) * kPointBytes);
    IOResult result = IO_OK;
    // Writing stops at the first failed batch, but the chunk is still closed below.
    for (std::size_t at = 0; at < count && result == IO_OK; at += kPointBatch) {
        const std::size_t n = std::min(count - at, kPointBatch);
        for (std::size_t i = 0; i < n; ++i) {
            const Point3& p = points[at + i];
            const float v[3] = {p.x, p.y, p.z};
            std::memcpy(buf.data() + i * kPointBytes, v, kPointBytes);
        }
        result = isave->Write(buf.data(), static_cast<ULONG>(n * kPointBytes), NULL);
    }
    isave->EndChunk();
    return result;
}

std::vector<Point3> LoadBrushPoints(ILoad* iload, USHORT countChunk, USHORT pointsChunk,
                                    NonFinitePoints nonFinite) {
    std::vector<Point3> points;
    bool counted = false;
    std::size_t limit = 0;
    while (iload->OpenChunk() == IO_OK) {
        const USHORT id = iload->CurChunkID();
        if (id == countChunk) {
            // A short or unreadable count chunk leaves counted false, so the points chunk after it
            // is skipped.
            points.clear();
            counted = false;
            std::uint8_t word[4];
            if (iload->CurChunkLength() >= 4 && iload->Read(word, 4, NULL) == IO_OK) {
                std::int32_t count = 0;
                std::memcpy(&count, word, 4);
                counted = true;
                // A negative count sets no limit beyond the chunk length.
                limit = count < 0 ? SIZE_MAX : static_cast<std::size_t>(count);
            }
        } else if (id == pointsChunk && counted) {
            // A later points chunk replaces the earlier one rather than adding to it.
            points.clear();
            ReadPoints(iload, limit, nonFinite, points);
        }
        iload->CloseChunk();
    }
    return points;
}

// Scene files with the local data of their modifier contexts replaced: a saved scene's chunk tree copied
// with other chunks written in place of each context's own, so that a test can load damaged or hand-made
// local data within an otherwise sound file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_file.h"
#include "sdk/geom.h"

namespace testsupport {

using ChunkFiller = std::function<void(standin::ChunkWriter&)>;

// Copies the chunks of `in` to `out`; inside a local-data chunk, keeps the entry index and writes `fill` in
// place of the modifier's chunks.
inline void CopyWithLocalData(standin::ChunkReader& in, standin::ChunkWriter& out, const ChunkFiller& fill,
                              bool localData = false) {
    namespace sf = standin::scenefile;
    while (in.OpenChunk() == IO_OK) {
        const USHORT id = in.CurChunkID();
        if (localData && id != sf::kLocalDataEntryChunk) {
            in.CloseChunk();
            continue;
        }
        out.BeginChunk(id);
        if (in.CurChunkIsContainer()) {
            CopyWithLocalData(in, out, fill, id == sf::kLocalDataChunk);
        } else {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.CurChunkLength()));
            if (!bytes.empty()) {
                in.Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
                out.Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
            }
        }
        out.EndChunk();
        in.CloseChunk();
    }
    if (localData) fill(out);
}

// The saved scene `file` with every context's local data written by `fill`.
inline std::vector<std::uint8_t> WithLocalData(std::vector<std::uint8_t> file, const ChunkFiller& fill) {
    standin::ChunkReader in(std::move(file));
    standin::ChunkWriter out;
    CopyWithLocalData(in, out, fill);
    EXPECT_FALSE(in.Failed()) << in.Error();
    return out.Bytes();
}

// One data chunk holding `bytes`.
inline void Chunk(standin::ChunkWriter& w, USHORT id, const std::vector<std::uint8_t>& bytes) {
    w.BeginChunk(id);
    if (!bytes.empty()) w.Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    w.EndChunk();
}

// An int32 as the host stores it.
inline std::vector<std::uint8_t> Int32Bytes(std::int32_t n) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &n, 4);
    return b;
}

// Points as three float32 each, followed by `extra` zero bytes.
inline std::vector<std::uint8_t> PointBytes(const std::vector<Point3>& points, std::size_t extra = 0) {
    std::vector<std::uint8_t> b(points.size() * 12 + extra);
    for (std::size_t i = 0; i < points.size(); ++i) std::memcpy(b.data() + 12 * i, &points[i].x, 12);
    return b;
}

// The points of the `Data` local data in the first modifier context of node `name`, as loaded; a test
// failure when there is none.
template <class Data>
std::vector<Point3> ContextPoints(const wchar_t* name) {
    INode* node = standin::TheScene().FindByName(name);
    EXPECT_NE(node, nullptr);
    if (!node) return {};
    standin::DerivedObject* stack = standin::GetDerivedObject(node);
    EXPECT_NE(stack, nullptr);
    if (!stack) return {};
    auto* data = dynamic_cast<Data*>(stack->GetModContext(0)->localData);
    EXPECT_NE(data, nullptr);
    return data ? data->points : std::vector<Point3>{};
}

// Whether two point lists hold the same floats bit for bit (NaN and -0 included).
inline bool SameBits(const std::vector<Point3>& a, const std::vector<Point3>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), 12 * a.size()) == 0);
}

}  // namespace testsupport

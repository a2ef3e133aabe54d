// Parallel loops of the platform's parallel patterns library.
//
// concurrency::parallel_for(first, last, body) calls body(i) once for every i in [first, last), spread
// over the host's worker threads with automatic partitioning; the order of the calls is unspecified.
// With a step, it calls body(first), body(first + step), ... below last; a step below 1 throws
// std::invalid_argument. An exception thrown by the body stops the loop (calls not yet started are
// skipped) and reaches the caller.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace concurrency {
namespace details {

// Runs the calls for the offsets [begin, end) of a loop.
typedef void (*ChunkFunction)(const void* loop, std::uint64_t begin, std::uint64_t end);

// The host's loop runner: splits the offsets [0, count) into chunks, calls `chunk` for each on the
// worker threads and returns when all are done; rethrows the first exception a chunk threw.
void RunParallelChunks(std::uint64_t count, ChunkFunction chunk, const void* loop);

template <typename Index, typename Function>
struct Loop {
    std::uint64_t first;
    std::uint64_t step;
    const Function& body;

    // Index arithmetic runs modulo 2^64 and converts back, so a range may span the whole index type.
    static void Chunk(const void* loop, std::uint64_t begin, std::uint64_t end) {
        const Loop& l = *static_cast<const Loop*>(loop);
        for (std::uint64_t k = begin; k < end; ++k) l.body(static_cast<Index>(l.first + k * l.step));
    }
};

template <typename Index, typename Function>
void Run(Index first, Index last, Index step, const Function& body) {
    static_assert(std::is_integral_v<Index> && !std::is_same_v<Index, bool> && sizeof(Index) <= 8,
                  "parallel_for needs an integral index type");
    if (!(first < last)) return;
    const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    const std::uint64_t stride = static_cast<std::uint64_t>(step);
    const std::uint64_t count = (span - 1) / stride + 1;
    const Loop<Index, Function> loop{static_cast<std::uint64_t>(first), stride, body};
    RunParallelChunks(count, &Loop<Index, Function>::Chunk, &loop);
}

}  // namespace details

template <typename Index, typename Function>
void parallel_for(Index first, Index last, const Function& body) {
    details::Run(first, last, Index(1), body);
}

template <typename Index, typename Function>
void parallel_for(Index first, Index last, Index step, const Function& body) {
    if (step < Index(1)) throw std::invalid_argument("parallel_for: step must be positive");
    details::Run(first, last, step, body);
}

}  // namespace concurrency

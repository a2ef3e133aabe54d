// The parallel-for runner, on oneTBB.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/threads.h"
#include "sdk/ppl.h"

namespace concurrency::details {

// Runs a loop's chunks over [0, count) on oneTBB and keeps a process-wide cap on its worker
// threads. RunParallelChunks hands each subrange, with the opaque loop pointer, to chunk.
// SetMaxThreads replaces the single global_control under a mutex, and MaxThreads and ThreadsInUse
// read the recorded cap back, where zero means no cap.
void RunParallelChunks(std::uint64_t count, ChunkFunction chunk, const void* loop) {
    if (count == 0) return;
    // A single index runs inline on the calling thread, skipping the scheduler.
    if (count == 1) {
        chunk(loop, 0, 1);
        return;
    }
    // oneTBB cancels the remaining chunks on an exception and rethrows it here, in the calling thread.
    tbb::parallel_for(
        tbb::blocked_range<std::uint64_t>(0, count),
        [chunk, loop](const tbb::blocked_range<std::uint64_t>& r) { chunk(loop, r.begin(), r.end()); });
}

}  // namespace concurrency::details

namespace standin {
namespace {
std::mutex threadLimitMutex;
// Owns the active limit while it lives; null when no cap is set.
std::unique_ptr<tbb::global_control> threadLimit;
int threadLimitValue = 0;
}  // namespace

void SetMaxThreads(int n) {
    if (n < 0) throw std::invalid_argument("SetMaxThreads: the thread count must not be negative");
    std::lock_guard<std::mutex> lock(threadLimitMutex);
    // The old control goes first, so at most one limit is live; for n == 0 none remains.
    threadLimit.reset();
    if (n > 0) {
        threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            static_cast<std::size_t>(n));
    }
    threadLimitValue = n;
}

int MaxThreads() {
    std::lock_guard<std::mutex> lock(threadLimitMutex);
    return threadLimitValue;
}

int ThreadsInUse() {
    const int limit = MaxThreads();
    // hardware_concurrency may report 0, hence the floor of 1.
    return limit > 0 ? limit : int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace standin

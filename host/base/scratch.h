// Large arrays for the runtime's parallel passes (mesh storage, mesh relaxation, vertex removal).
//
// Fresh memory costs a page fault per page at its first touch, and those faults hardly run in parallel: on
// a mesh of millions of vertices they can outweigh the work itself. Large blocks are therefore anonymous
// mappings on huge-page boundaries, offered to the kernel for huge pages (one fault per 2 MiB instead of
// per 4 KiB; the kernel may decline, which costs only speed). A fresh mapping reads as zero bytes without
// anyone writing them, so a zero-filled array costs nothing until it is used. Copies into fresh blocks run
// in parallel chunks, so that their faults spread over the threads as far as they can.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "base/commit_limit.h"
#include "sdk/ppl.h"

namespace standin {

inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Whole huge pages holding `bytes`; callers keep bytes far below SIZE_MAX (see MapPages).
constexpr std::size_t HugePageRound(std::size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// A fresh block of `bytes` (a multiple of kHugePage), aligned to a huge page and reading as zero. Throws
// std::bad_alloc when bytes exceeds what the machine can commit now (base/commit_limit.h), the system
// refuses it, or bytes is too large to map.
inline void* MapPages(std::size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2 || !CanCommit(bytes)) throw std::bad_alloc();
    // Over-map by a huge page and trim both ends: mmap itself only promises 4 KiB alignment.
    const std::size_t span = bytes + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::size_t tail = start + span - (aligned + bytes);
    if (tail) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

// Releases a block of MapPages; `bytes` as given to it.
inline void UnmapPages(void* p, std::size_t bytes) noexcept {
    if (p) munmap(p, bytes);
}

// memcpy and zero fill of large blocks, in chunks over the worker threads (small ones in this thread).
// A chunk is a huge page, so that in a fresh block each page is first touched by one thread: threads
// that fault the same huge page at once each clear a page of their own, and all but one are thrown away.
inline constexpr std::size_t kParallelChunk = kHugePage;

// Calls body(offset, length) for the chunks of [0, bytes), in parallel.
template <class Body>
void ForChunks(std::size_t bytes, const Body& body) {
    const std::size_t chunks = (bytes + kParallelChunk - 1) / kParallelChunk;
    concurrency::parallel_for(std::size_t(0), chunks, [&](std::size_t c) {
        const std::size_t offset = c * kParallelChunk;
        body(offset, std::min(bytes - offset, kParallelChunk));
    });
}

inline void ParallelCopy(void* to, const void* from, std::size_t bytes) {
    if (bytes == 0) return;
    char* d = static_cast<char*>(to);
    const char* s = static_cast<const char*>(from);
    ForChunks(bytes, [d, s](std::size_t offset, std::size_t length) {
        std::memcpy(d + offset, s + offset, length);
    });
}

inline void ParallelZero(void* to, std::size_t bytes) {
    if (bytes == 0) return;
    char* d = static_cast<char*>(to);
    ForChunks(bytes, [d](std::size_t offset, std::size_t length) { std::memset(d + offset, 0, length); });
}

// Scratch memory from this size on is a mapping (see above). The C heap hands blocks this large out as
// fresh 4 KiB pages, and under a hypervisor a 4 KiB fault was measured at about a seventh of a whole huge
// page's fault: 64 of them cost several times the one. Scratch memory lives for one job (a call, a
// picture, an output file), so the unused rest of its huge page is not kept for long.
inline constexpr std::size_t kMapScratchFrom = std::size_t(256) << 10;

// Scratch memory through the standard allocator interface, also for containers that grow or are handed on
// (a picture's pixels, an output file's bytes): blocks from kMapScratchFrom bytes on are mappings (see
// above), smaller ones come from the heap.
template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() noexcept = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > (SIZE_MAX / 2) / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) < kMapScratchFrom) return std::allocator<T>().allocate(n);
        return static_cast<T*>(MapPages(HugePageRound(n * sizeof(T))));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kMapScratchFrom) {
            std::allocator<T>().deallocate(p, n);
        } else {
            UnmapPages(p, HugePageRound(n * sizeof(T)));
        }
    }
    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

// A scratch array, uninitialised or zero-filled, in PageAllocator's memory. Elements start without a
// constructor call, so T must be an implicit-lifetime type (trivially copyable with a trivial destructor
// will do).
template <class T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "scratch arrays hold plain values");

  public:
    ScratchArray() = default;
    // Elements uninitialised. Throws std::bad_alloc when the memory cannot be had (or the size overflows).
    explicit ScratchArray(std::size_t n) : data_(n ? PageAllocator<T>().allocate(n) : nullptr), size_(n) {}
    // Elements all zero bytes; free of cost for a mapped array, which reads as zero.
    static ScratchArray Zeroed(std::size_t n) {
        ScratchArray a(n);
        if (n && n * sizeof(T) < kMapScratchFrom) std::memset(static_cast<void*>(a.data_), 0, n * sizeof(T));
        return a;
    }

    ScratchArray(ScratchArray&& from) noexcept
        : data_(std::exchange(from.data_, nullptr)), size_(std::exchange(from.size_, 0)) {}
    ScratchArray& operator=(ScratchArray&& from) noexcept {
        std::swap(data_, from.data_);
        std::swap(size_, from.size_);
        return *this;
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ~ScratchArray() {
        if (data_) PageAllocator<T>().deallocate(data_, size_);
    }

    T* data() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace standin

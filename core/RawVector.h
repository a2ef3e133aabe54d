// A vector whose sizing leaves fresh elements unwritten, for the kernels' large arrays of plain values.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/platform.h"

// Allocator whose value-initialising construct leaves the element as the allocation left it, so sizing a
// vector costs no pass over fresh memory and the pages are first touched where (and by the thread that)
// the values are written. Only for trivially copyable, trivially destructible element types whose every
// element is written before it is read.
//
// Blocks of kPagesFrom bytes or more are committed pages of their own (VirtualAlloc): the system refuses
// one it cannot commit, which surfaces here as std::bad_alloc, where a heap block would be granted and
// fail only when touched. Smaller blocks come from the heap.
template <class T>
class RawAllocator {
  public:
    static constexpr std::size_t kPagesFrom = std::size_t(1) << 20;

    using value_type = T;
    RawAllocator() noexcept = default;
    template <class U>
    RawAllocator(const RawAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kPagesFrom) return std::allocator<T>().allocate(n);
        void* p = VirtualAlloc(NULL, n * sizeof(T), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kPagesFrom) {
            std::allocator<T>().deallocate(p, n);
        } else {
            VirtualFree(p, 0, MEM_RELEASE);
        }
    }
    template <class U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const RawAllocator<U>&) const noexcept {
        return true;
    }
};
template <class T>
using RawVector = std::vector<T, RawAllocator<T>>;

// Returns a block of RawAllocator<T> to it; knows its length, which picks the heap or the pages.
template <class T>
struct RawArrayDeleter {
    std::size_t count = 0;
    void operator()(T* p) const noexcept { RawAllocator<T>().deallocate(p, count); }
};

// A fixed array from RawAllocator, for members that are replaced whole rather than resized. Made only by
// MakeRawArray (reset with a new pointer would keep the old length).
template <class T>
using RawArray = std::unique_ptr<T[], RawArrayDeleter<T>>;

// `count` elements left as the allocation left them (the same element rules as RawVector). Throws
// std::bad_alloc when the memory is refused.
template <class T>
RawArray<T> MakeRawArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    return RawArray<T>(RawAllocator<T>().allocate(count), RawArrayDeleter<T>{count});
}

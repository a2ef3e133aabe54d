// A vector whose sizing leaves fresh elements unwritten, for the kernels' large arrays of plain values.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Allocator whose value-initialising construct leaves the element as the allocation left it, so sizing a
// vector costs no pass over fresh memory and the pages are first touched where (and by the thread that)
// the values are written. Only for trivially copyable, trivially destructible element types whose every
// element is written before it is read.
template <class T>
class RawAllocator {
  public:
    using value_type = T;
    RawAllocator() noexcept = default;
    template <class U>
    RawAllocator(const RawAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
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

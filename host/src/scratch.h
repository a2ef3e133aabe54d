// Uninitialised scratch arrays for the runtime's large parallel passes (mesh relaxation, vertex removal).
//
// Fresh memory costs a page fault per page at its first touch, and those faults hardly run in parallel: on
// a mesh of millions of vertices they can outweigh the work itself. A scratch array of 2 MiB or more is
// therefore placed on huge-page boundaries and offered to the kernel for huge pages (one fault per 2 MiB
// instead of per 4 KiB); the kernel may decline, which costs only speed. Elements start uninitialised, so
// T must be an implicit-lifetime type (trivially copyable with a trivial destructor will do).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace standin {

template <class T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "scratch arrays hold plain values");

  public:
    ScratchArray() = default;
    // Throws std::bad_alloc when the memory cannot be had (or the size overflows).
    explicit ScratchArray(std::size_t n) {
        if (n == 0) return;
        if (n > SIZE_MAX / sizeof(T) - kHugePage) throw std::bad_alloc();
        std::size_t bytes = n * sizeof(T);
        void* p;
        if (bytes >= kHugePage) {
            bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            p = std::aligned_alloc(kHugePage, bytes);
#ifdef MADV_HUGEPAGE
            if (p) madvise(p, bytes, MADV_HUGEPAGE);
#endif
        } else {
            p = std::malloc(bytes);
        }
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
    }
    ScratchArray(ScratchArray&& from) noexcept : data_(std::exchange(from.data_, nullptr)) {}
    ScratchArray& operator=(ScratchArray&& from) noexcept {
        std::swap(data_, from.data_);
        return *this;
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ~ScratchArray() {
        std::free(data_);
    }

    T* data() const {
        return data_;
    }
    T& operator[](std::size_t i) const {
        return data_[i];
    }

  private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    T* data_ = nullptr;
};

}  // namespace standin

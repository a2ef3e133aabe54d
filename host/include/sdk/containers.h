// Containers, strings, the host heap and the SDK's exceptions.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

typedef wchar_t MCHAR;
#define _M(x) L##x

// ---- host heap -------------------------------------------------------------------------------------
// Classes that the host creates or deletes use the host's heap through these class-level operators.
// The stand-in's heap can be told to fail (see the runtime's testing hooks); the no-throw form then
// returns NULL and the throwing form throws std::bad_alloc.
class MaxHeapOperators {
  public:
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void* operator new[](std::size_t size);
    static void* operator new[](std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void* p) noexcept;
    static void operator delete[](void* p, const std::nothrow_t&) noexcept;
};

// ---- exceptions ------------------------------------------------------------------------------------
namespace MaxSDK {
namespace Util {
class MaxString;
// Base of the SDK's exceptions: carries a message naming what failed.
class Exception {
  public:
    explicit Exception(std::wstring message) : message_(std::move(message)) {}
    virtual ~Exception() = default;
    const std::wstring& GetMessage() const { return message_; }

  private:
    std::wstring message_;
};
class OutOfRangeException : public Exception {
  public:
    using Exception::Exception;
};
class TabOutOfRangeException : public OutOfRangeException {
  public:
    using OutOfRangeException::OutOfRangeException;
};
class RunTimeException : public Exception {
  public:
    using Exception::Exception;
};
}  // namespace Util
}  // namespace MaxSDK

// Thrown by the stand-in host for an SDK call it cannot serve; names the call.
class UnsupportedHostCall : public MaxSDK::Util::RunTimeException {
  public:
    explicit UnsupportedHostCall(const char* call);
};

[[noreturn]] void ThrowTabOutOfRange(int index, int count);

// ---- Tab -------------------------------------------------------------------------------------------
// A growable array of plain values. Every indexed access is bounds-tested and throws
// MaxSDK::Util::TabOutOfRangeException when the index lies outside 0 to Count() - 1.
template <class T>
class Tab : public MaxHeapOperators {
  public:
    Tab() = default;
    int Count() const { return static_cast<int>(items_.size()); }
    int Length() const { return Count(); }
    void ZeroCount() { items_.clear(); }
    void SetCount(int n, BOOL resize = TRUE) {
        (void)resize;
        if (n < 0) ThrowTabOutOfRange(n, Count());
        items_.resize(static_cast<std::size_t>(n));
    }
    void Resize(int n) { items_.reserve(n < 0 ? 0 : static_cast<std::size_t>(n)); }
    void Shrink() { items_.shrink_to_fit(); }
    // Appends `num` elements from `el`; returns the index of the first.
    int Append(int num, const T* el, int = 0) {
        if (num < 0) ThrowTabOutOfRange(num, Count());
        const int at = Count();
        if (num == 0) return at;
        const std::less<const T*> before;
        if (!before(el, items_.data()) && before(el, items_.data() + items_.size())) {
            // Appending part of itself: growing may move the source.
            const std::vector<T> copy(el, el + num);
            return Append(num, copy.data());
        }
        // resize and copy rather than a range insert: GCC 12 sees a false overflow in the latter.
        items_.resize(items_.size() + static_cast<std::size_t>(num));
        std::copy(el, el + num, items_.begin() + at);
        return at;
    }
    int Insert(int at, int num, const T* el) {
        if (at < 0 || at > Count() || num < 0) ThrowTabOutOfRange(at, Count());
        items_.insert(items_.begin() + at, el, el + num);
        return at;
    }
    int Delete(int start, int num) {
        if (start < 0 || num < 0 || num > Count() - start) {
            ThrowTabOutOfRange(start < 0 || start >= Count() ? start : Count(), Count());
        }
        items_.erase(items_.begin() + start, items_.begin() + start + num);
        return Count();
    }
    T& operator[](int i) { return items_[Check(i)]; }
    const T& operator[](int i) const { return items_[Check(i)]; }
    T* Addr(int i) { return Count() == 0 && i == 0 ? nullptr : &items_[Check(i)]; }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }

  private:
    std::size_t Check(int i) const {
        if (i < 0 || i >= Count()) ThrowTabOutOfRange(i, Count());
        return static_cast<std::size_t>(i);
    }
    std::vector<T> items_;
};

// ---- BitArray --------------------------------------------------------------------------------------
class BitArray {
  public:
    BitArray() = default;
    explicit BitArray(int n) : bits_(n < 0 ? 0 : static_cast<std::size_t>(n), false) {}
    int GetSize() const { return static_cast<int>(bits_.size()); }
    void SetSize(int n, int save = 0) {
        if (!save)
            bits_.assign(n < 0 ? 0 : static_cast<std::size_t>(n), false);
        else
            bits_.resize(n < 0 ? 0 : static_cast<std::size_t>(n), false);
    }
    int operator[](int i) const { return bits_.at(static_cast<std::size_t>(i)) ? 1 : 0; }
    void Set(int i) { bits_.at(static_cast<std::size_t>(i)) = true; }
    void Set(int i, int v) { bits_.at(static_cast<std::size_t>(i)) = v != 0; }
    void Clear(int i) { bits_.at(static_cast<std::size_t>(i)) = false; }
    void SetAll() { bits_.assign(bits_.size(), true); }
    void ClearAll() { bits_.assign(bits_.size(), false); }
    int NumberSet() const;
    bool IsEmpty() const { return NumberSet() == 0; }
    // Exclusive or, bit by bit. The result keeps this array's size: bits the other array lacks count as
    // clear, and its bits beyond this size are ignored.
    BitArray& operator^=(const BitArray& other);
    BitArray operator^(const BitArray& other) const {
        BitArray r(*this);
        return r ^= other;
    }
    bool operator==(const BitArray& other) const { return bits_ == other.bits_; }

  private:
    std::vector<bool> bits_;
};

// ---- strings ---------------------------------------------------------------------------------------
class WStr {
  public:
    WStr() = default;
    WStr(const MCHAR* s) : s_(s ? s : L"") {}
    WStr(std::wstring s) : s_(std::move(s)) {}
    const MCHAR* data() const { return s_.c_str(); }
    operator const MCHAR*() const { return s_.c_str(); }
    int Length() const { return static_cast<int>(s_.size()); }
    int length() const { return Length(); }
    bool isNull() const { return s_.empty(); }
    WStr& operator=(const MCHAR* s) {
        s_ = s ? s : L"";
        return *this;
    }
    WStr& operator+=(const WStr& o) {
        s_ += o.s_;
        return *this;
    }
    bool operator==(const WStr& o) const { return s_ == o.s_; }
    bool operator==(const MCHAR* o) const { return s_ == (o ? o : L""); }
    const std::wstring& str() const { return s_; }
    // printf-style formatting into the string, with the host platform's wide conventions: %s and %c
    // take MCHAR arguments, %hs, %S, %hc and %C char ones; I64, I32 and I size prefixes are accepted.
    // Throws MaxSDK::Util::RunTimeException when a char argument is not valid text.
    void printf(const MCHAR* format, ...);

  private:
    std::wstring s_;
};
typedef WStr MSTR;
typedef WStr TSTR;

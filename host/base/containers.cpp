// The host heap, the SDK's exceptions and the out-of-line parts of the containers and strings.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "base/commit_limit.h"
#include "base/heap.h"
#include "base/text.h"
#include "sdk/containers.h"

// ---- host heap -------------------------------------------------------------------------------------
namespace standin {
namespace {
// Allocations still allowed before they start failing; negative when failures are off.
std::atomic<std::int64_t> allocationBudget{-1};

// A negative budget is never changed, so every request passes. At zero every request fails. A
// positive budget is decremented by a compare-exchange loop: a failed exchange reloads the current
// budget and the checks run again. With FailAllocations(2), the first two requests succeed and
// every later one fails until ResetAllocationFailures.
bool TakeAllocation() {
    std::int64_t budget = allocationBudget.load(std::memory_order_relaxed);
    for (;;) {
        if (budget < 0) return true;
        if (budget == 0) return false;
        if (allocationBudget.compare_exchange_weak(budget, budget - 1, std::memory_order_relaxed))
            return true;
    }
}
}  // namespace

void* HeapAllocate(std::size_t size) noexcept {
    // The budget is taken before the commit check, so a large request the limit refuses still uses
    // up one allowed allocation.
    if (!TakeAllocation()) return nullptr;
    if (size >= kCommitCheckFrom && !CanCommit(size)) return nullptr;
    // A zero-size request gets one byte, so success always returns a non-null pointer; malloc(0)
    // may return null, which callers would read as failure.
    return std::malloc(size == 0 ? 1 : size);
}

void HeapFree(void* p) noexcept {
    std::free(p);
}

void KeepFreedHeapMemory() {
#ifdef __GLIBC__
    // Under glibc, blocks below 32 MiB come from the heap rather than their own mappings, and
    // freed memory at the top is not handed back until 256 MiB accumulate; elsewhere the call does
    // nothing.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void FailAllocations(int afterCount) {
    // A negative count is clamped to 0, so failures start with the very next allocation.
    allocationBudget.store(std::max(afterCount, 0));
}

void ResetAllocationFailures() {
    allocationBudget.store(-1);
}

}  // namespace standin

void* MaxHeapOperators::operator new(std::size_t size) {
    void* p = standin::HeapAllocate(size);
    // The throwing forms turn a refused allocation into std::bad_alloc; the nothrow forms pass the
    // null on.
    if (!p) throw std::bad_alloc();
    return p;
}

void* MaxHeapOperators::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return standin::HeapAllocate(size);
}

void* MaxHeapOperators::operator new[](std::size_t size) {
    return operator new(size);
}

void* MaxHeapOperators::operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return standin::HeapAllocate(size);
}

void MaxHeapOperators::operator delete(void* p) noexcept {
    standin::HeapFree(p);
}
void MaxHeapOperators::operator delete(void* p, const std::nothrow_t&) noexcept {
    standin::HeapFree(p);
}
void MaxHeapOperators::operator delete[](void* p) noexcept {
    standin::HeapFree(p);
}
void MaxHeapOperators::operator delete[](void* p, const std::nothrow_t&) noexcept {
    standin::HeapFree(p);
}

// ---- exceptions ------------------------------------------------------------------------------------
UnsupportedHostCall::UnsupportedHostCall(const char* call)
    : RunTimeException(L"host call not supported by the stand-in: " + standin::FromUtf8(call)) {}

void ThrowTabOutOfRange(int index, int count) {
    throw MaxSDK::Util::TabOutOfRangeException(L"Tab index " + std::to_wstring(index) +
                                               L" is out of range (count " + std::to_wstring(count) + L")");
}

// ---- BitArray --------------------------------------------------------------------------------------
int BitArray::NumberSet() const {
    return static_cast<int>(std::count(bits_.begin(), bits_.end(), true));
}

BitArray& BitArray::operator^=(const BitArray& other) {
    // Only the overlapping bits are combined; bits past the shorter array keep their value.
    const std::size_t n = std::min(bits_.size(), other.bits_.size());
    for (std::size_t i = 0; i < n; ++i) bits_[i] = bits_[i] != other.bits_[i];
    return *this;
}

// ---- WStr ------------------------------------------------------------------------------------------
namespace {

// Rewrites a format of the host platform's wide printf family for the C library's: there, %s and %c
// in a wide format take wide arguments and %S, %C, %hs, %hc narrow ones; the size prefixes I64, I32
// and I (pointer size) are spelled ll, nothing and z here.
std::wstring ToLibraryFormat(const wchar_t* f) {
    // Copies each conversion's flags, width and precision unchanged, translates its size prefix,
    // then rewrites the type. For example, L"%I64d %s" becomes L"%lld %ls".
    std::wstring out;
    while (*f) {
        if (*f != L'%') {
            out += *f++;
            continue;
        }
        out += *f++;
        if (*f == L'%') {
            out += *f++;
            continue;
        }
        while (*f && std::wcschr(L"-+ #0'", *f)) out += *f++;
        while (*f == L'*' || (*f >= L'0' && *f <= L'9')) out += *f++;
        if (*f == L'.') {
            out += *f++;
            while (*f == L'*' || (*f >= L'0' && *f <= L'9')) out += *f++;
        }
        // Size prefix.
        std::wstring size;
        // I64 and I32 are tested before a bare I, which would otherwise be taken as the
        // pointer-size prefix.
        if (std::wcsncmp(f, L"I64", 3) == 0) {
            size = L"ll", f += 3;
        } else if (std::wcsncmp(f, L"I32", 3) == 0) {
            f += 3;
        } else if (*f == L'I') {
            size = L"z", ++f;
        } else if (*f == L'w') {
            size = L"l", ++f;
        } else {
            while (*f && std::wcschr(L"hlLjzt", *f)) size += *f++;
        }
        const wchar_t type = *f;
        // A format that ends inside a conversion keeps the part read so far and stops.
        if (!type) {
            out += size;
            break;
        }
        ++f;
        const bool narrow = size == L"h", wide = size == L"l";
        switch (type) {
            case L's':
            case L'c':
                // %hs becomes %s, meaning a narrow argument; %s and %ls both become %ls.
                out += narrow ? std::wstring(1, type) : L"l" + std::wstring(1, type);
                break;
            case L'S':
            case L'C': {
                const wchar_t lower = type == L'S' ? L's' : L'c';
                // %S becomes %s and %lS becomes %ls; any other prefix on S or C is dropped.
                out += wide ? L"l" + std::wstring(1, lower) : std::wstring(1, lower);
                break;
            }
            default:
                out += size;
                out += type;
        }
    }
    return out;
}

// The largest buffer tried, in wide characters, so output can be at most 2^20 - 1 characters plus
// the terminator.
constexpr std::size_t kMaxFormattedLength = std::size_t{1} << 20;

}  // namespace

void WStr::printf(const MCHAR* format, ...) {
    if (!format) {
        s_.clear();
        return;
    }
    const std::wstring libraryFormat = ToLibraryFormat(format);
    // vswprintf does not report the length it needed, so the buffer starts at 256 characters and
    // doubles after each failure. For example, 300 characters of output fail at 256 and succeed at
    // 512.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // The argument list is restarted on every pass, because a va_list cannot be reused once
        // consumed.
        va_start(args, format);
        // errno is cleared so that a value left over from an earlier call cannot make a short
        // buffer look like a conversion error.
        errno = 0;
        const int n = std::vswprintf(buffer.data(), buffer.size(), libraryFormat.c_str(), args);
        const int error = errno;
        va_end(args);
        if (n >= 0) {
            s_.assign(buffer.data(), static_cast<std::size_t>(n));
            return;
        }
        // vswprintf reports a short buffer and a failed conversion alike; most failures set errno.
        if (error != 0 || buffer.size() >= kMaxFormattedLength) {
            throw MaxSDK::Util::RunTimeException(
                L"WStr::printf: cannot format \"" + std::wstring(format) +
                (error == EILSEQ   ? std::wstring(L"\": an argument is not valid text")
                 : error == EINVAL ? std::wstring(L"\": the format is not valid")
                                   : L"\": invalid argument or more than " +
                                         std::to_wstring(kMaxFormattedLength - 1) + L" characters"));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Blocked parallel passes for the base layer's element-wise work: a loop over blocks of an index range and
// an in-place prefix sum whose result does not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sdk/ppl.h"

namespace standin {

inline constexpr std::size_t kPassBlock = std::size_t(1) << 14;

// Calls body(begin, end) for the blocks of [0, n), Block indices each, in parallel.
template <std::size_t Block = kPassBlock, class Body>
void ForPassBlocks(std::size_t n, const Body& body) {
    concurrency::parallel_for(std::size_t(0), (n + Block - 1) / Block, [&](std::size_t b) {
        const std::size_t begin = b * Block;
        body(begin, std::min(n, begin + Block));
    });
}

// In place: values[0..n) become their prefix sums, each the sum of the values before it (exclusive) or up
// to and with it (inclusive); returns the total. Blocks are summed in parallel, then offset in order, so
// the result does not depend on the number of threads.
template <bool Inclusive, class T>
T PrefixSums(T* values, std::size_t n) {
    std::vector<T> base((n + kPassBlock - 1) / kPassBlock);
    ForPassBlocks(n, [&](std::size_t begin, std::size_t end) {
        T s = 0;
        for (std::size_t i = begin; i < end; ++i) s += values[i];
        base[begin / kPassBlock] = s;
    });
    T running = 0;
    for (T& s : base) {
        const T sum = s;
        s = running;
        running += sum;
    }
    ForPassBlocks(n, [&](std::size_t begin, std::size_t end) {
        T s = base[begin / kPassBlock];
        for (std::size_t i = begin; i < end; ++i) {
            const T v = values[i];
            values[i] = Inclusive ? s + v : s;
            s += v;
        }
    });
    return running;
}

template <class T>
T ExclusiveScan(T* values, std::size_t n) {
    return PrefixSums<false>(values, n);
}

template <class T>
T InclusiveScan(T* values, std::size_t n) {
    return PrefixSums<true>(values, n);
}

}  // namespace standin

// The raw vector's blocks: large ones are committed pages that the system may refuse, small ones heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "base/commit_limit.h"
#include "core/RawVector.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

TEST(RawVector, LargeBlocksBeyondWhatCanBeCommittedThrowBadAlloc) {
    standin::ScopedCommitLimit limit("4M");
    RawVector<int32_t> big;
    EXPECT_THROW(big.resize(2 * kMiB), std::bad_alloc);  // 8 MiB
    EXPECT_TRUE(big.empty());

    // Within the limit: committed pages, whole and writable; growth past it fails and keeps the elements.
    RawVector<int32_t> v(kMiB);
    v.front() = 1;
    v.back() = 2;
    EXPECT_THROW(v.resize(3 * kMiB), std::bad_alloc);
    ASSERT_EQ(v.size(), kMiB);
    EXPECT_EQ(v.front(), 1);
    EXPECT_EQ(v.back(), 2);
}

TEST(RawVector, OnlyBlocksOfAMiBOrMoreAreChecked) {
    standin::ScopedCommitLimit limit("0");
    RawVector<int32_t> v(kMiB / sizeof(int32_t) - 1);  // an element short of a MiB: heap
    v.back() = 7;
    EXPECT_THROW(v.push_back(8), std::bad_alloc);  // regrowth reaches a MiB
    ASSERT_EQ(v.size(), kMiB / sizeof(int32_t) - 1);
    EXPECT_EQ(v.back(), 7);
}

}  // namespace

// The raw vector's and raw array's blocks: large ones are committed pages that the system may refuse, small
// ones heap.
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

// A fixed raw array takes the same path by its length and keeps that length for its release; one of no
// elements is still a block (owners test the pointer to tell "built, empty" from "never built").
TEST(RawArray, LengthPicksHeapOrCheckedPagesAndEmptyIsNotNull) {
    {
        standin::ScopedCommitLimit limit("0");
        RawArray<int32_t> small = MakeRawArray<int32_t>(kMiB / sizeof(int32_t) - 1);
        ASSERT_TRUE(small);
        small[0] = 1;
        small[kMiB / sizeof(int32_t) - 2] = 2;
        EXPECT_EQ(small[0] + small[kMiB / sizeof(int32_t) - 2], 3);
        EXPECT_THROW(MakeRawArray<int32_t>(kMiB / sizeof(int32_t)), std::bad_alloc);
        EXPECT_TRUE(MakeRawArray<int32_t>(0));
    }
    RawArray<int32_t> big = MakeRawArray<int32_t>(3 * kMiB);
    big[0] = 5;
    big[3 * kMiB - 1] = 6;
    big = MakeRawArray<int32_t>(kMiB);  // the old block goes back to the pages by its own length
    big[kMiB - 1] = 7;
    EXPECT_EQ(big[kMiB - 1], 7);
}

}  // namespace

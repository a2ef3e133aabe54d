// Scratch memory through the standard allocator interface: containers that cross the size from which
// blocks are mappings, both ways, keep their contents and hand every block back the way it came.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/commit_limit.h"
#include "base/scratch.h"

namespace {

using standin::kMapScratchFrom;
using standin::PageAllocator;

TEST(PageAllocator, ContainersGrowAndShrinkAcrossTheMappingSize) {
    std::vector<std::uint32_t, PageAllocator<std::uint32_t>> v;
    const std::size_t mapped = 3 * kMapScratchFrom / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < mapped; ++i) v.push_back(std::uint32_t(i * 2654435761u));
    v.resize(100);
    v.shrink_to_fit();  // back from a mapping to the heap
    ASSERT_EQ(v.size(), 100u);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], std::uint32_t(i * 2654435761u)) << i;

    std::basic_string<char, std::char_traits<char>, PageAllocator<char>> text;
    while (text.size() < 2 * kMapScratchFrom) text += "v 1 2 3\n";
    EXPECT_EQ(text.substr(text.size() - 8), "v 1 2 3\n");
    text = "short";
    text.shrink_to_fit();
    EXPECT_EQ(text, "short");
}

TEST(PageAllocator, MappedBlocksBeyondTheCommitLimitAreRefused) {
    standin::ScopedCommitLimit limit("8M");
    PageAllocator<char> a;
    EXPECT_THROW(static_cast<void>(a.allocate(16 << 20)), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(a.allocate(SIZE_MAX / 2)), std::bad_alloc);
    char* small = a.allocate(kMapScratchFrom - 1);  // heap: not checked
    small[0] = 1;
    a.deallocate(small, kMapScratchFrom - 1);
}

}  // namespace

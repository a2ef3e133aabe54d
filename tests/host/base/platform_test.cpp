// The platform runtime's rand/srand, its page allocation and the parallel-for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/commit_limit.h"
#include "base/threads.h"
#include "sdk/containers.h"
#include "sdk/platform.h"
#include "sdk/ppl.h"

namespace {

// ---- rand ------------------------------------------------------------------------------------------
// The host platform's documented sequence for seed 1.
const std::vector<int> kSeedOneSequence = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};

// Calls rand n times on the calling thread, so the result reflects that thread's own sequence
// state; the tests compare whole runs of it before and after srand.
std::vector<int> Draw(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(rand());
    return v;
}

// Seeding with 1 must give the ten values of the table in order, and RAND_MAX of 32767 is the
// bound the range test checks each value against.
TEST(Rand, FollowsThePlatformSequence) {
    srand(1);
    EXPECT_EQ(Draw(10), kSeedOneSequence);
    EXPECT_EQ(RAND_MAX, 32767);
}

// A new thread that never calls srand draws the seed-one table whatever state this thread is in,
// so each thread's rand state starts at seed one.
TEST(Rand, StartsAtSeedOneOnEveryThread) {
    std::vector<int> fresh;
    std::thread([&] { fresh = Draw(10); }).join();
    EXPECT_EQ(fresh, kSeedOneSequence);
}

// Three draws here, a hundred on the other thread after srand(777), then seven more here: the
// three and seven joined must equal the ten-value table, so the other thread's reseeding and draws
// did not advance this thread's sequence.
TEST(Rand, ThreadsHaveIndependentSequences) {
    srand(1);
    std::vector<int> mine = Draw(3);
    std::vector<int> other;
    // The other thread reseeds and draws; this thread's sequence goes on where it was.
    std::thread([&] {
        srand(777);
        other = Draw(100);
    }).join();
    std::vector<int> rest = Draw(7);
    mine.insert(mine.end(), rest.begin(), rest.end());
    EXPECT_EQ(mine, kSeedOneSequence);
    // Reseeding this thread with 777 reproduces the other thread's hundred values, so a sequence
    // depends only on its seed and not on the thread that draws it.
    srand(777);
    EXPECT_EQ(Draw(100), other);
}

// The same seed twice gives identical runs of a thousand; more than 900 distinct values out of
// 1000 rules out a short cycle or a constant output.
TEST(Rand, SrandRestartsTheSequenceAndValuesStayInRange) {
    srand(0xDEADBEEFu);
    const std::vector<int> first = Draw(1000);
    srand(0xDEADBEEFu);
    EXPECT_EQ(Draw(1000), first);
    std::set<int> distinct(first.begin(), first.end());
    EXPECT_GT(distinct.size(), 900u);
    for (int v : first) ASSERT_TRUE(v >= 0 && v <= RAND_MAX) << v;
}

// ---- parallel_for ----------------------------------------------------------------------------------
// Runs each test with one worker thread and with eight.
class ParallelFor : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { standin::SetMaxThreads(GetParam()); }
    // Resets to 0, the value MaxThreads reports after a reset, so the thread count set for one
    // test does not carry into the next suite.
    void TearDown() override { standin::SetMaxThreads(0); }
};

struct RangeCase {
    long long first, last, step;
    // For example {0, 100, 7} expects the fifteen values 0, 7, ..., 98, while {5, 5} and {10, 3}
    // expect none, so the body must not run for an empty or reversed range.
    std::vector<long long> expected;  // empty: all of [first, last) by step
};

// The indices a loop visited, in increasing order.
template <typename Index, typename Loop>
std::multiset<Index> Visited(Loop loop) {
    // The body may run on several workers at once, so inserts are serialized; a multiset keeps a
    // repeated index as a count of two, which then fails the comparison.
    std::mutex m;
    std::multiset<Index> seen;
    loop([&](Index i) {
        std::lock_guard<std::mutex> lock(m);
        seen.insert(i);
    });
    return seen;
}

TEST_P(ParallelFor, VisitsEveryIndexOnce) {
    const RangeCase cases[] = {
        {0, 1000, 1, {}},        {-50, 50, 1, {}}, {-7, -3, 1, {-7, -6, -5, -4}},
        {5, 5, 1, {}},           {10, 3, 1, {}},   {0, 1, 1, {0}},
        {0, 100, 7, {}},         {-10, 10, 3, {}}, {0, 10, 20, {0}},
        {-3, 3, 2, {-3, -1, 1}}, {0, 5000, 1, {}},
    };
    for (const RangeCase& c : cases) {
        std::multiset<long long> expected(c.expected.begin(), c.expected.end());
        if (c.expected.empty()) {
            for (long long i = c.first; i < c.last; i += c.step) expected.insert(i);
        }
        const auto seen = Visited<long long>([&](auto body) {
            // Step 1 goes through the overload without a step, so both overloads are exercised.
            if (c.step == 1)
                concurrency::parallel_for(c.first, c.last, body);
            else
                concurrency::parallel_for(c.first, c.last, c.step, body);
        });
        EXPECT_EQ(seen, expected) << "[" << c.first << ", " << c.last << ") step " << c.step;
    }
}

TEST_P(ParallelFor, RangesAtTheEndsOfTheIndexType) {
    using U64 = std::uint64_t;
    constexpr U64 top = std::numeric_limits<U64>::max();
    // The loop must stop at top - 1 without its index wrapping past the largest value of the type.
    EXPECT_EQ(Visited<U64>([](auto body) { concurrency::parallel_for(top - 3, top, body); }),
              (std::multiset<U64>{top - 3, top - 2, top - 1}));

    constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
    // The whole range of the type, stepping so that only the ends and the middle are visited.
    const std::int64_t step = std::int64_t{1} << 62;
    // From -2^63 by 2^62 the visits are -2^63, -2^62, 0 and 2^62; the next index, 2^63, does not
    // fit in int64, and last - first does not either.
    EXPECT_EQ(Visited<std::int64_t>([&](auto body) { concurrency::parallel_for(low, high, step, body); }),
              (std::multiset<std::int64_t>{low, low + step, 0, step}));

    EXPECT_EQ(Visited<signed char>([](auto body) {
                  concurrency::parallel_for(static_cast<signed char>(-128), static_cast<signed char>(-125),
                                            body);
              }),
              (std::multiset<signed char>{-128, -127, -126}));
    // 65000, 65200 and 65400 are visited; the next step, 65600, lies past 65535 and would wrap to
    // 64 in 16 bits.
    EXPECT_EQ(Visited<unsigned short>(
                  [](auto body) { concurrency::parallel_for<unsigned short>(65000, 65535, 200, body); }),
              (std::multiset<unsigned short>{65000, 65200, 65400}));
}

TEST_P(ParallelFor, ResultDoesNotDependOnTheThreadCount) {
    constexpr int n = 100000;
    // Atomic counters catch an index run twice even when the two runs overlap on different
    // workers.
    std::vector<std::atomic<int>> hits(n);
    std::vector<double> out(n);
    concurrency::parallel_for(0, n, [&](int i) {
        hits[i].fetch_add(1, std::memory_order_relaxed);
        out[i] = 0.5 * i * i;
    });
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(hits[i].load(), 1) << i;
        ASSERT_EQ(out[i], 0.5 * i * i) << i;
    }
}

TEST_P(ParallelFor, NestedLoopsComplete) {
    std::atomic<long long> sum{0};
    concurrency::parallel_for(
        0, 50, [&](int i) { concurrency::parallel_for(0, 50, [&](int j) { sum += i * 50 + j; }); });
    // The 2500 values i * 50 + j cover 0..2499 once each, so the sum is 2500 * 2499 / 2 = 3123750.
    EXPECT_EQ(sum.load(), 2500LL * 2499 / 2);
}

TEST_P(ParallelFor, ExceptionsReachTheCaller) {
    std::atomic<int> calls{0};
    try {
        concurrency::parallel_for(0, 10000, [&](int i) {
            ++calls;
            if (i == 4321) throw std::runtime_error("index 4321 failed");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 4321 failed");
    }
    // Only at least one call is checked: whether other indices run after the throw is not pinned
    // down.
    EXPECT_GE(calls.load(), 1);

    // Exceptions that are not std::exception keep their type too.
    EXPECT_THROW(concurrency::parallel_for(0, 100, 1,
                                           [](int i) {
                                               if (i == 99) throw UnsupportedHostCall("Body");
                                           }),
                 UnsupportedHostCall);

    // The runner stays usable afterwards.
    std::atomic<int> after{0};
    // After two loops ended by exceptions, a fresh loop still visits all 1000 indices.
    concurrency::parallel_for(0, 1000, [&](int) { ++after; });
    EXPECT_EQ(after.load(), 1000);
}

TEST_P(ParallelFor, RejectsAStepBelowOne) {
    int calls = 0;
    EXPECT_THROW(concurrency::parallel_for(0, 10, 0, [&](int) { ++calls; }), std::invalid_argument);
    EXPECT_THROW(concurrency::parallel_for(0, 10, -1, [&](int) { ++calls; }), std::invalid_argument);
    // A step of 0 or -1 is refused before any body runs.
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelFor, testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& p) {
                             // Names the instances by thread count, such as "8threads".
                             return std::to_string(p.param) + "threads";
                         });

// ---- VirtualAlloc ----------------------------------------------------------------------------------
constexpr std::size_t kMiB = std::size_t(1) << 20;

LPVOID Commit(SIZE_T size) {
    // Reserving and committing together with read-write access is the only form the tests expect
    // to be accepted.
    return VirtualAlloc(NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

TEST(VirtualAlloc, GivesZeroedHugePageAlignedBlocks) {
    // Even a 1-byte block starts on a 2 MiB boundary and reads as zeros; its first and last bytes
    // are writable, and a second release of the same pointer returns FALSE.
    for (SIZE_T size : {SIZE_T(1), SIZE_T(kMiB), 3 * kMiB + 5}) {
        auto* p = static_cast<unsigned char*>(Commit(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u) << size;
        std::size_t nonzero = 0;
        for (SIZE_T i = 0; i < size; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        p[0] = p[size - 1] = 0xAB;
        EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
        EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), FALSE) << "released twice";
    }
}

TEST(VirtualAlloc, BlocksBeyondTheCommitLimitAreRefused) {
    // Under the 16M limit exactly 16 MiB is granted, while one byte more and 2^40 bytes are
    // refused.
    standin::ScopedCommitLimit limit("16M");
    EXPECT_EQ(Commit(16 * kMiB + 1), nullptr);
    EXPECT_EQ(Commit(SIZE_T(1) << 40), nullptr);
    LPVOID within = Commit(16 * kMiB);
    EXPECT_NE(within, nullptr);
    EXPECT_EQ(VirtualFree(within, 0, MEM_RELEASE), TRUE);
}

TEST(VirtualAlloc, OtherFormsAreRefused) {
    LPVOID block = Commit(kMiB);
    ASSERT_NE(block, nullptr);
    // Refused forms include a fixed address, size 0, the largest SIZE_T, commit without reserve
    // and any protection other than PAGE_READWRITE.
    EXPECT_EQ(VirtualAlloc(block, kMiB, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(Commit(0), nullptr);
    EXPECT_EQ(Commit(std::numeric_limits<SIZE_T>::max()), nullptr);
    EXPECT_EQ(VirtualAlloc(NULL, kMiB, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(NULL, kMiB, MEM_COMMIT | MEM_RESERVE, 0x02u), nullptr);

    // Releasing fails for NULL, for a nonzero size, for a free type other than MEM_RELEASE and for
    // a pointer inside the block.
    EXPECT_EQ(VirtualFree(NULL, 0, MEM_RELEASE), FALSE);
    EXPECT_EQ(VirtualFree(block, kMiB, MEM_RELEASE), FALSE);
    EXPECT_EQ(VirtualFree(block, 0, 0x4000u), FALSE);
    EXPECT_EQ(VirtualFree(static_cast<char*>(block) + 4096, 0, MEM_RELEASE), FALSE);
    // The refused calls released nothing: the block is still whole.
    static_cast<char*>(block)[kMiB - 1] = 1;
    EXPECT_EQ(VirtualFree(block, 0, MEM_RELEASE), TRUE);
}

TEST(MaxThreads, OneThreadRunsEverythingOnTheCaller) {
    standin::SetMaxThreads(1);
    EXPECT_EQ(standin::MaxThreads(), 1);
    std::mutex m;
    std::set<std::thread::id> threads;
    // With one thread, all 10000 bodies must run on the calling thread's id.
    concurrency::parallel_for(0, 10000, [&](int) {
        std::lock_guard<std::mutex> lock(m);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    standin::SetMaxThreads(0);
    EXPECT_EQ(standin::MaxThreads(), 0);
    EXPECT_THROW(standin::SetMaxThreads(-1), std::invalid_argument);
}

}  // namespace

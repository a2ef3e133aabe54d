// The commit limit: its variable's syntax, the machine's figure, a malformed variable, and the stand-in's
// mapped blocks refused beyond it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "base/commit_limit.h"
#include "base/scratch.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Each case pairs a text with the count it must give, or nullopt for a refusal; "17179869183G" is
// (2^34 - 1) << 30 = 2^64 - 2^30 and fits, while "17179869184G" is 2^34 << 30 = 2^64 and
// overflows.
TEST(CommitLimit, ParsesByteCountsAndRefusesAnythingElse) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"123", 123},
        {"64K", 64 << 10},
        {"64k", 64 << 10},
        {"3M", 3 << 20},
        {"3m", 3 << 20},
        {"2G", std::uint64_t(2) << 30},
        {"007", 7},
        {"18446744073709551615", kMax},
        {"17179869183G", std::uint64_t(17179869183) << 30},
        // Counts past 64 bits, in digits or by the suffix.
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        // Not a count.
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5MB", std::nullopt},
        {"5KiB", std::nullopt},
        {"5T", std::nullopt},
        {"1.5G", std::nullopt},
        {"0x10", std::nullopt},
        {"5MM", std::nullopt},
    };
    // The streamed quotes show the failing text, so an empty input or stray spaces stay visible.
    for (const Case& c : cases) EXPECT_EQ(standin::ParseByteCount(c.text), c.value) << '"' << c.text << '"';
}

TEST(CommitLimit, TheVariableSetsTheFigureAndIsReadAtEveryCheck) {
    {
        // Each ScopedCommitLimit sets the variable for its scope; the figure is read again at
        // every check, so the nested "1K" (1024 bytes) takes effect at once without any other
        // call.
        standin::ScopedCommitLimit limit("64M");
        EXPECT_EQ(standin::CommitLimit(), 64 * kMiB);
        EXPECT_TRUE(standin::CanCommit(64 * kMiB));
        EXPECT_FALSE(standin::CanCommit(64 * kMiB + 1));
        standin::ScopedCommitLimit lower("1K");
        EXPECT_FALSE(standin::CanCommit(1025));
    }
    // After both scoped limits close, a null value means no variable, so the machine's figure
    // applies; 64 MiB + 1 is expected to fit within it.
    standin::ScopedCommitLimit none(nullptr);
    EXPECT_TRUE(standin::CanCommit(64 * kMiB + 1));
}

// MemTotal + SwapTotal of /proc/meminfo in bytes; 0 when unknown.
std::uint64_t MachineTotal() {
    std::ifstream in("/proc/meminfo");
    std::string name, unit;
    std::uint64_t kb = 0, total = 0;
    // Each line reads as a name and a kB number, with getline swallowing the " kB" unit; if the
    // file cannot be opened, the first read fails and 0 is returned.
    while (in >> name >> kb) {
        std::getline(in, unit);
        if (name == "MemTotal:" || name == "SwapTotal:") total += kb * 1024;
    }
    return total;
}

TEST(CommitLimit, WithoutTheVariableIsWhatTheMachineHasFree) {
    const std::uint64_t total = MachineTotal();
    if (total == 0) GTEST_SKIP() << "no /proc/meminfo";
    // An unset variable and an empty one are both expected to fall back to the machine's figure.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        standin::ScopedCommitLimit limit(unset);
        const std::size_t figure = standin::CommitLimit();
        EXPECT_GT(figure, 0u);
        EXPECT_LE(figure, total);
        // Far beyond memory and swap: refused, as the host's platform refuses it.
        EXPECT_FALSE(standin::CanCommit(static_cast<std::size_t>(total) * 2));
    }
}

TEST(CommitLimit, MalformedVariableIsReportedOnceAndRefusesEverything) {
    standin::ScopedCommitLimit limit("64MB");
    // Capture starts before the first check, because the report is printed when the malformed
    // value is first read.
    testing::internal::CaptureStderr();
    EXPECT_EQ(standin::CommitLimit(), 0u);
    EXPECT_FALSE(standin::CanCommit(1));
    EXPECT_THROW(standin::MapPages(standin::kHugePage), std::bad_alloc);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("STANDIN_COMMIT_LIMIT=\"64MB\" is not a byte count"), std::string::npos) << said;
    // CommitLimit, CanCommit and MapPages all read the variable, yet the message must appear once:
    // find and rfind agree only for a single occurrence.
    EXPECT_EQ(said.find("is not a byte count"), said.rfind("is not a byte count")) << "reported once";

    // Another bad value is reported in turn.
    standin::ScopedCommitLimit other("lots");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(standin::CanCommit(1));
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"lots\""), std::string::npos) << said;
}

TEST(CommitLimit, MappedBlocksBeyondItAreRefused) {
    standin::ScopedCommitLimit limit("8M");
    EXPECT_THROW(standin::MapPages(10 * kMiB), std::bad_alloc);
    EXPECT_THROW(standin::ScratchArray<float>(3 * kMiB), std::bad_alloc);  // 12 MiB
    // Exactly the limit is allowed, since the check compares with less-or-equal.
    void* p = standin::MapPages(8 * kMiB);
    ASSERT_NE(p, nullptr);
    standin::UnmapPages(p, 8 * kMiB);
    // Heap-sized scratch is not checked.
    standin::ScopedCommitLimit zero("0");
    const auto small = standin::ScratchArray<float>::Zeroed(1000);
    EXPECT_EQ(small[999], 0.0f);
}

}  // namespace

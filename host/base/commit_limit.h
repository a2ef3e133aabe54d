// What the machine can commit: the figure against which the stand-in refuses its large allocations.
//
// The host's platform refuses an allocation that exceeds what the system can commit, and code written for
// it relies on that: it catches the failure and reports it. Here the kernel grants such an allocation and
// kills the process later, at first touch. So the stand-in's large allocations (MapPages, and through it
// mesh storage, relaxation scratch and VirtualAlloc; host-heap blocks from kCommitCheckFrom on) ask first.
//
// What is checked, exactly:
// - The figure is STANDIN_COMMIT_LIMIT when that variable is set and not empty: a byte count, decimal
//   digits with an optional suffix K, M or G (either case; powers of 1024), nothing else. Otherwise it is
//   MemAvailable + SwapFree of /proc/meminfo: physical memory and swap less what is in use. When that file
//   cannot be read, nothing is refused.
// - It is read afresh at every check (the variable too), so it follows the machine, and a test can set or
//   clear the variable between allocations.
// - Each allocation is compared on its own with the current figure and refused when larger. Allocations
//   are not added up: the machine's figure already counts the pages they have touched, so a running total
//   would count those twice. Several allocations that each fit may therefore exceed the figure together.
// - A malformed variable is an error: it is reported on stderr (once for each value) and counts as a
//   limit of 0, so every checked allocation is refused rather than run without the limit it asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

inline constexpr const char* kCommitLimitVariable = "STANDIN_COMMIT_LIMIT";

// Host-heap blocks from this size on are checked; smaller ones would pay a file read for nothing.
inline constexpr std::size_t kCommitCheckFrom = std::size_t(1) << 20;

// "64M" -> 67108864: digits with an optional K, M or G suffix (either case). Empty when `text` is
// anything else or the count does not fit 64 bits.
std::optional<std::uint64_t> ParseByteCount(std::string_view text);

// The bytes one allocation may take now (see above); SIZE_MAX when nothing is known to limit it.
std::size_t CommitLimit() noexcept;

// True when an allocation of `bytes` fits CommitLimit().
bool CanCommit(std::size_t bytes) noexcept;

// Testing hook: sets the variable to `value` (NULL unsets it) for the object's lifetime and restores the
// previous setting afterwards. The environment is shared by the whole process and not guarded: create and
// destroy it while no other thread allocates.
class ScopedCommitLimit {
  public:
    explicit ScopedCommitLimit(const char* value);
    ~ScopedCommitLimit();
    ScopedCommitLimit(const ScopedCommitLimit&) = delete;
    ScopedCommitLimit& operator=(const ScopedCommitLimit&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace standin

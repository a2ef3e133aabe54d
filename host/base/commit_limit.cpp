/*
 * Works out how many bytes one allocation may take right now. If the variable is set and not
 * empty, its parsed value is the limit. Otherwise the limit is MemAvailable plus SwapFree from
 * /proc/meminfo, and there is no limit when that file gives no figure. CommitLimit reads both
 * sources afresh on every call, and CanCommit compares one size against the result. A malformed
 * variable is reported through ReportMalformed and counts as 0. ScopedCommitLimit saves the
 * variable, replaces or removes it, and puts the saved value back on destruction.
 */
#include "base/commit_limit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace standin {
namespace {

// MemAvailable + SwapFree in bytes; empty when /proc/meminfo cannot be read or lacks MemAvailable.
std::optional<std::uint64_t> MachineCommitLimit() noexcept {
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[8192];
    std::size_t length = 0;
    // At most 8191 bytes are kept, leaving room for the terminator; fields past that point in a
    // longer file are not found.
    while (length < sizeof(text) - 1) {
        const ssize_t got = read(fd, text + length, sizeof(text) - 1 - length);
        // A read interrupted by a signal is retried; an error or end of file ends the loop with
        // what was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    text[length] = '\0';

    // Lines read "Name:   <kB> kB".
    auto field = [&](const char* name) -> std::optional<std::uint64_t> {
        const std::size_t n = std::strlen(name);
        for (const char* line = text; *line;) {
            // The name must be followed directly by ':', so a longer field name that merely begins
            // with it is not taken.
            if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
                const char* p = line + n + 1;
                while (*p == ' ') ++p;
                std::uint64_t kb = 0;
                bool digits = false;
                for (; *p >= '0' && *p <= '9'; ++p, digits = true) {
                    // The bound keeps (kb * 10 + 9) * 1024 within 64 bits, so neither this step
                    // nor the final conversion to bytes can overflow; a larger figure yields
                    // empty.
                    if (kb > (std::numeric_limits<std::uint64_t>::max() / 1024 - 9) / 10) return std::nullopt;
                    kb = kb * 10 + static_cast<std::uint64_t>(*p - '0');
                }
                if (!digits) return std::nullopt;
                // Converts kB to bytes, e.g. 2048 kB gives 2097152.
                return kb * 1024;
            }
            const char* next = std::strchr(line, '\n');
            if (!next) break;
            line = next + 1;
        }
        return std::nullopt;
    };
    const std::optional<std::uint64_t> available = field("MemAvailable");
    if (!available) return std::nullopt;
    // A missing SwapFree counts as no swap rather than making the whole figure unknown.
    const std::uint64_t swap = field("SwapFree").value_or(0);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The sum saturates at the 64-bit maximum instead of wrapping.
    return *available > kMax - swap ? kMax : *available + swap;
}

// Reports a malformed variable once for each value it takes.
void ReportMalformed(const char* value) noexcept {
    static std::mutex mutex;
    static std::string* reported = nullptr;  // never freed: allocations may run during exit
    std::lock_guard<std::mutex> lock(mutex);
    try {
        if (!reported) reported = new std::string;
        // Only a repeat of the last reported value stays silent, so two values set in alternation
        // are each reported every time they change.
        if (*reported == value) return;
        *reported = value;
    } catch (...) {
        // Without room to remember it, the report may come again; that beats none.
    }
    // The lock is still held here, so reports from different threads do not interleave.
    std::fprintf(stderr,
                 "%s=\"%s\" is not a byte count (digits with an optional K, M or G suffix); every "
                 "allocation the limit governs is refused until it is corrected or unset\n",
                 kCommitLimitVariable, value);
}

}  // namespace

std::optional<std::uint64_t> ParseByteCount(std::string_view text) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        const auto d = static_cast<std::uint64_t>(text[digits] - '0');
        // Rejects any value for which value * 10 + d would pass 64 bits.
        if (value > (kMax - d) / 10) return std::nullopt;
        value = value * 10 + d;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    const std::string_view suffix = text.substr(digits);
    if (suffix.empty()) return value;
    // Exactly one suffix character is allowed, so "64MB" or "64M " is rejected.
    if (suffix.size() != 1) return std::nullopt;
    int shift = 0;
    switch (suffix[0]) {
        case 'K':
        case 'k':
            shift = 10;
            break;
        case 'M':
        case 'm':
            shift = 20;
            break;
        case 'G':
        case 'g':
            shift = 30;
            break;
        default:
            return std::nullopt;
    }
    // For example, "16G" gives 16 << 30 = 17179869184; a count that would lose bits in the shift
    // yields empty.
    if (value > (kMax >> shift)) return std::nullopt;
    return value << shift;
}

std::size_t CommitLimit() noexcept {
    std::optional<std::uint64_t> limit;
    const char* value = std::getenv(kCommitLimitVariable);
    // An empty variable counts as unset and falls through to the machine's figure.
    if (value && *value) {
        limit = ParseByteCount(value);
        if (!limit) {
            ReportMalformed(value);
            return 0;
        }
    } else {
        limit = MachineCommitLimit();
        if (!limit) return std::numeric_limits<std::size_t>::max();
    }
    // Where size_t is narrower than 64 bits, a larger figure clamps to its maximum.
    return *limit > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                            : static_cast<std::size_t>(*limit);
}

// A request exactly equal to the limit is allowed.
bool CanCommit(std::size_t bytes) noexcept {
    return bytes <= CommitLimit();
}

ScopedCommitLimit::ScopedCommitLimit(const char* value) {
    // The old value is copied first, because the pointer getenv returns need not survive the
    // setenv or unsetenv below.
    if (const char* old = std::getenv(kCommitLimitVariable)) previous_ = old;
    if (value) {
        setenv(kCommitLimitVariable, value, 1);
    } else {
        unsetenv(kCommitLimitVariable);
    }
}

ScopedCommitLimit::~ScopedCommitLimit() {
    if (previous_) {
        setenv(kCommitLimitVariable, previous_->c_str(), 1);
    } else {
        unsetenv(kCommitLimitVariable);
    }
}

}  // namespace standin

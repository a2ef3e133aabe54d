/*
 * Shared helpers for the scene runner: message text for JSON values, strict conversion of JSON
 * numbers, refusal of unknown keys, bounded reading of regular files and a path containment test.
 * Quote does the quoting used by Describe and CheckKeys, Join lists the known keys, and failures
 * go through Errors::Fail, which throws.
 */
#include "runner_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "base/text.h"

namespace rfhost {

std::string Quote(std::string_view s) {
    // Compact output; the replace handler substitutes invalid UTF-8 rather than throwing, so any
    // bytes can be quoted.
    return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("the boolean ") + (v.get<bool>() ? "true" : "false");
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "the integer " + v.dump();
        case json::value_t::number_float:
            return "the number " + v.dump();
        case json::value_t::string: {
            std::string s = v.get<std::string>();
            // Long strings keep 57 bytes plus "...", at most 60; a multibyte character cut in two
            // is replaced by Quote's error handler.
            if (s.size() > 60) s = s.substr(0, 57) + "...";
            return "the string " + Quote(s);
        }
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a value of another kind";
    }
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    // The separator goes only between items; an empty list yields "".
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string Narrow(const MCHAR* s) {
    return standin::ToUtf8(s);
}

std::string ExceptionText(const MaxSDK::Util::Exception& e) {
    return standin::ToUtf8(e.GetMessage());
}

std::optional<int> AsInt(const json& v) {
    // Unsigned values are compared as uint64 so they are never turned signed first; 3000000000
    // exceeds INT_MAX and gives nullopt.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(u);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= INT_MIN && i <= INT_MAX) return static_cast<int>(i);
    }
    // Floating values such as 2.0 are not integers here and give nullopt.
    return std::nullopt;
}

std::optional<float> AsFloat(const json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // A double such as 1e39 exceeds the float range and is refused instead of becoming infinity on
    // the cast.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(d);
}

void CheckKeys(const json& obj, std::initializer_list<const char*> known, const std::string& entry,
               const Errors& err) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        // With ordered_json the first unknown key in file order is the one reported, along with
        // every known key.
        if (ok) continue;
        std::vector<std::string> names;
        for (const char* k : known) names.emplace_back(k);
        err.Fail(entry, "unknown key " + Quote(it.key()) + " (known here: " + Join(names) + ")");
    }
}

namespace {

std::string ErrnoText(int e) {
    return std::generic_category().message(e);
}

}  // namespace

std::string ReadRegularFile(const fs::path& path, std::uintmax_t limit) {
    // O_NONBLOCK: a FIFO put where a file is expected must not hang the host.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot be opened: " + ErrnoText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot be read: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        // limit >> 20 shows the limit in whole MiB: 67108864 bytes is shown as 64.
        throw std::runtime_error("is larger than the " + std::to_string(limit >> 20) + " MiB allowed");
    }
    // The buffer is sized from fstat; bytes added while reading are not read, and a shrink is
    // trimmed by the resize below.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot be read: " + ErrnoText(errno));
        if (n == 0) break;  // shrank while read
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Whole components are compared, not characters: base "/a/b" contains "/a/b/c" but not "/a/bc".
bool Inside(const fs::path& base, const fs::path& p) {
    auto b = base.begin(), q = p.begin();
    for (; b != base.end(); ++b, ++q) {
        // A trailing separator gives an empty last component, so "/a/b/" behaves like "/a/b".
        if (b->empty()) continue;  // a trailing separator
        if (q == p.end() || *q != *b) return false;
    }
    return true;
}

}  // namespace rfhost

// What the fuzz targets share. Each target feeds untrusted bytes to one reader: an answer or a refusal of
// the reader's documented error type is fine; any other exception escaping, or a broken promise about what
// was read, is a fault, reported and turned into a crash that the fuzzer records with its input.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>

namespace fuzzsupport {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) ::fuzzsupport::Fail(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #cond); \
    } while (false)

// Runs `body`: true when it returns, false when it throws `Refusal`; any other exception is a fault.
template <class Refusal, class Body>
bool Accepted(Body&& body) {
    try {
        body();
        return true;
    } catch (const Refusal&) {
        return false;
    } catch (const std::exception& e) {
        Fail(std::string("an exception of an undocumented type escaped: ") + typeid(e).name() + ": " +
             e.what());
    } catch (...) {
        Fail("an exception of an undocumented type escaped");
    }
}

// A folder of this process's own below the system's temporary folder, removed when the process ends
// normally (a crash leaves it for inspection).
inline const std::filesystem::path& ScratchDir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "frostmantle-fuzz-XXXXXX").string();
            if (!mkdtemp(pattern.data())) Fail("cannot make a scratch folder");
            path = pattern;
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Dir dir;
    return dir.path;
}

// Replaces the file at `path` by `bytes`.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) Fail("cannot write " + path.string());
}

}  // namespace fuzzsupport

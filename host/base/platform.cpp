// The platform runtime's pseudo-random generator.
//
// These definitions interpose the C library's rand/srand: hostcore comes before the C library in the
// load order of every program that links it, so the dynamic linker binds every `rand` reference of such
// a process (the program, its libraries, the modules it loads later) to these. A module that links
// hostcore, loaded by a program that does not, would still get the C library's.
#include <cstdint>
#include <cstdlib>

#include "sdk/platform.h"

namespace {
// Each thread has its own sequence, as in the host platform's C runtime.
// hostcore is loaded with the program, so the fast initial-exec TLS model applies.
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t randState = 1;
}  // namespace

extern "C" void srand(unsigned seed) noexcept {
    randState = seed;
}

extern "C" int rand() noexcept {
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7FFFu);
}

// Benchmarks registered to run under a thread limit, for ratios between thread counts in one run.
#pragma once

#include <benchmark/benchmark.h>

#include "base/threads.h"

namespace benchmain {

// `body` run with at most `threads` threads; the limit is lifted again when it returns.
template <class Body>
auto Limited(int threads, Body body) {
    return [threads, body](benchmark::State& st) {
        standin::SetMaxThreads(threads);
        body(st);
        standin::SetMaxThreads(0);
    };
}

}  // namespace benchmain

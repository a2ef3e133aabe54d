// The main of benchmarks that measure first builds.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace benchmain {

// Runs the benchmarks `registerAll` registers, with every allocation of a megabyte or more getting fresh
// pages from the system, as a host's first build does; otherwise the allocator would hand later
// iterations (and the floors they are compared with) pages an earlier one touched, and sizes below its
// adaptive mapping threshold would be measured warm.
inline int RunWithFreshPages(int argc, char** argv, void (*registerAll)()) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchmain

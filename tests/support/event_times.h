// Timing of interactive work, one event at a time, for the benchmarks: a drag must keep up with the mouse,
// so what counts is the slow events, not the mean.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/threads.h"

namespace testsupport {

// At most n threads for its lifetime (then the default again).
class ThreadLimit {
  public:
    explicit ThreadLimit(int n) { standin::SetMaxThreads(n); }
    ~ThreadLimit() { standin::SetMaxThreads(0); }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;
};

// Per-event times (seconds) gathered over a run and published as the counters p50_us, p99_us and max_us
// (microseconds).
class EventTimes {
  public:
    void Add(double seconds) { times_.push_back(seconds); }
    void Publish(benchmark::State& state) {
        if (times_.empty()) return;
        std::sort(times_.begin(), times_.end());
        auto at = [this](double q) {
            const auto i = static_cast<std::size_t>(std::ceil(q * double(times_.size()))) - 1;
            return times_[std::min(i, times_.size() - 1)] * 1e6;
        };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = times_.back() * 1e6;
    }

  private:
    std::vector<double> times_;
};

}  // namespace testsupport

// The number of worker threads the host's parallel loops may use (for tests and the host program).
#pragma once

namespace standin {

// Limits parallel work to n threads (the calling thread counts); 0 restores the default, all cores.
// Throws std::invalid_argument for a negative n.
void SetMaxThreads(int n);
// The limit set by SetMaxThreads; 0 when none is set.
int MaxThreads();
// The threads parallel loops may use now: the limit, or else every core (at least 1).
int ThreadsInUse();

}  // namespace standin

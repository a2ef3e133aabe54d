// The host heap, behind MaxHeapOperators, and its testing hooks.
#pragma once

#include <cstddef>

namespace standin {

// Allocates from the host heap (a zero size still gets a distinct block). NULL when it fails: refused by
// FailAllocations, a block of kCommitCheckFrom or more beyond what the machine can commit now
// (base/commit_limit.h), or no room in the C heap.
void* HeapAllocate(std::size_t size) noexcept;
void HeapFree(void* p) noexcept;

// Lets the next `afterCount` host-heap allocations succeed and makes every one after them fail, until
// ResetAllocationFailures. A negative count counts as 0.
void FailAllocations(int afterCount);
void ResetAllocationFailures();

}  // namespace standin

// The host heap, behind MaxHeapOperators, and its testing hooks.
#pragma once

#include <cstddef>

namespace standin {

// Allocates from the host heap (a zero size still gets a distinct block). NULL when it fails: refused by
// FailAllocations, a block of kCommitCheckFrom or more beyond what the machine can commit now
// (base/commit_limit.h), or no room in the C heap.
void* HeapAllocate(std::size_t size) noexcept;
void HeapFree(void* p) noexcept;

// Has the C heap keep the memory it frees for reuse rather than hand it back to the system at once; a host
// program calls it first thing. Under a hypervisor a fresh 4 KiB page costs a fault of some 10 us, and
// evaluating and drawing a scene copies and frees meshes of every size again and again. Blocks from
// 32 MiB on are still mappings of their own.
void KeepFreedHeapMemory();

// Lets the next `afterCount` host-heap allocations succeed and makes every one after them fail, until
// ResetAllocationFailures. A negative count counts as 0.
void FailAllocations(int afterCount);
void ResetAllocationFailures();

}  // namespace standin

// The platform's page allocation, on the stand-in's mapped pages.
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include "base/scratch.h"
#include "sdk/platform.h"

namespace {

// The length of each live block, which VirtualFree is not told. Never destroyed: blocks may be released
// during exit.
struct Blocks {
    // Guards `lengths`, because allocations and releases may come from several threads.
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> lengths;
};

Blocks& TheBlocks() {
    static Blocks* blocks = new Blocks;
    return *blocks;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    // Only a fresh, committed, read-write block at an address the system chooses is served. Any
    // other request gets NULL rather than an exception.
    if (address || size == 0 || size > SIZE_MAX / 2 || allocationType != (MEM_COMMIT | MEM_RESERVE) ||
        protect != PAGE_READWRITE)
        return NULL;
    // A request for 1 byte maps a whole 2 MiB block. This rounded length is what gets recorded for
    // the later unmap.
    const std::size_t length = standin::HugePageRound(size);
    void* p = nullptr;
    try {
        p = standin::MapPages(length);
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> lock(blocks.mutex);
        blocks.lengths.emplace(p, length);
    } catch (const std::bad_alloc&) {
        // If emplace throws after mapping, the block is released here. If MapPages threw, p is
        // still null and nothing is unmapped.
        standin::UnmapPages(p, length);
        return NULL;
    }
    return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (!address || size != 0 || freeType != MEM_RELEASE) return FALSE;
    std::size_t length = 0;
    {
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> lock(blocks.mutex);
        const auto it = blocks.lengths.find(address);
        // An address that VirtualAlloc did not return, or one already freed, is not found.
        if (it == blocks.lengths.end()) return FALSE;
        length = it->second;
        blocks.lengths.erase(it);
    }
    // Unmaps after the lock is released, so other callers are not held up.
    standin::UnmapPages(address, length);
    return TRUE;
}

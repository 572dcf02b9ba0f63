/*
 * Counts the heap blocks and bytes a module holds by standing in for its memory cells, with two
 * shared atomic totals. Bytes come from HeapSize on both allocation and free, so a block takes out
 * what it put in. Install before the module allocates, or frees of earlier blocks pull the totals
 * down.
 */
#include "counting_heap.h"

#include <atomic>

namespace zarvo::win_host {

namespace {

std::atomic<long long> g_blocks{0}, g_bytes{0};

long long size_of(void* block) { return static_cast<long long>(HeapSize(GetProcessHeap(), 0, block)); }

void* WINAPI counting_alloc(size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (block != nullptr) {
        ++g_blocks;
        g_bytes += size_of(block);
    }
    return block;
}
void WINAPI counting_free(void* block) {
    if (block == nullptr) return;
    --g_blocks;
    g_bytes -= size_of(block);
    HeapFree(GetProcessHeap(), 0, block);
}
void* WINAPI counting_realloc(void* block, size_t size) {
    if (block == nullptr) return counting_alloc(size);
    // Read first, as the old block may be gone after the call. A failed call leaves the block and
    // both totals unchanged.
    long long old_size = size_of(block);
    void* moved = HeapReAlloc(GetProcessHeap(), 0, block, size);
    if (moved != nullptr) g_bytes += size_of(moved) - old_size;
    return moved;
}

}  // namespace

void count_module_heap(ServiceCells& cells) {
    cells.alloc = reinterpret_cast<AllocFn>(counting_alloc);
    cells.free = reinterpret_cast<FreeFn>(counting_free);
    cells.realloc = reinterpret_cast<ReallocFn>(counting_realloc);
}

HeapCount module_heap() { return {g_blocks.load(), g_bytes.load()}; }

}  // namespace zarvo::win_host

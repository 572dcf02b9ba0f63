// Host alloc/free/realloc cells over the process heap that count the
// module's live blocks and bytes, for benchmarks and soaks that watch the
// module's heap.
#pragma once

#include "host_services.h"

namespace zarvo::win_host {

struct HeapCount {
    long long blocks;
    long long bytes;
    bool operator==(HeapCount const&) const = default;
};

// Points the three memory cells at the counting functions.
void count_module_heap(ServiceCells& cells);
HeapCount module_heap();

}  // namespace zarvo::win_host

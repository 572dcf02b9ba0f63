// What a module leaves behind in the test process: its live heap, counted
// through the host's alloc cells, and the process's threads and handles.
// Handles are enumerated (every value GetHandleInformation accepts), since
// GetProcessHandleCount answers 0 under Wine.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host_services.h"

namespace zarvo::win_host {

struct HeapCount {
    std::int64_t blocks;
    std::int64_t bytes;
};

// Points the host's alloc, free and realloc cells at counting ones; every
// host counted so shares one count.
void count_heap_of(HostServices& host);
HeapCount counted_heap();

int process_threads();
int process_handles();
// The handles by object type ("Event", "File", ...).
std::map<std::string, int> handle_kinds();
std::string describe(std::map<std::string, int> const& kinds);
// Every handle with its type and name, by value.
std::map<std::uintptr_t, std::string> handle_list();

struct ProcessCounts {
    HeapCount heap;
    int threads;
    int handles;
};
ProcessCounts process_counts();
std::string describe(ProcessCounts const& counts);

}  // namespace zarvo::win_host

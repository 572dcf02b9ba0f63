// What a module leaves behind in the test process: its live heap (the
// counting cells of counting_heap.h), and the process's threads and handles.
// Handles are enumerated (every value GetHandleInformation accepts), since
// GetProcessHandleCount answers 0 under Wine.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "counting_heap.h"
#include "host_services.h"

namespace zarvo::win_host {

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

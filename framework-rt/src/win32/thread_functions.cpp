#include "win32/thread_functions.h"

#include <atomic>

#include "support/build_once.h"
#include "win32/function_lookup.h"
#include "win32/loaded_modules.h"

namespace zarvo {

namespace {

constinit std::atomic<ThreadFunctions const*> g_handed_in{nullptr};

}  // namespace

ThreadFunctions const* thread_functions() {
#if defined(_WIN32)
    static constinit BuildOnce built;
    static constinit ThreadFunctions table{};
    bool const ready = built.ensure([] {
        ThreadFunctions found{};
        auto kernel = [](auto& entry, StringView name) { return take_function(entry, find_kernel_function(name)); };
        if (!kernel(found.create_thread, "CreateThread") || !kernel(found.create_event, "CreateEventW") ||
            !kernel(found.set_event, "SetEvent") || !kernel(found.wait_for_single_object, "WaitForSingleObject"))
            return false;
        table = found;
        return true;
    });
    return ready ? &table : nullptr;
#else
    return g_handed_in.load(std::memory_order_acquire);
#endif
}

void use_thread_functions(ThreadFunctions const* functions) {
    g_handed_in.store(functions, std::memory_order_release);
}

}  // namespace zarvo

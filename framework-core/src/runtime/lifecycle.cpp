/*
 * Keeps the busy flag, lifecycle state and runtime pointer in constant-initialized globals, which
 * are ready before any dynamic initializer runs.
 */
#include "runtime/lifecycle.h"

namespace zarvo {

namespace {
constinit std::atomic<u8> g_busy{0};
constinit std::atomic<Lifecycle> g_lifecycle{Lifecycle::NotStarted};
constinit Runtime* g_runtime = nullptr;
}  // namespace

// The exchange returns the old value, so only the caller that changed 0 to 1 gets true.
bool try_take_busy() { return g_busy.exchange(1, std::memory_order_seq_cst) == 0; }
void release_busy() { g_busy.store(0, std::memory_order_release); }

Lifecycle lifecycle() { return g_lifecycle.load(std::memory_order_acquire); }
void set_lifecycle(Lifecycle state) { g_lifecycle.store(state, std::memory_order_release); }
Runtime* runtime() { return g_runtime; }
void install_runtime(Runtime* r) { g_runtime = r; }

}  // namespace zarvo

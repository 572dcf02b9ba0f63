#include "win32/focus_watch.h"

#include <atomic>

#include "link/host_link.h"
#include "win32/input.h"
#include "win32/system_functions.h"
#include "win32/thread_functions.h"
#include "win32/wait_results.h"

namespace zarvo {

namespace {

constexpr u32 kLookMs = 10;
constexpr u32 kEndMs = 3'000;

enum Watch : u8 { kNotStarted, kStarting, kRunning, kEnded };

struct FocusWatch {
    std::atomic<u8> state;
    std::atomic<bool> in_front;
    std::atomic<bool> stopping;
    Handle thread;  // written by the one starter, read by the one ender
    Handle wake;
};
constinit FocusWatch g{};

u32 ZARVO_WINAPI watcher(void*) {
    ThreadFunctions const* threads = thread_functions();
    // Started asleep: the starter wakes it once the handles are in place.
    if (threads->wait_for_single_object(g.wake, kWaitInfinite) != kWaitObject0) {
        g.state.store(kEnded, std::memory_order_release);
        return 1;
    }
    for (;;) {
        g.in_front.store(foreground_is_ours(), std::memory_order_relaxed);
        if (g.stopping.load(std::memory_order_acquire)) return 0;
        u32 const waited = threads->wait_for_single_object(g.wake, kLookMs);
        if (waited != kWaitTimeout && waited != kWaitObject0) {
            // The answers would go stale: callers ask for themselves again.
            g.state.store(kEnded, std::memory_order_release);
            return 1;
        }
    }
}

// The first caller asks itself and starts the watcher; the answer it
// publishes is the watcher's until the thread's first look replaces it.
bool start_watch() {
    ThreadFunctions const* threads = thread_functions();
    if (threads == nullptr) return false;
    u8 expected = kNotStarted;
    if (!g.state.compare_exchange_strong(expected, kStarting, std::memory_order_acq_rel)) return false;
    g.in_front.store(foreground_is_ours(), std::memory_order_relaxed);
    g.stopping.store(false, std::memory_order_relaxed);
    g.wake = threads->create_event(nullptr, 0, 0, nullptr);
    if (g.wake != nullptr) g.thread = threads->create_thread(nullptr, 0, watcher, nullptr, 0, nullptr);
    if (g.thread == nullptr) {
        if (g.wake != nullptr) ZARVO_LINK.close_handle.get()(g.wake);
        g.wake = nullptr;
        g.state.store(kEnded, std::memory_order_release);
        return false;
    }
    g.state.store(kRunning, std::memory_order_release);
    threads->set_event(g.wake);
    return true;
}

}  // namespace

bool foreground_is_ours() {
    SystemFunctions const* system = system_functions();
    if (system == nullptr) return false;
    Handle window = system->get_foreground_window();
    if (window == nullptr) return false;
    u32 process = 0;
    system->get_window_thread_process_id(window, &process);
    return process == system->get_current_process_id();
}

bool game_has_focus() {
    u8 const state = g.state.load(std::memory_order_acquire);
    if (state == kRunning || (state == kNotStarted && start_watch()))
        return g.in_front.load(std::memory_order_relaxed);
    return foreground_is_ours();
}

bool end_focus_watch() {
    u8 expected = kNotStarted;
    // Never started: it never will be.
    if (g.state.compare_exchange_strong(expected, kEnded, std::memory_order_acq_rel)) return true;
    while (expected == kStarting) {
        __builtin_ia32_pause();
        expected = g.state.load(std::memory_order_acquire);
    }
    if (g.thread == nullptr) return true;
    ThreadFunctions const* threads = thread_functions();
    g.stopping.store(true, std::memory_order_release);
    threads->set_event(g.wake);
    // The module may go once the unload answers: the watcher must be out.
    if (threads->wait_for_single_object(g.thread, kEndMs) != kWaitObject0) return false;
    g.state.store(kEnded, std::memory_order_release);
    ZARVO_LINK.close_handle.get()(g.thread);
    ZARVO_LINK.close_handle.get()(g.wake);
    g.thread = g.wake = nullptr;
    return true;
}

}  // namespace zarvo

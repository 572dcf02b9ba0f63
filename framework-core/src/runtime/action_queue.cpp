#include "runtime/action_queue.h"

#include <atomic>

#include "link/link.h"
#include "log/clock.h"
#include "log/log.h"
#include "runtime/lifecycle.h"
#include "runtime/hotkeys.h"
#include "shared/runtime.h"
#include "support/string.h"
#include "support/utf.h"

namespace zarvo {

namespace {

constinit u64 g_queue_lock = 0;
constinit std::atomic<u8> g_pending{0};

// A constinit home for the list: no constructor ever runs for statics here.
struct NameList {
    // Zeroed bytes serve as an empty Vector, so the list is usable from load on; being plain
    // bytes, it has no destructor run at exit either.
    alignas(Vector<String>) unsigned char storage[sizeof(Vector<String>)];
    Vector<String>& get() { return *std::launder(reinterpret_cast<Vector<String>*>(storage)); }
};
constinit NameList g_names{};
static_assert(sizeof(Vector<String>) == 3 * sizeof(void*), "an all-zero Vector must be an empty one");

bool running_copy_has_action(Runtime& runtime, StringView name) { return runtime.actions.find_action(name).has_value(); }

// Any program in the game may queue names: one that floods unknown ones
// gets a few lines per window and then a count, never a log that grows
// with its loop. Only the home thread drains, so no atomics.
constexpr u64 kUnknownLineWindowMs = 5000;
constexpr u32 kUnknownLinesPerWindow = 10;
struct UnknownNames {
    u64 window_start_ms = 0;
    u32 logged = 0;       // in this window
    u64 not_logged = 0;   // in this window, past the few
};
constinit UnknownNames g_unknown{};

void say_unknown(StringView name, u64 now_ms) {
    if (g_unknown.logged == 0 || elapsed_since(now_ms, g_unknown.window_start_ms) >= kUnknownLineWindowMs) {
        if (g_unknown.not_logged != 0)
            log_format("{} more request(s) for an action that does not exist not logged", g_unknown.not_logged);
        g_unknown = UnknownNames{now_ms, 0, 0};
    }
    if (g_unknown.logged == kUnknownLinesPerWindow) {
        ++g_unknown.not_logged;
        return;
    }
    ++g_unknown.logged;
    log_format("no action `{}` to run", name);
}

}  // namespace

i32 queue_action(StringView name) {
    if (!is_valid_utf8(name)) return kNameNotUtf8;
    if (!link_ready()) return kLinkNotReady;
    // When the flag is held elsewhere the checks are skipped and kQueued is returned, so an
    // unknown name is then noticed and logged by the drain.
    if (try_take_busy()) {
        i32 refusal = kQueued;
        switch (lifecycle()) {
            case Lifecycle::NotStarted: refusal = kLinkNotReady; break;
            case Lifecycle::Stopped: refusal = kModuleStopped; break;
            case Lifecycle::Running:
                if (!running_copy_has_action(*runtime(), name)) refusal = kNoSuchAction;
                break;
        }
        release_busy();
        if (refusal != kQueued) return refusal;
    }
    {
        LinkLock lock(&g_queue_lock);
        g_names.get().push(String(name));
    }
    // Set after the push: if it came first, a drain in between could clear it, find the list empty
    // and leave the name waiting for a later call.
    g_pending.store(1, std::memory_order_release);
    return kQueued;
}

void drain_name_queue(Runtime& runtime, PressList& presses, u64 now_ms) {
    if (g_pending.exchange(0, std::memory_order_acq_rel) == 0) return;
    // Held for the whole drain; no action runs under it.
    LinkLock lock(&g_queue_lock);
    Vector<String> names = std::move(g_names.get());
    for (String const& name : names) {
        if (Optional<usize> index = runtime.actions.find_action(name.view()))
            presses.add(*index);
        else
            say_unknown(name.view(), now_ms);
    }
}

}  // namespace zarvo

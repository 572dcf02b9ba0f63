#include "bus/region_lock.h"

#include "bus/region.h"
#include "link/host_link.h"
#include "log/clock.h"
#include "log/log.h"

namespace zarvo {

namespace {

// The value the host's lock leaves in a word it took without contention,
// learnt once on a private word. A try is then one compare-and-exchange from
// 0 to it, which the host's own lock and unlock in other modules read as
// taken. 0: the host's lock keeps its state elsewhere and must be used as it
// is.
constinit u64 g_held_value = 0;
constinit bool g_probed = false;

// While tries fail: since when, and whether that was logged.
constinit bool g_failing = false;
constinit bool g_reported = false;
constinit u64 g_failing_since_ms = 0;

u64 held_value() {
    if (!__atomic_load_n(&g_probed, __ATOMIC_ACQUIRE)) {
        u64 probe = 0;
        ZARVO_LINK.lock.get()(&probe);
        u64 seen = __atomic_load_n(&probe, __ATOMIC_RELAXED);
        ZARVO_LINK.unlock.get()(&probe);
        __atomic_store_n(&g_held_value, seen, __ATOMIC_RELAXED);
        __atomic_store_n(&g_probed, true, __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&g_held_value, __ATOMIC_RELAXED);
}

bool try_once(u64* word, u64 held) {
    u64 expected = 0;
    return __atomic_compare_exchange_n(word, &expected, held, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

// Tries until the budget is spent. The pause count bounds it as well, for a
// clock that does not move.
bool try_for(u64* word, u64 held, u64 budget_us) {
    u64 start = now_micros();
    for (u64 tries = 0;; ++tries) {
        if (try_once(word, held)) return true;
        if (tries >= budget_us * 64) return false;
        if ((tries & 63) == 63 && elapsed_since(now_micros(), start) >= budget_us) return false;
        __builtin_ia32_pause();
    }
}

void note_outcome(bool held) {
    u64 now = now_ms();
    if (held) {
        if (g_reported)
            log_format("bus: the region's lock is free again after {} ms", elapsed_since(now, g_failing_since_ms));
        g_failing = false;
        g_reported = false;
        return;
    }
    if (!g_failing) {
        g_failing = true;
        g_failing_since_ms = now;
    } else if (!g_reported && elapsed_since(now, g_failing_since_ms) >= kLockReportAfterMs) {
        g_reported = true;
        log_format("bus: the region's lock has stayed taken for {} ms; bus work is skipped until it is free",
                   elapsed_since(now, g_failing_since_ms));
    }
}

}  // namespace

RegionLock::RegionLock(u8* region, LockWait wait) {
    auto* word = reinterpret_cast<u64*>(region + bus_layout::kLock);
    u64 held = held_value();
    if (held == 0) {
        ZARVO_LINK.lock.get()(word);
        word_ = word;
        return;
    }
    bool taken;
    if (wait == LockWait::Start)
        taken = try_for(word, held, kStartLockBudgetUs);
    else
        taken = g_failing ? try_once(word, held) : try_for(word, held, kFrameLockBudgetUs);
    note_outcome(taken);
    if (taken) word_ = word;
}

RegionLock::~RegionLock() {
    if (word_ == nullptr) return;
    u64 held = held_value();
    if (held == 0) {
        ZARVO_LINK.unlock.get()(word_);
        return;
    }
    u64 expected = held;
    if (__atomic_compare_exchange_n(word_, &expected, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) return;
    // Another module queued behind us through the host's lock: its unlock
    // wakes the waiter. A word without our bits was overwritten meanwhile and
    // is left as it is; the next try waits for it to read 0.
    if ((expected & held) == held) ZARVO_LINK.unlock.get()(word_);
}

}  // namespace zarvo

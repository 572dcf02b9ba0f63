#include "schedule/timers.h"

namespace zarvo {

namespace {

// Removes by moving the last entry into the hole; order does not matter.
Timer take_unordered(Vector<Timer>& timers, usize index) {
    Timer taken = std::move(timers[index]);
    if (index + 1 != timers.size()) timers[index] = std::move(timers.last());
    timers.truncate(timers.size() - 1);
    return taken;
}

bool fires_before(Timer const& a, Timer const& b) {
    return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.id < b.id;
}

void remove_all(Vector<u64>& ids, u64 id) {
    usize kept = 0;
    for (usize i = 0; i < ids.size(); ++i)
        if (ids[i] != id) ids[kept++] = ids[i];
    ids.truncate(kept);
}

}  // namespace

void fire_timers(StateGuard& guard, SharedState& shared, u64 now_ms) {
    // The earliest due time is kept as timers come and go: a frame before it
    // has nothing to fire and takes no borrow.
    if (now_ms < shared.timers_due_ms) return;
    // Only this function touches the list, and never from a callback: it
    // stays in place while the callbacks run and schedule.
    Vector<Timer>& due = shared.firing_timers;
    {
        Exclusive<SharedState> state(guard, shared);
        u64 next_due = kNoTimerDue;
        for (usize i = 0; i < state->timers.size();) {
            u64 due_ms = state->timers[i].due_ms;
            if (now_ms >= due_ms) {
                due.push(take_unordered(state->timers, i));
            } else {
                if (due_ms < next_due) next_due = due_ms;
                ++i;
            }
        }
        state->timers_due_ms = next_due;
        // Insertion sort: only this frame's due timers, usually one or two.
        for (usize i = 1; i < due.size(); ++i)
            for (usize j = i; j > 0 && fires_before(due[j], due[j - 1]); --j) std::swap(due[j], due[j - 1]);
        state->firing_ids.clear();
        for (Timer const& t : due) state->firing_ids.push(t.id);
    }
    for (usize i = 0; i < due.size(); ++i) {
        Timer& timer = due[i];
        bool cancelled_before = false;
        {
            Shared<SharedState> state(guard, shared);
            cancelled_before = state->cancelled_ids.contains(timer.id);
        }
        TimerOutcome outcome{false, 0};
        if (!cancelled_before) {
            ModContext context(guard, shared, now_ms);
            outcome = timer.callback(context, now_ms);
        }
        Exclusive<SharedState> state(guard, shared);
        remove_all(state->firing_ids, timer.id);
        Vector<u64>& cancelled = state->cancelled_ids;
        bool dropped = false;
        for (usize c = 0; c < cancelled.size(); ++c) {
            if (cancelled[c] != timer.id) continue;
            if (c + 1 != cancelled.size()) cancelled[c] = cancelled.last();
            cancelled.truncate(cancelled.size() - 1);
            dropped = true;
            break;
        }
        if (!dropped && outcome.keep) {
            timer.due_ms = outcome.next_due_ms;
            if (timer.due_ms < state->timers_due_ms) state->timers_due_ms = timer.due_ms;
            state->timers.push(std::move(timer));
        } else {
            timer.callback = TimerCallback();  // destroyed now, not at the frame's end
        }
    }
    due.clear();
}

}  // namespace zarvo

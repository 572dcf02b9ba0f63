// The firing order of timers across frames: due time, then id; kept and
// newly scheduled timers are found again however early they are due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "schedule/timers.h"
#include "shared/runtime.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// Kept apart from 0, which is a real value of then: a timer kept with then = 0 is due again at the
// very time it ran.
constexpr i64 kOnce = -1;

// The cases fill this by position, so field order matters: {2, 60, kOnce, 1} is tag 2, due at 60,
// run once, scheduled just before the second tick.
struct Spec {
    int tag;
    u64 due;
    i64 then = kOnce;      // kept with next due = now + then; kOnce: not kept
    usize before_tick = 0;  // scheduled before this tick
    bool spawns = false;    // its first run schedules tag * 10, due at once, run once
};

struct Case {
    char const* what;
    std::vector<Spec> timers;
    std::vector<u64> ticks;
    std::vector<std::string> fired;  // "tag@time"
};

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        zarvo::testing::FakeHost::install();
        mark_link_active();
    }

    TimerCallback callback(Spec spec) {
        // The spec is captured by value, so the callback does not depend on the table entry it
        // came from. spawned belongs to this one callback and lasts between its runs, hence
        // mutable.
        return TimerCallback::from([this, spec, spawned = false](ModContext& context, u64 now) mutable {
            fired.push_back(std::to_string(spec.tag) + "@" + std::to_string(now));
            if (spec.spawns && !spawned) {
                spawned = true;
                // The new timer is scheduled while timers are firing. Tag 1 run at 100 adds tag
                // 10, also due at 100, and the expected list has it run at the next tick, 101. The
                // other fields keep their defaults, so it does not spawn in turn.
                context.schedule_timer(now, callback(Spec{spec.tag * 10, now}));
            }
            if (spec.then == kOnce) return TimerOutcome{false, 0};
            return TimerOutcome{true, now + static_cast<u64>(spec.then)};
        });
    }

    // Timers that share a before_tick are scheduled in table order, which is the order expected
    // between equal due times.
    void run(Case const& c) {
        for (usize t = 0; t < c.ticks.size(); ++t) {
            for (Spec const& spec : c.timers)
                if (spec.before_tick == t) runtime.context(0).schedule_timer(spec.due, callback(spec));
            fire_timers(runtime.guard, runtime.shared, c.ticks[t]);
        }
    }

    Runtime runtime;
    std::vector<std::string> fired;
};

TEST_F(Timers, FireInDueThenIdOrderAndAreFoundAgainWhenDueEarlier) {
    // In the second case timer 1 runs at 100, 110 and 120, so it is next due at 130. At 1000 it
    // runs once, not once per missed step, and comes before timer 2 because 130 is earlier than
    // 1000.
    Case const cases[] = {
        {"due order, ties by id",
         {{1, 1000}, {2, 1000}, {3, 999}, {4, 1001}},
         {998, 1000, 1001},
         {"3@1000", "1@1000", "2@1000", "4@1001"}},
        {"a kept timer due before every other one",
         {{1, 100, 10}, {2, 1000}},
         {100, 105, 110, 120, 1000},
         {"1@100", "1@110", "1@120", "1@1000", "2@1000"}},
        {"scheduled after a frame, due before the earliest",
         {{1, 1000}, {2, 60, kOnce, 1}},
         {50, 60, 999, 1000},
         {"2@60", "1@1000"}},
        {"scheduled from a callback, due at once: the next frame",
         {{1, 100, kOnce, 0, true}, {2, 100}},
         {100, 101, 102},
         {"1@100", "2@100", "10@101"}},
        {"due again at once: once per frame",
         {{1, 100, 0}},
         {100, 116, 132},
         {"1@100", "1@116", "1@132"}},
        {"the last timer gone, a new one is still found",
         {{1, 100}, {2, 500, kOnce, 2}},
         {100, 200, 300, 500},
         {"1@100", "2@500"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one runtime. Emptying the list does not touch the separately stored due
        // time, so both are reset here.
        runtime.shared.timers.clear();
        runtime.shared.timers_due_ms = kNoTimerDue;
        fired.clear();
        run(c);
        EXPECT_EQ(fired, c.fired);
        EXPECT_TRUE(runtime.shared.firing_ids.is_empty());
    }
}

// A frame with nothing due leaves the guard alone.
TEST_F(Timers, AFrameBeforeTheEarliestDueTimeTakesNoBorrow) {
    runtime.context(0).schedule_timer(1000, callback(Spec{1, 1000}));
    // Taken only after the timer is scheduled, and released before the tick at 1000, which does
    // run the callback.
    runtime.guard.take_exclusive();  // a borrow now would be fatal
    fire_timers(runtime.guard, runtime.shared, 999);
    runtime.guard.release_exclusive();
    fire_timers(runtime.guard, runtime.shared, 1000);
    EXPECT_EQ(fired, (std::vector<std::string>{"1@1000"}));
}

}  // namespace

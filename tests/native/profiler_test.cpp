// The profiler's report under a stepped clock: scopes timed by the frame
// tick (actions, the timer steps) and recorded by hand, line for line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "profile/profiler.h"
#include "runtime/action_queue.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "shared/runtime.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

// Runs whole frame ticks against two clocks that move apart. The now_ms given to tick() decides
// when timers and reports are due, while the host's tick counter, moved only by advance_us(),
// decides how long a scope appears to take. An action or timer callback therefore "costs" time by
// calling advance_us() in its body. log() then reads the report from the host's debug lines.
class Profiling : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        mark_link_active();
        runtime.home_thread = host->thread_id;
        runtime.settings.profile_actions = true;
        runtime.shared.profiler.profile_actions = true;
        runtime.shared.profiler.profile_ms = 5000;
        Vector<String> warnings;
        runtime.actions.register_action("jump", {}, ActionHandler::from([this](ModContext&) -> ErrorOr<void> {
                                            // Each run takes the next entry of jump_costs. at()
                                            // throws once the three entries are used up, so a test
                                            // that queues a fourth jump needs another cost.
                                            advance_us(jump_costs.at(jumps++));
                                            return {};
                                        }),
                                        warnings);
        runtime.hotkeys.push(HotkeyState{});
    }

    // The host clock: 10 ticks per microsecond.
    void advance_us(u64 us) { host->ticks.fetch_add(static_cast<int64_t>(us) * 10); }
    void tick(u64 now_ms, bool jump = false) {
        // The action is queued under the busy flag, which is released before frame_tick() runs, so
        // the jump is run and timed in this same frame.
        if (jump) {
            ASSERT_TRUE(try_take_busy());
            EXPECT_EQ(queue_action("jump"), 0);
            release_busy();
        }
        frame_tick(runtime, now_ms);
    }
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        // Drops 20 characters in front and the last 2: a line of 60 characters yields the 38 from
        // index 20 to 57.
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }

    FakeHost* host = nullptr;
    Runtime runtime;
    std::vector<u64> jump_costs = {1234, 7, 1234};
    size_t jumps = 0;
};

// The first period runs from 1000 to 6000. The timers scope has one sample per tick, hence 5,
// including the reporting tick itself. Four of them are 0 because the host clock stands still
// outside advance_us(). The jumps cost 1234 and 7 us: 1241 in total, and a mean of 620.5 that
// prints as 0.620.
TEST_F(Profiling, ReportsEveryProfileMsWithOnlyThatPeriodsSamples) {
    ModContext context = runtime.context(0);
    context.schedule_timer(2000, TimerCallback::from([this](ModContext&, u64) {
                               advance_us(5'000'000);
                               // The outcome ends the timer, so its 5 s appear in the first report
                               // only.
                               return TimerOutcome{false, 0};
                           }));
    tick(1000, true);  // the first sample starts the period
    tick(2000);        // the timer takes 5 s
    tick(3000, true);
    tick(5999);
    EXPECT_TRUE(log().empty());
    tick(6000);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "profile: 2 scope(s) (count, total, mean, min, max; ms)",
                         "profile: timers                            5   5000.000  1000.000     0.000  5000.000",
                         "profile: action:jump                       2      1.241     0.620     0.007     1.234",
                     }));
    host->clear_debug_lines();
    tick(8000, true);
    // The second period counts from the report at 6000, not from the next sample at 8000, so 10999
    // is still silent and 11000 reports.
    tick(10999);
    EXPECT_TRUE(log().empty());
    tick(11000);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "profile: 2 scope(s) (count, total, mean, min, max; ms)",
                         "profile: action:jump                       1      1.234     1.234     1.234     1.234",
                         "profile: timers                            3      0.000     0.000     0.000     0.000",
                     }));
}

TEST_F(Profiling, NothingIsTimedWithProfileActionsOff) {
    // Only the setting is cleared; the profiler's own flag stays true from SetUp. The ticks are
    // 6000 ms apart, longer than profile_ms, so a recorded sample would have led to a report.
    runtime.settings.profile_actions = false;
    tick(1000, true);
    tick(7000);
    EXPECT_TRUE(runtime.shared.profiler.scopes.is_empty());
    EXPECT_TRUE(log().empty());
}

TEST(ProfileReport, SortsByTotalThenNameAndLetsLongNamesPushTheColumns) {
    FakeHost& host = FakeHost::install();
    mark_link_active();
    Profiler profiler;
    profiler.profile_ms = 1;
    // The three 7 us scopes are recorded as b, ab, a and must come out as a, ab, b, which shows
    // the order by name among equal totals.
    profile_record(profiler, "b", 7);
    profile_record(profiler, "a_name_that_is_longer_than_28_columns", 5'000'000);
    profile_record(profiler, "ab", 7);
    profile_record(profiler, "a", 7);
    // Padding to 28 columns counts characters, so this name gets 15 spaces of padding, not 13. In
    // the literal, each hex escape ends only because the next character is not a hex digit.
    profile_record(profiler, "action:l\xC3\xA4ut\xC3\xA9r", 6);  // 13 characters in 15 bytes
    // It still counts among the 6 scopes and prints zeros, mean included, though its count is 0.
    profiler.scopes.emplace().name = String("unused");  // a scope without samples
    profile_report(profiler, 100);  // starts the period
    EXPECT_TRUE(host.debug_lines().empty());
    profile_report(profiler, 101);
    std::vector<std::string> lines;
    for (auto const& line : host.debug_lines()) lines.push_back(line.substr(20, line.size() - 22));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "profile: 6 scope(s) (count, total, mean, min, max; ms)",
                         "profile: a_name_that_is_longer_than_28_columns      1   5000.000  5000.000  5000.000  5000.000",
                         "profile: a                                 1      0.007     0.007     0.007     0.007",
                         "profile: ab                                1      0.007     0.007     0.007     0.007",
                         "profile: b                                 1      0.007     0.007     0.007     0.007",
                         "profile: action:l\xC3\xA4ut\xC3\xA9r                     1      0.006     0.006     0.006     0.006",
                         "profile: unused                            0      0.000     0.000     0.000     0.000",
                     }));
    // A report empties the scopes, which is why the late call below has nothing to print.
    EXPECT_TRUE(profiler.scopes.is_empty());
    // Nothing recorded since: no report, however long it has been.
    profile_report(profiler, 100000);
    EXPECT_EQ(host.debug_lines().size(), lines.size());
}

}  // namespace

// Timers, hotkey presses, waiting actions, the name queue and the
// home-thread rule, on a runtime built by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keys/key_names.h"
#include "link/link.h"
#include "menu/menu.h"
#include "movie_store.h"
#include "runtime/action_queue.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "scene_cleanup.h"
#include "schedule/timers.h"
#include "runtime/hotkeys.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/runtime_actions.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

// The result is an index into the key table, not the code a snapshot uses; key_code() turns one
// into the other. value() is taken without a check, so the name has to be one that find_key()
// knows.
u8 key_index(char const* name) { return find_key(StringView::from_c_string(name)).value(); }

// The flags come in the order Ctrl, Shift, Alt and default to "must be up", so bind("K", false,
// false, true) is Alt+K and bind("K") is K with no modifier held.
KeyBinding bind(char const* name, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyBinding{ctrl, shift, alt, key_index(name)};
}

// Takes key codes as key_code() gives them, not the indexes of key_index(). The snapshot starts
// zeroed, so a key that is not listed counts as up; 0x80 marks one that is held.
KeySnapshot pressed(std::initializer_list<u8> codes) {
    KeySnapshot s{};
    for (u8 c : codes) s.keys[c] = 0x80;
    return s;
}

// Threads and time are both pretended: tick() names the calling thread and the millisecond, so a
// test about two game threads runs on one real thread and never sleeps. The runtime is a member,
// so no timer, wait or queued press outlives its test.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        mark_link_active();
    }

    // Adds an action that records its runs and answers with `result`.
    usize add_action(char const* name, std::vector<KeyBinding> bindings = {}) {
        // Taken before the action is added, because the handler captures it: the size of the list
        // now is the index the new action gets. Tests compare it in `runs` with the index returned
        // here.
        usize index = runtime.actions.size();
        // The handler captures the fixture, not the values of `streaming_until` and `fail`, so a
        // test can change them after adding the action. All actions added this way share the two.
        return zarvo::testing::add_action(runtime, name,
                                          ActionHandler::from([this, index](ModContext& c) -> ErrorOr<void> {
                                              // Recorded before the outcome is chosen, so an
                                              // attempt that fails or finds its model still
                                              // streaming counts as a run too. The retry tests
                                              // depend on this.
                                              runs.push_back({index, c.now_ms()});
                                              // The comparison is strict: with `streaming_until`
                                              // at 300, a run at 200 answers "streaming" and a run
                                              // at 300 succeeds. It comes before `fail`, so
                                              // streaming wins when both are set.
                                              if (streaming_until > c.now_ms()) return Error::model_streaming();
                                              if (fail) return Error::failed("on purpose");
                                              return {};
                                          }),
                                          bindings);
    }

    // The lines pile up over the whole test, so an expectation lists everything logged so far
    // unless clear_debug_lines() came in between.
    std::vector<std::string> log() const { return host->log_texts(); }

    // A fatal assertion in here leaves only this helper, not the test that called it. An unknown
    // name is accepted as well; it is reported later, by the tick that drains the queue.
    void queue(char const* name) {
        ASSERT_TRUE(try_take_busy());  // a busy framework queues without looking the name up
        EXPECT_EQ(queue_action(StringView::from_c_string(name)), 0);
        // The next queue() call asserts that it can take the flag, so it has to be given back
        // here.
        release_busy();
    }

    // The thread id is set before the call because frame_tick() takes only the time as an
    // argument; whether this is the home thread or a foreign one follows from what the host
    // answers.
    void tick(u32 thread, u64 now) {
        host->thread_id = thread;
        frame_tick(runtime, now);
    }

    FakeHost* host = nullptr;
    Runtime runtime;
    // One pair for each run, in the order they happened: the index of the action and the time its
    // context showed.
    std::vector<std::pair<usize, u64>> runs;
    // The time from which models count as loaded. 0 means no waiting, ~u64(0) means the model does
    // not arrive within any test.
    u64 streaming_until = 0;
    bool fail = false;
};

// The tags follow the order of scheduling, not of due times. At 1000 the timers due at 999, 1000
// and 1000 run as 3, 1, 2: earliest due first, then the two equal ones in the order they were
// scheduled. The one due at 1001 stays for the later call.
TEST_F(Frame, TimersFireInDueOrderThenIdOrder) {
    std::vector<u64> fired;
    ModContext context = runtime.context(0);
    auto record = [&fired](u64 tag) {
        return TimerCallback::from([&fired, tag](ModContext&, u64) {
            fired.push_back(tag);
            // `false` ends the timer, which is why the list has to be empty after the last one has
            // fired.
            return TimerOutcome{false, 0};
        });
    };
    context.schedule_timer(1000, record(1));
    context.schedule_timer(1000, record(2));
    context.schedule_timer(999, record(3));
    context.schedule_timer(1001, record(4));
    fire_timers(runtime.guard, runtime.shared, 1000);
    EXPECT_EQ(fired, (std::vector<u64>{3, 1, 2}));
    fire_timers(runtime.guard, runtime.shared, 5000);
    EXPECT_EQ(fired, (std::vector<u64>{3, 1, 2, 4}));
    EXPECT_TRUE(runtime.shared.timers.is_empty());
}

// The next due time counts from when the callback really ran, not from when it was due. Due at T,
// it runs at T+16 and asks for T+116, so T+100 and T+115 are too early. After T+116 it is due at
// T+216, and the call at T+300 runs it once, without catching up.
TEST_F(Frame, ARepeatingTimerTakesItsNextDueFromItsCallback) {
    std::vector<u64> ran_at;
    ModContext context = runtime.context(0);
    u64 const T = 10'000;
    context.schedule_timer(T, TimerCallback::from([&ran_at](ModContext&, u64 now) {
                               ran_at.push_back(now);
                               return TimerOutcome{true, now + 100};
                           }));
    for (u64 now : {T - 10, T + 16, T + 100, T + 115, T + 116, T + 117, T + 300})
        fire_timers(runtime.guard, runtime.shared, now);
    EXPECT_EQ(ran_at, (std::vector<u64>{T + 16, T + 116, T + 300}));
}

// Covers both moments of cancelling: before the timer is due, and from inside its own callback
// while it is firing. Both callbacks ask to repeat, so a cancellation that got lost would show up
// as a count that is too high or a timer that is left over.
TEST_F(Frame, CancelledTimersAreDroppedWithoutRunningOrBeingKept) {
    int early = 0, self = 0;
    ModContext context = runtime.context(0);
    u64 early_id = context.schedule_timer(100, TimerCallback::from([&early](ModContext&, u64) {
                                              ++early;
                                              return TimerOutcome{true, 0};
                                          }));
    context.cancel_timer(early_id);
    // Declared ahead of the call because the callback captures it by reference; the id is known
    // only once schedule_timer() has returned, and the callback reads it later, when it fires.
    u64 self_id = 0;
    self_id = context.schedule_timer(100, TimerCallback::from([&self, &self_id](ModContext& c, u64 now) {
                                         ++self;
                                         c.cancel_timer(self_id);
                                         // Asks to run again at a time that has already come. The
                                         // cancellation made one line earlier has to win over this
                                         // answer, or the call at 300 would run it a second time.
                                         return TimerOutcome{true, now};
                                     }));
    fire_timers(runtime.guard, runtime.shared, 200);
    fire_timers(runtime.guard, runtime.shared, 300);
    EXPECT_EQ(early, 0);
    EXPECT_EQ(self, 1);
    EXPECT_TRUE(runtime.shared.timers.is_empty());
    // The bookkeeping has to drain along with the timers: an id that stayed in either list would
    // mean a cancelled or fired timer was not fully forgotten.
    EXPECT_TRUE(runtime.shared.cancelled_ids.is_empty());
    EXPECT_TRUE(runtime.shared.firing_ids.is_empty());
}

// The modifiers held must be exactly those of the binding: one too few and one too many both fail.
// A modifier counts as held through its general code (0x11 Ctrl, 0x10 Shift) as well as through
// its left or right one.
TEST_F(Frame, BindingsNeedExactlyTheirModifiers) {
    struct Case {
        KeyBinding binding;
        KeySnapshot keys;
        bool matches;
    };
    u8 f5 = key_code(key_index("F5")), k = key_code(key_index("K"));
    Case cases[] = {
        {bind("F5", true, true), pressed({0x11, f5}), false},              // Ctrl+F5 held for Ctrl+Shift+F5
        {bind("F5", true, true), pressed({0x11, 0x10, f5}), true},
        {bind("F5", true, true), pressed({0xA3, 0xA1, f5}), true},         // right Ctrl, right Shift
        {bind("K", true), pressed({0x11, 0x10, k}), false},                // Shift too many
        {bind("K"), pressed({0xA2, k}), false},                            // left Ctrl held
        {bind("K"), pressed({k}), true},
        {bind("K", false, false, true), pressed({0xA5, k}), true},         // right Alt
        {bind("Shift"), pressed({0xA0}), false},                           // Shift as the key needs its flag too
        {bind("Shift", false, true), pressed({0xA0}), true},
    };
    for (auto const& c : cases) EXPECT_EQ(binding_matches(FrameInput(c.keys, 0), c.binding), c.matches);
}

// Held state and bounce time belong to the action, not to one of its bindings. F6 at 32 carries on
// the press that F5 began, and F6 at 154 is measured against the release of F5 at 94. The bounce
// window is therefore longer than 30 ms and not longer than 60 ms.
TEST_F(Frame, APressFiresOncePerPressAndBouncesAreIgnored) {
    u8 f5 = key_code(key_index("F5")), f6 = key_code(key_index("F6"));
    usize action = add_action("act", {bind("F5"), bind("F6")});
    std::vector<u64> fired;
    auto frame = [&](u64 now, KeySnapshot keys) {
        // The list is new in each frame; what was held before and when it was released is
        // remembered in the runtime, between calls of collect_presses().
        PressList presses;
        collect_presses(runtime, FrameInput(keys, now), presses);
        if (presses.contains(action)) fired.push_back(now);
    };
    frame(0, pressed({f5}));
    frame(16, pressed({f5}));
    frame(32, pressed({f6}));       // switching bindings while held: still held
    frame(48, pressed({}));         // released at 48
    frame(78, pressed({f5}));       // 30 ms later: a bounce
    frame(94, pressed({}));         // released at 94
    frame(154, pressed({f6}));      // 60 ms later: a new press
    EXPECT_EQ(fired, (std::vector<u64>{0, 154}));
}

// The runs at 100 and 200 find the model streaming, the one at 300 succeeds, and at 400 nothing is
// waiting any more. The 200 ms in the log are 300 - 100, counted from the first press and not from
// the one at 150.
TEST_F(Frame, AnActionWaitingForAModelRetriesUntilDone) {
    usize index = add_action("spawn");
    runtime.settings.model_wait_ms = 5000;
    streaming_until = 300;
    PressList presses;
    presses.add(index);
    FrameInput first(KeySnapshot{}, PadState{}, 100), second(KeySnapshot{}, PadState{}, 150);
    run_pressed(runtime, presses, first);
    run_pressed(runtime, presses, second);  // pressed again while waiting: no second run
    retry_waiting(runtime, 200);
    retry_waiting(runtime, 300);
    retry_waiting(runtime, 400);
    EXPECT_EQ(runs.size(), 3u);  // 100, 200, 300
    EXPECT_EQ(log(), (std::vector<std::string>{"action `spawn`: waiting for a model to stream in",
                                               "action `spawn` done after waiting 200 ms"}));
}

// The wait began at 0 with a limit of 1000. At 999 the action is tried again; at 1000 it gets one
// last try and then fails, since the full time has passed. The call at 1100 finds nothing to
// retry, which leaves three runs: 0, 999 and 1000.
TEST_F(Frame, AWaitEndsInAFailureAtModelWaitMs) {
    usize index = add_action("spawn");
    runtime.settings.model_wait_ms = 1000;
    streaming_until = ~u64(0);
    run_action(runtime, index, 0, 0);
    retry_waiting(runtime, 999);
    retry_waiting(runtime, 1000);
    retry_waiting(runtime, 1100);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(log(), (std::vector<std::string>{"action `spawn`: waiting for a model to stream in",
                                               "action `spawn` failed: the model did not stream in in time"}));
    EXPECT_TRUE(runtime.waiting_actions.is_empty());
}

// Only a streaming model makes an action wait; another error ends it at the first run. "failed"
// stands twice in the line because the log adds it in front of the error's own text, "failed: on
// purpose".
TEST_F(Frame, OtherFailuresAreLoggedOnce) {
    usize index = add_action("boom");
    fail = true;
    run_action(runtime, index, 5, 5);
    EXPECT_EQ(log(), std::vector<std::string>{"action `boom` failed: failed: on purpose"});
    EXPECT_TRUE(runtime.waiting_actions.is_empty());
}

// Three requests for `second` become one run in the frame that drains them, stamped with nothing
// of when they were queued. Unknown names are not merged: `ghost` was queued twice and gets two
// lines.
TEST_F(Frame, QueuedNamesRunOncePerFrameAndUnknownOnesAreReported) {
    add_action("first");
    usize second = add_action("second");
    runtime.home_thread = 7;
    for (char const* name : {"second", "second", "ghost", "second", "ghost"}) queue(name);
    tick(7, 1000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, second);
    EXPECT_EQ(log(), (std::vector<std::string>{"no action `ghost` to run", "no action `ghost` to run"}));
    tick(7, 1016);  // drained: nothing more
    EXPECT_EQ(runs.size(), 1u);
}

// A program that floods the queue with names no action has: ten lines in
// 5 s, then the rest counted, and the count said when the next 5 s begin.
TEST_F(Frame, AFloodOfUnknownNamesGetsAFewLinesAndACount) {
    runtime.home_thread = 7;
    // The 1000 requests of both batches leave ten lines, so 990 go into the count.
    for (int i = 0; i < 500; ++i) queue("ghost");
    tick(7, 10'000);
    for (int i = 0; i < 500; ++i) queue("ghost");
    // One millisecond before the 5 s that began at 10'000 are over, so the whole second batch is
    // counted silently.
    tick(7, 14'999);
    std::vector<std::string> const ten(10, "no action `ghost` to run");
    EXPECT_EQ(log(), ten);
    host->clear_debug_lines();
    // Another name on purpose: the limit is shared by unknown names, not kept for each of them.
    // The first report at 15'000 brings out the count that `ghost` built up, then its own line.
    queue("wraith");
    tick(7, 15'000);
    EXPECT_EQ(log(), (std::vector<std::string>{"990 more request(s) for an action that does not exist not logged",
                                               "no action `wraith` to run"}));
}

// The presses handed over at 1100 and 1200 are merged into one run, with the time of the home
// thread's frame and not of the press. Thread 8 is named in the log once although it ticked twice.
TEST_F(Frame, ForeignThreadsQueueTheirPressesForTheHomeThread) {
    usize act = add_action("act");
    runtime.home_thread = 7;
    // Gives the home thread a last call to measure from. The foreign ticks come 100 and 200 ms
    // after it, too soon for the home to move.
    tick(7, 1000);
    queue("act");
    tick(8, 1100);  // a second game thread, home still alive
    EXPECT_TRUE(runs.empty());
    queue("act");
    tick(8, 1200);
    tick(7, 1300);  // the home thread runs what the other one saw, once
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::pair<usize, u64>{act, 1300}));
    EXPECT_EQ(log(), std::vector<std::string>{
                         "the cheat-input handler also ran on thread 8; presses seen there are queued for the home "
                         "thread"});
}

// Seven threads take over in turn, 2 to 8, and the first five moves are logged, so the last line
// names thread 6. The counter goes on past the log limit and reaches 7.
TEST_F(Frame, TheHomeMovesAfter501MsOfSilenceAndOnlyFiveMovesAreLogged) {
    add_action("act");
    runtime.home_thread = 1;
    u64 now = 1000;
    tick(1, now);
    for (u32 thread = 2; thread <= 8; ++thread) {
        // Measured from the tick of the thread that is home at that moment: taking over counts as
        // its call, so the silence starts anew with each round.
        now += 501;
        tick(thread, now);
    }
    auto lines = log();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "actions now run on thread 2 (the previous one stopped calling)");
    EXPECT_EQ(lines[4], "actions now run on thread 6 (the previous one stopped calling)");
    EXPECT_EQ(runtime.home_switches, 7u);
    EXPECT_EQ(runtime.home_thread, 8u);
}

// The foreign tick at 1100 must not count as a sign of life from thread 1; otherwise 1501 would be
// just 401 ms of silence and thread 2 would not take over. The press then runs in the very tick
// that moves the home.
TEST_F(Frame, AHomeMoveRunsThePressesQueuedForTheOldHome) {
    usize act = add_action("act");
    runtime.home_thread = 1;
    tick(1, 1000);
    queue("act");
    tick(2, 1100);  // home alive: queued for it
    EXPECT_TRUE(runs.empty());
    tick(2, 1501);  // thread 1 has been silent 501 ms: thread 2 is home and runs it
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::pair<usize, u64>{act, 1501}));
    EXPECT_EQ(runtime.home_thread, 2u);
    tick(2, 1517);
    EXPECT_EQ(runs.size(), 1u);
}

// One physical press can be noticed by two threads. The copy handed over at 1010 and the one found
// at 1016 end up in the same home frame, where an action runs once.
TEST_F(Frame, ThePressSeenOnAForeignAndTheHomeThreadInOneFrameRunsOnce) {
    usize act = add_action("act");
    runtime.home_thread = 7;
    tick(7, 1000);
    queue("act");
    tick(8, 1010);  // the foreign thread's frame sees it
    queue("act");
    tick(7, 1016);  // and the home thread's own frame too
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::pair<usize, u64>{act, 1016}));
}

// Ten foreign threads, 2 to 11, tick twice each; threads 2 to 9 get a line. The times stay between
// 1002 and 1011, so the home thread counts as alive and no line about a move mixes in.
TEST_F(Frame, OnlyTheFirstEightForeignThreadsAreLoggedEachOnce) {
    add_action("act");
    runtime.home_thread = 1;
    tick(1, 1000);
    for (u32 thread = 2; thread <= 11; ++thread) {
        tick(thread, 1000 + thread);
        tick(thread, 1000 + thread);  // again: no second line
    }
    std::vector<std::string> expected;
    for (u32 thread = 2; thread <= 9; ++thread)
        expected.push_back("the cheat-input handler also ran on thread " + std::to_string(thread) +
                           "; presses seen there are queued for the home thread");
    EXPECT_EQ(log(), expected);
}

TEST_F(Frame, ForeignPressesOlderThan2000MsAreDroppedAndCounted) {
    add_action("old");
    usize fresh = add_action("fresh");
    runtime.home_thread = 1;
    tick(1, 1000);
    queue("old");
    tick(2, 1001);  // queued at 1001
    queue("fresh");
    tick(2, 1400);  // queued at 1400; still within 500 ms of the home's last call
    tick(1, 3402);  // 1001 is 2401 ms old, 1400 is 2002 ms old; both too old
    // A second home frame, to show that the dropped presses are gone and their count is not logged
    // again.
    tick(1, 3403);
    EXPECT_TRUE(runs.empty());
    auto lines = log();
    // The first line is the notice about thread 2, the second the drop. There is none about a
    // move: thread 1 was silent for 2402 ms, but no other thread called in that time to take over.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "dropped 2 hotkey press(es) queued on another thread for over 2000 ms");
    (void)fresh;
}

// The limit itself still counts as fresh: 3400 - 1400 is 2000, and only a press older than that is
// dropped. The test above shows the other side, with one of 2002 ms.
TEST_F(Frame, ThePressQueuedAt2000MsIsStillRun) {
    usize act = add_action("act");
    runtime.home_thread = 1;
    tick(1, 1000);
    queue("act");
    tick(2, 1400);
    tick(1, 3400);  // exactly 2000 ms old
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, act);
}

// A failing hook is logged and dropped: it neither stops the hook after it nor gets a second try,
// not even for "not ready yet". The tick at 100 keeps both waiting because there is no player; the
// one at 116 runs them, and 132 adds nothing.
TEST_F(Frame, StartHooksWaitForThePlayerAndRunOnceEach) {
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    runtime.home_thread = 7;
    std::vector<std::string> ran;
    runtime.pending_start_hooks.push(Hook::from([&ran](ModContext&) -> ErrorOr<void> {
        ran.push_back("first");
        return Error::not_ready();
    }));
    runtime.pending_start_hooks.push(Hook::from([&ran](ModContext&) -> ErrorOr<void> {
        ran.push_back("second");
        return {};
    }));
    tick(7, 100);
    EXPECT_TRUE(ran.empty());
    game.spawn_player();
    tick(7, 116);
    tick(7, 132);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(log(), std::vector<std::string>{"start hook failed: not ready yet"});
    EXPECT_TRUE(game.violations().empty());
}

// Nothing is queued by name here; the frame reads the keys from the simulated game's memory. Ctrl
// stays down throughout, so only F5 decides about presses.
TEST_F(Frame, KeysInTheGamesOwnStateFireTheirActions) {
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    usize act = add_action("act", {bind("F5", true)});
    runtime.home_thread = 7;
    u8 f5 = key_code(key_index("F5"));
    game.press_key(0xA3);  // right Ctrl
    game.press_key(f5);
    tick(7, 100);
    tick(7, 116);  // held: no second press
    game.release_key(f5);
    // The release has to be seen by a frame. Without this tick the frames at 116 and 200 would
    // both find F5 down and take it for one long press.
    tick(7, 132);
    game.press_key(f5);
    tick(7, 200);  // a new press after 68 ms
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<usize, u64>{act, 100}));
    EXPECT_EQ(runs[1], (std::pair<usize, u64>{act, 200}));
    EXPECT_TRUE(game.violations().empty());
}

}  // namespace

namespace {

struct OnePageProvider {
    // A pointer, because the provider is handed over as a temporary and the test keeps no access
    // to it; the count has to live outside, in the fixture.
    int* refreshes;
    ErrorOr<MenuPage> root_page(ModContext&) {
        MenuPage page;
        page.title = String("Page");
        page.items.push(MenuItem{String("row"), String(), String(), kButton});
        return page;
    }
    ErrorOr<void> on_event(ModContext&, Vector<MenuPage>&, MenuEvent const&) { return {}; }
    void on_closed(ModContext&) {}
    void refresh(ModContext&, Vector<MenuPage>&) { ++*refreshes; }
};

// A closed menu costs the frame nothing once it has nothing left to do,
// and whatever could open it still does.
class FrameMenus : public Frame {
protected:
    void SetUp() override {
        Frame::SetUp();
        game.install(ZARVO_LINK);
        runtime.home_thread = 7;
        // The menu is put together by hand: an action index that opens and closes it with F10, and
        // a provider with a single page. The action comes from add_action(), so the fixture's
        // handler stands behind the hotkey.
        Menu& menu = runtime.menus.emplace();
        menu.open_action = add_action("menu", {bind("F10")});
        menu.provider = MenuProvider::from(OnePageProvider{&refreshes});
    }
    // Done here and not left to the destructors: `game` and `store` belong to this class and are
    // destroyed before the base's `runtime`, so its scenes have to go while both still exist.
    void TearDown() override { zarvo::testing::retire_scenes_of(runtime); }
    Menu& menu() { return runtime.menus[0]; }
    // The list is cleared first, so the answer is about this one tick. A blocked control is the
    // visible sign that the menu did work in the frame.
    bool blocked_in_tick(u64 now) {
        game.clear_disabled_controls();
        tick(7, now);
        return !game.disabled_controls().empty();
    }

    // Installed first, at construction: the simulated game takes its import
    // cells from the host as it is built.
    FakeHost* installed = &FakeHost::install();
    zarvo::sim::SimulatedGame game;
    // Must stay below `game`: members are built in the order of their declaration, and the store
    // is built from the game.
    zarvo::sim::MovieStore store{game};
    int refreshes = 0;
};

// Each round starts from a menu at rest, opens it in one of three ways and closes it again, so the
// later rounds also show that a menu which was open before comes to rest and can be woken.
TEST_F(FrameMenus, AMenuAtRestStillOpensByItsHotkeyAnOpenRequestOrAPrompt) {
    u8 const f10 = key_code(key_index("F10"));
    struct Case {
        char const* what;
        std::function<void()> trigger;
        bool prompt;
    };
    Case const cases[] = {
        {"its hotkey", [this, f10] { game.press_key(f10); }, false},
        {"an open request", [this] { runtime.open_menu_request = true; }, false},
        {"a prompt request",
         [this] {
             ModContext context = runtime.context(0);
             ASSERT_FALSE(context.request_prompt("Name", "", PromptAnswer()).is_error());
         },
         true},
    };
    u64 now = 1000;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Three frames without a blocked control show that the menu is really at rest before the
        // trigger; otherwise the opening would prove nothing.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(blocked_in_tick(now += 16));
        ASSERT_FALSE(menu().is_open());
        c.trigger();
        int const refreshed = refreshes;
        EXPECT_TRUE(blocked_in_tick(now += 16));
        ASSERT_TRUE(menu().is_open());
        // A page is refreshed in the opening frame and again in the next, so the count goes up by
        // 1 and then 2. A prompt opens without the provider's page, so its count stands still.
        EXPECT_EQ(refreshes, refreshed + (c.prompt ? 0 : 1));  // updated in the frame that opened it
        EXPECT_TRUE(blocked_in_tick(now += 16));
        EXPECT_EQ(refreshes, refreshed + (c.prompt ? 0 : 2));
        EXPECT_EQ(menu().prompt.has_value(), c.prompt);
        // Closed again, by its hotkey or, for the prompt, by the mod.
        game.release_key(f10);
        // Lets a frame see the release, so that F10 pressed afterwards is a new press and not the
        // old one still held.
        tick(7, now += 100);
        if (c.prompt) {
            runtime.context(now).close_prompt();
        } else {
            game.press_key(f10);
        }
        tick(7, now += 60);  // past the hotkey's bounce window
        ASSERT_FALSE(menu().is_open());
        game.release_key(f10);
        // Leaves the 350 ms of blocking after a close behind: the first idle frame of the next
        // round comes 416 ms after this menu closed.
        now += 400;
    }
}

// Closing is not rest: the game's controls stay blocked for 350 ms.
TEST_F(FrameMenus, ControlsStayBlocked350MsAfterTheMenuClosesAndNotLonger) {
    runtime.open_menu_request = true;
    EXPECT_TRUE(blocked_in_tick(1000));
    u8 const f10 = key_code(key_index("F10"));
    game.press_key(f10);
    // The frame that closes the menu still blocks, and the 350 ms count from it: 1449 is 349 ms
    // later and blocked, 1450 is the first time that is free.
    EXPECT_TRUE(blocked_in_tick(1100));
    ASSERT_FALSE(menu().is_open());
    game.release_key(f10);
    for (u64 now : {1116, 1300, 1449}) EXPECT_TRUE(blocked_in_tick(now)) << now;
    for (u64 now : {1450, 1466, 2000}) EXPECT_FALSE(blocked_in_tick(now)) << now;
}

}  // namespace

// With home thread 0, no thread is home yet. The first caller takes the place at once, without
// waiting out a silence, and runs in the same tick what was queued before. As nobody was replaced,
// neither the counter nor the log reports a move.
TEST_F(Frame, AfterAnEarlyStartTheFirstCallerBecomesHomeWithoutAMove) {
    usize act = add_action("act");
    ASSERT_EQ(runtime.home_thread, 0u);  // as an early start leaves it
    queue("act");
    tick(9, 1000);
    EXPECT_EQ(runtime.home_thread, 9u);
    EXPECT_EQ(runtime.home_switches, 0u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::pair<usize, u64>{act, 1000}));
    // Another thread's press now waits for thread 9.
    queue("act");
    tick(10, 1100);
    EXPECT_EQ(runs.size(), 1u);
    tick(9, 1116);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (std::pair<usize, u64>{act, 1116}));
    EXPECT_EQ(runtime.home_switches, 0u);
    EXPECT_EQ(log(), std::vector<std::string>{
                         "the cheat-input handler also ran on thread 10; presses seen there are queued for the home "
                         "thread"});
}

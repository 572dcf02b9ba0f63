// Unloading a running copy: the unload hooks in order with a failure
// logged, the answer while a thread of the mod still runs, and the log
// file closed after the last line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/bus.h"
#include "link/link.h"
#include "log/log.h"
#include "menu/menu.h"
#include "movie_store.h"
#include "player_service_game.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "runtime/unload.h"
#include "runtime/unload_scenes.h"
#include "shared/service_state.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "support/utf.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;
using Strings = std::vector<std::string>;

namespace {

// GoogleTest builds a new fixture object for each test, so `runtime` and `ran` start empty every
// time. The installed runtime and the lifecycle live outside the fixture, so SetUp and TearDown
// set and reset them.
class Unload : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        mark_link_active();
        install_runtime(&runtime);
        set_lifecycle(Lifecycle::Running);
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        install_runtime(nullptr);
        set_lifecycle(Lifecycle::NotStarted);
    }

    void add_hook(std::string name, bool fail) {
        // `name` and `fail` are captured by value because the hook runs after add_hook has
        // returned. The name is recorded before the failure is returned, so a failing hook still
        // shows up in `ran`.
        runtime.unload_hooks.push(Hook::from([this, name, fail](ModContext&) -> ErrorOr<void> {
            ran.push_back(name);
            if (fail) return Error::failed("on purpose");
            return {};
        }));
    }
    Strings log() const {
        Strings out;
        // Drops the first 20 characters and the last 2: a line of 30 characters keeps 30 - 22 = 8,
        // enough for "unloaded". A line shorter than 20 would make substr throw.
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }

    FakeHost* host = nullptr;
    Runtime runtime;
    Strings ran;
};

TEST_F(Unload, HooksRunInOrderOnceAndAFailureDoesNotStopTheRest) {
    add_hook("first", true);
    add_hook("second", false);
    EXPECT_EQ(unload(), 0);
    EXPECT_EQ(ran, (Strings{"first", "second"}));
    EXPECT_TRUE(runtime.unload_hooks.is_empty());
    EXPECT_EQ(log(), (Strings{"unloading: a hot-reload host stops this copy of the mod",
                              "unload hook failed: failed: on purpose", "unloaded"}));
    EXPECT_EQ(lifecycle(), Lifecycle::Stopped);
    EXPECT_EQ(unload(), 1);  // nothing left to stop
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(Unload, WhileAThreadOfTheModRunsTheAnswerIsBusyUntilItHasEnded) {
    bool running = true;
    int asked = 0;
    // The check holds references to two locals of this test while `runtime` outlives them, so it
    // must not be called once the test body has ended.
    runtime.thread_check = ThreadCheck::from([&running, &asked] {
        ++asked;
        return running;
    });
    add_hook("stop the worker", false);
    EXPECT_EQ(unload(), -1);
    EXPECT_EQ(lifecycle(), Lifecycle::Stopped);  // no frame runs any more
    EXPECT_EQ(unload(), -1);
    EXPECT_EQ(ran.size(), 1u);  // hooks ran once
    EXPECT_EQ(asked, 2);
    running = false;
    EXPECT_EQ(unload(), 0);
    EXPECT_EQ(unload(), 1);
    // Two busy answers and the successful one make three; the fourth call answers 1 without
    // asking.
    EXPECT_EQ(asked, 3);
    // Two calls answered -1, yet the busy line is expected once: repeated attempts add nothing to
    // the log.
    EXPECT_EQ(log(), (Strings{"unloading: a hot-reload host stops this copy of the mod",
                              "unloading: a thread of the mod is still running; unload again once it has ended",
                              "unloaded"}));
}

TEST_F(Unload, TheLogFileIsClosedAfterTheLastLine) {
    WideString path = to_utf16("C:\\Games\\Game\\zarvo.log");
    log_start(path.c_str());
    // Without this, the check after the unload would also pass for a log that never opened.
    ASSERT_TRUE(log_file_open());
    EXPECT_EQ(unload(), 0);
    EXPECT_FALSE(log_file_open());
    std::string file = host->file("C:\\Games\\Game\\zarvo.log");
    EXPECT_NE(file.find("] unloaded\r\n"), std::string::npos) << file;
    size_t open_handles = 0;
    for (auto const& handle : host->handles) open_handles += handle.open;
    EXPECT_EQ(open_handles, 0u);
}

TEST_F(Unload, ABusyFrameworkIsWaitedFor250TimesThenLeftAlone) {
    ASSERT_TRUE(try_take_busy());
    // The host's counter is cumulative, so the test compares the difference.
    int const sleeps = host->sleep_calls;
    EXPECT_EQ(unload(), -1);
    EXPECT_EQ(host->sleep_calls - sleeps, 250);
    EXPECT_EQ(lifecycle(), Lifecycle::Running);  // nothing changed
    release_busy();
    // The earlier -1 left the copy running, so the same call succeeds once the flag is released.
    EXPECT_EQ(unload(), 0);
}

// What the host does after a success, on whatever thread unloads: the game
// takes down every aid the copy still held, and nothing waits or touches
// the movie store. The copy's scenes stay hidden until the next copy of the
// mod (the same bus slot) retires them on its home thread, two steps a
// second apart; then every block the copies allocated is given back.
class UnloadRelease : public ::testing::Test {
protected:
    void SetUp() override {
        mark_link_active();
        game.install(ZARVO_LINK);
    }
    void TearDown() override { EXPECT_TRUE(game.violations().empty()) << game.violations().front(); }
    // The slot every copy of the mod takes.
    static Optional<BusAttachment> join() {
        u64 sequence = 0;
        return bus_join("mod", "1", {}, 0, 0, sequence);
    }

    // Installed first, at construction: the simulated game takes its import
    // cells from the host as it is built.
    FakeHost& host = FakeHost::install();
    sim::SimulatedGame game;
    sim::MovieStore store{game};
};

TEST_F(UnloadRelease, TheNextCopyRetiresTheScenesAndTheGameHasLetGoOfEveryAid) {
    sim::PlayerServiceGame places{game};
    sim::Entity car = game.spawn(1);
    int64_t const blocks_before = host.live_blocks;
    u64 now = 1000;
    {
        auto* running = make<Runtime>();
        running->home_thread = host.thread_id;
        running->shared.bus.attachment = join();
        ASSERT_TRUE(running->shared.bus.attachment.has_value());
        Menu& menu = running->menus.emplace();
        MenuPage page;
        page.title = String("Mod");
        page.items.push(MenuItem{String("row"), String(), String(), kButton});
        menu.pages.push(std::move(page));
        update_menu_movie(menu);
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
        update_menu_movie(menu);
        ASSERT_TRUE(menu.scene && menu.scene->on_screen);
        running->context(now).add_spawn_aid(EntityRef{car.address, car.handle, car.kind}, 0x77, false);
        places.set_vehicle_ready(car, true);
        frame_tick(*running, now += 50);
        ASSERT_EQ(places.aids_finished(), 1);
        install_runtime(running);
    }
    set_lifecycle(Lifecycle::Running);
    ASSERT_EQ(unload(), 0);
    int const sleeps = host.sleep_calls;
    release_unloaded_copy();
    EXPECT_EQ(host.sleep_calls, sleeps);
    EXPECT_EQ(runtime(), nullptr);
    EXPECT_EQ(places.aids_torn_down(), 1);
    ASSERT_EQ(store.scenes().size(), 1u);
    EXPECT_TRUE(store.scenes()[0].in_store);  // hidden, for the next copy to take out
    EXPECT_EQ(unload(), 1);
    {
        Runtime next;
        next.home_thread = host.thread_id;
        next.shared.bus.attachment = join();
        frame_tick(next, now += 16);
        u64 const first_step = now;
        EXPECT_FALSE(store.scenes()[0].in_store);
        while (now < first_step + 990) frame_tick(next, now += 10);
        EXPECT_FALSE(store.scenes()[0].instance_destroyed);  // a second apart
        frame_tick(next, now += 10);
        EXPECT_TRUE(store.scenes()[0].instance_destroyed);
        EXPECT_TRUE(next.shared.services.retiring_scenes.is_empty());
    }
    EXPECT_EQ(host.live_blocks, blocks_before);
    set_lifecycle(Lifecycle::NotStarted);
}

// A copy that stops before any copy took its predecessor's scenes hands
// both sets on; cells that do not hold a record and its check are left
// alone (another mod may have written there).
TEST_F(UnloadRelease, ScenesNoCopyTookYetAreHandedOnWithTheNextAndStrayCellsAreIgnored) {
    Optional<BusAttachment> bus = join();
    ASSERT_TRUE(bus.has_value());
    int64_t const blocks_before = host.live_blocks;
    for (u32 ordering : {0u, 1u}) {
        Runtime stopped;
        stopped.shared.bus.attachment = bus;
        auto created = create_scene("zarvo_menu", ordering);
        ASSERT_FALSE(created.is_error());
        stopped.menus.emplace().scene = created.release_value();
        EXPECT_TRUE(leave_scenes(stopped));
        EXPECT_FALSE(stopped.menus[0].scene.has_value());
    }
    {
        Runtime next;
        next.home_thread = host.thread_id;
        next.shared.bus.attachment = bus;
        frame_tick(next, 5000);
        for (auto const& scene : store.scenes()) EXPECT_FALSE(scene.in_store) << scene.movie;
        frame_tick(next, 6000);
        for (auto const& scene : store.scenes()) EXPECT_TRUE(scene.instance_destroyed) << scene.movie;

        // Cells someone else wrote: an address without its check, and one
        // with a check but nothing of ours behind it.
        uint64_t* cells = reinterpret_cast<uint64_t*>(bus->region + 0x40000 - 64 * 16 + bus->slot * 16);
        static uint64_t not_a_record[8] = {};
        uint64_t const stray = uint64_t(&not_a_record[0]);
        for (auto [first, check] : {std::pair<uint64_t, uint64_t>{0x12345678, 0},
                                    std::pair<uint64_t, uint64_t>{stray, stray ^ 0x5A52564F5343454EULL}}) {
            cells[0] = first;
            cells[1] = check;
            frame_tick(next, 7000);
            EXPECT_TRUE(next.shared.services.retiring_scenes.is_empty());
            EXPECT_EQ(cells[0], 0u);
        }
    }
    EXPECT_EQ(host.live_blocks, blocks_before);

    // A scene the store no longer has (another game's, or taken out by
    // someone else) is left alone: the game is asked nothing about it.
    auto created = create_scene("zarvo_menu", 2);
    ASSERT_FALSE(created.is_error());
    MovieScene gone;
    MovieScene const& made = created.value();
    gone.alive = made.alive;
    gone.slot = made.slot;
    gone.handle_record = made.handle_record;
    gone.instance = made.instance;
    gone.store_root = made.store_root;
    gone.scene_id = made.scene_id;
    {
        Runtime stopped;
        stopped.shared.bus.attachment = bus;
        stopped.menus.emplace().scene = created.release_value();
        EXPECT_TRUE(leave_scenes(stopped));
    }
    EXPECT_FALSE(retire_step(gone));  // out of the store before the next copy looks
    Runtime next;
    next.home_thread = host.thread_id;
    next.shared.bus.attachment = bus;
    frame_tick(next, 8000);
    EXPECT_TRUE(next.shared.services.retiring_scenes.is_empty());
    EXPECT_TRUE(retire_step(gone));
}

}  // namespace

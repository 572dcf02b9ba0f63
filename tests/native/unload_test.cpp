// Unloading a running copy: the unload hooks in order with a failure
// logged, the answer while a thread of the mod still runs, and the log
// file closed after the last line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "log/log.h"
#include "menu/menu.h"
#include "movie_store.h"
#include "simulated_game.h"
#include "runtime/lifecycle.h"
#include "runtime/runtime.h"
#include "runtime/unload.h"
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

// What the host does after a success: the copy's scenes leave the game's
// store in two steps a second apart, and every block the copy allocated is
// given back.
TEST(UnloadRelease, TheCopysScenesAndMemoryAreGivenBack) {
    FakeHost& host = FakeHost::install();
    mark_link_active();
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    sim::MovieStore store{game};
    // Counted before the runtime is made. The block below destroys the local page before the
    // unload, so only what the runtime keeps is left to give back.
    int64_t const blocks_before = host.live_blocks;
    {
        // Allocated with make, not held by the test: release_unloaded_copy has to return this
        // block too for the counts to match.
        auto* running = make<Runtime>();
        Menu& menu = running->menus.emplace();
        MenuPage page;
        page.title = String("Mod");
        page.items.push(MenuItem{String("row"), String(), String(), kButton});
        menu.pages.push(std::move(page));
        update_menu_movie(menu);
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
        // The first update puts the scene in the store, the loop marks it loaded, and only then
        // can this second update bring it on screen.
        update_menu_movie(menu);
        ASSERT_TRUE(menu.scene && menu.scene->on_screen);
        install_runtime(running);
    }
    set_lifecycle(Lifecycle::Running);
    ASSERT_EQ(unload(), 0);
    int const sleeps = host.sleep_calls;
    release_unloaded_copy();
    EXPECT_EQ(host.sleep_calls - sleeps, 1);  // the one pause between the two teardown steps
    auto scenes = store.scenes();
    // The simulated store still lists a removed scene, so the flags show the teardown, not the
    // count.
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_FALSE(scenes[0].in_store);
    EXPECT_TRUE(scenes[0].instance_destroyed);
    EXPECT_EQ(runtime(), nullptr);
    EXPECT_EQ(host.live_blocks, blocks_before);
    EXPECT_EQ(unload(), 1);
    // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(game.violations().empty()) << game.violations().front();
    // This test has no fixture, so it resets the shared lifecycle itself.
    set_lifecycle(Lifecycle::NotStarted);
}

}  // namespace

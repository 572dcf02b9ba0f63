// Frames of the real DLL under Wine, in the simulated game: keys from the
// game's own state, start hooks waiting for the player, notifications, the
// home-thread rule across threads, and the action queue while frames run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "module_fixture.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

constexpr uint8_t kF5 = 0x74, kF6 = 0x75;

size_t count_of(std::vector<std::string> const& lines, std::string const& prefix) {
    size_t n = 0;
    for (auto const& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

class Frames : public ::testing::Test {
protected:
    Frames() : copy({}, Route::Mapped, L"zarvo_test_frames.dll") { game.install(*copy.link()); }
    // One frame of 16 ms on the calling thread.
    void frame() { copy.frame(16); }
    ModuleCopy copy;
    zarvo::sim::SimulatedGame game;
};

TEST_F(Frames, StartHooksWaitForThePlayerThenKeysRunActions) {
    for (int i = 0; i < 5; ++i) frame();  // start, then frames without a player
    EXPECT_EQ(count_of(copy.log_lines(), "test mod: started"), 0u);
    game.spawn_player();
    frame();
    frame();
    EXPECT_EQ(count_of(copy.log_lines(), "test mod: started"), 1u);

    game.press_key(kF5);
    frame();
    frame();  // held: one press
    game.release_key(kF5);
    frame();
    game.press_key(kF6);
    frame();
    game.release_key(kF6);
    frame();
    auto lines = copy.log_lines();
    EXPECT_EQ(count_of(lines, "test mod: ping on thread " + std::to_string(GetCurrentThreadId())), 1u);
    ASSERT_EQ(game.notifications().size(), 1u);
    EXPECT_EQ(game.notifications()[0], "Frames: hello");
    EXPECT_TRUE(game.violations().empty());
}

TEST_F(Frames, AnotherThreadsPressesRunOnTheHomeThread) {
    frame();  // this thread becomes the home thread
    game.spawn_player();
    frame();
    for (int round = 0; round < 3; ++round) {
        game.press_key(kF5);
        std::thread other([&] { copy.call_hook(); });  // sees the press first
        other.join();
        game.release_key(kF5);
        for (int i = 0; i < 5; ++i) frame();  // past the 50 ms bounce window
    }
    auto lines = copy.log_lines();
    std::string home = std::to_string(GetCurrentThreadId());
    EXPECT_EQ(count_of(lines, "test mod: ping on thread " + home), 3u);
    EXPECT_EQ(count_of(lines, "test mod: ping on thread "), 3u);  // never on the other threads
    // Each new thread is reported once (each round used a new one).
    EXPECT_EQ(count_of(lines, "the cheat-input handler also ran on thread "), 3u);
}

TEST_F(Frames, QueuedNamesFromAnyThreadRunWhileFramesGoOn) {
    frame();
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, bad{0};
    std::thread queuer([&] {
        while (!stop.load()) {
            int32_t valid = copy.queue("ping");
            int32_t unknown = copy.queue("ghost");
            int32_t broken = copy.queue(std::string("\xFF\xFE", 2));
            int32_t empty = copy.queue("");
            if (valid == 0) ++accepted;
            if (valid != 0 || (unknown != 0 && unknown != -1) || broken != -4 || (empty != 0 && empty != -1)) ++bad;
            Sleep(1);
        }
    });
    for (int i = 0; i < 200; ++i) frame();
    stop = true;
    queuer.join();
    frame();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(accepted.load(), 0);
    auto lines = copy.log_lines();
    size_t pings = count_of(lines, "test mod: ping on thread " + std::to_string(GetCurrentThreadId()));
    EXPECT_GE(pings, 1u);
    EXPECT_LE(pings, 201u);  // at most once per frame
    EXPECT_EQ(count_of(lines, "test mod: ping on thread "), pings);
}

TEST(QueueCodes, FollowTheLifecycle) {
    ModuleCopy copy({}, Route::Mapped, L"zarvo_test_frames.dll");
    std::string broken("\xC3", 1);
    EXPECT_EQ(copy.queue("ping"), -3);  // before any start
    EXPECT_EQ(copy.queue(broken), -4);
    copy.call_hook();
    EXPECT_EQ(copy.queue("ping"), 0);
    EXPECT_EQ(copy.queue("Ping"), -1);
    EXPECT_EQ(copy.queue(""), -1);
    EXPECT_EQ(copy.queue(broken), -4);
    EXPECT_EQ(copy.unload(), 0);
    EXPECT_EQ(copy.queue("ping"), -2);
    EXPECT_EQ(copy.queue(broken), -4);
}

}  // namespace

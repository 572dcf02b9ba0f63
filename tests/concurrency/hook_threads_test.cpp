// The entry points under ThreadSanitizer: game threads calling the hook
// step back and forth while another thread queues action names, then an
// unload from yet another thread. Built with -fsanitize=thread; a data race
// fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/entry_points.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

TEST(HookThreads, FramesQueueAndUnloadFromManyThreadsAreRaceFree) {
    auto& host = zarvo::testing::FakeHost::install();
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    game.spawn_player();

    std::atomic<bool> stop{false};
    std::atomic<int> queued{0}, wrong{0};
    std::thread queuer([&] {
        while (!stop.load()) {
            char const name[] = "no_such_action";
            i32 code = zarvo_queue_action(name, sizeof name - 1);
            if (code == 0) ++queued;
            else if (code != -1 && code != -2 && code != -3) ++wrong;
            i32 broken = zarvo_queue_action("\xFF", 1);
            if (broken != -4) ++wrong;
        }
    });
    // Two game threads; the fake host hands each its own id.
    std::vector<std::thread> game_threads;
    for (u32 id : {u32(11), u32(12)})
        game_threads.emplace_back([&, id] {
            zarvo::testing::FakeHost::set_this_thread_id(id);
            for (int i = 0; i < 2000; ++i) {
                zarvo_hook_step();
                host.advance_ms(1);
            }
        });
    for (auto& t : game_threads) t.join();
    i32 unloaded = -1;
    std::thread unloader([&] { unloaded = zarvo_unload(); });
    unloader.join();
    stop = true;
    queuer.join();
    EXPECT_EQ(unloaded, 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(zarvo_queue_action("x", 1), -2);
}

}  // namespace

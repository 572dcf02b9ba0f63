// The entry points under ThreadSanitizer: game threads calling the hook
// step back and forth while another thread queues action names, then an
// unload from yet another thread. The soundtrack plays through the audio
// backend's worker meanwhile (fake kernel32 and winmm, real threads), so its
// request slot is exercised too. A peer thread behaves as another mod on the
// shared region (the build maps it at addresses ThreadSanitizer leaves free):
// it publishes events and holds the region's lock, sometimes for
// milliseconds, beats in its own slot, writes the shared gamepad word and
// calls into the module. Built with -fsanitize=thread; a data race fails the
// run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bus/region.h"
#include "link/host_link.h"
#include "runtime/entry_points.h"
#include "runtime/exports.h"
#include "simulated_game.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

TEST(HookThreads, FramesQueueAndUnloadFromManyThreadsAreRaceFree) {
    auto& host = zarvo::testing::FakeHost::install();
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    game.spawn_player();
    zarvo::testing::FakeAudioWindows world;
    world.install();
    for (char const* folder : {"C:\\Games\\Game", "C:\\Games\\Game\\mods", "C:\\Games\\Game\\mods\\zarvo-velmora",
                               "C:\\Games\\Game\\mods\\zarvo-velmora\\tracks"})
        host.add_folder(folder);
    for (char const* track : {"a.mp3", "b.wav"})
        host.files[std::string("C:\\Games\\Game\\mods\\zarvo-velmora\\tracks\\") + track] = {"", false};

    // A few frames alone first, so the mod's start hook has scanned the
    // tracks and the chase timer runs before the threads race.
    zarvo::testing::FakeHost::set_this_thread_id(11);
    for (int i = 0; i < 10; ++i) {
        zarvo_hook_step();
        host.advance_ms(16);
    }

    // Joined at the first frame, at the address this build can map.
    auto* region = reinterpret_cast<u8*>(kBusAddresses[0]);
    ASSERT_EQ(region, find_region());
    auto* lock_word = reinterpret_cast<u64*>(region + bus_layout::kLock);
    auto word = [&](usize offset) { return reinterpret_cast<std::atomic<u64>*>(region + offset); };

    std::atomic<bool> stop{false};
    std::atomic<int> queued{0}, wrong{0};
    std::atomic<u64> peer_events{0}, peer_calls{0};
    std::thread peer([&] {
        constexpr usize kPeerSlot = 5;
        {
            ZARVO_LINK.lock.get()(lock_word);
            std::memcpy(region + bus_layout::slot(kPeerSlot), "peer", 5);
            *reinterpret_cast<u32*>(region + bus_layout::slot(kPeerSlot) + bus_layout::kSlotGeneration) = 1;
            ZARVO_LINK.unlock.get()(lock_word);
        }
        for (u64 round = 0; !stop.load(); ++round) {
            word(bus_layout::slot(kPeerSlot) + bus_layout::kSlotLastSeen)->store(round, std::memory_order_relaxed);
            word(bus_layout::kSharedPad)->store((round << 16) | (round & 0xFFFF), std::memory_order_relaxed);
            ZARVO_LINK.lock.get()(lock_word);
            u64 s = word(bus_layout::kNextEvent)->load(std::memory_order_relaxed);
            u8* entry = region + bus_layout::event_entry(s);
            u16 publisher = kPeerSlot + 1, length = 0;
            std::memcpy(entry + bus_layout::kEventPublisher, &publisher, 2);
            std::memcpy(entry + bus_layout::kEventLength, &length, 2);
            std::memcpy(entry + bus_layout::kEventName, "tick", 5);
            std::memcpy(entry + bus_layout::kEventSequence, &s, 8);
            word(bus_layout::kNextEvent)->store(s + 1, std::memory_order_relaxed);
            if (round % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a long hold
            ZARVO_LINK.unlock.get()(lock_word);
            ++peer_events;
            u64 length_out = 0;
            u8 out[64];
            i32 code = zarvo_incoming_call(nullptr, reinterpret_cast<u8 const*>("none"), 4, nullptr, 0, out,
                                           sizeof out, &length_out);
            if (code != -1 && code != -2 && code != -4) ++wrong;
            ++peer_calls;
            std::this_thread::yield();
        }
    });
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
    // Two game threads; the fake host hands each its own id. Either may be
    // the home thread by the time a phase ends, so the game changes only
    // between phases, while no frame runs: a chase starts, its track ends and
    // the next one plays, the player escapes and the music fades, the chase
    // starts again.
    auto frames_from_two_threads = [&](int frames) {
        std::vector<std::thread> game_threads;
        for (u32 id : {u32(11), u32(12)})
            game_threads.emplace_back([&, id] {
                zarvo::testing::FakeHost::set_this_thread_id(id);
                for (int i = 0; i < frames; ++i) {
                    zarvo_hook_step();
                    host.advance_ms(1);
                }
            });
        for (auto& t : game_threads) t.join();
    };
    // A track ends only after it was heard playing: a track that is not
    // playing at its first status question counts as broken. On a loaded
    // machine the open can take most of a phase, so frames go on until the
    // device was asked three times.
    auto frames_until_asked = [&](int times) {
        int asked = 0;
        for (int round = 0; round < 20 && asked < times; ++round) {
            frames_from_two_threads(500);
            for (auto const& command : world.take_commands()) asked += command == "status zarvo_velmora mode";
        }
    };
    game.set_wanted_level(3);
    world.take_commands();
    frames_until_asked(3);
    // Each phase goes on until what it waits for has happened (or 20 rounds).
    auto frames_until_played = [&](size_t tracks) {
        for (int round = 0; round < 20 && world.played().size() < tracks; ++round) frames_from_two_threads(500);
    };
    world.end_track();
    frames_until_played(2);
    game.set_wanted_level(0);
    frames_from_two_threads(4000);  // longer than the 2.5 s fade
    game.set_wanted_level(5);
    frames_until_played(3);
    i32 unloaded = -1;
    std::thread unloader([&] { unloaded = zarvo_unload(); });
    unloader.join();
    stop = true;
    queuer.join();
    peer.join();
    EXPECT_GT(peer_events.load(), 0u);
    EXPECT_GT(peer_calls.load(), 0u);
    EXPECT_EQ(unloaded, 0);
    EXPECT_EQ(wrong.load(), 0);
    // The worker ran: it started tracks, was asked the mode, and ended.
    EXPECT_GE(world.played().size(), 3u);
    EXPECT_FALSE(world.volume_levels().empty());
    EXPECT_EQ(world.threads_created, 1);
    EXPECT_EQ(world.exit_code_of_first_thread(), std::optional<u32>(0));
    world.end();
    EXPECT_EQ(zarvo_queue_action("x", 1), -2);
}

}  // namespace

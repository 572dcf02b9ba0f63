// The idle frame tick: a running copy in the simulated game with its player
// present, the usual handful of bound actions (or as many as asked), no key
// down, nothing queued. The game's own key state is read every tick, as it
// is while the game's window is not in front. Prints the heap blocks the
// module holds before and after and the allocator calls of the measured
// ticks, and runs the ticks that callgrind counts (`make bench` runs it
// under callgrind and prints instructions per tick).
//
//   frame_tick_bench [ticks] [actions]
#include <cstdio>
#include <cstdlib>

#include "keys/key_names.h"
#include "link/link.h"
#include "runtime/frame_tick.h"
#include "runtime/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

int main(int argc, char** argv) {
    long ticks = argc > 1 ? std::atol(argv[1]) : 10000;
    long action_count = argc > 2 ? std::atol(argv[2]) : 6;
    auto& host = zarvo::testing::FakeHost::install();
    mark_link_active();
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    game.spawn_player();

    auto* runtime = make<Runtime>();
    runtime->home_thread = host.thread_id;
    Vector<String> warnings;
    char const* names[] = {"menu", "toggle_chase_ost", "next_track", "volume_up", "volume_down", "reload_folder"};
    for (long i = 0; i < action_count; ++i) {
        String name = i < 6 ? String(StringView::from_c_string(names[i])) : format("action_{}", i);
        runtime->actions.register_action(name.view(), {},
                                         ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; }),
                                         warnings);
        HotkeyState state;
        state.bindings.push(KeyBinding{true, false, false, find_key("F5").value()});
        runtime->hotkeys.push(std::move(state));
    }
    ModContext context = runtime->context(0);
    context.schedule_timer(100, TimerCallback::from([](ModContext&, u64 now) { return TimerOutcome{true, now + 100}; }));

    // Warm-up ticks, past the timer's first run, so that every list has its
    // working size; growth after this would be a leak.
    u64 now = 0;
    for (int i = 0; i < 20; ++i) frame_tick(*runtime, now += 16);
    long blocks_before = host.live_blocks.load();
    long bytes_before = host.live_bytes.load();
    long calls_before = host.allocator_calls.load();
    for (long i = 0; i < ticks; ++i) {
        now += 16;
        frame_tick(*runtime, now);
    }
    long calls = host.allocator_calls.load() - calls_before;
    long blocks_after = host.live_blocks.load();
    long bytes_after = host.live_bytes.load();
    bool clean = game.violations().empty() && game.player().has_value();
    std::printf("frame_tick_bench: %ld idle ticks, %ld action(s), game and player present%s; allocator calls %ld "
                "(%.3f per tick); live heap %ld blocks / %ld bytes before, %ld / %ld after\n",
                ticks, action_count, clean ? "" : " (GAME VIOLATIONS)", calls, ticks > 0 ? double(calls) / ticks : 0.0,
                blocks_before, bytes_before, blocks_after, bytes_after);
    return clean && blocks_after == blocks_before && bytes_after == bytes_before ? 0 : 1;
}

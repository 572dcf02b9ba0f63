// Frame ticks with the soundtrack's menu open on its main page, in the
// simulated game with its movie store: `open` leaves the page unchanged
// (the rows are refreshed and compared, nothing is sent), `nav` takes one
// navigation key per tick from the game's key state (one zarvo_set each).
// `make bench` runs it under callgrind and prints instructions per tick,
// the framework's own apart from the simulated game's fakes and the host's
// allocator. The game's records of calls are emptied after every tick, so
// that their growth and clean-up never count.
//
//   menu_bench open|nav [ticks]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/menu_pages.h"
#include "link/link.h"
#include "menu/menu.h"
#include "movie_store.h"
#include "runtime/frame_tick.h"
#include "shared/frame_input.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

int main(int argc, char** argv) {
    bool nav = argc > 1 && std::strcmp(argv[1], "nav") == 0;
    long ticks = argc > 2 ? std::atol(argv[2]) : 10000;
    auto& host = zarvo::testing::FakeHost::install();
    mark_link_active();
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    sim::MovieStore store(game);
    game.spawn_player();

    auto* runtime = make<Runtime>();
    runtime->home_thread = host.thread_id;
    Vector<String> warnings;
    runtime->actions.register_action(StringView::from_c_string("menu"), {}, ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; }),
                                     warnings);
    runtime->hotkeys.push(HotkeyState{});
    Menu& menu = runtime->menus.emplace();
    menu.open_action = 0;
    menu.provider = soundtrack::make_menu_provider(make_ref<soundtrack::ModState>());

    // 20 ms ticks: each of the four keys is down for one tick and up for
    // three, past the 50 ms bounce window; the cursor goes 1, 2, 1, 0.
    constexpr u64 kTickMs = 20;
    constexpr u8 kKeys[] = {0x28, 0x62, 0x26, 0x68};  // Down, Numpad2, Up, Numpad8
    u64 now = 1000;
    u64 sent = 0;  // zarvo_set calls in the measured ticks
    FrameInput nothing_down(KeySnapshot{}, PadState{}, now);
    toggle_menu(*runtime, 0, nothing_down);
    frame_tick(*runtime, now += kTickMs);  // makes the scene
    for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    auto tick = [&](long i) {
        if (nav) {
            game.release_key(kKeys[(i + 3) % 4]);
            game.press_key(kKeys[i % 4]);
        }
        frame_tick(*runtime, now += kTickMs);
        for (auto const& call : store.root_calls()) sent += call.path == "root.zarvo_set";
        store.clear_root_calls();
        game.clear_disabled_controls();
        game.clear_command_calls();
    };
    for (long i = 0; i < 20; ++i) tick(i);
    sent = 0;
    long blocks_before = host.live_blocks.load();
    long bytes_before = host.live_bytes.load();
    long calls_before = host.allocator_calls.load();
    for (long i = 20; i < 20 + ticks; ++i) tick(i);
    long calls = host.allocator_calls.load() - calls_before;
    long blocks_after = host.live_blocks.load();
    long bytes_after = host.live_bytes.load();

    bool shown = menu.is_open() && menu.last_sent.has_value() && game.violations().empty();
    std::printf("menu_bench %s: %ld ticks, menu %s, %llu zarvo_set call(s); allocator calls %ld (%.3f per tick); "
                "live heap %ld blocks / %ld bytes before, %ld / %ld after\n",
                nav ? "nav" : "open", ticks, shown ? "shown" : "NOT SHOWN", static_cast<unsigned long long>(sent), calls,
                ticks > 0 ? double(calls) / ticks : 0.0, blocks_before, bytes_before, blocks_after, bytes_after);
    return shown ? 0 : 1;
}

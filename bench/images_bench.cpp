// Frame ticks with a mod's image list of 10,000 pictures on screen, in the
// simulated game with its movie store: the list unchanged for every tick
// but one, then one image added. Prints the time per unchanged tick, the
// allocator calls those ticks made, and the time of the tick after the
// change (the whole text built and sent once; the simulated movie decodes
// and keeps the text as well).
//
//   images_bench [ticks]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "link/link.h"
#include "movie_store.h"
#include "runtime/frame_tick.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    long ticks = argc > 1 ? std::atol(argv[1]) : 10000;
    auto& host = zarvo::testing::FakeHost::install();
    mark_link_active();
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    sim::MovieStore store(game);
    auto* runtime = make<Runtime>();
    runtime->home_thread = host.thread_id;
    constexpr int kImages = 10000;
    for (int i = 0; i < kImages; ++i)
        if (runtime->context(0).add_image("pictures/badge.png", "badge", float(i), 100.5f, 320, 180).is_error()) return 1;
    u64 now = 1000;
    frame_tick(*runtime, now += 16);  // makes the scene
    for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    for (int i = 0; i < 5; ++i) frame_tick(*runtime, now += 16);
    bool const sent_once = store.root_calls().size() == 1;
    store.clear_root_calls();

    long long const calls_before = host.allocator_calls.load();
    Clock::time_point start = Clock::now();
    for (long i = 0; i < ticks; ++i) frame_tick(*runtime, now += 16);
    double const unchanged_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(ticks);
    long long const calls = host.allocator_calls.load() - calls_before;
    bool const quiet = store.root_calls().empty();

    if (runtime->context(0).add_image("one_more.png", "more", 0, 0, 1, 1).is_error()) return 1;
    start = Clock::now();
    frame_tick(*runtime, now += 16);
    double const changed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    bool const sent_again = store.root_calls().size() == 1;

    bool const ok = sent_once && quiet && sent_again && game.violations().empty();
    std::printf("images_bench: %d images; %ld unchanged ticks: %.3f us per tick, %lld allocator call(s), %s; "
                "the tick after one more image: %.2f ms, %s\n",
                kImages, ticks, unchanged_us, calls, quiet ? "no movie call" : "MOVIE CALLED",
                changed_ms, sent_again ? "one movie call" : "NOT ONE MOVIE CALL");
    return ok ? 0 : 1;
}

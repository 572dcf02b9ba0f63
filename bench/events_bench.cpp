// Frame ticks that sample the player or scan the pools, in the simulated
// game, with handlers registered: `sample` is a tick 100 ms after the last
// (every tick samples: the player drives a car with two passenger seats,
// armed, with a waypoint and three zones, and the wanted level changes on
// every tenth sample); `scan` is a tick 250 ms after the last with created
// and removed handlers for vehicles and 40 vehicles in the pool, one of them
// replaced on every tick. `make bench` runs it under callgrind and prints
// instructions per tick, the simulated game's own fakes included.
//
//   events_bench sample|scan [ticks]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/link.h"
#include "runtime/frame_tick.h"
#include "runtime/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

int main(int argc, char** argv) {
    bool scan = argc > 1 && std::strcmp(argv[1], "scan") == 0;
    long ticks = argc > 2 ? std::atol(argv[2]) : 10000;
    auto& host = zarvo::testing::FakeHost::install();
    mark_link_active();
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    sim::Entity player = game.spawn_player();

    auto* runtime = make<Runtime>();
    runtime->home_thread = host.thread_id;
    u64 delivered = 0;
    std::vector<sim::Entity> cars;
    if (scan) {
        for (int i = 0; i < 40; ++i) cars.push_back(game.spawn(1));
        runtime->entity_created_handlers.push(
            {kVehicleKind, EntityCreatedHandler::from([&](ModContext&, EntityRef const&) -> ErrorOr<void> {
                 ++delivered;
                 return {};
             })});
        runtime->entity_removed_handlers.push(
            {kVehicleKind, EntityRemovedHandler::from([&](ModContext&, RemovedEntity const&) -> ErrorOr<void> {
                 ++delivered;
                 return {};
             })});
    } else {
        sim::Entity car = game.spawn(1);
        game.set_seat_capacity(car, 2);
        game.put_in_vehicle(player, car, 1);
        game.set_weapon(player, 0x1B06D571, true);
        game.set_position(player, 120, 80, 10);
        game.set_waypoint(900, 900);
        runtime->shared.zones.push(Zone::circle("square", 0, 0, 50));
        runtime->shared.zones.push(Zone::sphere("dome", 500, 500, 0, 20));
        runtime->shared.zones.push(Zone::box("depot", 100, 50, 0, 150, 100, 20));
        runtime->game_event_handlers.push(GameEventHandler::from([&](ModContext&, GameEvent const&) -> ErrorOr<void> {
            ++delivered;
            return {};
        }));
    }

    u64 const step = scan ? 250 : 100;
    u64 now = 1000;
    auto tick = [&](long i) {
        if (scan) {
            game.remove(cars[i % cars.size()]);
            cars[i % cars.size()] = game.spawn(1);
        } else if (i % 10 == 0) {
            game.set_wanted_level(int(i / 10 % 2));
        }
        frame_tick(*runtime, now += step);
        if (i % 1000 == 999) game.clear_command_calls();  // the game's record of calls, kept from growing
    };
    for (long i = 0; i < 20; ++i) tick(i);
    long blocks_before = host.live_blocks.load();
    long long const calls_before = host.allocator_calls.load();
    delivered = 0;
    for (long i = 20; i < 20 + ticks; ++i) tick(i);
    long blocks_after = host.live_blocks.load();
    double const calls_per_tick = double(host.allocator_calls.load() - calls_before) / double(ticks);
    bool clean = game.violations().empty();
    std::printf("events_bench %s: %ld ticks, %llu handler call(s), %s; live heap %ld blocks before, %ld after; "
                "%.2f allocator calls per tick\n",
                scan ? "scan" : "sample", ticks, static_cast<unsigned long long>(delivered),
                clean ? "no violations" : "VIOLATIONS", blocks_before, blocks_after, calls_per_tick);
    return clean && delivered > 0 ? 0 : 1;
}

// Frame ticks that sample the player or scan the pools, in the simulated
// game, with handlers registered: `sample` is a tick 100 ms after the last
// (every tick samples: the player drives a car with two passenger seats,
// armed, with a waypoint and three zones, and the wanted level changes on
// every tenth sample); `scan` is a tick 250 ms after the last with created
// and removed handlers for vehicles and 40 vehicles in the pool, one of them
// replaced on every tick. `make bench` runs it under callgrind and prints
// the framework's instructions per tick inside frame_tick, the simulated
// game's fakes apart. zones=N adds N zones far from the player to the three.
//
//   events_bench sample|scan [ticks] [zones=N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/link.h"
#include "runtime/frame_tick.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

int main(int argc, char** argv) {
    bool scan = argc > 1 && std::strcmp(argv[1], "scan") == 0;
    long ticks = argc > 2 ? std::atol(argv[2]) : 10000;
    long extra_zones = argc > 3 && std::strncmp(argv[3], "zones=", 6) == 0 ? std::atol(argv[3] + 6) : 0;
    auto& host = zarvo::testing::FakeHost::install();
    mark_link_active();
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    sim::Entity player = game.spawn_player();

    auto* runtime = make<Runtime>();
    runtime->home_thread = host.thread_id;
    u64 delivered = 0;
    std::vector<sim::Entity> cars;
    // The handlers through the definition, as a mod registers them: they
    // bring in the frame's event steps.
    ModDefinition definition{Config{}};
    if (scan) {
        for (int i = 0; i < 40; ++i) cars.push_back(game.spawn(1));
        definition.add_entity_created_handler(
            kVehicleKind, EntityCreatedHandler::from([&](ModContext&, EntityRef const&) -> ErrorOr<void> {
                ++delivered;
                return {};
            }));
        definition.add_entity_removed_handler(
            kVehicleKind, EntityRemovedHandler::from([&](ModContext&, RemovedEntity const&) -> ErrorOr<void> {
                ++delivered;
                return {};
            }));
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
        for (long i = 0; i < extra_zones; ++i)
            runtime->shared.zones.push(Zone::circle(format("far_{}", i).view(), 5000 + float(i) * 10, -5000, 5));
        definition.add_game_event_handler(GameEventHandler::from([&](ModContext&, GameEvent const&) -> ErrorOr<void> {
            ++delivered;
            return {};
        }));
    }
    runtime->game_event_handlers = std::move(definition.game_event_handlers);
    runtime->entity_created_handlers = std::move(definition.entity_created_handlers);
    runtime->entity_removed_handlers = std::move(definition.entity_removed_handlers);
    runtime->shared.steps = definition.steps;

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
    long calls_before = host.allocator_calls.load();
    delivered = 0;
    for (long i = 20; i < 20 + ticks; ++i) tick(i);
    long blocks_after = host.live_blocks.load();
    long calls = host.allocator_calls.load() - calls_before;
    bool clean = game.violations().empty();
    std::printf("events_bench %s: %ld ticks, %zu zone(s), %llu handler call(s), %s; allocator calls %ld "
                "(%.3f per tick); live heap %ld blocks before, %ld after\n",
                scan ? "scan" : "sample", ticks, runtime->shared.zones.size(), static_cast<unsigned long long>(delivered),
                clean ? "no violations" : "VIOLATIONS", calls, ticks > 0 ? double(calls) / ticks : 0.0, blocks_before, blocks_after);
    return clean && delivered > 0 ? 0 : 1;
}

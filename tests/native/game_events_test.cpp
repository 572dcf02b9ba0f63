// Game events and entity events through the frame tick, on a runtime built
// by hand, in the simulated game: samples every 100 ms, scans every 250 ms.
// Every test ends by asking the game what the framework passed it wrongly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "events/game_events.h"
#include "link/link.h"
#include "runtime/frame_tick.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::sim::Entity;
using zarvo::sim::SimulatedGame;
using zarvo::testing::FakeHost;

namespace {

// One delivered event in a comparable form: its name and payload.
std::string describe(GameEvent const& e) {
    // Built from pointer and length, so the name needs no terminating zero.
    std::string text(game_event_name(e.kind).data(), game_event_name(e.kind).size());
    auto num = [](auto v) { return std::to_string(v); };
    // Old and new values are joined by "->", the parts of a role and seat pair by a comma, and a
    // flag and its id by a colon: driver to passenger seat 1 reads "switched_seat 0,0->1,1". Kinds
    // that carry nothing to compare, such as player_died, fall through to the bare name.
    switch (e.kind) {
    case GameEventKind::PlayerModelChanged: return text + " " + num(e.old_model) + "->" + num(e.new_model);
    case GameEventKind::EnteredVehicle: return text + " " + num(e.new_role) + "," + num(e.new_seat);
    case GameEventKind::LeftVehicle: return text + " " + num(e.old_role) + "," + num(e.old_seat);
    case GameEventKind::SwitchedSeat:
        return text + " " + num(e.old_role) + "," + num(e.old_seat) + "->" + num(e.new_role) + "," + num(e.new_seat);
    case GameEventKind::WeaponChanged:
        // Weapon ids come out in decimal, so 0x1B06D571 appears in the expectations as 453432689.
        return text + " " + num(e.old_armed) + ":" + num(e.old_weapon) + "->" + num(e.new_armed) + ":" + num(e.new_weapon);
    case GameEventKind::WantedLevelChanged: return text + " " + num(e.old_wanted) + "->" + num(e.new_wanted);
    case GameEventKind::InteriorChanged:
        return text + " " + num(e.old_inside) + ":" + num(e.old_interior) + "->" + num(e.new_inside) + ":" +
               num(e.new_interior);
    case GameEventKind::WaypointSet:
    // The cast drops the fraction, so two waypoints less than a metre apart can read the same; the
    // tests keep to whole coordinates.
    case GameEventKind::WaypointReached: return text + " " + num(int(e.x)) + "," + num(int(e.y));
    case GameEventKind::ZoneEntered:
    case GameEventKind::ZoneLeft: return text + " " + std::string(e.zone.view().data(), e.zone.size());
    default: return text;
    }
}

class GameEvents : public ::testing::Test {
protected:
    // The host goes in first because the runtime takes its home thread from it.
    void SetUp() override {
        host = &FakeHost::install();
        mark_link_active();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
        runtime.home_thread = host->thread_id;
    }
    // Joins the violations into one string so that a failing test shows them all at once. The
    // entity tests inherit this check.
    void TearDown() override {
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "") << "the framework passed the game what it does not take";
    }

    // The handlers go in through the definition, as a mod's do: it also
    // brings in the frame's event steps.
    void adopt() {
        // Handlers are moved out and the lists then cleared, so a second call, as when a test
        // listens twice or listens and watches, pushes only the handlers added since.
        for (auto& h : definition.game_event_handlers) runtime.game_event_handlers.push(std::move(h));
        for (auto& h : definition.entity_created_handlers) runtime.entity_created_handlers.push(std::move(h));
        for (auto& h : definition.entity_removed_handlers) runtime.entity_removed_handlers.push(std::move(h));
        definition.game_event_handlers.clear();
        definition.entity_created_handlers.clear();
        definition.entity_removed_handlers.clear();
        // The definition keeps its steps between calls, unlike its handler lists, so this
        // assignment still covers handlers adopted earlier.
        runtime.shared.steps = definition.steps;
    }
    // Each call adds one more handler writing to the same lists, so two listeners record every
    // delivery twice. A failing one records first and returns its error afterwards, which lets a
    // test see that it ran.
    void listen(bool fail = false) {
        definition.add_game_event_handler(GameEventHandler::from([this, fail](ModContext& c, GameEvent const& e) -> ErrorOr<void> {
            seen.push_back(describe(e));
            if (e.kind == GameEventKind::PlayerSpawned) spawned.push_back(e.entity);
            vehicles.push_back(e.entity);
            delivered_at.push_back(c.now_ms());
            if (fail) return Error::failed("on purpose");
            return {};
        }));
        adopt();
    }
    // One frame, 100 ms after the last: every frame samples.
    std::vector<std::string> sample() {
        seen.clear();
        frame_tick(runtime, now += 100);
        return seen;
    }
    // Strips 20 characters from the front of each host line and 2 from its end: of a 50 character
    // line, substr(20, 28) keeps positions 20 to 47. Lines must have at least 22 characters, since
    // substr throws below 20 and the length wraps round at 20 and 21.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }

    using Events = std::vector<std::string>;
    FakeHost* host = nullptr;
    std::unique_ptr<SimulatedGame> game;
    ModDefinition definition{Config{}};
    Runtime runtime;
    // Milliseconds, moved forward before each frame, so the first 100 ms sample runs at 1100.
    u64 now = 1000;
    Events seen;
    std::vector<EntityRef> spawned;
    std::vector<EntityRef> vehicles;  // every event's entity, in order
    std::vector<u64> delivered_at;
};

TEST_F(GameEvents, FirstSampleIsSilentAndTheWantedLevelReportsOnlyChanges) {
    listen();
    Entity player = game->spawn_player();
    game->set_wanted_level(3);
    EXPECT_EQ(sample(), Events{});  // first sample: recorded only, even at 3 stars
    game->set_wanted_level(0);
    EXPECT_EQ(sample(), Events{"wanted_level_changed 3->0"});
    // Starting from a stored 0, the first 2 is a change, the second equals the sample before it
    // and is silent, and 0 is a change again: three samples, two events.
    int levels[] = {2, 2, 0};
    Events all;
    for (int level : levels) {
        game->set_wanted_level(level);
        for (auto const& e : sample()) all.push_back(e);
    }
    EXPECT_EQ(all, (Events{"wanted_level_changed 0->2", "wanted_level_changed 2->0"}));
    (void)player;
}

TEST_F(GameEvents, SamplesAtMostEvery100ms) {
    listen();
    game->spawn_player();
    frame_tick(runtime, now += 100);  // first sample
    game->set_wanted_level(1);
    // Sampled at 1100, so 1199 is too early and 1200 is exactly due. The early frame must not
    // count as a sample either, or the frame at 1200 would come 1 ms after it and stay silent.
    frame_tick(runtime, now += 99);
    EXPECT_TRUE(seen.empty());
    frame_tick(runtime, now += 1);
    EXPECT_EQ(seen, Events{"wanted_level_changed 0->1"});
}

TEST_F(GameEvents, SpawnDeathAndRespawnAsANewCharacter) {
    listen();
    // Having no player has to be on record first; a player already there at the first sample gives
    // no player_spawned, as the other tests rely on.
    sample();  // never-sampled -> no player
    Entity first = game->spawn_player();
    EXPECT_EQ(sample(), Events{"player_spawned"});
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], (EntityRef{first.address, first.handle, 0}));
    // Death is reported on the sample that first sees it, and the next sample, finding the same
    // state, stays silent.
    game->set_death_state(first, 5);
    EXPECT_EQ(sample(), Events{"player_died"});
    EXPECT_EQ(sample(), Events{});
    game->set_death_state(first, 0);  // revived in the same body
    EXPECT_EQ(sample(), Events{"player_spawned"});
    game->remove_player();
    EXPECT_EQ(sample(), Events{});  // nothing while there is no player
    Entity second = game->spawn_player();  // the same slot, a new handle
    EXPECT_EQ(sample(), Events{"player_spawned"});
    // The slot is reused, so the handle is what tells the second character from the first.
    EXPECT_EQ(spawned.back().handle, second.handle);
    // 0x51 is 81 in decimal. The handle stays the same, so this is a model change and not another
    // spawn.
    game->set_model(second, 0x51);
    EXPECT_EQ(sample(), Events{"player_model_changed 0->81"});
}

TEST_F(GameEvents, VehicleSeatsInTheirOrder) {
    listen();
    Entity player = game->spawn_player();
    Entity car = game->spawn(1), van = game->spawn(1);
    game->set_seat_capacity(car, 3);
    game->set_seat_capacity(van, 1);
    sample();
    // The game's seat -1 is the driver, delivered as role 0, seat 0. Passengers have role 1 and
    // keep their seat number, so passenger seat 0 differs from the driver by role alone.
    game->put_in_vehicle(player, car, -1);
    EXPECT_EQ(sample(), Events{"entered_vehicle 0,0"});
    game->put_in_vehicle(player, car, 1);  // driver -> passenger seat 1
    EXPECT_EQ(sample(), Events{"switched_seat 0,0->1,1"});
    game->put_in_vehicle(player, car, 2);
    EXPECT_EQ(sample(), Events{"switched_seat 1,1->1,2"});
    // A change of vehicle is a leave followed by an enter, never a switched_seat, even though the
    // player is seated in both samples.
    game->put_in_vehicle(player, van, 0);  // another car within one sample
    // Drops the entities of the earlier events, so that the comparison below sees just this pair.
    vehicles.clear();
    EXPECT_EQ(sample(), (Events{"left_vehicle 1,2", "entered_vehicle 1,0"}));
    EntityRef const car_ref{car.address, car.handle, 1}, van_ref{van.address, van.handle, 1};
    EXPECT_EQ(vehicles, (std::vector<EntityRef>{car_ref, van_ref}));  // each names its own vehicle
    game->leave_vehicle(player);
    vehicles.clear();
    EXPECT_EQ(sample(), Events{"left_vehicle 1,0"});
    EXPECT_EQ(vehicles, std::vector<EntityRef>{van_ref});
}

TEST_F(GameEvents, WeaponChangesOnlyWhenArmedStateOrArmedWeaponDiffers) {
    listen();
    Entity player = game->spawn_player();
    game->set_weapon(player, 0xA2719263, false);
    sample();
    // Silent, yet still stored: the next event gives 1435859023, which is 0x5595784F, as its old
    // weapon and not the id set before it.
    game->set_weapon(player, 0x5595784F, false);  // one unarmed id to another
    EXPECT_EQ(sample(), Events{});
    game->set_weapon(player, 0x1B06D571, true);
    EXPECT_EQ(sample(), Events{"weapon_changed 0:1435859023->1:453432689"});
    game->set_weapon(player, 0x22D8FE39, true);
    EXPECT_EQ(sample(), Events{"weapon_changed 1:453432689->1:584646201"});
    game->set_weapon(player, 0, false);
    EXPECT_EQ(sample(), Events{"weapon_changed 1:584646201->0:0"});
}

TEST_F(GameEvents, InteriorsAndTheirIdentifiers) {
    listen();
    Entity player = game->spawn_player();
    sample();
    // Interior 0 means outside and makes the inside flag 0. Between 7 and 9 the flag stays 1, so
    // there the identifier alone makes the event.
    game->set_interior(player, 7);
    EXPECT_EQ(sample(), Events{"interior_changed 0:0->1:7"});
    game->set_interior(player, 9);
    EXPECT_EQ(sample(), Events{"interior_changed 1:7->1:9"});
    game->set_interior(player, 0);
    EXPECT_EQ(sample(), Events{"interior_changed 1:9->0:0"});
}

TEST_F(GameEvents, WaypointReachedAt25mWhileSetAnd60mWhenCleared) {
    struct Case {
        float distance;
        bool cleared;  // the game clears the waypoint when the player is there
        Events expected;
    };
    // At 50 m the player is too far for the 25 m limit while the waypoint stands, but within 60 m
    // when it goes, so reached is delivered just before cleared. At 70 m both limits fail and only
    // cleared follows.
    Case cases[] = {
        {20, false, {"waypoint_set 1000,500", "waypoint_reached 1000,500"}},
        {50, false, {"waypoint_set 1000,500"}},
        {50, true, {"waypoint_set 1000,500", "waypoint_reached 1000,500", "waypoint_cleared"}},
        {70, true, {"waypoint_set 1000,500", "waypoint_cleared"}},
    };
    listen();
    Entity player = game->spawn_player();
    for (Case const& c : cases) {
        // Undoes the case before. The player is moved away first, 1118 m from the waypoint, so its
        // removal does not count as reaching it, and whatever this sample delivers is dropped.
        game->remove_waypoint();
        game->set_position(player, 0, 0, 0);
        sample();
        // All cases use the same position, and one already reached is not reported again. Without
        // this reset the first case would silence the third.
        runtime.events.reached_memo = none;
        Events all;
        // The height of 30 must not count: measured from 0 it would turn 20 m across into 36 m,
        // beyond the 25 m limit.
        game->set_position(player, 1000 - c.distance, 500, 30);
        game->set_waypoint(1000, 500);
        for (auto const& e : sample()) all.push_back(e);
        for (auto const& e : sample()) all.push_back(e);  // staying there: no second one
        if (c.cleared) {
            game->remove_waypoint();
            for (auto const& e : sample()) all.push_back(e);
        }
        EXPECT_EQ(all, c.expected) << c.distance << " m, cleared " << c.cleared;
    }
}

TEST_F(GameEvents, AWaypointReachedOnceIsNotReachedAgainWhenCleared) {
    listen();
    Entity player = game->spawn_player();
    // 10 m lies within both limits, so the clearing below would report a second arrival if the
    // first were not remembered.
    game->set_position(player, 10, 0, 0);
    sample();
    game->set_waypoint(0, 0, sim::WaypointMark::Route);
    EXPECT_EQ(sample(), (Events{"waypoint_set 0,0", "waypoint_reached 0,0"}));
    game->remove_waypoint();
    EXPECT_EQ(sample(), Events{"waypoint_cleared"});
    game->set_waypoint(1, 0);  // a new position can be reached again
    EXPECT_EQ(sample(), (Events{"waypoint_set 1,0", "waypoint_reached 1,0"}));
}

TEST_F(GameEvents, ZonesByShapeInclusiveAndRemovedNamesLeaveQuietly) {
    listen();
    runtime.shared.zones.push(Zone::circle("square", 0, 0, 10));
    runtime.shared.zones.push(Zone::sphere("dome", 100, 0, 0, 10));
    runtime.shared.zones.push(Zone::box("depot", 200, 0, 0, 210, 10, 5));
    Entity player = game->spawn_player();
    game->set_position(player, 50, 50, 0);
    sample();
    // The steps form one walk: each expectation depends on the zone the step before ended in. When
    // one sample leaves a zone and enters another, the leave comes first.
    struct Step {
        float x, y, z;
        Events expected;
    };
    Step steps[] = {
        {0, 10, 500, {"zone_entered square"}},  // a circle ignores height; its edge is inside
        {100, 0, 11, {"zone_left square"}},     // above the dome
        {100, 0, 10, {"zone_entered dome"}},
        {210, 10, 5, {"zone_left dome", "zone_entered depot"}},  // a box corner is inside
        {210, 10, 5.01f, {"zone_left depot"}},
    };
    for (Step const& s : steps) {
        game->set_position(player, s.x, s.y, s.z);
        EXPECT_EQ(sample(), s.expected) << s.x << "," << s.y << "," << s.z;
    }
    game->set_position(player, 1, 1, 0);
    EXPECT_EQ(sample(), Events{"zone_entered square"});
    ModContext context = runtime.context(now);
    context.remove_zone("square");
    EXPECT_EQ(sample(), Events{});
    // The removed name must also go from the set of zones the player is in, although no zone_left
    // told of it.
    EXPECT_TRUE(runtime.events.inside_zones.is_empty());
    // A list of the same length that changed is a new list: a zone moved
    // under the player, then one put back in place under another name.
    context.remove_zone("dome");
    context.add_zone(Zone::sphere("dome", 1, 1, 0, 10));
    EXPECT_EQ(sample(), Events{"zone_entered dome"});
    // The player stands in the dome as it goes, so its name leaves without an event and only the
    // new name is entered.
    context.remove_zone("dome");
    context.add_zone(Zone::sphere("cupola", 1, 1, 0, 10));
    EXPECT_EQ(sample(), (Events{"zone_entered cupola"}));
}

TEST_F(GameEvents, AFailingHandlerIsLoggedAndTheNextStillRuns) {
    listen(true);
    listen();
    game->spawn_player();
    sample();
    game->set_wanted_level(1);
    sample();
    // Both listeners write to the same list, so two equal entries for one change prove that the
    // second ran after the first had failed.
    EXPECT_EQ(seen, (Events{"wanted_level_changed 0->1", "wanted_level_changed 0->1"}));
    int failures = 0;
    for (auto const& line : log())
        failures += line == "game event `wanted_level_changed` handler failed: failed: on purpose";
    EXPECT_EQ(failures, 1);
}

TEST_F(GameEvents, SwitchedOffEventsForgetTheirSample) {
    listen();
    game->spawn_player();
    sample();
    game->set_wanted_level(2);
    runtime.context(0).set_game_events(false);  // as a mod's callback would
    EXPECT_EQ(sample(), Events{});
    runtime.context(0).set_game_events(true);
    EXPECT_EQ(sample(), Events{});  // a first sample again
    // The sample taken after switching on did store the current level; it was silent because there
    // was nothing to compare it with.
    EXPECT_FALSE(runtime.events.snapshot->wanted == 0);
}

// --- entity scans ----------------------------------------------------------------

class EntityEvents : public GameEvents {
protected:
    // Registers a created and a removed handler for one kind. Both record before they fail, so a
    // failing one still shows what it was given.
    void watch(u8 kind, bool fail = false) {
        definition.add_entity_created_handler(kind, EntityCreatedHandler::from([this, fail](ModContext&, EntityRef const& e) -> ErrorOr<void> {
                                                  created.push_back(e);
                                                  if (fail) return Error::failed("created on purpose");
                                                  return {};
                                              }));
        definition.add_entity_removed_handler(kind, EntityRemovedHandler::from([this, fail](ModContext&, RemovedEntity const& e) -> ErrorOr<void> {
                                                  removed.push_back(e);
                                                  if (fail) return Error::failed("removed on purpose");
                                                  return {};
                                              }));
        adopt();
    }
    // One step is exactly the scan interval, so each call is due for a scan.
    void scan() { frame_tick(runtime, now += 250); }
    std::vector<EntityRef> created;
    std::vector<RemovedEntity> removed;
};

TEST_F(EntityEvents, CreatedAndRemovedAfterASilentFirstScan) {
    watch(1);
    // Present at the silent first scan, so never reported as created, but its model is stored then
    // and comes back with its removal.
    Entity there = game->spawn(1);
    game->set_model(there, 0xC0FFEE);
    game->spawn(0);  // a character: nobody asked for kind 0
    scan();
    EXPECT_TRUE(created.empty());
    Entity fresh = game->spawn(1);
    game->set_model(fresh, 0xBEEF);
    frame_tick(runtime, now += 249);
    EXPECT_TRUE(created.empty());  // not 250 ms yet
    frame_tick(runtime, now += 1);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], (EntityRef{fresh.address, fresh.handle, 1}));
    game->remove(there);
    // With the model information gone before the removal, 0xBEEF below can only come from what an
    // earlier scan kept.
    game->clear_model_info(fresh);  // read once: the stored identity stays
    game->remove(fresh);
    scan();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].entity, (EntityRef{there.address, there.handle, 1}));
    EXPECT_TRUE(removed[0].model_known);
    EXPECT_EQ(removed[0].model, 0xC0FFEEu);
    EXPECT_EQ(removed[1].model, 0xBEEFu);
}

// Until the game has its pool up a scan reads nothing and stores nothing:
// the first list stored is the first one read, and reports nobody, and a
// pool that goes away for a scan reports nobody removed either.
TEST_F(EntityEvents, APoolNotUpYetIsNoList) {
    watch(1);
    game->spawn(1);
    game->spawn(1);
    for (std::uint64_t unreadable : {std::uint64_t(0), std::uint64_t(0x10)}) {
        game->set_pool_pointer(1, unreadable);
        scan();
    }
    game->restore_pool_pointer(1);
    // The first scan stores both vehicles without reporting them, and the second finds the same
    // two.
    scan();
    scan();
    EXPECT_TRUE(created.empty());
    // Both vehicles are known by now. Were the missing pool taken for an empty list, this scan
    // would report two removals and the one after it two creations.
    game->set_pool_pointer(1, 0);
    scan();
    game->restore_pool_pointer(1);
    scan();
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(created.empty());
}

TEST_F(EntityEvents, AVehicleThatCameAndWentBetweenScansIsNeverReported) {
    watch(1);
    // Stores an empty list, so that the next scan has something to compare with and can report.
    scan();
    Entity brief = game->spawn(1);
    game->remove(brief);
    Entity reused = game->spawn(1);  // the same slot, a new handle
    // Equal addresses mean that only the handle can keep the two vehicles apart. The brief one was
    // in no stored list, so it has no removal either.
    EXPECT_EQ(reused.address, brief.address);
    scan();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].handle, reused.handle);
    EXPECT_TRUE(removed.empty());
}

TEST_F(EntityEvents, FailuresAreLoggedPerHandlerKind) {
    watch(1, true);
    scan();
    Entity car = game->spawn(1);
    scan();
    // The car counts as known although its created handler failed, so its removal is still
    // delivered and fails once in its turn.
    game->remove(car);
    scan();
    auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "entity created handler failed: failed: created on purpose"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "entity removed handler failed: failed: removed on purpose"), 1);
}

TEST_F(EntityEvents, SwitchedOffScansStartOverSilently) {
    watch(1);
    scan();
    runtime.context(0).set_entity_events(false);
    // Spawned while scans are off. Compared with the list from before, it would be reported as
    // created once they are on again.
    game->spawn(1);
    scan();
    runtime.context(0).set_entity_events(true);
    scan();  // a first scan again
    EXPECT_TRUE(created.empty());
}

// Samples and scans that find nothing new allocate nothing: the zones are
// copied again only when they changed, and scans reuse their lists.
TEST_F(EntityEvents, QuietSamplesAndScansAllocateNothing) {
    listen();
    watch(1);
    runtime.shared.zones.push(Zone::circle("square", 0, 0, 50));
    Entity player = game->spawn_player();
    game->set_position(player, 1, 1, 0);
    for (int i = 0; i < 40; ++i) game->spawn(1);
    // Warm-up: the first sample and scan, the copy of the zones and the growth of the lists all
    // happen before the count is taken. At 250 ms a step, each frame both samples and scans.
    for (int i = 0; i < 5; ++i) frame_tick(runtime, now += 250);
    int64_t const calls = host->allocator_calls;
    // Nothing in the game changes during these frames, so any allocator call counted here comes
    // from the quiet path itself.
    for (int i = 0; i < 20; ++i) frame_tick(runtime, now += 250);
    EXPECT_EQ(host->allocator_calls - calls, 0);
}

}  // namespace

// Game events and player services on a test DLL of their own under Wine, in
// the simulated game: every event kind reaches the mod's handler, and every
// service the mod starts through its actions reaches the game's places with
// what they take.
#include <gtest/gtest.h>

#include <algorithm>

#include "module_fixture.h"
#include "player_service_game.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

// Drives the module frame by frame in a simulated game and judges it by two traces: the lines in
// the copy's log and what the simulated places recorded. A test changes the game between hook
// calls, runs frames so that the module samples the change, then compares. The fixture joins game
// and copy before the first hook call, since names are accepted for queueing only once the module
// has started. After a test the teardown also fails on calls the game noted as violations.
size_t count_of(std::vector<std::string> const& lines, std::string const& line) {
    // Matches whole lines: a line with anything before or after the text is not counted.
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// One text instead of a vector, so a failed comparison shows a line-by-line difference. No lines
// give "", and {"a", "b"} gives "a\nb\n".
std::string all_of(std::vector<std::string> const& lines) {
    std::string text;
    for (auto const& line : lines) text += line + "\n";
    return text;
}

class EventsMod : public ::testing::Test {
protected:
    // Members are built in declaration order, so `game` exists when `places` takes it, though the
    // list does not name it; keep `places` declared after `game`.
    EventsMod() : copy({}, Route::Mapped, L"zarvo_test_events.dll"), places(game) { game.install(*copy.link()); }
    void TearDown() override {
        std::string all;
        for (auto const& v : game.violations()) all += v + "\n";
        EXPECT_EQ(all, "") << "the module passed the game what it does not take";
    }
    // Frames of 50 ms for `ms` in all.
    void frames(int ms) {
        // The hook runs before the clock moves: frames(200) calls it at 0, 50, 100 and 150 ms and
        // ends at 200. A length that is no multiple of 50 rounds up, so 120 gives three frames.
        for (int t = 0; t < ms; t += 50) {
            copy.call_hook();
            copy.host().advance_micros(50'000);
        }
    }
    std::vector<std::string> mod_lines() {
        std::vector<std::string> out;
        // Searching back from position 0 matches only at the line's start; the prefix is 10
        // characters long, which substr drops.
        for (auto const& line : copy.log_lines())
            if (line.rfind("test mod: ", 0) == 0) out.push_back(line.substr(10));
        return out;
    }
    ModuleCopy copy;
    sim::SimulatedGame game;
    sim::PlayerServiceGame places;
};

TEST_F(EventsMod, EveryEventKindReachesTheHandler) {
    frames(200);  // start; no player yet
    sim::Entity player = game.spawn_player();
    game.set_position(player, 400, 500, 0);
    sim::Entity car = game.spawn(1);
    game.set_seat_capacity(car, 2);
    frames(300);  // the first sample: silent
    game.set_model(player, 0xAB);
    frames(200);
    // The handler's text gives a place as two numbers: seat -1 becomes 0,0, seat 1 becomes 1,1,
    // and on foot is 2,0.
    game.put_in_vehicle(player, car, -1);
    frames(200);
    game.put_in_vehicle(player, car, 1);
    frames(200);
    // Four changes with no frame between them: the expected list also fixes the order in which
    // they are reported.
    game.leave_vehicle(player);
    game.set_weapon(player, 0x1B06D571, true);
    game.set_wanted_level(2);
    game.set_interior(player, 12);
    frames(200);
    game.set_interior(player, 0);
    game.set_waypoint(520, 500);
    frames(200);
    game.set_position(player, 0, 5, 40);  // inside the plaza, height ignored
    frames(200);
    game.set_position(player, 495, 500, 0);  // 25 m from the waypoint
    frames(200);
    game.remove_waypoint();
    frames(200);
    game.set_death_state(player, 6);
    frames(200);
    // The same entity coming back to life counts as a spawn, hence the second player_spawned at
    // the end of the list.
    game.set_death_state(player, 0);
    frames(200);

    auto lines = mod_lines();
    std::vector<std::string> events;
    // The car may add created or removed lines of its own, which the exact list below leaves out.
    // "entered_vehicle" does not start with "vehicle " and stays.
    for (auto const& l : lines)
        if (l.rfind("vehicle ", 0) != 0) events.push_back(l);
    EXPECT_EQ(all_of(events), all_of({
                                  "player_spawned",
                                  "player_model_changed 0x0 0xab",
                                  "entered_vehicle 2,0 -> 0,0",
                                  "switched_seat 0,0 -> 1,1",
                                  "left_vehicle 1,1 -> 2,0",
                                  "weapon_changed false 0x0 -> true 0x1b06d571",
                                  "wanted_level_changed 0 -> 2",
                                  "interior_changed 0 -> 12",
                                  "interior_changed 12 -> 0",
                                  "waypoint_set 520 500",
                                  "zone_entered plaza",
                                  "waypoint_reached 520 500",  // before the zones of the same sample
                                  "zone_left plaza",
                                  "waypoint_cleared",
                                  "player_died",
                                  "player_spawned",
                              }));
    // The failing handler is logged once and stops nothing: the event's own line and those after
    // it are still in the list above.
    EXPECT_EQ(count_of(copy.log_lines(), "game event `wanted_level_changed` handler failed: failed: the second handler"),
              1u);
}

TEST_F(EventsMod, VehiclesCreatedAndRemovedBetweenScans) {
    frames(300);  // the first scan
    sim::Entity car = game.spawn(1);
    // Set while the car exists: the removal line must still name this model once the entity is
    // gone.
    game.set_model(car, 0x5EDA);
    frames(300);
    game.remove(car);
    frames(300);
    auto lines = mod_lines();
    EXPECT_EQ(count_of(lines, "vehicle created"), 1u);
    EXPECT_EQ(count_of(lines, "vehicle removed, model 0x5eda"), 1u);
}

TEST_F(EventsMod, EveryServiceReachesItsPlaces) {
    frames(100);
    sim::Entity player = game.spawn_player();
    sim::Entity car = game.spawn(1);
    places.set_vehicle_ready(car, true);
    places.set_option_g_list({0x11, 0x22}, 2);
    places.hand_out_model_request(5);
    places.add_follower_object(41);
    places.grant_weapon(player, 0x1B06D571);
    places.set_ground(20.0f);
    places.set_condition(3, 4, true);
    game.set_position(player, 7, 8, 9);
    frames(100);
    // All ten are queued before the next frame; 0 means the name was accepted, not that the action
    // has run.
    for (char const* name : {"protect", "options", "teleport", "focus", "model", "follow", "aid", "delayed", "seat", "draw"})
        EXPECT_EQ(copy.queue(name), 0) << name;
    // Longer than the three seconds an aid is held, so its teardown falls within these 70 frames.
    frames(3500);

    auto log = copy.log_lines();
    EXPECT_EQ(count_of(log, "invincibility applied to the new player ped"), 1u) << all_of(log);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(places.protection(player, i), 0.0f);
    EXPECT_EQ(places.option_a(player).second_calls, places.option_a(player).first_calls);
    EXPECT_TRUE(places.option_b_flag(player));
    EXPECT_EQ(places.option_c_value(player), 2.0f);  // clamped
    EXPECT_EQ(count_of(log, "weapon slot limit lifted on the player ped"), 1u);
    EXPECT_EQ(places.option_f_byte(), 1);
    EXPECT_EQ(places.option_g_current(), 1);
    EXPECT_FALSE(places.option_h_calls().empty());
    // The height is the ground set above plus one: 20.0 gives 21.0.
    EXPECT_EQ(count_of(log, "teleport: on the ground at (100.0, 200.0, 21.0)"), 1u);
    EXPECT_EQ(count_of(log, "streaming focus given back"), 1u);
    EXPECT_EQ(places.focus()[0], 0);
    EXPECT_EQ(places.follower(41).x, 100.0f);  // the follower went along with the teleport
    EXPECT_EQ(places.aids_finished(), 1);
    EXPECT_EQ(places.aids_torn_down(), 1);
    EXPECT_EQ(places.released_models(), std::vector<std::uint16_t>{5});  // released with the aid
    EXPECT_EQ(places.follow_ups().size(), 1u);
    EXPECT_EQ(places.seatings(), 1);
    EXPECT_EQ(count_of(log, "drawing weapon 0x1b06d571 (equip request)"), 1u);
    EXPECT_EQ(places.equipped(), std::vector<std::uint32_t>{0x1B06D571});
}

// An unload within the three seconds of an aid: the game takes it down
// before the host discards the copy that made it.
TEST_F(EventsMod, AnUnloadTakesDownTheAidsStillHeld) {
    frames(100);
    game.spawn_player();
    sim::Entity car = game.spawn(1);
    places.set_vehicle_ready(car, true);
    frames(100);
    EXPECT_EQ(copy.queue("aid"), 0);
    frames(200);
    // Asserted, since without a finished aid the zero below would prove nothing.
    ASSERT_EQ(places.aids_finished(), 1);
    EXPECT_EQ(places.aids_torn_down(), 0);  // still held: its three seconds are not up
    EXPECT_EQ(copy.unload(), 0);
    // No frame ran since the last check, so the unload itself took the aid down.
    EXPECT_EQ(places.aids_torn_down(), 1);
}

}  // namespace

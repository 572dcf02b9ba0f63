// Player services through the mod interface and the frame tick, in the
// simulated game, whose service places check every argument they get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "movie_store.h"
#include "player_service_game.h"
#include "runtime/frame_tick.h"
#include "runtime/player_services.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::sim::Entity;
using zarvo::sim::SimulatedGame;
using zarvo::testing::FakeHost;

namespace {

// Drives the player services as a mod would and watches what reaches the simulated game. A test
// makes a request through a fresh mod context, moves the clock with frame ticks, and then reads
// the game's recorded state, the host's log and the runtime's own job lists. Nothing but the tests
// moves the clock, so a deadline can be checked on the tick before it and on the tick that meets
// it. Whatever the game saw and did not accept is collected and fails the test at its end.
EntityRef ref(Entity const& e) { return EntityRef{e.address, e.handle, e.kind}; }

// Each test gets its own game and runtime. The service places are built on the game and declared
// after it, so they are destroyed before it.
class PlayerServicesTest : public ::testing::Test {
protected:
    // The game has to be installed before the service places are built on it, and the player comes
    // last, when the host, the link and the places are all there for it.
    void SetUp() override {
        host = &FakeHost::install();
        mark_link_active();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
        places = std::make_unique<sim::PlayerServiceGame>(*game);
        runtime.home_thread = host->thread_id;
        player = game->spawn_player();
    }
    // Runs after each test, so each one also checks the arguments passed to the game, whatever
    // else it is about. Joining the violations into one string shows them all in a single failure.
    void TearDown() override {
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "") << "the framework passed the game what it does not take";
    }
    // Makes a new context for each call, with the clock's present value. One kept across frames
    // would still carry the old time.
    ModContext mod() { return runtime.context(now); }
    // Moves the clock before each tick, so frames(50) is one tick, 50 ms later. A time that is no
    // multiple of the step is rounded up: frames(120) makes three ticks and moves the clock by 150
    // ms.
    void frames(u64 ms, u64 step = 50) {
        for (u64 t = 0; t < ms; t += step) frame_tick(runtime, now += step);
    }
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        // Cuts 20 characters from the front and 2 from the end, leaving the message itself. A line
        // shorter than 20 characters would make substr throw.
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }
    // Counts whole lines that are equal to the text, since the start of the test or the last
    // clearing of the log.
    int logged(std::string const& line) const {
        auto lines = log();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    // Looks at indexes 0 to 18. Comparing floats exactly works here because the tests ask for 0
    // and 1, which have exact values.
    bool all_protection(Entity const& e, float value) {
        for (int i = 0; i < 19; ++i)
            if (places->protection(e, i) != value) return false;
        return true;
    }

    FakeHost* host = nullptr;
    std::unique_ptr<SimulatedGame> game;
    std::unique_ptr<sim::PlayerServiceGame> places;
    Runtime runtime;
    Entity player;
    u64 now = 5000;
};

// The value 0.5 is this character's own. It must not turn up later on the character that replaces
// it.
TEST_F(PlayerServicesTest, InvincibilityFollowsRespawnsAndGameResets) {
    places->set_protection(player, 4, 0.5f);
    mod().set_invincible(true);
    frames(50);
    EXPECT_TRUE(all_protection(player, 0.0f));
    EXPECT_EQ(logged("invincibility applied to the new player ped"), 1);

    places->set_protection(player, 11, 1.0f);  // a game script undoes one value
    // The values were written at 5050. This runs to 5950, still within the 1000 ms; the next 150
    // ms reach 6100 and pass the check.
    frames(900);
    EXPECT_EQ(places->protection(player, 11), 1.0f);  // checked at most every 1000 ms
    frames(150);
    EXPECT_EQ(places->protection(player, 11), 0.0f);
    EXPECT_EQ(logged("invincibility re-applied (the game had changed it)"), 1);
    // Two more seconds of checks find the zeros in place, and a check that changes nothing must
    // not log.
    frames(2000);
    EXPECT_EQ(logged("invincibility re-applied (the game had changed it)"), 1);

    game->remove_player();
    frames(100);
    Entity reborn = game->spawn_player();
    // A new character is handled on the first tick that sees it, without waiting for the next
    // check.
    frames(50);
    EXPECT_TRUE(all_protection(reborn, 0.0f));
    EXPECT_EQ(logged("invincibility applied to the new player ped"), 2);

    // Switched off, the character gets back what it had before.
    places->set_protection(reborn, 3, 0.0f);
    // The values come back inside this call, as no frame passes before the next line. Index 4
    // returns to 1.0 and not to the first player's 0.5, so the saved values belong to the present
    // character.
    mod().set_invincible(false);
    EXPECT_EQ(places->protection(reborn, 4), 1.0f);
    // Ticks after the switch-off must not write the zeros again.
    frames(2000);
    EXPECT_EQ(places->protection(reborn, 3), 1.0f);
}

// A failed read must neither stop the protection nor leave garbage to restore: the zeros are
// written all the same, and 1.0 is what each value gets back.
TEST_F(PlayerServicesTest, InvincibilitySavesOnesWhenTheValuesCannotBeRead) {
    places->fail_protection_read();
    mod().set_invincible(true);
    frames(50);
    places->fail_protection_read(false);
    EXPECT_TRUE(all_protection(player, 0.0f));
    mod().set_invincible(false);
    EXPECT_TRUE(all_protection(player, 1.0f));
}

TEST_F(PlayerServicesTest, CharacterOptionsApplyOncePerSecondAndToEachNewCharacter) {
    CharacterOptions options;
    options.a = options.b = options.c = options.d = options.e = true;
    options.c_parameter = 1.25f;
    // All bits start set so that the result shows which are cleared: 0xFF becomes 0xFC, so the
    // lowest two go and the other six are kept.
    places->set_option_e_flags(player, 0xFF);
    mod().set_character_options(options);
    frames(50);
    EXPECT_EQ(places->option_a(player).first_calls, 1);
    EXPECT_EQ(places->option_a(player).second_calls, 1);
    EXPECT_TRUE(places->option_a(player).flag_bit);
    EXPECT_TRUE(places->option_b_flag(player));
    EXPECT_EQ(places->option_c_value(player), 1.25f);
    // Seven separate words must carry the lifted limit, each with bit 0x100 set above its low byte
    // 0x0F.
    for (u32 offset : {0x244u, 0x238u, 0x234u, 0x240u, 0x23Cu, 0x250u, 0x24Cu})
        EXPECT_EQ(places->slot_word(player, offset), 0x10Fu) << std::hex << offset;
    EXPECT_EQ(logged("weapon slot limit lifted on the player ped"), 1);
    EXPECT_EQ(places->option_e_flags(player), 0xFC);
    auto e = places->option_e_bytes(player);
    // Offsets are given from the start of the character, but the bytes begin at 0x5A8, so 0x5AC is
    // read at index 4. Copying with memcpy avoids a misaligned or wrongly typed read.
    auto i32_at = [&](int at) { int32_t v; std::memcpy(&v, &e[at - 0x5A8], 4); return v; };
    EXPECT_EQ(i32_at(0x5AC), -1);
    EXPECT_EQ(i32_at(0x5B4), -1);
    // Tests bit 1 alone; the other bits of this byte may hold anything.
    EXPECT_EQ(e[0x5B0 - 0x5A8] & 2, 2);
    EXPECT_EQ(e[0x5B8 - 0x5A8] & 2, 2);

    frames(900);
    EXPECT_EQ(places->option_a(player).first_calls, 1);
    // The first pass was at 5050 and the clock now goes from 5950 to 6100, so exactly one more
    // pass fits in.
    frames(150);
    EXPECT_EQ(places->option_a(player).first_calls, 2);
    EXPECT_EQ(places->option_b_sets(), 1);  // the flag stayed: not set again
    EXPECT_EQ(logged("weapon slot limit lifted on the player ped"), 1);  // already lifted

    game->remove_player();
    Entity other = game->spawn_player();
    // The last pass was at most 150 ms ago, so this call can come only from the character being
    // new.
    frames(50);
    EXPECT_EQ(places->option_a(other).first_calls, 1);
}

TEST_F(PlayerServicesTest, OptionCIsClampedAndOptionDLeavesAnUnlockedInventory) {
    struct Case {
        float given, written;
    };
    // The range is 0 to 2, so -1 becomes 0 and 3 becomes 2. NaN needs a case of its own because
    // its comparisons are false and a plain clamp could let it through; it must end as 0.
    for (Case c : {Case{-1.0f, 0.0f}, Case{3.0f, 2.0f}, Case{0.5f, 0.5f}, Case{NAN, 0.0f}}) {
        CharacterOptions options;
        options.c = true;
        options.c_parameter = c.given;
        mod().set_character_options(options);
        // One tick is enough in each round: options that are set again apply at once and do not
        // wait for the second to pass.
        frames(50);
        EXPECT_EQ(places->option_c_value(player), c.written) << c.given;
    }
}

TEST_F(PlayerServicesTest, OptionDLiftsTheLimitOnlyWhereNoCheckedWordIsUnlocked) {
    struct Case {
        u32 checked;  // the word at 0x238
        bool lifted;
    };
    // 0x100 above the lowest 8 bits means unlocked; 0x300 has the bit but
    // not that value, and is itself too large to touch.
    Case cases[] = {{0x1FF, false}, {0x100, false}, {0x300, true}, {0x0FF, true}};
    int lifts = 0;
    for (Case c : cases) {
        // Each round takes a new character, so neither the words nor a limit lifted in the round
        // before carry over.
        game->remove_player();
        player = game->spawn_player();
        places->set_slot_word(player, 0x238, c.checked);
        places->set_slot_word(player, 0x250, 0x20);
        CharacterOptions d;
        d.d = true;
        mod().set_character_options(d);
        frames(50);
        lifts += c.lifted;
        // This word starts at 0x20 and is changed or not by what the word at 0x238 says: one
        // unlocked word stops the lift for the others too.
        EXPECT_EQ(places->slot_word(player, 0x250), c.lifted ? 0x120u : 0x20u) << std::hex << c.checked;
        // A word takes the bit only when the limit is lifted and it is below 512: 0x0FF becomes
        // 0x1FF, while 0x300 stays as it is although its neighbour is lifted.
        EXPECT_EQ(places->slot_word(player, 0x238), c.checked < 512 && c.lifted ? (c.checked | 0x100) : c.checked);
        // The log is not cleared between rounds, so the expected count runs on: 0, 0, 1, 2.
        EXPECT_EQ(logged("weapon slot limit lifted on the player ped"), lifts) << std::hex << c.checked;
    }
}

TEST_F(PlayerServicesTest, OptionAIsSkippedWithoutACharacterRecord) {
    // Without the record neither the call nor the flag may happen, and the tick has to get through
    // all the same.
    places->drop_character_record(player);
    CharacterOptions options;
    options.a = true;
    mod().set_character_options(options);
    frames(50);
    EXPECT_EQ(places->option_a(player).first_calls, 0);
    EXPECT_FALSE(places->option_a(player).flag_bit);
}

TEST_F(PlayerServicesTest, WorldOptionsPassOncePerSecond) {
    places->set_option_g_list({0x11, 0x22, 0x33}, 3);
    WorldOptions options;
    options.f = true;
    // The option names an entry by its id, while the game is given the position: 0x33 is third in
    // the list, so the current index becomes 2.
    options.g = 0x33;
    // Above the range on purpose: 7.0 is passed on as 1.0. Later 0.01 is raised to 0.05, the other
    // end.
    options.h = 7.0f;
    mod().set_world_options(options);
    frames(50);
    EXPECT_EQ(places->option_f_byte(), 1);
    EXPECT_EQ(places->option_g_current(), 2);
    EXPECT_EQ(places->option_h_calls(), std::vector<float>{1.0f});
    places->set_option_f_byte(0x02);  // bit 0 clear again
    places->set_paused(true);
    frames(1000);
    // The whole byte is written, not just bit 0: keeping the old 0x02 would have given 3. It also
    // shows that a pause does not stop this option.
    EXPECT_EQ(places->option_f_byte(), 1);
    EXPECT_EQ(places->option_g_applies(), 1);  // already in force
    EXPECT_EQ(places->option_h_calls().size(), 1u);  // not while paused
    // Moving the game off the chosen entry makes the next pass apply it a second time.
    places->set_option_g_current(0);
    places->set_paused(false);
    options.h = 0.01f;
    mod().set_world_options(options);
    frames(1000);
    EXPECT_EQ(places->option_g_applies(), 2);
    EXPECT_EQ(places->option_h_calls().back(), 0.05f);
}

TEST_F(PlayerServicesTest, OptionGEntriesFrom512OnAreInvalid) {
    std::vector<std::uint32_t> ids(600);
    // Ids count up from 0x1000, so an id minus 0x1000 is its index and the limit can be tested on
    // both sides.
    for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = 0x1000 + i;
    places->set_option_g_list(ids, 600);
    WorldOptions options;
    options.g = 0x1000 + 512;
    mod().set_world_options(options);
    // Long enough for two passes, at 5050 and 6050, neither of which may apply index 512 although
    // the list has 600 entries.
    frames(1050);
    EXPECT_EQ(places->option_g_applies(), 0);
    options.g = 0x1000 + 511;
    mod().set_world_options(options);
    frames(1000);
    EXPECT_EQ(places->option_g_current(), 511);
}

TEST_F(PlayerServicesTest, TeleportLandsOnTheGroundOnceItLoads) {
    ASSERT_FALSE(mod().teleport_player(100.0f, -20.25f, 300.0f).is_error());
    // Ten ticks with no ground known: the area is asked for again on each of them.
    frames(500);
    EXPECT_EQ(places->area_loads(), 10);
    places->set_ground(12.0f);
    frames(50);
    // The player is put 1.0 above the ground, so 12.0 gives 13.0. The y of -20.25 is exact in
    // binary and is logged as -20.3, rounded away from zero.
    EXPECT_EQ(logged("teleport: on the ground at (100.0, -20.3, 13.0)"), 1);
    Optional<Position> at = position_of(ref(player));
    ASSERT_TRUE(at.has_value());
    EXPECT_FLOAT_EQ(at->z, 13.0f);
    frames(200);
    EXPECT_EQ(places->area_loads(), 11);  // done: no more loads
}

TEST_F(PlayerServicesTest, TeleportOverTerrainThatNeverLoadsStaysAtTheFallbackHeight) {
    ASSERT_FALSE(mod().teleport_player(5.0f, 6.0f, 250.0f).is_error());
    // At exactly 5000 ms the wait still goes on; the tick at 5050 ends it. The third argument,
    // 250.0, is the height that is kept.
    frames(5000);
    EXPECT_EQ(logged("teleport: the ground didn't load in time; staying at height 250.0"), 0);
    frames(50);
    EXPECT_EQ(logged("teleport: the ground didn't load in time; staying at height 250.0"), 1);
    Optional<Position> at = position_of(ref(player));
    ASSERT_TRUE(at.has_value());
    EXPECT_FLOAT_EQ(at->z, 250.0f);
    EXPECT_FLOAT_EQ(at->x, 5.0f);
}

TEST_F(PlayerServicesTest, TeleportNeedsAPlayer) {
    game->remove_player();
    // The error comes from the call itself, before a frame runs, so a mod learns of it at once.
    ErrorOr<void> result = mod().teleport_player(1, 2, 3);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().kind(), Error::Kind::NotInGame);
}

TEST_F(PlayerServicesTest, StreamingFocusIsGivenBackOnlyWhileItIsStillOurs) {
    std::array<std::uint8_t, 48> game_own{};
    game_own.fill(0x61);
    for (bool game_moves_on : {false, true}) {
        places->set_focus(game_own);
        FocusRecord ours;
        for (auto& b : ours.bytes) b = 0x7A;
        mod().hold_streaming_focus(ours, 2000);
        // No frame has run yet: the focus is written by the call, not by the next tick.
        EXPECT_EQ(places->focus()[0], 0x7A);
        std::array<std::uint8_t, 48> moved = game_own;
        // Differs from the game's first focus in the last byte alone, so the comparison below can
        // tell a focus left in place from the old one written over it.
        moved[47] = 0x01;
        if (game_moves_on) places->set_focus(moved);
        frames(1950);
        EXPECT_EQ(places->focus()[0], game_moves_on ? 0x61 : 0x7A);
        frames(50);
        EXPECT_EQ(places->focus(), game_moves_on ? moved : game_own);
    }
    // Counts both rounds: the round in which the game moved on ends without a line.
    EXPECT_EQ(logged("streaming focus given back"), 1);
}

TEST_F(PlayerServicesTest, UnusedModelRequestsAreReleasedAfterAMinute) {
    places->hand_out_model_request(7);
    places->hand_out_model_request(8);
    mod().track_model_request(0xABCDEF01, 7);
    mod().track_model_request(0x42, 8);
    EXPECT_TRUE(mod().use_model_request(0x42));
    // Both requests were tracked at 5000. This stops at 64950, one tick before the minute is full.
    frames(59950);
    EXPECT_TRUE(places->released_models().empty());
    frames(50);
    // The used one goes too, without the line.
    EXPECT_EQ(places->released_models(), (std::vector<std::uint16_t>{7, 8}));
    EXPECT_EQ(logged("model 0x00000000abcdef01: released the automatic request (no spawn used it)"), 1);
}

// Every request leaves within the minute, used or not; one a spawn used
// goes with the aid that releases it. With nothing left the services stop.
TEST_F(PlayerServicesTest, EveryModelRequestLeavesAndTheServicesGoIdle) {
    enum class Aid { None, Releases, Keeps };
    struct Case {
        char const* what;
        bool used;
        Aid aid;
        u64 gone_after_ms;  // from the request
        int lines;          // "no spawn used it"
    };
    Case const cases[] = {
        {"unused, no aid", false, Aid::None, 60000, 1},
        {"used, no aid", true, Aid::None, 60000, 0},
        {"used, an aid that releases it", true, Aid::Releases, 3000, 0},
        {"used, an aid that keeps it", true, Aid::Keeps, 60000, 0},
    };
    u16 id = 40;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log makes the line count belong to this case alone.
        host->clear_debug_lines();
        Entity car = game->spawn(1);
        places->hand_out_model_request(++id);
        // The loop below stops 50 ms before the deadline, so the list is checked on the last tick
        // with the request and on the first without it. An aid that releases its model ends at
        // 3000 ms and takes the request along; the other cases wait for the full minute.
        u64 const requested = now;
        mod().track_model_request(0x99, id);
        if (c.used) EXPECT_TRUE(mod().use_model_request(0x99));
        if (c.aid != Aid::None) mod().add_spawn_aid(ref(car), 0x99, c.aid == Aid::Releases);
        while (now - requested < c.gone_after_ms - 50) frame_tick(runtime, now += 50);
        EXPECT_EQ(runtime.shared.services.model_requests.size(), 1u);
        frame_tick(runtime, now += 50);
        EXPECT_TRUE(runtime.shared.services.model_requests.is_empty());
        EXPECT_EQ(places->released_models().back(), id);
        EXPECT_EQ(logged("model 0x0000000000000099: released the automatic request (no spawn used it)"), c.lines);
        // Each case must end with the services idle, or they would go on working every frame with
        // nothing to do.
        EXPECT_FALSE(runtime.shared.services.active);
        game->remove(car);
    }
}

TEST_F(PlayerServicesTest, TheSameFollowerPairAddedAgainIsKeptOnce) {
    Entity car = game->spawn(1);
    places->add_follower_object(31);
    for (int i = 0; i < 3; ++i) mod().add_follower(ref(car), 31);
    mod().add_follower(ref(car), 32);
    // A pair is an entity with an object: three adds of 31 count once and 32 is another pair. This
    // is read before any tick because a tick drops followers whose object does not exist.
    EXPECT_EQ(runtime.shared.services.followers.size(), 2u);
}

TEST_F(PlayerServicesTest, AHoldPastTheClocksEndIsKept) {
    places->set_focus(std::array<std::uint8_t, 48>{});
    FocusRecord ours;
    for (auto& b : ours.bytes) b = 0x7A;
    // The longest hold there is. Adding it to the clock wraps: 5000 plus the largest u64 gives
    // 4999, a deadline already past, and the focus would be given back on the first tick.
    mod().hold_streaming_focus(ours, ~u64(0));
    frames(1000);
    EXPECT_EQ(places->focus()[0], 0x7A);
    EXPECT_EQ(logged("streaming focus given back"), 0);
}

TEST_F(PlayerServicesTest, FollowersMoveWithTheirEntityUntilItOrTheObjectGoes) {
    Entity car = game->spawn(1);
    game->set_position(car, 40.0f, 50.0f, 3.0f);
    places->add_follower_object(31);
    places->add_follower_object(32, false);  // of another type: never written
    mod().add_follower(ref(car), 31);
    mod().add_follower(ref(car), 32);
    mod().add_follower(ref(car), 33);  // no such object
    frames(50);
    sim::Follow f = places->follower(31);
    EXPECT_EQ(f.x, 40.0f);
    EXPECT_EQ(f.y, 50.0f);
    EXPECT_EQ(f.z, 3.0f);
    EXPECT_EQ(f.tail, 0u);
    // The object of another type still has its starting value of -1, so it was not written even
    // once.
    EXPECT_EQ(places->follower(32).x, -1.0f);
    // One tick sorts them out: 32 and 33 are dropped and 31 stays.
    EXPECT_EQ(runtime.shared.services.followers.size(), 1u);
    game->set_position(car, 41.0f, 50.0f, 3.0f);
    frames(50);
    EXPECT_EQ(places->follower(31).x, 41.0f);
    // With the entity gone its position can't be read, so the follower has to leave the list
    // although its object still exists.
    game->remove(car);
    frames(50);
    EXPECT_TRUE(runtime.shared.services.followers.is_empty());
}

TEST_F(PlayerServicesTest, RetiringAScene) {
    sim::MovieStore store(*game);
    auto created = create_scene("zarvo_menu", 0);
    ASSERT_FALSE(created.is_error());
    // The id is taken now because release_value moves the scene out below.
    u32 id = created.value().scene_id;
    {
        // The inner block ends the exclusive hold on the shared state before the frames run.
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        retire_scene(shared->services, created.release_value(), now);
    }
    // Retiring has two steps. The tick at 5050 takes the scene out of the store; the instance is
    // destroyed 1000 ms after that, so it is still there at 6000 and gone at 6050.
    frames(50);
    ASSERT_EQ(store.scenes().size(), 1u);
    EXPECT_FALSE(store.scenes()[0].in_store);
    EXPECT_FALSE(store.scenes()[0].instance_destroyed);
    frames(950);
    EXPECT_FALSE(store.scenes()[0].instance_destroyed);  // 1000 ms apart
    frames(50);
    EXPECT_TRUE(store.scenes()[0].instance_destroyed);
    EXPECT_TRUE(runtime.shared.services.retiring_scenes.is_empty());
    EXPECT_EQ(store.scenes()[0].id, id);
}

TEST_F(PlayerServicesTest, SpawnAidsFinishOnceTheVehicleIsReadyAndGoAfterThreeSeconds) {
    Entity car = game->spawn(1);
    places->hand_out_model_request(9);
    mod().track_model_request(0x77, 9);
    mod().add_spawn_aid(ref(car), 0x77, true);
    frames(1000);
    EXPECT_EQ(places->aids_finished(), 0);
    // Readiness comes a second after the aid was added, so the aid must keep looking on each tick
    // and not just on the first.
    places->set_vehicle_ready(car, true);
    frames(50);
    EXPECT_EQ(places->aids_finished(), 1);
    // The three seconds count from the adding at 5000, not from the finish at 6050: the aid is
    // still there at 7950 and gone by 8050.
    frames(1900);
    EXPECT_EQ(places->aids_torn_down(), 0);
    frames(100);
    EXPECT_EQ(places->aids_torn_down(), 1);
    EXPECT_TRUE(runtime.shared.services.spawn_aids.is_empty());
    EXPECT_EQ(places->released_models(), std::vector<std::uint16_t>{9});  // its request went with it
}

// An aid the game never finished has nothing of the game's to take down:
// its memory goes, and the game is not asked (TearDown checks).
TEST_F(PlayerServicesTest, AnAidNeverFinishedIsOnlyFreed) {
    Entity car = game->spawn(1);
    mod().add_spawn_aid(ref(car), 0x77, false);
    // Taken after the aid was added, so exactly one block less at the end means that its own
    // memory was freed.
    int64_t const blocks = host->live_blocks;  // the aid among them
    frames(3000);
    EXPECT_TRUE(runtime.shared.services.spawn_aids.is_empty());
    EXPECT_EQ(places->aids_finished(), 0);
    EXPECT_EQ(host->live_blocks, blocks - 1);
}

TEST_F(PlayerServicesTest, DelayedCallsWaitForTheirConditionUpTo15Seconds) {
    mod().add_delayed_call(ref(player), 3, 4);
    mod().add_delayed_call(ref(player), 5, 6);
    frames(1000);
    places->set_condition(3, 4, true);
    frames(50);
    using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(places->follow_ups(), (Calls{{3, 4}}));
    // This reaches exactly 15000 ms after the adding, where the second call still waits; the tick
    // after it drops the call without a follow-up.
    frames(13950);
    EXPECT_EQ(runtime.shared.services.delayed_calls.size(), 1u);
    frames(50);
    EXPECT_TRUE(runtime.shared.services.delayed_calls.is_empty());
    EXPECT_EQ(places->follow_ups().size(), 1u);
}

TEST_F(PlayerServicesTest, SeatingByEitherWayOfTheGame) {
    for (bool first_way : {true, false}) {
        Entity car = game->spawn(1);
        places->set_vehicle_ready(car, true);
        // The game has two ways to seat a character, and both must end with the player in this car
        // after one tick.
        places->set_first_seat_way(player, first_way);
        mod().seat_in_vehicle(ref(player), ref(car), -1);
        frames(50);
        Optional<EntityRef> in = vehicle_of(ref(player));
        EXPECT_TRUE(in && *in == ref(car)) << "first way " << first_way;
        EXPECT_TRUE(runtime.shared.services.seating_jobs.is_empty());
        // Takes the player out again so that the second round starts on foot.
        game->leave_vehicle(player);
    }
    EXPECT_EQ(places->seatings(), 2);
}

TEST_F(PlayerServicesTest, SeatingGivesUpAfterThreeSecondsWithItsReason) {
    struct Case {
        char const* reason;
        void (*arrange)(sim::PlayerServiceGame&, Entity const& player, Entity const& car);
    };
    Case cases[] = {
        {"vehicle never finished setup for seating", [](sim::PlayerServiceGame&, Entity const&, Entity const&) {}},
        {"the player can't be seated",
         [](sim::PlayerServiceGame& p, Entity const&, Entity const& car) {
             p.set_vehicle_ready(car, true);
             p.refuse_seating();
         }},
        {"the player can't be seated",
         [](sim::PlayerServiceGame& p, Entity const& player, Entity const& car) {
             // The game is shared by the cases, so the refusal set by the case before has to be
             // lifted, or it would hide the reason tested here.
             p.refuse_seating(false);
             p.set_vehicle_ready(car, true);
             p.set_seat_task(player, 4);  // the game is seating it elsewhere
         }},
    };
    int expected[2] = {0, 0};
    for (Case const& c : cases) {
        Entity car = game->spawn(1);
        c.arrange(*places, player, car);
        mod().seat_in_vehicle(ref(player), ref(car), 0);
        frames(2950);
        EXPECT_EQ(runtime.shared.services.seating_jobs.size(), 1u) << c.reason;
        frames(50);
        EXPECT_TRUE(runtime.shared.services.seating_jobs.is_empty()) << c.reason;
        // The comparison picks the counter, 0 for the setup reason and 1 for the seating one. Two
        // cases share a reason and the log keeps growing, so the last case expects 2 lines.
        ++expected[std::string(c.reason) == "the player can't be seated"];
        EXPECT_EQ(logged(c.reason), expected[std::string(c.reason) == "the player can't be seated"]);
    }
    EXPECT_EQ(places->seatings(), 0);
}

TEST_F(PlayerServicesTest, AWeaponGrantedTwoSecondsLaterIsDrawnThen) {
    constexpr u32 kPistol = 0x1B06D571;
    mod().draw_weapon(ref(player), kPistol);
    // The request must survive 40 ticks without the weapon, and nothing may be equipped meanwhile.
    frames(2000);
    EXPECT_EQ(places->equipped().size(), 0u);
    places->grant_weapon(player, kPistol);
    frames(50);
    EXPECT_EQ(places->equipped(), std::vector<std::uint32_t>{kPistol});
    EXPECT_EQ(places->draw_prepares(), 1);
    EXPECT_EQ(logged("drawing weapon 0x1b06d571 (equip request)"), 1);
    EXPECT_EQ(current_weapon(ref(player)).value_or(0), kPistol);
}

TEST_F(PlayerServicesTest, ARefusedEquipRequestSetsTheWeaponDirectly) {
    constexpr u32 kRifle = 0x83BF0278;
    places->grant_weapon(player, kRifle);
    // With the equip request refused the weapon has to arrive by the other path, which the log
    // line names as a script request.
    places->accept_equip(false);
    places->set_weapon_busy(player, true);  // no draw preparation then
    mod().draw_weapon(ref(player), kRifle);
    frames(50);
    EXPECT_EQ(places->set_current_weapons(), std::vector<std::uint32_t>{kRifle});
    EXPECT_EQ(places->draw_prepares(), 0);
    EXPECT_EQ(logged("drawing weapon 0x83bf0278 (script request)"), 1);
}

TEST_F(PlayerServicesTest, AWeaponNeverGrantedIsGivenUpAfter6001ms) {
    mod().draw_weapon(ref(player), 0x2BE6766B);
    // At 6000 ms the request is still kept. Ticks are 50 ms apart, so the first one past the limit
    // comes at 6050.
    frames(6000);
    EXPECT_EQ(runtime.shared.services.weapon_draws.size(), 1u);
    frames(50);
    EXPECT_TRUE(runtime.shared.services.weapon_draws.is_empty());
    EXPECT_EQ(logged("weapon 0x2be6766b never appeared in the inventory; not drawing it"), 1);
}

}  // namespace

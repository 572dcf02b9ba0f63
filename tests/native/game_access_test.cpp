// Game access against the simulated game: pools and handles, script
// references, every read and its failure value, notifications and command
// frames. Every test ends by asking the game what the framework passed it
// wrongly; that list must be empty.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/command_args.h"
#include "engine/entity_pools.h"
#include "engine/game_access.h"
#include "engine/game_memory.h"
#include "engine/notification.h"
#include "link/link.h"
#include "shared/mod_context.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"
#include "win32/game_imports.h"

namespace zarvo {

// For EXPECT_EQ on the reads: a value equals an Optional holding it.
template <typename T, typename U>
bool operator==(Optional<T> const& found, U const& expected) {
    // An empty Optional equals nothing, so a failed read cannot pass for 0. The expected value is
    // converted to T first, which lets a plain literal be compared with a wider or unsigned read.
    return found.has_value() && *found == T(expected);
}
// googletest finds this by the namespace of the type, so it has to stay in `zarvo`. The kind is
// cast to int to print as a number and not as a character, and the stream is set back to decimal
// on the way.
void PrintTo(EntityRef const& ref, std::ostream* out) {
    *out << "{" << std::hex << ref.address << ", " << ref.handle << ", kind " << std::dec << int(ref.kind) << "}";
}
template <typename T>
void PrintTo(Optional<T> const& value, std::ostream* out) {
    // The value goes back through googletest's own printer, so an Optional<EntityRef> is shown
    // with the PrintTo above.
    if (!value) *out << "(none)";
    else ::testing::internal::UniversalPrint(*value, out);
}

}  // namespace zarvo

using namespace zarvo;
using zarvo::sim::Place;
using zarvo::sim::SimulatedGame;
using zarvo::testing::FakeHost;

namespace {

// A copy of what the entity was when it was spawned. It does not change when the slot is freed or
// used again, and the tests on stale references build on that.
EntityRef ref(sim::Entity const& e) { return EntityRef{e.address, e.handle, e.kind}; }

std::string text(Error const& error) { return error.to_string().c_str(); }

// Turns both outcomes into text, so a test can compare with the expected message directly. An
// unexpected success shows as "(no error)" in the failure and does not touch an error that is not
// there.
template <typename T>
std::string error_text(ErrorOr<T> const& result) {
    return result.is_error() ? text(result.error()) : "(no error)";
}

class GameAccess : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        // Built here and not as a plain member, because the host has to be installed before the
        // game is constructed.
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
    }
    // Runs after each test, so a wrong call fails even a test that looked at something else. A
    // test that provokes violations on purpose has to clear them before it ends.
    void TearDown() override {
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "") << "the framework passed the game what it does not take";
    }
    // A reference into the game's own header, not a copy: what a test writes here is what the
    // framework reads next.
    sim::PoolHeader& header(u8 kind) { return game->pool_header(kind); }

    FakeHost* host = nullptr;
    std::unique_ptr<SimulatedGame> game;
};

// The rows sit on the edges. 0x10000 is the first address accepted, and 0x7FFF'FFFE'FFF8 is the
// last multiple of 8 below the upper limit 0x7FFF'FFFF'0000. 0x10004 lies in the range but is not
// a multiple of 8.
TEST_F(GameAccess, PlausiblePointersAreAlignedAndInsideTheUserRange) {
    struct Case {
        u64 pointer;
        bool plausible;
    } cases[] = {{0, false},        {0xFFF8, false},          {0x10000, true},          {0x10004, false},
                 {0x10008, true},   {0x7FFF'FFFE'FFF8, true}, {0x7FFF'FFFF'0000, false}, {~u64(0) & ~u64(7), false}};
    for (auto const& c : cases) EXPECT_EQ(is_plausible(c.pointer), c.plausible) << std::hex << c.pointer;
}

TEST_F(GameAccess, APoolWithABrokenHeaderIsUnavailable) {
    sim::Entity vehicle = game->spawn(kVehicleKind);
    // Both real values are read before any row runs, since the misaligned rows are made by adding
    // 4 to them.
    u64 real_header = reinterpret_cast<u64>(&header(kVehicleKind));
    u64 real_slots = header(kVehicleKind).slots;
    struct Case {
        char const* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no pool", [&] { game->set_pool_pointer(kVehicleKind, 0); }},
        {"pool pointer misaligned", [&] { game->set_pool_pointer(kVehicleKind, real_header + 4); }},
        {"pool pointer below 0x10000", [&] { game->set_pool_pointer(kVehicleKind, 0xFF00); }},
        {"pool pointer above the user range", [&] { game->set_pool_pointer(kVehicleKind, 0x7FFF'FFFF'0000); }},
        {"slot 0 misaligned", [&] { header(kVehicleKind).slots = real_slots + 4; }},
        {"slot 0 null", [&] { header(kVehicleKind).slots = 0; }},
        {"slot size 0", [&] { header(kVehicleKind).slot_size = 0; }},
    };
    for (auto const& c : cases) {
        // Header and pool pointer are put back after each row, so one defect is tested at a time
        // and the healthy pool can be checked after the loop.
        sim::PoolHeader saved = header(kVehicleKind);
        c.arrange();
        EXPECT_FALSE(pool_view(kVehicleKind).has_value()) << c.what;
        EXPECT_FALSE(handle_of(kVehicleKind, vehicle.address).has_value()) << c.what;
        Vector<LiveSlot> live;
        EXPECT_FALSE(live_slots(kVehicleKind, live)) << c.what;
        // On failure the caller's list must stay empty, so that code which overlooks the answer
        // has no half-read slots to walk.
        EXPECT_TRUE(live.is_empty()) << c.what;
        header(kVehicleKind) = saved;
        game->restore_pool_pointer(kVehicleKind);
    }
    Optional<PoolView> view = pool_view(kVehicleKind);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->slots, real_slots);
    EXPECT_EQ(view->slot_size, header(kVehicleKind).slot_size);
    EXPECT_EQ(view->count, game->pool_capacity(kVehicleKind));
    EXPECT_EQ(view->mask, header(kVehicleKind).in_use_mask);
    // The number of kinds is not itself a kind, so it has to be turned down like a broken pool.
    EXPECT_FALSE(pool_view(kEntityKinds).has_value());
}

TEST_F(GameAccess, OnlyAnAddressOfALiveSlotHasAHandle) {
    sim::Entity first = game->spawn(kVehicleKind);
    sim::Entity vehicle = game->spawn(kVehicleKind);
    u64 slots = header(kVehicleKind).slots;
    u32 size = header(kVehicleKind).slot_size;
    EXPECT_EQ(handle_of(kVehicleKind, vehicle.address), vehicle.handle);
    // The handle holds more than the position, which is how a later entity in the same slot can be
    // told from this one.
    EXPECT_NE(vehicle.handle, vehicle.index);  // the state word's bits are part of it
    // The rows are addresses a careless division would still map to a slot. `+ 8` and `- 1` lie
    // off the slot grid; `slots - size` and `slots + capacity * size` lie on it, but one step
    // before the first slot and one behind the last.
    struct Case {
        char const* what;
        u8 kind;
        u64 address;
    } cases[] = {
        {"between two slots", kVehicleKind, vehicle.address + 8},
        {"one byte before a slot", kVehicleKind, vehicle.address - 1},
        {"below slot 0", kVehicleKind, slots - size},
        {"the slot after the last", kVehicleKind, slots + u64(game->pool_capacity(kVehicleKind)) * size},
        {"a free slot", kVehicleKind, vehicle.address + size},
        {"another kind's pool", kCharacterKind, vehicle.address},
    };
    for (auto const& c : cases) EXPECT_FALSE(handle_of(c.kind, c.address).has_value()) << c.what;

    // A freed slot keeps some of its in-use bits: live needs all of them.
    game->remove(first);
    EXPECT_FALSE(handle_of(kVehicleKind, first.address).has_value());
    // Without the table of state words nothing can be called live. The listing then reports
    // failure, which is different from success with no entities.
    header(kVehicleKind).states = 0;
    EXPECT_FALSE(handle_of(kVehicleKind, vehicle.address).has_value());
    Vector<LiveSlot> live;
    EXPECT_FALSE(live_slots(kVehicleKind, live));
    EXPECT_TRUE(live.is_empty());
}

// Guards against the case where an address alone misleads: the new car stands exactly where the
// old one stood, and just the handle tells them apart.
TEST_F(GameAccess, AReferenceToAReusedSlotIsNoLongerAlive) {
    sim::Entity old_car = game->spawn(kVehicleKind);
    EntityRef taken = ref(old_car);
    EXPECT_TRUE(is_alive(taken));
    game->remove(old_car);
    sim::Entity new_car = game->spawn(kVehicleKind);
    // The premise of the test. If the game had used another slot, the checks below would pass
    // without showing anything about reuse.
    ASSERT_EQ(new_car.address, old_car.address);
    EXPECT_NE(new_car.handle, old_car.handle);
    EXPECT_FALSE(is_alive(taken));
    EXPECT_TRUE(is_alive(ref(new_car)));
    EXPECT_EQ(error_text(script_reference(taken)), "the entity no longer exists");
    // The stale reference is turned down by the framework's own check, before the game is asked
    // about the address.
    EXPECT_EQ(game->calls(Place::ScriptReferenceOf), 0u);
}

// The freed slot in the middle leaves a gap: it is skipped, and `c` keeps its own index instead of
// moving up to the second place.
TEST_F(GameAccess, LiveSlotsAreListedInIndexOrder) {
    sim::Entity a = game->spawn(kCharacterKind);
    sim::Entity b = game->spawn(kCharacterKind);
    sim::Entity c = game->spawn(kCharacterKind);
    game->remove(b);
    Vector<LiveSlot> live;
    ASSERT_TRUE(live_slots(kCharacterKind, live));
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].address, a.address);
    EXPECT_EQ(live[0].index, a.index);
    EXPECT_EQ(live[1].address, c.address);
    EXPECT_EQ(live[1].index, c.index);
}

// The last slot taken is 131'071. Slot 131'072 is marked live in the game as well, but lies behind
// the cut and is found neither by listing nor by address.
TEST_F(GameAccess, APoolCountAbove131072IsCutTo131072Slots) {
    game->set_pool_count(3, 200'000);
    game->mark_live(3, 131'071);
    game->mark_live(3, 131'072);
    Optional<PoolView> view = pool_view(3);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->count, 131'072u);
    Vector<LiveSlot> live;
    ASSERT_TRUE(live_slots(3, live));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].index, 131'071u);
    // The suffix makes the product 64 bits wide. In 32 bits it would wrap around for this index as
    // soon as a slot is larger than 32'768 bytes.
    EXPECT_EQ(live[0].address, view->slots + 131'071ull * view->slot_size);
    EXPECT_TRUE(handle_of(3, view->slots + 131'071ull * view->slot_size).has_value());
    EXPECT_FALSE(handle_of(3, view->slots + 131'072ull * view->slot_size).has_value());
}

TEST_F(GameAccess, ScriptReferencesAndWhyTheGameRefusesThem) {
    sim::Entity character = game->spawn(kCharacterKind);
    sim::Entity building = game->spawn(kBuildingKind);
    sim::Entity hidden = game->spawn(kVehicleKind);
    game->deny_script_handle(hidden);

    ErrorOr<ScriptReference> taken = script_reference(ref(character));
    ASSERT_FALSE(taken.is_error());
    EXPECT_NE(taken.value().slots[0], 0u);
    EXPECT_EQ(error_text(script_reference(ref(building))), "the game refused: buildings have no script handle");
    EXPECT_EQ(error_text(script_reference(ref(hidden))), "the game refused: the entity has no script handle");
    // From here on the game gives no reference for an entity that had one a moment ago. The
    // message is the same as for the hidden vehicle, because both look alike from outside: the
    // game was asked and gave none.
    game->fail(Place::ScriptReferenceOf);
    EXPECT_EQ(error_text(script_reference(ref(character))), "the game refused: the entity has no script handle");
    // The three calls are the first one for the character, the one for the hidden vehicle and the
    // failing one.
    EXPECT_EQ(game->calls(Place::ScriptReferenceOf), 3u);  // never for the building
}

// Two different answers matter here. "Not in game" is for no player pointer at all; a pointer that
// is there but leads to no live character means the entity is gone. Callers can tell waiting for a
// player from having lost one.
TEST_F(GameAccess, ThePlayerCharacter) {
    EXPECT_EQ(error_text(player_character()), "not in game (no player yet)");
    sim::Entity player = game->spawn_player();
    ErrorOr<EntityRef> found = player_character();
    ASSERT_FALSE(found.is_error());
    EXPECT_EQ(found.value(), ref(player));

    game->set_player_address(game->feed());  // a pointer into no pool
    EXPECT_EQ(error_text(player_character()), "the entity no longer exists");
    game->set_player_address(player.address);
    game->remove(player);  // the game still points at the freed slot
    EXPECT_EQ(error_text(player_character()), "the entity no longer exists");
    game->remove_player();
    EXPECT_EQ(error_text(player_character()), "not in game (no player yet)");
}

// The stored value is signed and the answer is not, so the clamp has to come before the
// conversion: -3 taken over as it is would read as 4294967293.
TEST_F(GameAccess, TheWantedLevelIsClampedToZeroToSix) {
    game->spawn_player();
    struct Case {
        i32 stored;
        u32 read;
    } cases[] = {{-3, 0}, {0, 0}, {2, 2}, {6, 6}, {9, 6}, {INT_MIN, 0}, {INT_MAX, 6}};
    for (auto const& c : cases) {
        game->set_wanted_level(c.stored);
        ErrorOr<u32> level = player_wanted_level();
        ASSERT_FALSE(level.is_error()) << c.stored;
        EXPECT_EQ(level.value(), c.read) << c.stored;
    }
    // A missing record gives level 0 and not an error, as long as the player character itself is
    // alive.
    game->fail(Place::PlayerRecordOf);  // no player record: not wanted
    EXPECT_EQ(MUST(player_wanted_level()), 0u);
}

TEST_F(GameAccess, TheWantedLevelNeedsALivePlayerCharacter) {
    EXPECT_EQ(error_text(player_wanted_level()), "not in game (no player yet)");
    sim::Entity player = game->spawn_player();
    game->set_wanted_level(3);
    // Keeps the first character's handle. The second takes over the same slot, so a check of the
    // address alone would return the new player's level for the old reference.
    EntityRef taken = ref(player);
    game->remove_player();
    game->spawn_player();  // the same slot, another character
    EXPECT_EQ(error_text(wanted_level(taken)), "the entity no longer exists");
    // A live entity is not enough either: one that is not the player character gets the same
    // answer as a dead one.
    EXPECT_EQ(error_text(wanted_level(ref(game->spawn(kVehicleKind)))), "the entity no longer exists");
}

TEST_F(GameAccess, TheVehicleComesFromEitherRoute) {
    using sim::VehicleRoute;
    sim::Entity player = game->spawn_player();
    sim::Entity car = game->spawn(kVehicleKind);
    // The routes differ in which of the game's records leads to the car or is unusable. The caller
    // must get the same reference in each case; seat -1 is the driver's.
    for (VehicleRoute route : {VehicleRoute::SeatRecord, VehicleRoute::NoPlayerRecord, VehicleRoute::NoSeatRecord,
                               VehicleRoute::SeatFlagClear}) {
        game->put_in_vehicle(player, car, -1, route);
        Optional<EntityRef> vehicle = vehicle_of(ref(player));
        ASSERT_TRUE(vehicle.has_value()) << int(route);
        EXPECT_EQ(*vehicle, ref(car)) << int(route);
    }
    // Both records still hold the car, with their flags saying "not in one".
    game->leave_vehicle(player);
    EXPECT_FALSE(vehicle_of(ref(player)).has_value());
    EXPECT_FALSE(vehicle_of(ref(car)).has_value());  // a vehicle is in no vehicle

    // The game still names the vehicle after its slot was freed. Through either route the stale
    // pointer has to end as "no vehicle", not as a reference without a live handle.
    for (VehicleRoute route : {VehicleRoute::SeatRecord, VehicleRoute::NoPlayerRecord}) {
        sim::Entity wreck = game->spawn(kVehicleKind);
        game->put_in_vehicle(player, wreck, 0, route);
        game->remove(wreck);
        EXPECT_FALSE(vehicle_of(ref(player)).has_value()) << "a vehicle without a live handle, route " << int(route);
    }
}

TEST_F(GameAccess, SeatCapacityIsClampedToZeroToFifteen) {
    sim::Entity car = game->spawn(kVehicleKind);
    struct Case {
        i32 stored;
        u32 read;
    } cases[] = {{-4, 0}, {0, 0}, {3, 3}, {15, 15}, {40, 15}};
    for (auto const& c : cases) {
        game->set_seat_capacity(car, c.stored);
        EXPECT_EQ(seat_capacity(ref(car)), c.read) << c.stored;
    }
    // Two failures with two answers. A call that fills in nothing leaves its zeroed result slot,
    // which reads as 0 seats. Without a script handle the call cannot be made, and there is no
    // value at all.
    game->fail(Place::SeatCapacity);
    EXPECT_EQ(seat_capacity(ref(car)), 0u);  // the game answered nothing
    game->deny_script_handle(car);
    EXPECT_FALSE(seat_capacity(ref(car)).has_value());
}

TEST_F(GameAccess, SeatOccupantsMustBeLiveCharacters) {
    sim::Entity driver = game->spawn(kCharacterKind);
    sim::Entity passenger = game->spawn(kCharacterKind);
    sim::Entity car = game->spawn(kVehicleKind);
    game->put_in_vehicle(driver, car, -1);
    game->put_in_vehicle(passenger, car, 1);
    EXPECT_EQ(seat_occupant(ref(car), -1), ref(driver));
    EXPECT_EQ(seat_occupant(ref(car), 1), ref(passenger));
    EXPECT_FALSE(seat_occupant(ref(car), 0).has_value());
    auto calls = game->command_calls();
    ASSERT_EQ(calls.size(), 3u);
    // The first two slots hold the vehicle's reference, the third the seat. -1 arrives as
    // 0xFFFFFFFF: its 32 bits, with the upper half of the slot zero.
    EXPECT_EQ(calls[0].arguments.at(2), 0xFFFFFFFFu);  // the driver's seat
    EXPECT_EQ(calls[1].arguments.at(2), 1u);
    // Three seats were asked about, but the empty one gives no result to turn into an entity.
    EXPECT_EQ(game->calls(Place::EntityFromResult), 2u);  // not for the empty seat

    // The car is named as its own passenger: a live entity, so just the check for a character can
    // turn it down.
    game->set_seat_occupant(car, 2, car.address);  // the game names something that is no character
    EXPECT_FALSE(seat_occupant(ref(car), 2).has_value());
    game->fail(Place::EntityFromResult);
    EXPECT_FALSE(seat_occupant(ref(car), 1).has_value());
    // The first failure is taken back before the next is set, so each of the two steps is shown to
    // fail by itself, on a seat that is really taken.
    game->fail(Place::EntityFromResult, false);
    game->fail(Place::SeatOccupant);
    EXPECT_FALSE(seat_occupant(ref(car), 1).has_value());
}

TEST_F(GameAccess, WeaponsAndTheArmedCheck) {
    sim::Entity player = game->spawn_player();
    game->set_weapon(player, 0x1B06D571, true);
    EXPECT_EQ(current_weapon(ref(player)), 0x1B06D571u);
    EXPECT_TRUE(is_armed(ref(player), 0x1B06D571));
    game->set_weapon(player, 0x1B06D571, false);
    EXPECT_FALSE(is_armed(ref(player), 0x1B06D571));
    EXPECT_EQ(game->calls(Place::IsArmed), 2u);

    // The game is set to answer "armed" for these three values, so a `false` can only come from
    // the framework's own check. The unchanged count below confirms that the question was not
    // passed on.
    for (u32 unarmed : {0u, 0xA2719263u, 0x5595784Fu}) {
        game->set_weapon(player, unarmed, true);  // whatever the game would say
        EXPECT_FALSE(is_armed(ref(player), unarmed)) << std::hex << unarmed;
    }
    EXPECT_EQ(game->calls(Place::IsArmed), 2u);  // never asked about those

    game->fail(Place::CurrentWeapon);
    EXPECT_FALSE(current_weapon(ref(player)).has_value());
}

TEST_F(GameAccess, DeathStateAndInterior) {
    sim::Entity player = game->spawn_player();
    game->set_death_state(player, 5);
    EXPECT_EQ(death_state(ref(player)), 5);
    EXPECT_EQ(interior_of(ref(player)), 0u);
    game->set_interior(player, 0x6A2F);
    EXPECT_EQ(interior_of(ref(player)), 0x6A2Fu);
    // A negative state has to survive the way through the unsigned result slot and must not be
    // mistaken for a failed read.
    game->set_death_state(player, -1);
    EXPECT_EQ(death_state(ref(player)), -1);

    EntityRef gone = ref(player);
    game->remove_player();
    EXPECT_FALSE(death_state(gone).has_value());
    EXPECT_FALSE(interior_of(gone).has_value());
    // Two reads of the death state and two of the interior. The two for the gone character end
    // before a command is called.
    EXPECT_EQ(game->command_calls().size(), 4u);  // none for the gone character
}

TEST_F(GameAccess, ModelAndWorldPosition) {
    sim::Entity car = game->spawn(kVehicleKind);
    game->set_model(car, 0xB779A091'00000001);
    // Both halves of the 64-bit value are non-zero, so a read that kept just 32 bits would be
    // noticed.
    EXPECT_EQ(model_of(ref(car)), 0xB779A091'00000001u);
    // The coordinates are multiples of 1/8, which a float holds exactly, so plain equality works
    // without a tolerance. Signs are mixed, and the last row lies far from the origin.
    struct Case {
        float x, y, z;
    } cases[] = {{0, 0, 0}, {-100.25f, 70.5f, 12.0f}, {31.75f, -0.5f, -3.0f}, {-2000.0f, 4096.125f, 800.0f}};
    for (auto const& c : cases) {
        game->set_position(car, c.x, c.y, c.z);
        Optional<Position> at = position_of(ref(car));
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->x, c.x);
        EXPECT_EQ(at->y, c.y);
        EXPECT_EQ(at->z, c.z);
    }
    game->clear_model_info(car);
    // The car is still alive here; the model alone cannot be read, and that must give no value
    // instead of a made-up one.
    EXPECT_FALSE(model_of(ref(car)).has_value());
    EntityRef gone = ref(car);
    game->remove(car);
    EXPECT_FALSE(position_of(gone).has_value());
}

// Either mark is enough to make the waypoint count. Coordinates are checked even for an active
// one: a NaN or an infinity in x or y makes it unset, so callers get finite numbers or nothing.
TEST_F(GameAccess, AWaypointCountsWhenActiveAndFinite) {
    using sim::WaypointMark;
    EXPECT_FALSE(waypoint().has_value());
    struct Case {
        char const* what;
        float x, y;
        WaypointMark mark;
        bool set;
    } cases[] = {
        {"marker", 120.5f, -33.0f, WaypointMark::Marker, true},
        {"route flag", -8.0f, 900.0f, WaypointMark::Route, true},
        {"inactive", 1.0f, 2.0f, WaypointMark::Inactive, false},
        {"x not a number", NAN, 2.0f, WaypointMark::Marker, false},
        {"y infinite", 1.0f, INFINITY, WaypointMark::Marker, false},
    };
    for (auto const& c : cases) {
        game->set_waypoint(c.x, c.y, c.mark);
        Optional<Waypoint> found = waypoint();
        ASSERT_EQ(found.has_value(), c.set) << c.what;
        if (c.set) EXPECT_EQ(std::make_pair(found->x, found->y), std::make_pair(c.x, c.y)) << c.what;
    }
    game->set_waypoint(1.0f, 2.0f);
    game->remove_waypoint();
    EXPECT_FALSE(waypoint().has_value());
}

TEST_F(GameAccess, NotificationsArriveWithoutNulsAndCutTo250Bytes) {
    std::string x250(250, 'x');
    std::string with_nuls;
    // Every third byte is a NUL, 100 of the 300. With 100 'z' added, 300 bytes remain after the
    // NULs are removed, and the cut at 250 leaves 200 'y' and 50 'z'. Cutting before removing
    // would leave fewer.
    for (int i = 0; i < 300; ++i) with_nuls += (i % 3 == 0) ? '\0' : 'y';  // 200 bytes without them
    // The cut must not split a UTF-8 character. After 248 bytes a two-byte one ends at 250 and
    // stays; after 249 it would end at 251 and goes as a whole. In the last row the NUL is removed
    // first, which joins a three-byte character that would end at 251, so 248 bytes remain.
    struct Case {
        char const* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "Velmora: now playing", "Velmora: now playing"},
        {"NULs inside", std::string("a\0b\0\0c", 6), "abc"},
        {"300 bytes", std::string(300, 'x'), x250},
        {"NULs do not count", with_nuls + std::string(100, 'z'), std::string(200, 'y') + std::string(50, 'z')},
        {"empty", "", ""},
        {"a character ending at byte 250", std::string(248, 'x') + "\xC3\xA9!", std::string(248, 'x') + "\xC3\xA9"},
        {"a character across byte 250", std::string(249, 'x') + "\xC3\xA9", std::string(249, 'x')},
        {"a NUL before its last byte", std::string(248, 'x') + "\xE2\x80" + std::string(1, '\0') + "\xA6",
         std::string(248, 'x')},
    };
    // The size is passed along because a C string would end at the first NUL, and the rows with
    // NULs inside would arrive cut short.
    for (auto const& c : cases) EXPECT_TRUE(notify(StringView(c.text.data(), c.text.size()))) << c.what;
    auto shown = game->notifications();
    // Fatal, since the loop below uses one index for both lists. It also shows that an empty text
    // is posted and not left out.
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << cases[i].what;
}

TEST_F(GameAccess, WithoutAFeedNothingIsPosted) {
    game->set_feed(false);
    EXPECT_FALSE(notify("Velmora: track"));
    game->set_feed(true);
    // The second way to have no feed: it exists again, but asking for it fails. In both cases
    // notify() answers false and nothing is posted.
    game->fail(Place::NotificationFeed);
    EXPECT_FALSE(notify("Velmora: track"));
    EXPECT_EQ(game->calls(Place::PostNotification), 0u);

    game->fail(Place::NotificationFeed, false);
    // A context made from a guard and a shared state of its own is enough: posting needs no
    // runtime around it.
    StateGuard guard;
    SharedState shared;
    ModContext context(guard, shared, 0);
    EXPECT_TRUE(context.notify("Velmora: from a mod"));
    EXPECT_EQ(game->notifications(), std::vector<std::string>{"Velmora: from a mod"});
}

TEST_F(GameAccess, ACommandGetsItsFrameAndEightZeroedResultSlots) {
    u32 out = 0;
    CommandArgs args;
    // Each kind of value has its own way into a 64-bit slot: -1 as 0xFFFFFFFF without sign
    // extension, 1.5f as its bit pattern 0x3FC00000, a reference as two slots. Five calls
    // therefore fill six slots.
    args.add(0x1122334455667788).add_i32(-1).add_float(1.5f).add_pointer(&out).add_reference({{0xAA, 0xBB}});
    // disable_control takes three slots: the game records the call, and the breach.
    ASSERT_TRUE(call_command(places::disable_control, args, 0).has_value());
    auto calls = game->command_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (std::vector<u64>{0x1122334455667788, 0xFFFFFFFF, 0x3FC00000,
                                                     reinterpret_cast<u64>(&out), 0xAA, 0xBB}));
    EXPECT_EQ(game->violations(), std::vector<std::string>{"disable_control: 6 argument slots, not 3"});
    // The breach was intended and has been checked; left in place, it would fail the test in
    // TearDown().
    game->clear_violations();

    CommandArgs full;
    // Fills the frame to its limit with the numbers 1 to 32, so the last value also shows that no
    // slot was lost or moved.
    for (u64 i = 1; i <= kCommandArgumentSlots; ++i) full.add(i);
    game->clear_command_calls();
    (void)call_command(places::disable_control, full, 0);
    ASSERT_EQ(game->command_calls().size(), 1u);
    EXPECT_EQ(game->command_calls()[0].arguments.size(), 32u);
    EXPECT_EQ(game->command_calls()[0].arguments.back(), 32u);
    game->clear_violations();

    disable_control(0x4CF871D0);
    disable_control(0xD2EE3B1E);
    EXPECT_EQ(game->disabled_controls(), (std::vector<u32>{0x4CF871D0, 0xD2EE3B1E}));

    // A run of blocks: the same calls, one each, in order.
    game->clear_command_calls();
    u32 const controls[] = {7, 0xFFFFFFFF, 9};
    disable_controls(controls, 3);
    EXPECT_EQ(game->disabled_controls(), (std::vector<u32>{0x4CF871D0, 0xD2EE3B1E, 7, 0xFFFFFFFF, 9}));
    calls = game->command_calls();
    ASSERT_EQ(calls.size(), 3u);
    for (usize i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].arguments, (std::vector<u64>{0, controls[i], 1}));
        EXPECT_EQ(calls[i].result_count, 0u);
    }
    EXPECT_TRUE(game->violations().empty());
}

TEST_F(GameAccess, TheThirtyThirdArgumentIsFatal) {
    // The statement runs in a child process, because it ends the process; the test checks the exit
    // code and the message from outside. The 32 arguments of the loop still fit, and the one after
    // them is fatal.
    EXPECT_EXIT(
        {
            CommandArgs args;
            for (usize i = 0; i < kCommandArgumentSlots; ++i) args.add(i);
            args.add(99);
        },
        ::testing::ExitedWithCode(3), "zarvo: FATAL: panicked at .*command_args.h:[0-9]+:[0-9]+:\ntoo many command arguments");
}

TEST_F(GameAccess, TheAnswersOfCommandsAreTheirResultSlots) {
    sim::Entity car = game->spawn(kVehicleKind);
    sim::Entity driver = game->spawn(kCharacterKind);
    game->put_in_vehicle(driver, car, -1);
    // MUST takes the value out of the result, so the car needs a script handle at this point. The
    // reference is then used for both commands.
    ScriptReference reference = MUST(script_reference(ref(car)));
    CommandArgs args;
    args.add_reference(reference).add_u32(0xFFFFFFFF);
    Optional<CommandResults> results = call_command(places::seat_occupant, args, 2);
    ASSERT_TRUE(results.has_value());
    EXPECT_NE(results->slots[0], 0u);
    EXPECT_EQ(results->slots[1], driver.address);

    CommandArgs one;
    one.add_reference(reference);
    game->set_seat_capacity(car, 7);
    results = call_command(places::seat_capacity, one, 1);
    EXPECT_EQ(results->int_at(0), 7);
    // Seven seats were asked for with one result slot. The second slot keeps its zero, so a caller
    // that reads past what it asked for gets no leftover of the earlier call.
    EXPECT_EQ(results->slots[1], 0u);  // not asked for, not read
}

TEST_F(GameAccess, AnotherGameBuildIsNeverTouched) {
    // A player and a wanted level are set up first, so a read that got through to the game would
    // find something and be noticed.
    sim::Entity player = game->spawn_player();
    game->set_wanted_level(4);
    // With a timestamp the framework does not accept, each access gives its usual failure value:
    // no player, not alive, not posted, no result. Callers need no separate case for a game they
    // do not know.
    ZARVO_LINK.game_timestamp = 0x11111111;
    EXPECT_EQ(error_text(player_character()), "not in game (no player yet)");
    EXPECT_FALSE(is_alive(ref(player)));
    EXPECT_FALSE(notify("Velmora"));
    EXPECT_FALSE(call_command(places::disable_control, CommandArgs().add(0).add(1).add(1), 0).has_value());
    u32 const controls[] = {1, 2};
    disable_controls(controls, 2);
    EXPECT_TRUE(game->command_calls().empty());
    // The other half of the check: without a base address the reads must fail too, instead of
    // using offsets from 0 as addresses.
    ZARVO_LINK.game_base = 0;
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    EXPECT_FALSE(waypoint().has_value());
    EXPECT_EQ(error_text(player_wanted_level()), "not in game (no player yet)");
}

// The simulated game itself: what other parts of the framework read from it.

TEST_F(GameAccess, TheGameRecordsWhatItWasPassedWrongly) {
    using ScriptReferenceOf = void(ZARVO_WINAPI*)(u64, u64*, u32);
    using Command = void(ZARVO_WINAPI*)(CommandCallRecord*);
    sim::Entity player = game->spawn_player();
    u64 out[2] = {7, 0};
    // Calls the game's function directly, past the framework, as the framework's own wrapper would
    // not make these mistakes. It asks for 3 slots and passes an out-slot that still holds 7,
    // which gives the first two entries.
    reinterpret_cast<ScriptReferenceOf>(game->base() + sim::offsets::script_reference_of)(player.address, out, 3);
    u64 arguments[2] = {out[0], out[1]};
    u64 results[8] = {};
    // One stray value in a result slot that the command does not use: the game expects all eight
    // to be zero, not just those asked for.
    results[5] = 1;
    CommandCallRecord record{arguments, results, 2, 2};
    reinterpret_cast<Command>(game->base() + sim::offsets::death_state)(&record);
    EXPECT_EQ(game->violations(), (std::vector<std::string>{
                                      "script_reference_of: asked for 3 slots, not 2",
                                      "script_reference_of: the out-slots were not zeroed",
                                      "death_state: result count 2, not 1",
                                      "death_state: result slot 5 was not zeroed",
                                  }));
    // These violations were the purpose of the test; TearDown() would otherwise report them as
    // failures.
    game->clear_violations();
}

// Each key event raises the serial by one and writes the half its lowest bit picks: F5 down goes
// to half 1, A down to half 0, F5 up to half 1 again.
TEST_F(GameAccess, TheGamesKeyStateSwitchesHalvesWithItsSerial) {
    constexpr u8 kF5 = 0x74;
    game->press_key(kF5);
    EXPECT_EQ(game->key_serial(), 1u);
    EXPECT_EQ(game->key_half(1)[kF5], 0x80);
    // The half of the previous serial is left as it was, so a reader that picked it before the
    // event still sees a complete older state.
    EXPECT_EQ(game->key_half(0)[kF5], 0);
    game->press_key('A');
    game->release_key(kF5);
    EXPECT_EQ(game->key_serial(), 3u);
    EXPECT_EQ(game->key_half(1)[kF5], 0);
    // A was pressed in half 0, yet half 1 shows it after the next event: a new state starts from
    // the current one and not from what its half held two events ago.
    EXPECT_EQ(game->key_half(1)['A'], 0x80);
    auto const* image = reinterpret_cast<u8 const*>(game_base() + places::key_state.offset);
    EXPECT_EQ(read_place<u32>(places::key_state_serial), 3u);
    // The same state seen through the framework's own places: the halves lie one behind the other
    // with 256 bytes each, so half 1 starts at byte 256.
    EXPECT_EQ(image[256 + 'A'], 0x80);
}

TEST_F(GameAccess, TheGamesImportCellsHoldWorkingFunctions) {
    mark_link_active();
    char const* names[] = {"GetFileAttributesW", "CreateDirectoryW", "DeleteFileW",   "MoveFileExW",
                           "FindFirstFileW",     "FindNextFileW",    "FindClose",     "VirtualAlloc",
                           "VirtualQueryEx",     "GetCurrentProcess", "LoadLibraryExW", "LoadLibraryExA"};
    for (char const* name : names) EXPECT_TRUE(game_import(StringView::from_c_string(name)).has_value()) << name;

    host->add_folder("G");
    host->add_folder("G\\low");
    host->files["G\\one.mp3"] = {"abc", false};
    using Attributes = u32(ZARVO_WINAPI*)(char16_t const*);
    // 0x10 is the Windows attribute of a directory.
    EXPECT_EQ(reinterpret_cast<Attributes>(*game_import("GetFileAttributesW"))(u"G\\low"), 0x10u);

    using FindFirst = u64(ZARVO_WINAPI*)(char16_t const*, void*);
    using FindNext = i32(ZARVO_WINAPI*)(u64, void*);
    using FindClose = i32(ZARVO_WINAPI*)(u64);
    // The size of WIN32_FIND_DATAW; the file name starts at byte 44 of it.
    u8 data[592];
    auto name = [&] { return zarvo::testing::to_utf8(reinterpret_cast<char16_t const*>(data + 44)); };
    u64 search = reinterpret_cast<FindFirst>(*game_import("FindFirstFileW"))(u"G\\*", data);
    ASSERT_NE(search, ~u64(0));
    // FindFirstFileW already delivers the first entry, so the list starts with it and the loop
    // fetches the rest.
    std::vector<std::string> names_found{name()};
    while (reinterpret_cast<FindNext>(*game_import("FindNextFileW"))(search, data)) names_found.push_back(name());
    EXPECT_EQ(reinterpret_cast<FindClose>(*game_import("FindClose"))(search), 1);
    EXPECT_EQ(names_found, (std::vector<std::string>{".", "..", "low", "one.mp3"}));
    // A search in a folder that does not exist gives INVALID_HANDLE_VALUE, all bits set, and not
    // 0.
    EXPECT_EQ(reinterpret_cast<FindFirst>(*game_import("FindFirstFileW"))(u"H\\*", data), ~u64(0));

    using Alloc = void*(ZARVO_WINAPI*)(void*, usize, u32, u32);
    using Query = usize(ZARVO_WINAPI*)(void*, void const*, void*, usize);
    // 0x3000 reserves and commits in one step, and 0x04 asks for read and write access.
    void* region = reinterpret_cast<Alloc>(*game_import("VirtualAlloc"))(nullptr, 0x40000, 0x3000, 0x04);
    ASSERT_NE(region, nullptr);
    // The address is taken now, so a second reservation inside the region has to fail with null
    // and must not hand out the same memory twice.
    EXPECT_EQ(reinterpret_cast<Alloc>(*game_import("VirtualAlloc"))(region, 0x1000, 0x3000, 0x04), nullptr);
    // The layout of MEMORY_BASIC_INFORMATION in a 64-bit process: 48 bytes, with the base at 0,
    // the region size at 24, the state at 32 and the protection at 36. The fields are copied out
    // because the buffer is plain bytes.
    u8 info[48];
    ASSERT_EQ(reinterpret_cast<Query>(*game_import("VirtualQueryEx"))(nullptr, region, info, sizeof info), 48u);
    u64 base, size;
    u32 state_word, protect;
    std::memcpy(&base, info, 8);
    std::memcpy(&size, info + 24, 8);
    std::memcpy(&state_word, info + 32, 4);
    std::memcpy(&protect, info + 36, 4);
    EXPECT_EQ(base, reinterpret_cast<u64>(region));
    EXPECT_EQ(size, 0x40000u);
    EXPECT_EQ(state_word, 0x1000u);  // committed
    EXPECT_EQ(protect, 0x04u);

    using Process = u64(ZARVO_WINAPI*)();
    // Windows answers with a pseudo handle, -1, and not with a real one.
    EXPECT_EQ(reinterpret_cast<Process>(*game_import("GetCurrentProcess"))(), ~u64(0));
}

}  // namespace

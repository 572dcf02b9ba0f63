// Game access under Windows: the simulated game's stubs jump into fakes of
// the default Windows convention, its import cells hold the system's own
// functions, and the framework's reads give what they give natively.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/command_args.h"
#include "engine/entity_pools.h"
#include "engine/game_access.h"
#include "engine/notification.h"
#include "simulated_game.h"
#include "win32/game_imports.h"
#include "windows_host.h"

using namespace zarvo;
using zarvo::sim::Place;
using zarvo::sim::SimulatedGame;

namespace {

EntityRef ref(sim::Entity const& e) { return EntityRef{e.address, e.handle, e.kind}; }

// Each test gets a fresh simulated game installed into the process-wide ZARVO_LINK, which
// windows_host() has to fill first. TearDown fails a test whose game recorded a violation, so a
// test that provokes one on purpose must clear it before it ends.
class GameAccess : public ::testing::Test {
protected:
    void SetUp() override {
        winunit::windows_host();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
    }
    void TearDown() override {
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "");
        // The link outlives the game object, so its base is zeroed before the fixture destroys the
        // game.
        ZARVO_LINK.game_base = 0;
    }
    std::unique_ptr<SimulatedGame> game;
};

TEST_F(GameAccess, ThePlayersReadsGoThroughTheStubs) {
    // Must run before spawn_player: without a player the read is an error, not level 0.
    EXPECT_EQ(player_wanted_level().error().kind(), Error::Kind::NotInGame);
    sim::Entity player = game->spawn_player();
    // Stored levels are clamped to 0 through 6 when read: -3 gives 0, 4 stays 4 and 9 gives 6.
    for (auto [stored, read] : {std::pair{-3, 0u}, std::pair{4, 4u}, std::pair{9, 6u}}) {
        game->set_wanted_level(stored);
        EXPECT_EQ(MUST(player_wanted_level()), read) << stored;
    }
    game->set_weapon(player, 0x1B06D571, true);
    EXPECT_EQ(current_weapon(ref(player)).value_or(0), 0x1B06D571u);
    EXPECT_TRUE(is_armed(ref(player), 0x1B06D571));
    game->set_death_state(player, 6);
    EXPECT_EQ(death_state(ref(player)).value_or(0), 6);
    game->set_position(player, -100.25f, 70.5f, 12.0f);
    Optional<Position> at = position_of(ref(player));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, -100.25f);
    EXPECT_EQ(at->y, 70.5f);

    sim::Entity car = game->spawn(kVehicleKind);
    game->set_seat_capacity(car, 3);
    // Both routes must lead to the same car.
    for (auto route : {sim::VehicleRoute::SeatRecord, sim::VehicleRoute::NoPlayerRecord}) {
        game->put_in_vehicle(player, car, 2, route);
        Optional<EntityRef> vehicle = vehicle_of(ref(player));
        ASSERT_TRUE(vehicle.has_value());
        EXPECT_TRUE(*vehicle == ref(car));
    }
    // The fallback 99 differs from the capacity set, so a failed read can't pass as 3.
    EXPECT_EQ(seat_capacity(ref(car)).value_or(99), 3u);
    Optional<EntityRef> occupant = seat_occupant(ref(car), 2);
    ASSERT_TRUE(occupant.has_value());
    EXPECT_TRUE(*occupant == ref(player));
    EXPECT_FALSE(seat_occupant(ref(car), -1).has_value());
}

TEST_F(GameAccess, ReusedSlotsAndOversizedPools) {
    sim::Entity old_car = game->spawn(kVehicleKind);
    game->remove(old_car);
    sim::Entity new_car = game->spawn(kVehicleKind);
    // The new car takes the freed slot, so both refs share an address and only the handle tells
    // them apart.
    EXPECT_EQ(new_car.address, old_car.address);
    EXPECT_FALSE(is_alive(ref(old_car)));
    EXPECT_TRUE(is_alive(ref(new_car)));
    // An address 8 bytes into a live entity is not an entity's address and yields no handle.
    EXPECT_FALSE(handle_of(kVehicleKind, new_car.address + 8).has_value());

    // The pool claims 200,000 slots, but the walk covers only the first 131,072: index 131,071 is
    // found and 131,072, though live, is not.
    game->set_pool_count(3, 200'000);
    game->mark_live(3, 131'071);
    game->mark_live(3, 131'072);
    Vector<LiveSlot> live;
    ASSERT_TRUE(live_slots(3, live));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].index, 131'071u);
}

TEST_F(GameAccess, NotificationsAndCommandFrames) {
    std::string long_text(300, 'v');
    // The zero byte is dropped before the text is cut: 299 letters remain and 250 are shown.
    // Cutting first would leave 249.
    long_text[10] = '\0';
    EXPECT_TRUE(notify(StringView(long_text.data(), long_text.size())));
    EXPECT_TRUE(notify(""));
    // With the feed off notify reports failure and adds nothing, so the list below holds only the
    // first two texts.
    game->set_feed(false);
    EXPECT_FALSE(notify("Velmora"));
    EXPECT_EQ(game->notifications(), (std::vector<std::string>{std::string(250, 'v'), ""}));

    disable_control(0x4CF871D0);
    disable_control(0x3ABBE990);
    EXPECT_EQ(game->disabled_controls(), (std::vector<uint32_t>{0x4CF871D0, 0x3ABBE990}));
    ASSERT_EQ(game->command_calls().size(), 2u);
    EXPECT_EQ(game->command_calls()[0].arguments, (std::vector<uint64_t>{0, 0x4CF871D0, 1}));

    CommandArgs full;
    // Each value lies wholly above the low 32 bits, so an argument cut to 32 bits would arrive as
    // 0.
    for (uint64_t i = 1; i <= kCommandArgumentSlots; ++i) full.add(i << 40);
    game->clear_command_calls();
    ASSERT_TRUE(call_command(places::disable_control, full, 0).has_value());
    ASSERT_EQ(game->command_calls().size(), 1u);
    EXPECT_EQ(game->command_calls()[0].arguments.back(), uint64_t(32) << 40);
    // The overfull call still goes through with all its slots; the simulated game only records the
    // mismatch, which is cleared here to satisfy TearDown.
    EXPECT_EQ(game->violations(), std::vector<std::string>{"disable_control: 32 argument slots, not 3"});
    game->clear_violations();
}

TEST_F(GameAccess, TheImportCellsHoldTheSystemsFunctions) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    for (char const* name : {"GetFileAttributesW", "CreateDirectoryW", "DeleteFileW", "MoveFileExW", "FindFirstFileW",
                             "FindNextFileW", "FindClose", "VirtualAlloc", "VirtualQueryEx", "GetCurrentProcess",
                             "LoadLibraryExW", "LoadLibraryExA"}) {
        Optional<uptr> cell = game_import(StringView::from_c_string(name));
        ASSERT_TRUE(cell.has_value()) << name;
        EXPECT_EQ(*cell, reinterpret_cast<uptr>(GetProcAddress(kernel32, name))) << name;
    }
    auto query = reinterpret_cast<decltype(&VirtualQueryEx)>(*game_import("VirtualQueryEx"));
    auto process = reinterpret_cast<decltype(&GetCurrentProcess)>(*game_import("GetCurrentProcess"));
    MEMORY_BASIC_INFORMATION info{};
    // VirtualQueryEx returns the number of bytes it filled in, 0 on failure. Calling through the
    // cells shows that they hold callable functions, not just matching addresses.
    ASSERT_EQ(query(process(), reinterpret_cast<void*>(game->base()), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.AllocationBase, reinterpret_cast<void*>(game->base()));
}

}  // namespace

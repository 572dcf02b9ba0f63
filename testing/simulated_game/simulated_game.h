// A stand-in for the game at build 0x6AF783D4, for both test builds: an image
// whose function and command places jump into fakes with the Windows
// convention, whose data places hold what the game keeps there, and a
// scenario API to change the game between frames. The fakes check what the
// framework passes them and record every breach in violations(); a test
// asserts that list is empty.
//
// One game at a time per process (the fakes find it through current()).
// Groups of places live one file each: entities.cpp, commands.cpp,
// notifications.cpp, keyboard.cpp, waypoint.cpp, import_cells_*.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_layout.h"

namespace zarvo {
struct HostLink;
}

namespace zarvo::sim {

// The places the simulated game serves, for faults, call counts and the
// names in violations.
enum class Place : std::uint8_t {
    PlayerCharacter,
    EntityPools,
    NotificationFeed,
    Waypoint,
    PlayerRecordOf,
    ScriptReferenceOf,
    PostNotification,
    VehicleOfPlayerRecord,     // vehicle_of, first place
    VehicleById,               // vehicle_of, second place
    VehicleOfCharacterRecord,  // vehicle_of, third place
    EntityFromResult,
    DisableControl,
    DeathState,
    SeatCapacity,
    SeatOccupant,
    CurrentWeapon,
    IsArmed,
    InteriorOf,
    Count,
};
char const* place_name(Place place);

// An entity as the game placed it; `handle` is the script handle its slot
// gives while it lives.
struct Entity {
    std::uint64_t address;
    std::uint32_t handle;
    std::uint32_t id;  // the game's identifier (u32 at 0x9C)
    std::uint8_t kind;
    std::uint32_t index;
};

// How the game tells that a character sits in a vehicle. SeatRecord is the
// first vehicle_of route; the others break it in one of its three ways so
// that only the character's own record tells.
enum class VehicleRoute { SeatRecord, NoPlayerRecord, NoSeatRecord, SeatFlagClear };

enum class WaypointMark { Inactive, Marker, Route };

struct CommandCall {
    Place place;
    std::vector<std::uint64_t> arguments;
    std::uint32_t result_count;
};

struct GameState;

class SimulatedGame {
public:
    SimulatedGame();
    ~SimulatedGame();
    SimulatedGame(SimulatedGame const&) = delete;
    SimulatedGame& operator=(SimulatedGame const&) = delete;
    static SimulatedGame& current();

    std::uint64_t base() const;
    // Sets game_base and game_timestamp; the host fills the rest.
    void install(HostLink& link) const;

    // Entities. A new entity takes the lowest free slot of its kind's pool;
    // a reused slot gives a new handle.
    Entity spawn(std::uint8_t kind);
    // Frees the slot; the record's bytes stay, as the game leaves them.
    void remove(Entity const& entity);
    // A character that becomes the player, with a player record.
    Entity spawn_player();
    // Removes the player character and clears player_character.
    void remove_player();
    std::optional<Entity> player() const;
    // player_character holds exactly this, player or not.
    void set_player_address(std::uint64_t address);
    void set_model(Entity const& entity, std::uint64_t model);
    void clear_model_info(Entity const& entity);
    void set_position(Entity const& entity, float x, float y, float z);
    // script_reference_of answers with an empty reference for it.
    void deny_script_handle(Entity const& entity);

    // The player's record.
    void set_wanted_level(std::int32_t level);

    // Characters.
    void set_death_state(Entity const& character, std::int32_t state);
    void set_weapon(Entity const& character, std::uint32_t weapon, bool armed);
    void set_interior(Entity const& character, std::int32_t interior);

    // Vehicles; seat -1 is the driver's.
    void put_in_vehicle(Entity const& character, Entity const& vehicle, std::int32_t seat,
                        VehicleRoute route = VehicleRoute::SeatRecord);
    // Both records then say "not in a vehicle" but keep the old vehicle.
    void leave_vehicle(Entity const& character);
    void set_seat_capacity(Entity const& vehicle, std::int32_t seats);
    // What seat_occupant reports for the seat, whatever the address is.
    void set_seat_occupant(Entity const& vehicle, std::int32_t seat, std::uint64_t address);

    // Pools, for headers the framework must refuse.
    PoolHeader& pool_header(std::uint8_t kind);
    void set_pool_pointer(std::uint8_t kind, std::uint64_t value);
    void restore_pool_pointer(std::uint8_t kind);
    // Sets the header's count; state words are added for slots beyond the
    // pool's own (free, no entity memory behind them).
    void set_pool_count(std::uint8_t kind, std::uint32_t count);
    // Marks a slot's state word live without an entity in it.
    void mark_live(std::uint8_t kind, std::uint32_t index);
    std::uint32_t pool_capacity(std::uint8_t kind) const;

    void set_waypoint(float x, float y, WaypointMark mark = WaypointMark::Marker);
    void remove_waypoint();

    // The feed exists from the start.
    void set_feed(bool present);
    std::uint64_t feed() const;
    std::vector<std::string> notifications() const;

    // The game's key state: a change is written into the half not in use,
    // then the serial moves on so that its lowest bit selects that half.
    void press_key(std::uint8_t vk);
    void release_key(std::uint8_t vk);
    std::uint32_t key_serial() const;
    void set_key_serial(std::uint32_t serial);
    std::uint8_t* key_half(int half);

    // Controls blocked through disable_control, in call order.
    std::vector<std::uint32_t> disabled_controls() const;
    void clear_disabled_controls();

    // A failing place answers with nothing: data places read 0, functions
    // return null (script_reference_of leaves its out-slots empty), commands
    // leave their result slots zeroed, post_notification shows nothing.
    void fail(Place place, bool failing = true);

    // What the fakes found wrong in what the framework passed, one line each.
    std::vector<std::string> violations() const;
    void clear_violations();
    std::uint64_t calls(Place place) const;
    // Every command call in order, with its argument slots.
    std::vector<CommandCall> command_calls() const;
    void clear_command_calls();

private:
    std::unique_ptr<GameState> state_;
};

}  // namespace zarvo::sim

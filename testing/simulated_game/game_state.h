// Inside the simulated game: its state and what the place groups share.
// Only the simulated game's own files include this.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include "game_image.h"
#include "simulated_game.h"

// The convention of every place the framework calls.
#if defined(_WIN32)
#define SIM_WINAPI
#else
#define SIM_WINAPI __attribute__((ms_abi))
#endif

namespace zarvo::sim {

// Records of the game's heap: zeroed, 16-byte aligned, as long as the game.
class GameHeap {
public:
    std::uint8_t* allocate(std::size_t size);

private:
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
};

template <typename T>
void put(std::uint8_t* record, std::size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}
template <typename T>
T get(std::uint8_t const* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

struct SimEntity {
    Entity entity;
    bool script_handle = true;
    std::uint8_t* model_info = nullptr;
    // Characters.
    std::int32_t death_state = 0;
    std::uint32_t weapon = 0;
    bool armed = false;
    std::int32_t interior = 0;
    std::uint8_t* player_lookup = nullptr;  // what vehicle_of's first place answers
    std::uint8_t* seat_record = nullptr;
    std::uint8_t* own_record = nullptr;     // what vehicle_of's third place answers
    VehicleRoute route = VehicleRoute::SeatRecord;
    // Vehicles.
    std::int32_t capacity = 0;
    std::map<std::int32_t, std::uint64_t> seats;
};

struct SimPool {
    PoolHeader* header = nullptr;
    std::uint8_t* slots = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t slot_size = 0;
    // The game's own state words; the header points at them unless a test
    // changed it.
    std::uint32_t* state_words = nullptr;
    std::uint32_t state_count = 0;
    std::vector<std::uint32_t> generation;
    std::vector<bool> used;
    std::optional<std::uint64_t> cell_override;
};

struct GameState {
    GameImage image{kImageSize};
    GameHeap heap;

    // Entities.
    std::array<SimPool, 5> pools;
    std::map<std::uint64_t, SimEntity> entities;  // by address
    std::uint32_t next_id = 0x5101;
    std::uint64_t player = 0;  // player_character's value
    std::uint8_t* player_record = nullptr;
    std::uint64_t character_table = 0;  // every character record's first u64

    // Notifications and waypoint.
    std::uint8_t* feed = nullptr;
    bool feed_present = true;
    std::uint8_t* waypoint = nullptr;
    bool waypoint_present = false;

    // What the framework did, and what it did wrong.
    mutable std::mutex mutex;
    std::vector<std::string> violations;
    std::vector<std::string> notifications;
    std::vector<std::uint32_t> disabled_controls;
    std::vector<CommandCall> command_calls;
    std::array<std::uint64_t, std::size_t(Place::Count)> calls{};
    std::array<bool, std::size_t(Place::Count)> failing{};

    void violation(Place place, std::string const& what);
    void count(Place place);
    bool fails(Place place) const { return failing[std::size_t(place)]; }
    SimEntity* entity_at(std::uint64_t address);
    SimEntity* entity_with_id(std::uint32_t id);
    SimEntity& known(Entity const& entity);
    // Empties every vehicle seat that holds this address.
    void clear_seats_of(std::uint64_t address);

    // Rewrites the data places from the state (and the faults).
    void publish();
};

GameState& state();

// A script reference as this game makes them: a tag, the kind and the
// handle in the first slot, the entity's address in the second.
inline constexpr std::uint64_t kReferenceTag = 0x5C00'0000'0000'0000;
inline std::uint64_t reference_slot0(Entity const& entity) {
    return kReferenceTag | (std::uint64_t(entity.kind) << 40) | entity.handle;
}
// The live entity of that kind the two slots name, or null after recording
// a violation for the place.
SimEntity* referenced(GameState& state, Place place, std::uint64_t const* slots, std::uint8_t kind);
std::string hex(std::uint64_t value);

// Each group sets up its places in the image.
void install_entity_places(GameState& state);
void install_command_places(GameState& state);
void install_notification_places(GameState& state);
void install_vehicle_places(GameState& state);
void install_waypoint_places(GameState& state);
void install_keyboard_places(GameState& state);
void install_service_places(GameState& state);
// The game's release call for what the player-service places handed out;
// false for anything else.
bool release_service_object(std::uint64_t object);
void fill_import_cells(GameImage& image);

void publish_entity_places(GameState& state);
void publish_notification_places(GameState& state);
void publish_waypoint_places(GameState& state);

}  // namespace zarvo::sim

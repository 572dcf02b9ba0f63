/*
 * Keeps the one running simulated game reachable from free functions and holds the bookkeeping the
 * fakes share. The constructor registers the game and its state in two globals, installs each
 * group of places into the image, fills the import cells and then publishes the data places. From
 * then on state() leads to the same GameState that the SimulatedGame methods read and change.
 * Breaches, call counts and recorded commands sit behind that state's mutex, and the getters
 * return copies taken under it.
 */
#include "simulated_game.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "game_state.h"
#include "link/host_link.h"

namespace zarvo::sim {

namespace {

SimulatedGame* g_current = nullptr;
GameState* g_state = nullptr;

// Indexed by the numeric value of Place, so the order must match the enum. The assertion below
// catches a wrong length but not two swapped names.
constexpr char const* kPlaceNames[] = {
    "player_character",   "entity_pools",     "notification_feed", "waypoint",
    "player_record_of",   "script_reference_of", "post_notification", "vehicle_of[0]",
    "vehicle_of[1]",      "vehicle_of[2]",    "entity_from_result", "disable_control",
    "death_state",        "seat_capacity",    "seat_occupant",     "current_weapon",
    "is_armed",           "interior_of",
};
static_assert(sizeof(kPlaceNames) / sizeof(kPlaceNames[0]) == std::size_t(Place::Count));

}  // namespace

char const* place_name(Place place) { return kPlaceNames[std::size_t(place)]; }

std::string hex(std::uint64_t value) {
    // The longest result is "0x", 16 digits and the terminator, 19 bytes in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint8_t* GameHeap::allocate(std::size_t size) {
    // 16 extra bytes keep every record 16-byte aligned whatever new[] gives.
    std::size_t words = (size + 31) / 8;
    // The heap owns each block, and make_unique zeroes it, so a new record starts as all zeros.
    blocks_.push_back(std::make_unique<std::uint64_t[]>(words));
    auto address = reinterpret_cast<std::uintptr_t>(blocks_.back().get());
    // Rounds up to the next multiple of 16: 0x1008 becomes 0x1010, while 0x1010 stays as it is.
    return reinterpret_cast<std::uint8_t*>((address + 15) & ~std::uintptr_t(15));
}

void GameState::violation(Place place, std::string const& what) {
    std::lock_guard lock(mutex);
    violations.push_back(std::string(place_name(place)) + ": " + what);
}

void GameState::count(Place place) {
    std::lock_guard lock(mutex);
    ++calls[std::size_t(place)];
}

SimEntity* GameState::entity_at(std::uint64_t address) {
    auto found = entities.find(address);
    return found == entities.end() ? nullptr : &found->second;
}

// Entities are keyed by address, so finding one by id takes a scan; null means that no entity has
// it.
SimEntity* GameState::entity_with_id(std::uint32_t id) {
    for (auto& [address, entity] : entities)
        if (entity.entity.id == id) return &entity;
    return nullptr;
}

SimEntity& GameState::known(Entity const& entity) {
    SimEntity* found = entity_at(entity.address);
    // The address alone is not enough, because a later entity may occupy it; the handle tells the
    // two apart.
    if (found == nullptr || found->entity.handle != entity.handle) {
        std::fprintf(stderr, "simulated game: a scenario step names an entity that is gone\n");
        std::abort();
    }
    return *found;
}

// Looks through every entity's seats. erase() returns the following seat, so the iterator moves on
// by hand only when nothing was erased.
void GameState::clear_seats_of(std::uint64_t address) {
    for (auto& [at, vehicle] : entities)
        for (auto seat = vehicle.seats.begin(); seat != vehicle.seats.end();)
            seat = seat->second == address ? vehicle.seats.erase(seat) : std::next(seat);
}

void GameState::publish() {
    publish_entity_places(*this);
    publish_notification_places(*this);
    publish_waypoint_places(*this);
}

GameState& state() {
    if (g_state == nullptr) {
        std::fprintf(stderr, "simulated game: a place was called with no game running\n");
        std::abort();
    }
    return *g_state;
}

SimulatedGame::SimulatedGame() : state_(std::make_unique<GameState>()) {
    if (g_current != nullptr) {
        std::fprintf(stderr, "simulated game: one game at a time\n");
        std::abort();
    }
    g_current = this;
    // Set before the install calls, so state() already works while they run.
    g_state = state_.get();
    install_entity_places(*state_);
    install_vehicle_places(*state_);
    install_command_places(*state_);
    install_notification_places(*state_);
    install_waypoint_places(*state_);
    install_keyboard_places(*state_);
    install_service_places(*state_);
    fill_import_cells(state_->image);
    state_->publish();
}

// Runs before state_ is destroyed, so neither global outlives what it points to, and another game
// can then be created.
SimulatedGame::~SimulatedGame() {
    g_current = nullptr;
    g_state = nullptr;
}

SimulatedGame& SimulatedGame::current() {
    if (g_current == nullptr) {
        std::fprintf(stderr, "simulated game: none is running\n");
        std::abort();
    }
    return *g_current;
}

std::uint64_t SimulatedGame::base() const { return state_->image.base(); }

void SimulatedGame::install(HostLink& link) const {
    link.game_base = base();
    link.game_timestamp = kGameBuild;
}

void SimulatedGame::fail(Place place, bool failing) {
    state_->failing[std::size_t(place)] = failing;
    // Data places are plain memory with no fake to check the flag on a read, so their contents
    // must be written again.
    state_->publish();
}

std::vector<std::string> SimulatedGame::violations() const {
    std::lock_guard lock(state_->mutex);
    return state_->violations;
}

void SimulatedGame::clear_violations() {
    std::lock_guard lock(state_->mutex);
    state_->violations.clear();
}

std::uint64_t SimulatedGame::calls(Place place) const {
    std::lock_guard lock(state_->mutex);
    return state_->calls[std::size_t(place)];
}

std::vector<CommandCall> SimulatedGame::command_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->command_calls;
}

void SimulatedGame::clear_command_calls() {
    std::lock_guard lock(state_->mutex);
    state_->command_calls.clear();
}

}  // namespace zarvo::sim

// The map waypoint: the waypoint place and the record it leads to.
#include "game_state.h"

namespace zarvo::sim {

namespace {
constexpr std::size_t kWaypointSize = 0x40;
}

// One record serves for the whole run. Publishing only switches the image between its address and
// 0.
void install_waypoint_places(GameState& s) { s.waypoint = s.heap.allocate(kWaypointSize); }

void publish_waypoint_places(GameState& s) {
    bool shown = s.waypoint_present && !s.fails(Place::Waypoint);
    // A waypoint that is absent and a place told to fail look the same to a reader: a null
    // pointer.
    s.image.write(offsets::waypoint, shown ? reinterpret_cast<std::uint64_t>(s.waypoint) : std::uint64_t(0));
}

void SimulatedGame::set_waypoint(float x, float y, WaypointMark mark) {
    std::uint8_t* record = state_->waypoint;
    // Each mark fills its own field and zeroes the other, so nothing stays from an earlier call.
    put<std::uint64_t>(record, waypoint_record::marker, mark == WaypointMark::Marker ? 0x2F41 : 0);
    put<std::uint8_t>(record, waypoint_record::route, mark == WaypointMark::Route ? 1 : 0);
    put(record, waypoint_record::x, x);
    put(record, waypoint_record::y, y);
    state_->waypoint_present = true;
    state_->publish();
}

// The record keeps its old contents; only the pointer goes.
void SimulatedGame::remove_waypoint() {
    state_->waypoint_present = false;
    state_->publish();
}

}  // namespace zarvo::sim

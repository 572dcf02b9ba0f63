// The runtime's side of the bus: joining at start, the per-frame heartbeat
// and event delivery, and withdrawing at unload.
#pragma once

#include "runtime/runtime.h"

namespace zarvo {

// Joins the bus (or logs why not) and keeps the outcome in the shared state.
void join_bus(SharedState& shared, StringView version, std::span<ExportDescription const> exports, u64 now_ms);

// Stores the frame's time in this mod's slot, if it has one.
void bus_heartbeat_step(Runtime& runtime, u64 now_ms);

// Reads new events (the local ones first) and runs the matching
// subscriptions. A mod without subscriptions reads nothing; with game or
// entity handlers it still drops its local events and catches up with the
// ring, so that a later subscription never sees stale events.
void bus_events(Runtime& runtime, u64 now_ms, bool has_game_or_entity_handlers);

// Takes this mod's exports off the bus (unload) unless a later copy has taken
// the slot meanwhile; the slot stays taken.
void withdraw_exports(SharedState& shared);

}  // namespace zarvo

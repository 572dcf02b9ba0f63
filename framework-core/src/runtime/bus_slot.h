// The runtime's place on the bus: joining at start, the per-frame
// heartbeat, and withdrawing the exports at unload.
#pragma once

#include "shared/runtime.h"

namespace zarvo {

// Joins the bus (or logs why not) and keeps the outcome in the shared state.
void join_bus(SharedState& shared, StringView version, std::span<ExportDescription const> exports, u64 now_ms);

// Stores the frame's time in this mod's slot, if it has one.
inline void bus_heartbeat_step(Runtime& runtime, u64 now_ms) {
    Shared<SharedState> shared(runtime.guard, runtime.shared);
    if (shared->bus.attachment) bus_heartbeat(*shared->bus.attachment, now_ms);
}

// Takes this mod's exports off the bus (unload) unless a later copy has taken
// the slot meanwhile; the slot stays taken.
void withdraw_exports(SharedState& shared);

}  // namespace zarvo

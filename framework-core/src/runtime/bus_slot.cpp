/*
 * Fills the shared bus attachment when the mod joins, and later withdraws the mod's exports
 * through it, doing nothing without an attachment.
 */
#include "runtime/bus_slot.h"

#include "runtime/incoming_call.h"

namespace zarvo {

void join_bus(SharedState& shared, StringView version, std::span<ExportDescription const> exports, u64 now_ms) {
    shared.bus.attachment =
        zarvo::bus_join(shared.mod_id.view(), version, exports, now_ms, incoming_call_entry(), shared.bus.read_sequence);
}

void withdraw_exports(SharedState& shared) {
    if (shared.bus.attachment) withdraw_own_exports(*shared.bus.attachment);
}

}  // namespace zarvo

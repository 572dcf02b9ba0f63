#include "engine/entity_pools.h"
#include "engine/game_access.h"
#include "events/game_events.h"
#include "log/clock.h"
#include "log/log.h"

namespace zarvo {

namespace {

constexpr u64 kScanEveryMs = 250;


// The kinds some handler asks for, ascending, each once.
void asked_kinds(Runtime const& runtime, bool (&asked)[kEntityKinds]) {
    // The bound check protects the array index. The caller passes the array zeroed, as flags are
    // only ever set here.
    for (auto const& h : runtime.entity_created_handlers)
        if (h.kind < kEntityKinds) asked[h.kind] = true;
    for (auto const& h : runtime.entity_removed_handlers)
        if (h.kind < kEntityKinds) asked[h.kind] = true;
}

// Live slots come in index order, so their addresses rise: the list is
// sorted by pointer (and one pointer has one handle) as it is built. False
// while the kind's pool cannot be read.
bool current_entities(u8 kind, Vector<LiveSlot>& slots, Vector<SeenEntity>& seen) {
    seen.clear();
    if (!live_slots(kind, slots)) return false;
    for (LiveSlot const& slot : slots) {
        Optional<u32> handle = handle_of(kind, slot.address);
        if (handle) seen.push(SeenEntity{slot.address, *handle, false, 0});
    }
    return true;
}

// Read while the entity is live and stored with it, because the removal event needs the model when
// the entity is gone.
void read_model(SeenEntity& entity, u8 kind) {
    Optional<u64> model = model_of(EntityRef{entity.address, entity.handle, kind});
    entity.model_known = model.has_value();
    entity.model = model.value_or(0);
}

// The handle breaks ties, so a slot reused at the same address is a different entity.
bool before(SeenEntity const& a, SeenEntity const& b) {
    return a.address != b.address ? a.address < b.address : a.handle < b.handle;
}

}  // namespace

void scan_entities(Runtime& runtime, u64 now_ms) {
    GameEventState& state = runtime.events;
    if (runtime.shared.entity_events_off) {
        for (u8 kind = 0; kind < kEntityKinds; ++kind) {
            state.entity_lists[kind].clear();
            state.listed[kind] = false;
        }
        return;
    }
    if (runtime.entity_created_handlers.is_empty() && runtime.entity_removed_handlers.is_empty()) return;
    if (elapsed_since(now_ms, state.last_scan_ms) < kScanEveryMs) return;
    state.last_scan_ms = now_ms;

    bool asked[kEntityKinds] = {};
    asked_kinds(runtime, asked);
    Vector<EntityRef>& created = state.created;
    Vector<RemovedEntity>& removed = state.removed;
    created.clear();
    removed.clear();
    for (u8 kind = 0; kind < kEntityKinds; ++kind) {
        if (!asked[kind]) continue;
        // A pool the game has not set up yet is no list at all: the kind
        // waits for one it can read.
        Vector<SeenEntity>& now = state.scan_list;
        if (!current_entities(kind, state.scan_slots, now)) continue;
        Vector<SeenEntity>& old = state.entity_lists[kind];
        if (!state.listed[kind]) {
            // What is there at the first scan was not created since.
            for (SeenEntity& entity : now) read_model(entity, kind);
            std::swap(old, now);
            state.listed[kind] = true;
            continue;
        }
        usize o = 0, n = 0;
        while (o < old.size() || n < now.size()) {
            if (n == now.size() || (o < old.size() && before(old[o], now[n]))) {
                removed.push(RemovedEntity{old[o].model_known, old[o].model, {old[o].address, old[o].handle, kind}});
                ++o;
            } else if (o == old.size() || before(now[n], old[o])) {
                read_model(now[n], kind);
                created.push(EntityRef{now[n].address, now[n].handle, kind});
                ++n;
            } else {
                now[n].model_known = old[o].model_known;
                now[n].model = old[o].model;
                ++o;
                ++n;
            }
        }
        // The old list's storage serves the next scan.
        std::swap(old, now);
    }

    // Entity handler calls, created first, all of them through here.
    for (EntityRef const& entity : created)
        for (auto const& h : runtime.entity_created_handlers) {
            if (h.kind != entity.kind) continue;
            ModContext context = runtime.context(now_ms);
            ErrorOr<void> result = h.handler(context, entity);
            if (result.is_error()) log_format("entity created handler failed: {}", result.error());
        }
    for (RemovedEntity const& entity : removed)
        for (auto const& h : runtime.entity_removed_handlers) {
            if (h.kind != entity.entity.kind) continue;
            ModContext context = runtime.context(now_ms);
            ErrorOr<void> result = h.handler(context, entity);
            if (result.is_error()) log_format("entity removed handler failed: {}", result.error());
        }
}

}  // namespace zarvo

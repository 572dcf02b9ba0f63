/*
 * Connects mods through one shared memory region: each holds a named slot, lists its exports in a
 * common table and exchanges events through a ring. bus_join comes first and yields the attachment
 * that the other calls take, plus the sequence number from which this mod starts reading. Each
 * step takes the region's lock for itself, so the region may change between two steps. A slot
 * counts as running only while its heartbeat is recent, and the lookup of another mod's call entry
 * depends on that. Values found in the region are range-checked or validated before use, since any
 * attached mod can write there.
 */
#include "bus/bus.h"

#include "bus/region_lock.h"
#include "log/clock.h"
#include "log/log.h"
#include "support/memory.h"
#include "support/utf.h"

namespace zarvo {

namespace layout = bus_layout;

namespace {

// Copies bytes instead of dereferencing, so the field's address needs no particular alignment. It
// is not atomic: fields written without the lock are read with __atomic_load_n instead.
template <typename T>
T load(u8 const* at) {
    T value;
    __builtin_memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void store(u8* at, T value) {
    __builtin_memcpy(at, &value, sizeof value);
}

// A text field: zero-filled, then at most size - 1 bytes cut at a character
// boundary.
void write_text(u8* at, usize size, StringView text) {
    // Clears what a longer earlier text would leave behind and provides the closing zero, for
    // which the line below keeps one byte free: a 48-byte field holds at most 47.
    mem_fill(at, 0, size);
    StringView kept = utf8_prefix(text, size - 1);
    mem_copy(at, kept.data(), kept.size());
}

// The bytes up to the first zero (or the whole field); not UTF-8 reads as
// empty.
StringView read_text(u8 const* at, usize size) {
    // The scan is bounded by the field, so one without a closing zero doesn't run into the next.
    // The view returned points into the region and is only steady while the lock is held.
    usize length = 0;
    while (length < size && at[length] != 0) ++length;
    StringView text(reinterpret_cast<char const*>(at), length);
    return is_valid_utf8(text) ? text : StringView();
}

u8* slot_at(u8* region, usize index) { return region + layout::slot(index); }

// The name is cut just as write_text cuts it, so an id too long for the field still finds its own
// slot. Generation 0 marks a slot that isn't taken, whatever name it carries.
bool slot_has_name(u8* slot, StringView name) {
    return load<u32>(slot + layout::kSlotGeneration) != 0 &&
           read_text(slot + layout::kSlotName, layout::kSlotNameSize) == utf8_prefix(name, layout::kSlotNameSize - 1);
}

// Atomic because bus_heartbeat stores this time without the lock; relaxed because no other data is
// ordered by it.
u64 last_seen_of(u8* slot) {
    return __atomic_load_n(reinterpret_cast<u64*>(slot + layout::kSlotLastSeen), __ATOMIC_RELAXED);
}

// A slot last seen at 10000 still runs at 14999 and no longer at 15000.
bool counts_as_running(u8* slot, u64 now_ms) { return elapsed_since(now_ms, last_seen_of(slot)) < kRunningWithinMs; }

// By name first (a mod taking its slot back), else the first never taken. A
// slot that reads generation 0 but still carries another mod's name and a
// fresh heartbeat has had its generation overwritten: its owner is alive,
// so it is passed over; `passed_over` tells which one.
Optional<usize> choose_slot(u8* region, StringView id, u64 now_ms, Optional<usize>& passed_over) {
    // All slots are searched by name before a free one is considered; otherwise a mod whose old
    // slot lies behind a free one would end up with two.
    for (usize i = 0; i < layout::kSlotCount; ++i)
        if (slot_has_name(slot_at(region, i), id)) return i;
    for (usize i = 0; i < layout::kSlotCount; ++i) {
        u8* slot = slot_at(region, i);
        // A slot taken under another name stays reserved for it, even when that mod no longer
        // runs.
        if (load<u32>(slot + layout::kSlotGeneration) != 0) continue;
        bool named = slot[layout::kSlotName] != 0;
        bool own = read_text(slot + layout::kSlotName, layout::kSlotNameSize) == utf8_prefix(id, layout::kSlotNameSize - 1);
        // With generation 0 the slot is usable when it has no name, carries this mod's own, or its
        // heartbeat has gone stale.
        if (!named || own || !counts_as_running(slot, now_ms)) return i;
        if (!passed_over) passed_over = i;
    }
    return none;
}

// Under the lock: the other running mods, and the ring's next sequence number.
struct Census {
    usize others = 0;
    u64 next_event = 0;
};

// Counts the running slots with another name, so the caller's own is left out. None means the lock
// could not be had.
Optional<Census> take_census(u8* region, StringView id, u64 now_ms) {
    RegionLock lock(region, LockWait::Start);
    if (!lock.held()) return none;
    Census census;
    for (usize i = 0; i < layout::kSlotCount; ++i) {
        u8* slot = slot_at(region, i);
        if (load<u32>(slot + layout::kSlotGeneration) == 0) continue;
        if (!counts_as_running(slot, now_ms)) continue;
        if (!slot_has_name(slot, id)) ++census.others;
    }
    // Read under the lock, so no event is half written at this point; the joining mod starts here
    // and sees no earlier ones.
    census.next_event = __atomic_load_n(reinterpret_cast<u64*>(region + layout::kNextEvent), __ATOMIC_RELAXED);
    return census;
}

void log_lock_taken() { log_line("bus: the region's lock stays taken; events and exports stay inside this mod"); }

// The caller must hold the lock. Owner is the slot index plus one, and 0 means free; the other
// fields stay until the entry is reused.
void free_entries_of(u8* region, u16 owner) {
    for (usize k = 0; k < layout::kExportCount; ++k) {
        u8* entry = region + layout::export_entry(k);
        if (load<u16>(entry + layout::kExportOwner) == owner) store<u16>(entry + layout::kExportOwner, 0);
    }
}

}  // namespace

Optional<BusAttachment> bus_join(StringView id, StringView version, std::span<ExportDescription const> exports,
                                 u64 now_ms, uptr call_entry, u64& read_sequence) {
    ErrorOr<u8*, EngineError> opened = open_region();
    if (opened.is_error()) {
        log_format("bus: not available ({}); events and exports stay inside this mod", opened.error());
        return none;
    }
    u8* region = opened.value();
    // Generation 0 stands for no slot yet; it is still 0 after the locked block when none could be
    // chosen.
    BusAttachment bus{region, 0, 0};
    Optional<usize> passed_over;
    {
        RegionLock lock(region, LockWait::Start);
        if (!lock.held()) {
            log_lock_taken();
            return none;
        }
        Optional<usize> chosen = choose_slot(region, id, now_ms, passed_over);
        if (chosen) {
            bus.slot = static_cast<u16>(*chosen);
            u8* slot = slot_at(region, *chosen);
            // One above the last copy's, so an attachment that copy still holds no longer matches
            // the slot.
            bus.generation = load<u32>(slot + layout::kSlotGeneration) + 1;
            // After the highest u32 value the sum wraps to 0, which would mark the slot as never
            // taken.
            if (bus.generation == 0) bus.generation = 1;
            write_text(slot + layout::kSlotName, layout::kSlotNameSize, id);
            write_text(slot + layout::kSlotVersion, layout::kSlotVersionSize, version);
            store<u32>(slot + layout::kSlotGeneration, bus.generation);
            // Makes the slot count as running at once, before the first bus_heartbeat.
            __atomic_store_n(reinterpret_cast<u64*>(slot + layout::kSlotLastSeen), now_ms, __ATOMIC_RELAXED);
            store<u64>(slot + layout::kSlotCallEntry, call_entry);
        }
    }
    // Logged only here, after the block has let go of the lock.
    if (passed_over)
        log_format("bus: mod slot {} reads generation 0 while its mod still runs; it is left to that mod", *passed_over);
    if (bus.generation == 0) {
        log_line("bus: every mod slot is taken; events and exports stay inside this mod");
        return none;
    }
    Optional<usize> published = publish_exports(bus, exports);
    // Both steps return none only for a lock they could not get, so one check and one log line
    // serve them both.
    Optional<Census> census = published ? take_census(region, id, now_ms) : none;
    if (!census) {
        log_lock_taken();
        return none;
    }
    if (*published < exports.size()) log_format("bus: only {} of {} exports fit", *published, exports.size());
    log_format("bus: at {:#x}, mod slot {} (generation {}), {} export(s); {} other mod(s) running",
               reinterpret_cast<uptr>(region), bus.slot, bus.generation, *published, census->others);
    read_sequence = census->next_event;
    return bus;
}

Optional<usize> publish_exports(BusAttachment bus, std::span<ExportDescription const> exports) {
    RegionLock lock(bus.region, LockWait::Start);
    if (!lock.held()) return none;
    // Shifted by one because 0 means a free entry: slot 0 owns its entries as 1.
    u16 owner = static_cast<u16>(bus.slot + 1);
    // Freeing the old entries first lets the new list reuse their places, and drops exports that
    // are no longer listed.
    free_entries_of(bus.region, owner);
    usize written = 0;
    usize next_free = 0;
    for (ExportDescription const& description : exports) {
        // The position carries over from export to export, since all entries before it are taken.
        // With entries 0 and 2 in use, three exports go to 1, 3 and 4.
        while (next_free < layout::kExportCount &&
               load<u16>(bus.region + layout::export_entry(next_free) + layout::kExportOwner) != 0)
            ++next_free;
        // The table is full: the remaining exports are left out, and the smaller count tells the
        // caller.
        if (next_free == layout::kExportCount) break;
        u8* entry = bus.region + layout::export_entry(next_free);
        store<u16>(entry + layout::kExportOwner, owner);
        entry[layout::kExportKind] = description.kind;
        write_text(entry + layout::kExportName, layout::kExportNameSize, description.name.view());
        write_text(entry + layout::kExportDescription, layout::kExportDescriptionSize, description.description.view());
        ++written;
    }
    return written;
}

bool withdraw_own_exports(BusAttachment bus) {
    RegionLock lock(bus.region, LockWait::Start);
    if (!lock.held()) return false;
    // If this copy joined with generation 3 and a later one has since made it 4, the entries
    // belong to the later one and stay.
    if (load<u32>(slot_at(bus.region, bus.slot) + layout::kSlotGeneration) != bus.generation) return false;
    free_entries_of(bus.region, static_cast<u16>(bus.slot + 1));
    return true;
}

void bus_heartbeat(BusAttachment bus, u64 now_ms) {
    // Other mods measure this time in counts_as_running; once it is 5000 ms old,
    // find_callable_entry refuses calls to this mod.
    __atomic_store_n(reinterpret_cast<u64*>(slot_at(bus.region, bus.slot) + layout::kSlotLastSeen), now_ms,
                     __ATOMIC_RELAXED);
}

u64 peek_next_event(BusAttachment bus) {
    return __atomic_load_n(reinterpret_cast<u64*>(bus.region + layout::kNextEvent), __ATOMIC_RELAXED);
}

// Appends to `out` without clearing it, so emptying the batch between passes is up to the caller.
Optional<u64> read_bus_events(BusAttachment bus, u64& read_sequence, EventBatch& out) {
    u8* region = bus.region;
    RegionLock lock(region, LockWait::Frame);
    if (!lock.held()) return none;
    u64 w = peek_next_event(bus);
    u64 r = read_sequence;
    u64 lost = 0;
    u64 start = r;
    // A region that moved backwards (or a wild next_event) is read as
    // nothing new: a reader never walks more than the ring.
    if (w - r > layout::kEventCount && w > r) {
        // With a ring of 256, r = 100 and w = 400, the first 44 unread events are overwritten:
        // lost is 44 and reading starts at 144.
        lost = w - layout::kEventCount - r;
        start = w - layout::kEventCount;
    }
    if (w > start) {
        // Publishers' names, each read once per pass.
        StringView names[layout::kSlotCount];
        // One bit per slot index, set once its element of `names` is filled: index 3 uses the bit
        // of value 8. The u64 limits this to 64 slots.
        u64 names_read = 0;
        for (u64 s = start; s != w; ++s) {
            u8 const* entry = region + layout::event_entry(s);
            // The entry holds some other event than the one numbered s; it is skipped and not
            // added to the lost count.
            if (load<u64>(entry + layout::kEventSequence) != s) continue;
            // May be an entry from an earlier pass with its old contents, so publisher, name and
            // payload must all be set below.
            RawBusEvent& event = out.add();
            StringView publisher_name;
            u16 publisher = load<u16>(entry + layout::kEventPublisher);
            // The number comes from shared memory and is used as an index, so it is checked first;
            // outside the range the publisher stays empty.
            if (publisher >= 1 && publisher <= layout::kSlotCount) {
                usize index = publisher - 1u;
                if ((names_read & (u64(1) << index)) == 0) {
                    names[index] = read_text(slot_at(region, index), layout::kSlotNameSize);
                    names_read |= u64(1) << index;
                }
                publisher_name = names[index];
            }
            // The texts are copied out while the lock is held, because the views point into the
            // ring.
            event.publisher.assign(publisher_name);
            event.name.assign(read_text(entry + layout::kEventName, layout::kEventNameSize));
            usize length = load<u16>(entry + layout::kEventLength);
            // A stored length beyond the field would make the copy below run into the next entry.
            if (length > layout::kEventPayloadSize) length = layout::kEventPayloadSize;
            event.payload.clear();
            event.payload.reserve(length);
            for (usize i = 0; i < length; ++i) event.payload.push(entry[layout::kEventPayload + i]);
        }
    }
    // Also done when w lies behind r: nothing was read, but the reader follows the ring to its new
    // position and picks up from there.
    read_sequence = w;
    return lost;
}

bool write_bus_event(BusAttachment bus, StringView name, std::span<u8 const> payload) {
    ZARVO_VERIFY_MSG(payload.size() <= kMaxEventPayload, "event payload larger than its entry");
    RegionLock lock(bus.region, LockWait::Frame);
    if (!lock.held()) return false;
    // Read under the lock, so two publishers can't get the same number.
    u64 s = peek_next_event(bus);
    u8* entry = bus.region + layout::event_entry(s);
    store<u16>(entry + layout::kEventPublisher, static_cast<u16>(bus.slot + 1));
    store<u16>(entry + layout::kEventLength, static_cast<u16>(payload.size()));
    write_text(entry + layout::kEventName, layout::kEventNameSize, name);
    // Clears the whole field, so nothing of the event that used this entry before remains behind a
    // shorter payload.
    mem_fill(entry + layout::kEventPayload, 0, layout::kEventPayloadSize);
    if (!payload.empty()) mem_copy(entry + layout::kEventPayload, payload.data(), payload.size());
    // Replaces the number of the event that was here before, so a reader looking for that one
    // skips the entry.
    store<u64>(entry + layout::kEventSequence, s);
    // Moved on last, when the entry is complete. Relaxed is enough: a peek without the lock only
    // tells that there is something to read, and the entry itself is read under it.
    __atomic_store_n(reinterpret_cast<u64*>(bus.region + layout::kNextEvent), s + 1, __ATOMIC_RELAXED);
    return true;
}

ErrorOr<uptr> find_callable_entry(BusAttachment bus, StringView id, StringView export_name, u64 now_ms) {
    uptr entry = 0;
    {
        RegionLock lock(bus.region, LockWait::Frame);
        if (!lock.held()) return Error::busy();
        for (usize i = 0; i < layout::kSlotCount && entry == 0; ++i) {
            u8* slot = slot_at(bus.region, i);
            if (!slot_has_name(slot, id)) continue;
            // The name decides: a matching slot that no longer runs ends the search, and no
            // further slot is tried.
            if (!counts_as_running(slot, now_ms)) return Error::no_such_export();
            for (usize k = 0; k < layout::kExportCount; ++k) {
                u8 const* at = bus.region + layout::export_entry(k);
                // The owner is the slot index plus one. The wanted name is compared uncut, so one
                // too long for the field never matches.
                if (load<u16>(at + layout::kExportOwner) == i + 1 &&
                    read_text(at + layout::kExportName, layout::kExportNameSize) == export_name) {
                    // The address belongs to the slot, not to the export: all exports of a mod are
                    // reached through the one call entry it gave to bus_join.
                    entry = load<u64>(slot + layout::kSlotCallEntry);
                    break;
                }
            }
            // Reached when the mod has no export of that name, and also when its slot holds 0 as
            // the call entry.
            if (entry == 0) return Error::no_such_export();
        }
    }
    // Anything in the region may have been written by a careless peer: only
    // code that is mapped as part of a loaded module is called.
    if (!is_loaded_code(entry)) return Error::no_such_export();
    return entry;
}

}  // namespace zarvo

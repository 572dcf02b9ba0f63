// One mod's place on the shared region: its slot, its published exports,
// the event ring it reads and writes, and the calls other mods make into it.
// Every structured access to the region holds the region's own lock.
#pragma once

#include <span>

#include "bus/region.h"
#include "error/error.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo {

// What a mod publishes about one export; kind is the mod's own, passed on.
struct ExportDescription {
    String name;
    u8 kind = 0;
    String description;
};

struct BusAttachment {
    u8* region = nullptr;
    u16 slot = 0;        // 0-based
    u32 generation = 0;  // the slot's generation this copy took: tells it from a later copy
};

// An event as read from the ring, payload still encoded.
struct RawBusEvent {
    String publisher;
    String name;
    Vector<u8> payload;
};

// Events read from the ring, in storage kept from pass to pass: the texts
// and payloads of the entries are refilled in place, so that a pass
// allocates nothing once the batch has grown to its size.
class EventBatch {
public:
    usize size() const { return count_; }
    bool is_empty() const { return count_ == 0; }
    RawBusEvent& operator[](usize index) { return events_[index]; }
    RawBusEvent const& operator[](usize index) const { return events_[index]; }
    RawBusEvent* begin() { return events_.data(); }
    RawBusEvent* end() { return events_.data() + count_; }
    void clear() { count_ = 0; }
    // The next entry, refilled by the caller.
    RawBusEvent& add() {
        if (count_ == events_.size()) events_.emplace();
        return events_[count_++];
    }

private:
    Vector<RawBusEvent> events_;
    usize count_ = 0;
};

// A mod's side of the bus, kept in its runtime.
struct BusState {
    Optional<BusAttachment> attachment;
    u64 read_sequence = 0;              // the next ring event this mod has not read
    Vector<RawBusEvent> local_events;  // published here, for this mod's own subscriptions
    EventBatch ring_events;            // the last pass's, kept for their storage
    // Lost events not yet logged, and when the last such line was written:
    // a peer that moves `next_event` every frame gets one line per interval.
    u64 lost_unlogged = 0;
    Optional<u64> lost_logged_ms;
};

inline constexpr u64 kRunningWithinMs = 5000;
inline constexpr u64 kLostLineEveryMs = 5000;
// Event and export names longer than this do not fit their fields; they are
// refused rather than cut (a cut name would never match again).
inline constexpr usize kMaxBusNameBytes = 47;

// Opens the region, takes a slot (this mod's own by name, else the first
// never-taken one), publishes the exports and logs the bus line. Nothing
// when the region cannot be reached or every slot is taken (also logged).
// `read_sequence` is set to the ring's next sequence number at join.
Optional<BusAttachment> bus_join(StringView id, StringView version, std::span<ExportDescription const> exports,
                                 u64 now_ms, uptr call_entry, u64& read_sequence);

// Replaces this slot's export entries by `exports`, in order, as far as free
// entries last; returns how many were written, or none when the region's
// lock could not be had.
Optional<usize> publish_exports(BusAttachment bus, std::span<ExportDescription const> exports);

// Frees this slot's export entries if the slot still holds this copy's
// generation: a later copy that took the slot meanwhile keeps its own.
// Returns whether anything was withdrawn.
bool withdraw_own_exports(BusAttachment bus);

// The own slot's last-seen time; one aligned store without the lock.
void bus_heartbeat(BusAttachment bus, u64 now_ms);

// The sequence number the next event will get, read without the lock (one
// aligned load): enough to tell whether there is anything to read.
u64 peek_next_event(BusAttachment bus);

// Copies the events from `read_sequence` up to the ring's next one (at most
// the last 256) and moves `read_sequence` there. Returns how many were
// overwritten before they could be read; none, with nothing read or moved,
// when the region's lock could not be had this frame.
Optional<u64> read_bus_events(BusAttachment bus, u64& read_sequence, EventBatch& out);

// Writes one event into the ring; the name is cut to 47 bytes at a
// character boundary. The payload must fit the entry (448 bytes). False when
// the region's lock could not be had.
inline constexpr usize kMaxEventPayload = 448;
bool write_bus_event(BusAttachment bus, StringView name, std::span<u8 const> payload);

// The call entry of the slot named `id`, if that slot counts as running at
// `now_ms`, publishes an export named `export_name` (an unloaded mod has
// withdrawn its exports) and its entry lies in code of a loaded image.
// NoSuchExport otherwise; Busy when the region's lock could not be had.
ErrorOr<uptr> find_callable_entry(BusAttachment bus, StringView id, StringView export_name, u64 now_ms);

}  // namespace zarvo

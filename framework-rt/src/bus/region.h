// The region all Zarvo mods of a process share, at one of four fixed
// addresses. Here: its layout, finding an existing one and creating or
// joining one.
#pragma once

#include "error/error.h"
#include "support/result.h"

namespace zarvo {

inline constexpr u64 kBusMagic = 0x315355424F56525AULL;  // "ZRVOBUS1"
inline constexpr u32 kBusVersion = 1;
inline constexpr u64 kBusSize = 0x40000;
#ifdef ZARVO_BUS_LOW_ADDRESSES
// ThreadSanitizer keeps the fixed addresses for its shadow memory; its build
// alone puts the region where it can map it, so that it joins the bus too.
inline constexpr uptr kBusAddresses[] = {0x5A52500000, 0x5A52600000, 0x5A52700000, 0x5A52800000};
#else
inline constexpr uptr kBusAddresses[] = {0x5A5250000000, 0x5A5260000000, 0x5A5270000000, 0x5A5280000000};
#endif

namespace bus_layout {
inline constexpr usize kMagic = 0x00;
inline constexpr usize kVersion = 0x08;
inline constexpr usize kSize = 0x0C;
inline constexpr usize kLock = 0x10;
inline constexpr usize kReady = 0x18;
inline constexpr usize kNextEvent = 0x20;
inline constexpr usize kInputBlockUntil = 0x28;
inline constexpr usize kSharedPad = 0x30;
inline constexpr usize kSlots = 0x40;
inline constexpr usize kSlotSize = 88;
inline constexpr usize kSlotCount = 64;
inline constexpr usize kExports = 0x1640;
inline constexpr usize kExportSize = 176;
inline constexpr usize kExportCount = 512;
inline constexpr usize kEvents = 0x17640;
inline constexpr usize kEventSize = 512;
inline constexpr usize kEventCount = 256;

// Within a slot.
inline constexpr usize kSlotName = 0x00;
inline constexpr usize kSlotNameSize = 48;
inline constexpr usize kSlotGeneration = 0x30;
inline constexpr usize kSlotLastSeen = 0x38;
inline constexpr usize kSlotCallEntry = 0x40;
inline constexpr usize kSlotVersion = 0x48;
inline constexpr usize kSlotVersionSize = 16;

// Within an export entry.
inline constexpr usize kExportOwner = 0x00;
inline constexpr usize kExportKind = 0x02;
inline constexpr usize kExportName = 0x08;
inline constexpr usize kExportNameSize = 48;
inline constexpr usize kExportDescription = 0x38;
inline constexpr usize kExportDescriptionSize = 120;

// Within an event entry.
inline constexpr usize kEventSequence = 0x00;
inline constexpr usize kEventPublisher = 0x08;
inline constexpr usize kEventLength = 0x0A;
inline constexpr usize kEventName = 0x10;
inline constexpr usize kEventNameSize = 48;
inline constexpr usize kEventPayload = 0x40;
inline constexpr usize kEventPayloadSize = 448;

constexpr usize slot(usize index) { return kSlots + kSlotSize * index; }
constexpr usize export_entry(usize index) { return kExports + kExportSize * index; }
constexpr usize event_entry(u64 sequence) { return kEvents + kEventSize * usize(sequence % kEventCount); }
static_assert(slot(kSlotCount) == kExports && export_entry(kExportCount) == kEvents);
static_assert(event_entry(kEventCount - 1) + kEventSize == 0x37640);
}  // namespace bus_layout

// An existing, valid region, or null; never creates one. The first valid
// address found is remembered for the rest of the run.
u8* find_region();

// Whether the memory at `address` is a valid region, judged from what
// VirtualQueryEx reports and from the header.
bool region_is_valid(uptr address);

// Whether `address` lies in committed executable memory of a loaded image
// (one the system loaded, or one a host mapped itself: private memory
// starting with PE headers that cover the address): the least a call entry
// read from the region must pass before it is called.
bool is_loaded_code(uptr address);

// Creates the region at the first free address, or joins the first valid
// one, waiting up to 50 ms for a creator that has not finished. Memory that
// fails the checks is never touched. The address is remembered for
// find_region.
ErrorOr<u8*, EngineError> open_region();

}  // namespace zarvo

// The region all Zarvo mods of a process share, at one of four fixed
// addresses. Here: its layout and finding an existing one.
#pragma once

#include "support/platform.h"

namespace zarvo {

inline constexpr u64 kBusMagic = 0x315355424F56525AULL;  // "ZRVOBUS1"
inline constexpr u32 kBusVersion = 1;
inline constexpr u64 kBusSize = 0x40000;
inline constexpr uptr kBusAddresses[] = {0x5A5250000000, 0x5A5260000000, 0x5A5270000000, 0x5A5280000000};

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
inline constexpr usize kExports = 0x1640;
inline constexpr usize kExportSize = 176;
inline constexpr usize kEvents = 0x17640;
inline constexpr usize kEventSize = 512;
}  // namespace bus_layout

// An existing, valid region, or null; never creates one. The first valid
// address found is remembered for the rest of the run.
u8* find_region();

// Whether the memory at `address` is a valid region, judged from what
// VirtualQueryEx reports and from the header.
bool region_is_valid(uptr address);

}  // namespace zarvo

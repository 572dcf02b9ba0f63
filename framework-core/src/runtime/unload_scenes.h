// Scenes a stopped copy leaves for the next copy of the same mod. The
// unloading thread may be any thread and must not wait, so it never touches
// the game's movie store: it hands the copy's scenes (hidden by the unload)
// on through its bus slot, and the next copy that takes the slot retires
// them on its home thread through the usual two steps.
#pragma once

#include "bus/bus.h"
#include "bus/region.h"

namespace zarvo {

struct Runtime;

// At the release of a stopped copy: moves every scene it holds (menus, the
// image layer, scenes still retiring) into records on the host's heap and
// hands them on through the copy's bus slot. Without the bus nothing can
// take them: they stay hidden in the game's store and false is returned.
bool leave_scenes(Runtime& stopped);

// Two u64 cells per slot at the end of the region, in the part its layout
// leaves unused: the address of the first record, and that address XOR a
// check word, so that a stray write into the cells is never taken for a
// record.
inline constexpr usize kLeftScenesCellsPerSlot = 2;
inline constexpr usize kLeftScenesCells = kBusSize - bus_layout::kSlotCount * kLeftScenesCellsPerSlot * sizeof(u64);

inline u64* left_scenes_cells(BusAttachment const& bus) {
    return reinterpret_cast<u64*>(bus.region + kLeftScenesCells + bus.slot * kLeftScenesCellsPerSlot * sizeof(u64));
}

// At every frame of a copy on the bus: scenes an earlier copy of the mod
// left in this game's store go on this copy's retiring list, their first
// step at this frame. One load of the slot's cell, in the frame itself,
// when there are none.
void adopt_left_scenes(Runtime& runtime, u64 now_ms);
inline bool scenes_left_for(BusAttachment const& bus) {
    return __atomic_load_n(&left_scenes_cells(bus)[0], __ATOMIC_RELAXED) != 0;
}

}  // namespace zarvo

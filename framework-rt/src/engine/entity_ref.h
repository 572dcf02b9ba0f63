// How the framework refers to game entities across frames.
#pragma once

#include "support/platform.h"

namespace zarvo {

enum EntityKind : u8 {
    kCharacterKind = 0,
    kVehicleKind = 1,
    kBuildingKind = 3,
};

// Alive while the address still maps to a live slot of its kind's pool and
// that slot's handle still equals the one taken.
struct EntityRef {
    u64 address;
    u32 handle;
    u8 kind;

    bool operator==(EntityRef const&) const = default;
};

// How script commands take an entity: two argument slots.
struct ScriptReference {
    u64 slots[2];
};

}  // namespace zarvo

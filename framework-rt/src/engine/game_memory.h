// Reading the game's memory and reaching its places. Every game address is
// game_base plus an offset of the known build; pointers read from the game
// are used only when they pass the checks the caller needs.
#pragma once

#include "engine/game_places.h"
#include "support/optional.h"

namespace zarvo {

// The host link's game_base.
u64 game_base();

// Whether the places may be used at all: a game base from the host, and the
// build they belong to. On any other build the offsets lead to unrelated code
// and data, so game access gives no value there instead of crashing the game.
bool game_places_usable();

// At least 0x10000, below 0x7FFF_FFFF_0000 and a multiple of 8.
constexpr bool is_plausible(u64 pointer) {
    return pointer >= 0x10000 && pointer < 0x7FFF'FFFF'0000ULL && pointer % 8 == 0;
}

template <typename T>
T read_game(u64 address) {
    T value;
    __builtin_memcpy(&value, reinterpret_cast<void const*>(address), sizeof value);
    return value;
}

template <typename T>
void write_game(u64 address, T value) {
    __builtin_memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

// The value at a data place, or none when the places are not usable.
template <typename T>
Optional<T> read_place(DataPlace place) {
    if (!game_places_usable()) return none;
    return read_game<T>(game_base() + place.offset);
}

// The function at a place, or null when the places are not usable.
template <typename Fn>
Fn game_function(FunctionPlace place) {
    if (!game_places_usable()) return nullptr;
    return reinterpret_cast<Fn>(game_base() + place.offset);
}

}  // namespace zarvo

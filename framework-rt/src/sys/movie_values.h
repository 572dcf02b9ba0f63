// The game's 48-byte value records, as a movie's root takes its arguments
// and gives its result.
#pragma once

#include <span>

#include "support/string.h"
#include "support/vector.h"
#include "sys/movie_scene.h"

namespace zarvo {

struct GameValue {
    u64 marker[2];  // all ones
    u64 zero0;
    u32 type;
    u32 zero1;
    u64 payload;
    u64 zero2;
};
static_assert(sizeof(GameValue) == 48);

namespace game_value_type {
inline constexpr u32 none = 0;  // the result record before the call
inline constexpr u32 null = 1;
inline constexpr u32 boolean = 2;
inline constexpr u32 integer = 3;
inline constexpr u32 unsigned_int = 4;
inline constexpr u32 number = 5;
inline constexpr u32 string = 6;
// Set in the type word when the game holds something for the value, which
// it then must be given back.
inline constexpr u32 managed = 0x40;
}  // namespace game_value_type

GameValue game_value(u32 type, u64 payload);

// The records of one call and the text copies their strings point at; both
// live as long as this object.
class GameValues {
public:
    explicit GameValues(std::span<MovieArg const> args);
    GameValues(GameValues const&) = delete;
    GameValues& operator=(GameValues const&) = delete;

    GameValue const* data() const { return records_.is_empty() ? nullptr : records_.data(); }
    u32 count() const { return u32(records_.size()); }

private:
    Vector<GameValue> records_;
    Vector<String> texts_;
};

}  // namespace zarvo

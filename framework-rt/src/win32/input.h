// Keyboard and gamepad snapshots, polled once per call; both report input
// only while the game's window is in the foreground.
#pragma once

#include "support/platform.h"

namespace zarvo {

struct KeySnapshot {
    u8 keys[256];  // by virtual-key code; bit 7 set = down
    bool down(u8 code) const { return (keys[code] & 0x80) != 0; }
    bool any_down() const {
        u64 seen = 0;
        for (usize i = 0; i < sizeof keys; i += 8) {
            u64 word;
            __builtin_memcpy(&word, keys + i, 8);
            seen |= word;
        }
        return (seen & 0x8080808080808080ULL) != 0;
    }
};

struct PadState {
    u16 buttons = 0;
    i16 left_x = 0;
    i16 left_y = 0;
    u8 left_trigger = 0;
    u8 right_trigger = 0;
    bool connected = false;
};

inline constexpr u32 kPadButtonCount = 14;
inline constexpr i16 kStickPush = 16000;
inline constexpr u64 kSharedPadFreshMs = 250;

bool game_has_focus();
KeySnapshot key_snapshot();
PadState read_pad(u64 now_ms);
bool pad_button_down(PadState const& pad, u32 button);
// Whether any of the 14 pad buttons is down.
bool any_pad_button_down(PadState const& pad);

// The game's own keyboard state, two 256-byte halves switched by a serial:
// the half the serial's low bit selects, copied at most four times while
// the serial moves.
KeySnapshot game_key_state(u8 const volatile* halves, u32 const volatile* serial);

}  // namespace zarvo

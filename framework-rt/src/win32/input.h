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
// Every key: with the game in front, GetAsyncKeyState for codes 8 to 254.
KeySnapshot key_snapshot();

// The keyboard as one frame reads it. With the game in front a key is asked
// for when it is first read and then stays as read, so a frame asks only
// for the keys something tests; behind, the game's own state is taken whole
// at once. Either way the entries are those of `key_snapshot`.
class KeyReader {
public:
    // The focus test now; behind, the game's key state too.
    static KeyReader now();
    // Keys already taken: nothing is asked.
    explicit KeyReader(KeySnapshot const& keys) : keys_(keys) { set_all_known(); }

    bool down(u8 code) {
        if (ask_ != nullptr && !known(code)) ask(code);
        return keys_.down(code);
    }
    // Asks for every key not read yet.
    KeySnapshot const& all();
    // Whether a key not read yet is asked for (the game in front).
    bool asks() const { return ask_ != nullptr; }
    // The keys read so far: all of them when nothing is asked for.
    KeySnapshot const& taken() const { return keys_; }


private:
    using AskFn = i16(ZARVO_WINAPI*)(i32 code);
    KeyReader() = default;
    bool known(u8 code) const { return (known_[code >> 6] >> (code & 63) & 1) != 0; }
    void set_all_known() {
        for (u64& word : known_) word = ~u64(0);
    }
    void ask(u8 code);

    KeySnapshot keys_;
    u64 known_[4];
    AskFn ask_ = nullptr;
};
PadState read_pad(u64 now_ms);
bool pad_button_down(PadState const& pad, u32 button);
// Whether any of the 14 pad buttons is down.
bool any_pad_button_down(PadState const& pad);

// The game's own keyboard state, two 256-byte halves switched by a serial:
// the half the serial's low bit selects, copied at most four times while
// the serial moves.
KeySnapshot game_key_state(u8 const volatile* halves, u32 const volatile* serial);
void game_key_state(u8 const volatile* halves, u32 const volatile* serial, KeySnapshot& into);

}  // namespace zarvo

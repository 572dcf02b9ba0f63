// One frame's input, taken at the start of the tick and handed to every
// step that needs it: the keys with their modifier state, and the pads. A
// key, the modifiers and the pads are read when a step first asks for them
// and then stay as read for the rest of the frame.
#pragma once

#include "support/optional.h"
#include "win32/input.h"

namespace zarvo {

// Either key of a pair, or the generic code, counts.
struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};
Modifiers modifiers_of(KeySnapshot const& keys);
Modifiers modifiers_of(KeyReader& keys);

class FrameInput {
public:
    // The keyboard now (behind another window, the game's state); keys,
    // modifiers and pads wait for their first use.
    static FrameInput read(u64 now_ms);

    // Input already taken: the pads, when given, are never read.
    FrameInput(KeySnapshot const& keys, u64 now_ms);
    FrameInput(KeySnapshot const& keys, PadState const& pad, u64 now_ms);

    // One key by virtual-key code.
    bool down(u8 code) const { return keys_.down(code); }
    // Every key (what is not read yet is read now).
    KeySnapshot const& keys() const { return keys_.all(); }
    Modifiers modifiers() const { return modifiers_ ? *modifiers_ : read_modifiers(); }
    // Known without asking the platform for a key.
    bool modifiers_at_hand() const { return modifiers_.has_value() || !keys_.asks(); }
    u64 now_ms() const { return now_ms_; }
    // Read at the first call of the frame, the same state after it.
    PadState const& pad();

private:
    struct ReadKeys {};
    FrameInput(ReadKeys, u64 now_ms);
    Modifiers read_modifiers() const;

    // Reading a key the first time is not a change of the frame's input.
    mutable KeyReader keys_;
    mutable Optional<Modifiers> modifiers_;
    u64 now_ms_;
    Optional<PadState> pad_;
};

}  // namespace zarvo

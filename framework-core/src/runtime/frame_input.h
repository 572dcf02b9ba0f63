// One frame's input, read once at the start of the tick and handed to every
// step that needs it: the key snapshot with its modifier state, and the
// pads, read when a step first asks for them (only an open menu does).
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

class FrameInput {
public:
    // The keyboard now; the pads wait for their first use.
    static FrameInput read(u64 now_ms);

    // Input already taken: the pads, when given, are never read.
    FrameInput(KeySnapshot const& keys, u64 now_ms);
    FrameInput(KeySnapshot const& keys, PadState const& pad, u64 now_ms);

    KeySnapshot const& keys() const { return keys_; }
    Modifiers modifiers() const { return modifiers_; }
    u64 now_ms() const { return now_ms_; }
    // Read at the first call of the frame, the same state after it.
    PadState const& pad();

private:
    struct ReadKeys {};
    FrameInput(ReadKeys, u64 now_ms);

    KeySnapshot keys_;
    Modifiers modifiers_;
    u64 now_ms_;
    Optional<PadState> pad_;
};

}  // namespace zarvo

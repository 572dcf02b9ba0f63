/*
 * Takes the keyboard state once and derives the modifiers from that same snapshot, so the steps of
 * a frame agree on what is held. Pad state is fetched at the first request and then kept.
 */
#include "runtime/frame_input.h"

namespace zarvo {

namespace {

bool any_down(KeySnapshot const& keys, u8 a, u8 b, u8 c) { return keys.down(a) || keys.down(b) || keys.down(c); }

}  // namespace

Modifiers modifiers_of(KeySnapshot const& keys) {
    // Each group gives the generic code and then the left and right keys; the groups must follow
    // the field order ctrl, shift, alt.
    return Modifiers{any_down(keys, 0x11, 0xA2, 0xA3), any_down(keys, 0x10, 0xA0, 0xA1),
                     any_down(keys, 0x12, 0xA4, 0xA5)};
}

FrameInput FrameInput::read(u64 now_ms) { return FrameInput(ReadKeys{}, now_ms); }

// The snapshot is made in place: it is the largest part of an idle frame.
FrameInput::FrameInput(ReadKeys, u64 now_ms)
    : keys_(key_snapshot()), modifiers_(modifiers_of(keys_)), now_ms_(now_ms) {}

FrameInput::FrameInput(KeySnapshot const& keys, u64 now_ms)
    : keys_(keys), modifiers_(modifiers_of(keys)), now_ms_(now_ms) {}

FrameInput::FrameInput(KeySnapshot const& keys, PadState const& pad, u64 now_ms)
    : keys_(keys), modifiers_(modifiers_of(keys)), now_ms_(now_ms), pad_(pad) {}

PadState const& FrameInput::pad() {
    if (!pad_) pad_ = read_pad(now_ms_);
    return *pad_;
}

}  // namespace zarvo

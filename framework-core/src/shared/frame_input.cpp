/*
 * Holds one frame's keys, modifiers and pad, either read when asked for or fixed by the caller.
 * The snapshot constructors work out the modifiers at once, while read() leaves modifiers and pad
 * unset until they are first wanted.
 */
#include "shared/frame_input.h"

namespace zarvo {

namespace {

// Stops at the first key down, so the remaining codes are not asked about.
template <typename Keys>
bool any_down(Keys& keys, u8 a, u8 b, u8 c) {
    return keys.down(a) || keys.down(b) || keys.down(c);
}

// Taken whole: no need to stop at the first key down.
bool any_down(KeySnapshot const& keys, u8 a, u8 b, u8 c) {
    // Only the top bit counts: bytes 0x01, 0x80 and 0x00 combine to 0x81 and give true, while 0x01
    // alone gives false.
    return ((keys.keys[a] | keys.keys[b] | keys.keys[c]) & 0x80) != 0;
}

template <typename Keys>
Modifiers modifiers_from(Keys& keys) {
    return Modifiers{any_down(keys, 0x11, 0xA2, 0xA3), any_down(keys, 0x10, 0xA0, 0xA1),
                     any_down(keys, 0x12, 0xA4, 0xA5)};
}

}  // namespace

Modifiers modifiers_of(KeySnapshot const& keys) { return modifiers_from(keys); }
Modifiers modifiers_of(KeyReader& keys) { return modifiers_from(keys); }

FrameInput FrameInput::read(u64 now_ms) { return FrameInput(ReadKeys{}, now_ms); }

// Made in place: the keys are the largest part of an idle frame.
FrameInput::FrameInput(ReadKeys, u64 now_ms) : keys_(KeyReader::now()), now_ms_(now_ms) {}

FrameInput::FrameInput(KeySnapshot const& keys, u64 now_ms)
    : keys_(keys), modifiers_(modifiers_of(keys)), now_ms_(now_ms) {}

FrameInput::FrameInput(KeySnapshot const& keys, PadState const& pad, u64 now_ms)
    : keys_(keys), modifiers_(modifiers_of(keys)), now_ms_(now_ms), pad_(pad) {}

// Stores the result even though it is const, as `modifiers_` serves as a cache.
Modifiers FrameInput::read_modifiers() const {
    modifiers_ = keys_.asks() ? modifiers_of(keys_) : modifiers_of(keys_.taken());
    return *modifiers_;
}

PadState const& FrameInput::pad() {
    // A pad given at construction is never replaced, and one read here is kept for later calls.
    if (!pad_) pad_ = read_pad(now_ms_);
    return *pad_;
}

}  // namespace zarvo

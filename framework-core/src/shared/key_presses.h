// A frame's presses: the action indices it runs, and whether a binding is
// down in the frame's input.
#pragma once

#include "keys/key_names.h"
#include "shared/frame_input.h"
#include "shared/runtime.h"

namespace zarvo {

inline constexpr u64 kBounceMs = 50;
// Where a KeyBinding keeps ctrl, shift and alt when read as a word.
inline constexpr u32 kModifierBytes = 0x00FFFFFFu;
static_assert(offsetof(KeyBinding, ctrl) == 0 && offsetof(KeyBinding, shift) == 1 && offsetof(KeyBinding, alt) == 2);

// Action indices to run this frame, each at most once, in first-seen order.
class PressList {
public:
    void add(usize index) {
        if (!indices_.contains(index)) indices_.push(index);
    }
    usize size() const { return indices_.size(); }
    usize operator[](usize i) const { return indices_[i]; }
    bool contains(usize index) const { return indices_.contains(index); }
    void clear() { indices_.clear(); }

private:
    Vector<usize> indices_;
};

// By key-table index; Shift, Ctrl and Alt by the frame's modifier state.
inline bool key_down(FrameInput const& input, u8 key_index) {
    if (key_index == kShiftKey) return input.modifiers().shift;
    if (key_index == kCtrlKey) return input.modifiers().ctrl;
    if (key_index == kAltKey) return input.modifiers().alt;
    return input.down(key_code(key_index));
}
// A binding with modifiers tests them first when that asks the platform
// for nothing (read already, or the keys were taken whole); otherwise the
// key comes first, so that while it is up the modifiers are never read.
inline bool binding_matches(FrameInput const& input, KeyBinding binding) {
    auto same_modifiers = [&] {
        Modifiers m = input.modifiers();
        return m.ctrl == binding.ctrl && m.shift == binding.shift && m.alt == binding.alt;
    };
    // The three flags as one word: the key's byte aside.
    u32 word;
    __builtin_memcpy(&word, &binding, sizeof word);
    bool has_modifiers = (word & kModifierBytes) != 0;
    if (has_modifiers && input.modifiers_at_hand()) return same_modifiers() && key_down(input, binding.key);
    return key_down(input, binding.key) && same_modifiers();
}
// The action was pressed by a combination that is also one of the menu
// action's bindings: the two share this press.
bool shares_menu_press(Runtime const& runtime, FrameInput const& input, usize action, usize menu_action);

}  // namespace zarvo

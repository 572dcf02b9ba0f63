// Menu input, before the frame's actions run: new key presses and pad
// buttons of the focused menu become codes in its `typed` list, and the press
// list keeps only what the menu lets through.
#include "keys/key_names.h"
#include "log/clock.h"
#include "menu/menu.h"
#include "shared/key_presses.h"
#include "shared/runtime.h"

namespace zarvo {

namespace {

constexpr u64 kReleaseWindowMs = 50;
constexpr u64 kFirstRepeatMs = 350;
constexpr u64 kRepeatMs = 90;

constexpr u8 kPadLeftShoulder = 8;
constexpr u8 kPadRightShoulder = 9;

// The D-pad directions and the shoulders repeat while held.
bool pad_repeats(u8 button) { return button < 4 || button == kPadLeftShoulder || button == kPadRightShoulder; }

bool is_character(u32 code) { return code < menu_code::kFirstNavigation; }

template <typename Release>
void drop_old_releases(Vector<Release>& releases, u64 now_ms) {
    for (usize i = releases.size(); i-- > 0;)
        if (elapsed_since(now_ms, releases[i].at_ms) >= kReleaseWindowMs) releases.remove(i);
}

bool key_recently_released(Menu const& menu, u8 key) {
    for (KeyRelease const& r : menu.key_releases)
        if (r.key == key) return true;
    return false;
}

bool button_recently_released(Menu const& menu, u8 button) {
    for (PadRelease const& r : menu.pad_releases)
        if (r.button == button) return true;
    return false;
}

// Keys never repeat; a key released and pressed again within 50 ms is a
// bounce, not a new press.
void take_keys(Menu& menu, FrameInput const& input, u64 now_ms) {
    drop_old_releases(menu.key_releases, now_ms);
    // Nothing held and nothing down: no key can be pressed or released.
    if (menu.held_keys.is_empty() && !input.keys().any_down()) return;
    Vector<u8> down_now;
    Vector<u8> pressed;
    for (u8 k = 0; k < kKeyCount; ++k) {
        bool held = menu.held_keys.contains(k);
        if (key_down(input, k)) {
            down_now.push(k);
            if (!held && !key_recently_released(menu, k)) pressed.push(k);
        } else if (held) {
            menu.key_releases.push(KeyRelease{k, now_ms});
        }
    }
    menu.held_keys = std::move(down_now);
    bool shift = input.modifiers().shift;
    for (u8 k : pressed)
        if (Optional<u32> code = key_menu_code(k, shift)) menu.typed.push(*code);
}

void take_pad(Menu& menu, PadState const& pad, u64 now_ms) {
    drop_old_releases(menu.pad_releases, now_ms);
    // Nothing held and nothing down: no button can be pressed or released.
    if (menu.pad_held.is_empty() && !any_pad_button_down(pad)) return;
    Vector<PadHold> held_now;
    for (u8 b = 0; b < kPadButtonCount; ++b) {
        bool down = pad_button_down(pad, b);
        PadHold const* held = nullptr;
        for (PadHold const& h : menu.pad_held)
            if (h.button == b) held = &h;
        bool produce = false;
        if (held != nullptr && down) {
            PadHold hold = *held;
            if (pad_repeats(b) && hold.next_repeat_ms != kNeverRepeat && now_ms >= hold.next_repeat_ms) {
                produce = true;
                hold.next_repeat_ms = now_ms + kRepeatMs;
            }
            held_now.push(hold);
        } else if (held != nullptr) {
            menu.pad_releases.push(PadRelease{b, now_ms});
        } else if (down) {
            if (button_recently_released(menu, b)) {
                held_now.push(PadHold{b, kNeverRepeat});
            } else {
                produce = true;
                held_now.push(PadHold{b, pad_repeats(b) ? now_ms + kFirstRepeatMs : kNeverRepeat});
            }
        }
        if (produce)
            if (Optional<u32> code = pad_menu_code(b)) menu.typed.push(*code);
    }
    menu.pad_held = std::move(held_now);
}

// Whether pressing the binding now could be typing: a plain or Shift
// combination with a key that gives a character.
bool cannot_type(KeyBinding binding) {
    if (binding.ctrl || binding.alt) return true;
    Optional<u32> code = key_menu_code(binding.key, binding.shift);
    return !code || !is_character(*code);
}

// While a menu is focused only its own action may run, so that its hotkey
// closes it, with the actions that share that very press; a page that takes
// typing lets the hotkey through only when it cannot be typing.
void filter_presses(Runtime const& runtime, Menu const& menu, FrameInput const& input, PressList& presses) {
    bool keep = false;
    if (menu.open_action && presses.contains(*menu.open_action)) {
        MenuPage const& top = menu.pages.last();
        bool takes_typing = menu.prompt || (!top.custom && top.search);
        if (!takes_typing) {
            keep = true;
        } else {
            for (KeyBinding const& binding : runtime.hotkeys[*menu.open_action].bindings)
                if (binding_matches(input, binding) && cannot_type(binding)) keep = true;
        }
    }
    PressList kept;
    if (keep) {
        for (usize i = 0; i < presses.size(); ++i)
            if (presses[i] == *menu.open_action || shares_menu_press(runtime, input, presses[i], *menu.open_action))
                kept.add(presses[i]);
    }
    presses = std::move(kept);
}

}  // namespace

Optional<u32> key_menu_code(u8 key_index, bool shift) {
    using namespace menu_code;
    u8 vk = key_code(key_index);
    switch (vk) {
        case 0x26: case 0x68: return kUp;      // Up, Numpad8
        case 0x28: case 0x62: return kDown;    // Down, Numpad2
        case 0x21: return kPageUp;
        case 0x22: return kPageDown;
        case 0x25: case 0x64: return kLeft;    // Left, Numpad4
        case 0x27: case 0x66: return kRight;   // Right, Numpad6
        case 0x0D: case 0x65: return kAccept;  // Enter, Numpad5
        case 0x1B: case 0x60: return kBack;    // Escape, Numpad0
        case 0x08: return kBackspace;
        case 0x20: return u32(' ');
        case 0xBC: return u32(',');
        case 0xBE: case 0x6E: return u32('.');  // Period, Numpad decimal
        case 0x6D: return u32('-');             // Numpad subtract
        case 0xBD: return u32(shift ? '_' : '-');
        default: break;
    }
    if (vk >= '0' && vk <= '9') return u32(vk);
    if (vk >= 'A' && vk <= 'Z') return u32(shift ? vk : vk + ('a' - 'A'));
    return none;
}

Optional<u32> pad_menu_code(u8 button) {
    using namespace menu_code;
    // D-pad up, down, left, right, A, B; X and Y give nothing; the shoulders.
    constexpr u32 kCodes[] = {kUp, kDown, kLeft, kRight, kAccept, kBack, 0, 0, kPageUp, kPageDown};
    if (button >= sizeof kCodes / sizeof kCodes[0] || kCodes[button] == 0) return none;
    return kCodes[button];
}

void menu_input(Runtime& runtime, FrameInput& input, PressList& presses) {
    u64 now_ms = input.now_ms();
    Optional<usize> focused;
    for (usize i = 0; i < runtime.menus.size() && !focused; ++i)
        if (runtime.menus[i].is_open()) focused = i;

    u64 block_until = 0;
    for (usize i = 0; i < runtime.menus.size(); ++i) {
        if (focused && *focused == i) continue;
        Menu& menu = runtime.menus[i];
        menu.typed.clear();
        if (!menu.is_open() && now_ms < menu.block_until_ms && menu.block_until_ms > block_until)
            block_until = menu.block_until_ms;
    }
    if (focused) {
        Menu& menu = runtime.menus[*focused];
        take_keys(menu, input, now_ms);
        take_pad(menu, input.pad(), now_ms);
        filter_presses(runtime, menu, input, presses);
        menu.block_until_ms = now_ms + kMenuBlockMs;
        if (menu.block_until_ms > block_until) block_until = menu.block_until_ms;
    }
    if (block_until > now_ms) block_game_controls(runtime, block_until);
}

}  // namespace zarvo

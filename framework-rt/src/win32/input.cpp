/*
 * Reads keyboard and gamepad as one consistent picture per call, depending on whether the game has
 * focus. KeyReader::now picks the source: with focus, keys are asked from Windows one by one as
 * needed; without it, the game's own key table is copied whole. read_pad merges up to four XInput
 * pads with the buttons shared through the bus region, and reports an empty pad without focus. The
 * two button tests at the end work on that merged state, counting the left stick as directions.
 */
#include "win32/input.h"

#include "bus/region.h"
#include "engine/game_memory.h"
#include "engine/game_places.h"
#include "link/host_link.h"
#include "support/build_once.h"
#include "win32/function_lookup.h"
#include "win32/system_functions.h"

namespace zarvo {

namespace {

// Bounds the loop when the serial keeps moving; with the one after the loop, a call makes at most
// five copies.
constexpr u32 kMaxCopies = 4;
constexpr usize kKeyHalvesBytes = 512;

struct XInputState {
    u32 packet;
    u16 buttons;
    u8 left_trigger;
    u8 right_trigger;
    i16 left_x;
    i16 left_y;
    i16 right_x;
    i16 right_y;
};
// Windows fills this record by its own layout, so the fields must keep their order and sizes.
static_assert(sizeof(XInputState) == 16);
using XInputGetStateFn = u32(ZARVO_WINAPI*)(u32 pad, XInputState* state);

constinit BuildOnce g_xinput_build;
constinit XInputGetStateFn g_xinput = nullptr;

constexpr ModuleName kXInputModules[] = {
    {"xinput1_4.dll", u"xinput1_4.dll"},
    {"xinput9_1_0.dll", u"xinput9_1_0.dll"},
    {"xinput1_3.dll", u"xinput1_3.dll"},
};

XInputGetStateFn resolve_xinput() {
    XInputGetStateFn found = nullptr;
    take_function(found, find_or_load_export(kXInputModules, "XInputGetState"));
    return found;
}

XInputGetStateFn xinput() {
    bool found = g_xinput_build.ensure([] {
        g_xinput = resolve_xinput();
        return g_xinput != nullptr;
    });
    return found ? g_xinput : nullptr;
}

// Widened, so that -32768 stays farther from centre than 32767.
u32 magnitude(i16 v) { return v < 0 ? static_cast<u32>(-static_cast<i32>(v)) : static_cast<u32>(v); }

}  // namespace

// The game writes its state while we copy it: the fences keep the compiler
// from dropping, merging or moving the copy, so every copy reads the half
// from memory at that point (the serial check then catches a torn one).
// Only the half the serial selects is copied: the game writes the other.
// When the serial still moves after the last copy, the half it then
// selects is copied once more.
void game_key_state(u8 const volatile* halves, u32 const volatile* serial, KeySnapshot& into) {
    constexpr usize kHalf = sizeof into.keys;
    static_assert(kHalf * 2 == kKeyHalvesBytes);
    u8 const* from = const_cast<u8 const*>(halves);
    // An odd serial selects the second half, an even one the first: 7 copies bytes 256 to 511.
    auto copy_half = [&](u32 serial_value) {
        asm volatile("" ::: "memory");
        __builtin_memcpy(into.keys, from + ((serial_value & 1) != 0 ? kHalf : 0), kHalf);
        asm volatile("" ::: "memory");
    };
    // If the serial goes from 6 to 7 during the first copy, the second half is copied next, and an
    // unchanged 7 ends the loop.
    u32 reference = *serial;
    u32 copied = reference;
    for (u32 n = 0; n < kMaxCopies; ++n) {
        copy_half(reference);
        copied = reference;
        u32 again = *serial;
        if (again == reference) break;
        reference = again;
    }
    // Only the lowest bit matters here: a serial that moved by two selects the half already
    // copied.
    if (((reference ^ copied) & 1) != 0) copy_half(reference);
}

KeySnapshot game_key_state(u8 const volatile* halves, u32 const volatile* serial) {
    KeySnapshot snapshot;
    game_key_state(halves, serial, snapshot);
    return snapshot;
}

namespace {

constexpr i32 kFirstAskedCode = 8;
constexpr i32 kLastAskedCode = 254;

}  // namespace

KeyReader KeyReader::now() {
    KeyReader reader;
    if (game_has_focus()) {
        // Codes 0 to 7 and 255 are never asked: they stay up.
        reader.keys_ = KeySnapshot{};
        // Marks codes 0 to 7 as known; bit 63 of the last word does the same for code 255, as 3 *
        // 64 + 63.
        reader.known_[0] = (u64(1) << kFirstAskedCode) - 1;
        reader.known_[1] = reader.known_[2] = 0;
        reader.known_[3] = u64(1) << 63;
        // Focus is reported only where foreground_is_ours got the system functions, which is why
        // the pointer isn't tested here.
        reader.ask_ = system_functions()->get_async_key_state;
        return reader;
    }
    reader.set_all_known();
    // Only on the build whose places we know; elsewhere nothing is down.
    if (!game_places_usable()) {
        reader.keys_ = KeySnapshot{};
        return reader;
    }
    uptr base = game_base();
    game_key_state(reinterpret_cast<u8 const volatile*>(base + places::key_state.offset),
                   reinterpret_cast<u32 const volatile*>(base + places::key_state_serial.offset), reader.keys_);
    return reader;
}

// Code 200 is bit 8 of word 3. Windows sets the top bit of the answer while the key is down, which
// makes it negative; the low bit is ignored.
void KeyReader::ask(u8 code) {
    known_[code >> 6] |= u64(1) << (code & 63);
    if (ask_(code) < 0) keys_.keys[code] = 0x80;
}

// A null ask_ means the table was copied and is complete. Otherwise the remaining codes are asked,
// each once per reader.
KeySnapshot const& KeyReader::all() {
    if (ask_ == nullptr) return keys_;
    for (i32 code = kFirstAskedCode; code <= kLastAskedCode; ++code)
        if (!known(static_cast<u8>(code))) ask(static_cast<u8>(code));
    return keys_;
}

KeySnapshot key_snapshot() { return KeyReader::now().all(); }

// Buttons of all pads are joined, while each axis takes the value farthest from centre and each
// trigger the highest, so an idle pad can't mask one in use.
PadState read_pad(u64 now_ms) {
    PadState pad;
    if (!game_has_focus()) return pad;
    if (XInputGetStateFn get_state = xinput()) {
        for (u32 index = 0; index < 4; ++index) {
            XInputState state{};
            if (get_state(index, &state) != 0) continue;
            pad.buttons |= state.buttons;
            if (magnitude(state.left_x) > magnitude(pad.left_x)) pad.left_x = state.left_x;
            if (magnitude(state.left_y) > magnitude(pad.left_y)) pad.left_y = state.left_y;
            if (state.left_trigger > pad.left_trigger) pad.left_trigger = state.left_trigger;
            if (state.right_trigger > pad.right_trigger) pad.right_trigger = state.right_trigger;
            pad.connected = true;
        }
    }
    if (u8* region = find_region()) {
        // Time and buttons share one word, read once, so that both come from the same write: the
        // time sits above the low 16 bits.
        u64 shared = *reinterpret_cast<u64 const volatile*>(region + bus_layout::kSharedPad);
        if (shared != 0) {
            u64 written = shared >> 16;
            u16 mask = static_cast<u16>(shared & 0xFFFF);
            // Cut to the 48 bits the shared time has. The order test comes before the subtraction,
            // which would wrap for a later time.
            u64 now48 = now_ms & 0xFFFFFFFFFFFFULL;
            // A time in the future never counts.
            if (written <= now48 && now48 - written <= kSharedPadFreshMs) {
                pad.buttons |= mask;
                if (mask != 0) pad.connected = true;
            }
        }
    }
    return pad;
}

// The position is the button number callers pass; the first four are the D-pad's up, down, left
// and right, matching the stick cases in pad_button_down.
constexpr u16 kPadButtonBits[kPadButtonCount] = {0x0001, 0x0002, 0x0004, 0x0008, 0x1000, 0x2000, 0x4000,
                                                 0x8000, 0x0100, 0x0200, 0x0010, 0x0020, 0x0040, 0x0080};

constexpr u16 all_pad_button_bits() {
    u16 bits = 0;
    for (u16 bit : kPadButtonBits) bits = static_cast<u16>(bits | bit);
    return bits;
}

// Numbers past the table are simply not down. Button 0 is down for D-pad up or for the left stick
// pushed up beyond kStickPush; exactly kStickPush isn't enough.
bool pad_button_down(PadState const& pad, u32 button) {
    constexpr u16 const* kBits = kPadButtonBits;
    if (button >= kPadButtonCount) return false;
    if ((pad.buttons & kBits[button]) != 0) return true;
    switch (button) {
        case 0: return pad.left_y > kStickPush;
        case 1: return pad.left_y < -kStickPush;
        case 2: return pad.left_x < -kStickPush;
        case 3: return pad.left_x > kStickPush;
        default: return false;
    }
}

// Bits outside the table don't count: 0x0400 alone leaves this false, and so do the triggers.
bool any_pad_button_down(PadState const& pad) {
    return (pad.buttons & all_pad_button_bits()) != 0 || pad.left_x > kStickPush || pad.left_x < -kStickPush ||
           pad.left_y > kStickPush || pad.left_y < -kStickPush;
}

}  // namespace zarvo

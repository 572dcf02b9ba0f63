/*
 * Holds the key table and the lookups over it: from index to printed name, from index to
 * virtual-key code, and from a typed word to an index. An index is simply a position in kKeys, and
 * bindings, aliases and the modifier constants all store it. Inserting or moving a row therefore
 * renumbers every later key, and the numbers in kAliases have to follow by hand.
 */
#include "keys/key_names.h"

#include <array>

#include "support/ascii.h"
#include "support/panic.h"

namespace zarvo {

namespace {

struct Key {
    StringView name;
    u8 code;
};

// In index order, which is also virtual-key order.
constexpr std::array<Key, kKeyCount> kKeys{{
    {"Backspace", 0x08}, {"Tab", 0x09}, {"Enter", 0x0D}, {"Shift", 0x10}, {"Ctrl", 0x11},
    {"Alt", 0x12}, {"Pause", 0x13}, {"CapsLock", 0x14}, {"Escape", 0x1B}, {"Space", 0x20},
    {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23}, {"Home", 0x24}, {"Left", 0x25},
    {"Up", 0x26}, {"Right", 0x27}, {"Down", 0x28}, {"Insert", 0x2D}, {"Delete", 0x2E},
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34},
    {"5", 0x35}, {"6", 0x36}, {"7", 0x37}, {"8", 0x38}, {"9", 0x39},
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46}, {"G", 0x47},
    {"H", 0x48}, {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C}, {"M", 0x4D}, {"N", 0x4E},
    {"O", 0x4F}, {"P", 0x50}, {"Q", 0x51}, {"R", 0x52}, {"S", 0x53}, {"T", 0x54}, {"U", 0x55},
    {"V", 0x56}, {"W", 0x57}, {"X", 0x58}, {"Y", 0x59}, {"Z", 0x5A},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63}, {"Numpad4", 0x64},
    {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67}, {"Numpad8", 0x68}, {"Numpad9", 0x69},
    {"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B}, {"NumpadSubtract", 0x6D}, {"NumpadDecimal", 0x6E},
    {"NumpadDivide", 0x6F},
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"Comma", 0xBC}, {"Minus", 0xBD}, {"Period", 0xBE},
}};

// Accepted when parsing, never printed.
struct Alias {
    StringView name;
    u8 index;
};

// Each index counts kKeys rows from 0: "Esc" gives 8, the row of Escape, and "Num0" gives 56, the
// row of Numpad0.
constexpr Alias kAliases[] = {
    {"Return", 2}, {"Esc", 8}, {"PgUp", 10}, {"PgDn", 11}, {"Ins", 18}, {"Del", 19},
    {"Num0", 56}, {"Num1", 57}, {"Num2", 58}, {"Num3", 59}, {"Num4", 60},
    {"Num5", 61}, {"Num6", 62}, {"Num7", 63}, {"Num8", 64}, {"Num9", 65},
    {"NumpadStar", 66}, {"NumpadPlus", 67}, {"NumpadMinus", 68}, {"NumpadDot", 69}, {"NumpadSlash", 70},
};

// A slip in the table above shows as a code out of order (or missing entry).
constexpr bool codes_increase() {
    // Equal codes fail too, so a duplicate is caught. A row left out leaves a zero code at the end
    // of the array, which is below the one before it.
    for (usize i = 1; i < kKeys.size(); ++i)
        if (kKeys[i].code <= kKeys[i - 1].code) return false;
    return true;
}
static_assert(codes_increase());
// The parser stores these three constants for a lone modifier, so they must keep pointing at the
// rows with these codes.
static_assert(kKeys[kShiftKey].code == 0x10 && kKeys[kCtrlKey].code == 0x11 && kKeys[kAltKey].code == 0x12);
static_assert(kKeys[kKeyCount - 1].code == 0xBE);

}  // namespace

StringView key_name(u8 index) {
    // A u8 can hold up to 255 but the table ends at 85, so a larger index panics here before the
    // table is read.
    ZARVO_VERIFY_MSG(index < kKeyCount, "key index out of range");
    return kKeys[index].name;
}

u8 key_code(u8 index) {
    ZARVO_VERIFY_MSG(index < kKeyCount, "key index out of range");
    return kKeys[index].code;
}

// Canonical names are tried before aliases, and both passes are linear. A word found in neither,
// the empty word included, gives none.
Optional<u8> find_key(StringView word) {
    for (u8 i = 0; i < kKeyCount; ++i)
        if (equals_ignoring_ascii_case(word, kKeys[i].name)) return i;
    for (Alias const& alias : kAliases)
        if (equals_ignoring_ascii_case(word, alias.name)) return alias.index;
    return none;
}

}  // namespace zarvo

// The keys a hotkey can name: 86 keys, identified by index, each with the
// name it prints as and the Windows virtual-key code the key-state snapshot
// is indexed by.
#pragma once

#include "support/optional.h"
#include "support/string_view.h"

namespace zarvo {

inline constexpr u8 kKeyCount = 86;

// The modifier keys; binding text reaches them only as a lone modifier.
inline constexpr u8 kShiftKey = 3;
inline constexpr u8 kCtrlKey = 4;
inline constexpr u8 kAltKey = 5;

StringView key_name(u8 index);
u8 key_code(u8 index);

// The key whose canonical name or alias is `word`, ignoring ASCII case.
// Modifier words are not this lookup's concern: "Shift" finds the Shift key,
// "Control" finds nothing.
Optional<u8> find_key(StringView word);

}  // namespace zarvo

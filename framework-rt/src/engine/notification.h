// Texts in the game's notification feed.
#pragma once

#include "support/string_view.h"

namespace zarvo {

inline constexpr usize kNotificationBytes = 250;

// Posts the text without its NUL bytes, cut to 250 bytes (and back to the
// last whole UTF-8 character when the cut would split one); an empty text is
// still posted. False, and nothing shown, while the game has no feed.
bool notify(StringView text);

}  // namespace zarvo

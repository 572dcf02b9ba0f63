// The game folder: where the game's executable lives, and with it the
// framework's configuration, log and mod folders.
#pragma once

#include "support/string.h"

namespace zarvo {

inline constexpr u32 kModuleFileNameUnits = 520;

// The executable's path up to and including its last separator, or empty.
WideString game_folder();

}  // namespace zarvo

// The game folder as the track library finds it: candidates from the
// environment, the host, the current folder and the executable, in that order.
#pragma once

#include "windows/mod_system_functions.h"
#include "support/optional.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo::soundtrack {

// True when `path` names an existing folder. Without the table or its
// GetFileAttributesW nothing is a folder.
bool is_folder(ModSystemFunctions const* system, StringView path);

// One candidate made usable: normalised and lifted out of any ".zarvo-rt-"
// folders (the host's per-copy folders, never the game's own); empty when
// nothing usable is left.
String base_folder_candidate(StringView path);

// ZARVO_GAME_DIR, the host's module file name, the current folder and
// GetModuleFileNameW, each through `base_folder_candidate`, without empty
// ones and without repeats. A missing table function skips its candidate.
Vector<String> base_folder_candidates(ModSystemFunctions const* system);

// The first candidate that has a "mods" folder, else the first that exists,
// else the first one.
Optional<String> choose_base_folder(ModSystemFunctions const* system, Vector<String> const& candidates);

Optional<String> find_base_folder(ModSystemFunctions const* system);

}  // namespace zarvo::soundtrack

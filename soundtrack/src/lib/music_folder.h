// Which folder holds the music, and creating the default one.
#pragma once

#include "windows/mod_system_functions.h"
#include "support/optional.h"
#include "support/string.h"

namespace zarvo::soundtrack {

inline constexpr StringView kDefaultMusicFolder = "mods\\zarvo-velmora\\tracks";

struct MusicFolder {
    String path;
    // The setting asks for the default folder under the game folder: only
    // then may the folder be created.
    bool is_default;
};

// A drive path ("D:...") or a UNC path ("\\...") stands as it is; anything
// else is relative to the game folder (or, without one, to the current
// folder), and an empty setting means the default folder.
MusicFolder resolve_music_folder(StringView setting, Optional<StringView> base_folder);

// Creates every level of `folder` below its drive root; failures are ignored
// (the scan then finds nothing).
void create_folder_path(ModSystemFunctions const* system, StringView folder);

}  // namespace zarvo::soundtrack

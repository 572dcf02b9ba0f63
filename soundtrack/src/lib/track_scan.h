// One folder's audio files: the MP3 and WAV files directly in it, sorted by
// name.
#pragma once

#include "windows/mod_system_functions.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo::soundtrack {

struct Track {
    String path;  // the scanned folder joined with the file name
    String name;  // the file name up to its last dot
    Track clone() const { return {path.clone(), name.clone()}; }
};

// Not recursive. Files whose name or path holds a double quote are left out:
// the audio backend quotes paths in its MCI commands. Each track left out for
// its name gets one log line. A missing folder, a
// failed search or no table gives an empty list.
Vector<Track> scan_folder(ModSystemFunctions const* system, StringView folder);

// Stable, by name with ASCII letters folded; a prefix sorts first.
void sort_by_name(Vector<Track>& tracks);

}  // namespace zarvo::soundtrack

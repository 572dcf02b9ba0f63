// Path texts as the track library uses them: normalised, joined and shown.
// Pure text: nothing here asks Windows.
#pragma once

#include "support/optional.h"
#include "support/string.h"

namespace zarvo::soundtrack {

// Trims white space and double quotes (users paste quoted paths), turns
// slashes into backslashes and drops trailing backslashes; a drive root
// ("C:\") keeps its own. Every path goes through this before use or compare.
String normalize_path(StringView path);

// `part` under `folder` with one backslash between; leading separators of
// `part` are dropped, and an empty folder gives `part` alone.
String join_path(StringView folder, StringView part);

// The short form of a folder for messages and menus: "<game>" or
// "<game>\..." under the game folder, otherwise the folder itself, cut to its
// first and last two pieces when longer than 48 bytes.
String display_form(StringView folder, Optional<StringView> base_folder);

}  // namespace zarvo::soundtrack

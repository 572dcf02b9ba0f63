// The framework's file operations, all under the game folder: folder tests
// and creation, whole-file reads with a limit, and mod-file writes that
// replace the old file in one step.
#pragma once

#include "support/optional.h"
#include "support/result.h"
#include "support/string.h"

namespace zarvo {

inline constexpr usize kConfigFileLimit = 65536;
inline constexpr usize kModFileLimit = 16 * 1024 * 1024;

// `base` followed by `relative`; no separator is inserted or converted.
WideString path_under(WideString const& base, StringView relative);

bool file_exists(char16_t const* path);
bool is_folder(char16_t const* path);
// Creates the last component only; tells whether the path is a folder after.
bool ensure_folder(char16_t const* path);

// The file's bytes, at most `limit` of them; none when it cannot be opened.
// A failing read ends the reading: what was read so far is the result.
Optional<Vector<u8>> read_file(char16_t const* path, usize limit);

// "mods\<package>\<relative>" under the game folder.
Optional<Vector<u8>> read_mod_file(StringView package, StringView relative);
ErrorOr<void> write_mod_file(StringView package, StringView relative, StringView bytes);

}  // namespace zarvo

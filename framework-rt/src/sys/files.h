// Whole-file reads through the host link's file services.
#pragma once

#include "support/optional.h"
#include "support/string.h"

namespace zarvo {

inline constexpr usize kConfigFileLimit = 65536;
inline constexpr usize kModFileLimit = 16 * 1024 * 1024;

// The game folder followed by `relative`, no separator inserted or converted.
WideString path_under(WideString const& base, StringView relative);

// The file's bytes, at most `limit` of them; none when it cannot be opened.
// A failing read ends the reading: what was read so far is the result.
Optional<Vector<u8>> read_file(char16_t const* path, usize limit);

}  // namespace zarvo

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
// Windows' read-only attribute: the player asks that the file stay as it is.
bool is_read_only(char16_t const* path);
// Creates the last component only; tells whether the path is a folder after.
bool ensure_folder(char16_t const* path);

// The file's bytes, at most `limit` of them; none when it cannot be opened.
// A failing read ends the reading: what was read so far is the result.
Optional<Vector<u8>> read_file(char16_t const* path, usize limit);

struct ModFileRead {
    Optional<Vector<u8>> bytes;  // at most kModFileLimit; none when nothing could be opened
    bool cut = false;            // the file goes on past the limit
    // An interrupted write left the file short or missing; these bytes are
    // the complete copy it kept beside it.
    bool recovered = false;
};

// A cut read's text up to its last line feed: the limit falls inside a line,
// whose rest (and whole bytes) lie past it.
inline StringView lines_before_cut(StringView text) {
    usize last = text.rfind('\n');
    return last == StringView::npos ? StringView() : text.prefix(last + 1);
}

// "mods\<package>\<relative>" under the game folder, or the complete copy
// an interrupted write kept when the file itself was left short or missing.
ModFileRead read_mod_file_with_recovery(StringView package, StringView relative);
Optional<Vector<u8>> read_mod_file(StringView package, StringView relative);

// Replaces the file in one step through "<name>.tmp". When the replace is
// refused (another program holds the file) or the temporary file cannot be
// made, the file is written in place: the complete text is first kept in
// "<name>.new" (which the readers above prefer while the file is short), and
// a failed write puts the old bytes back. Creates the mod's folder, with
// "mods" when that is missing, and the folders of a backslashed name.
ErrorOr<void> write_mod_file(StringView package, StringView relative, StringView bytes);

// Copies the file whole, past the read limit, to "<name>.bak".
ErrorOr<void> keep_mod_file_backup(StringView package, StringView relative);

}  // namespace zarvo

// The framework's configuration sources, merged in order (embedded text,
// zarvo.toml, the mod's settings.toml), and its own [zarvo] settings.
#pragma once

#include "config/config.h"
#include "support/optional.h"

namespace zarvo {

struct FrameworkSettings {
    bool enabled = true;
    bool log_file = true;
    u64 model_wait_ms = 5000;
    bool update = true;
    u64 profile_ms = 0;
    bool profile_actions = false;
};

inline constexpr u64 kMaxModelWaitMs = 60000;

struct ConfigLoad {
    Config merged;
    FrameworkSettings settings;
    Vector<String> warnings;  // in the order found, logged later as "config: {}"
    usize embedded_length = 0;
    bool zarvo_toml_read = false;
    usize saved_settings_read = 0;
    // The entries taken from settings.toml: what the next save starts from.
    Config saved_settings;
    // settings.toml held what the entries lack (unparsed lines, ignored
    // sections, bytes that are not UTF-8, text past the read limit): the
    // first save keeps the file as settings.toml.bak.
    bool saved_settings_partial = false;
    // Where each source's entries begin in `merged` (embedded text from 0).
    usize zarvo_toml_first = 0;
    usize saved_settings_first = 0;
};

// The source whose entry gives `key` its value in the merged configuration
// ("embedded config", "zarvo.toml" or "settings.toml"), or none when no
// source sets it. For tools that show where each value came from.
Optional<StringView> source_of(ConfigLoad const& load, StringView key);

// A configuration file's bytes as UTF-8 text: a UTF-8 byte-order mark is
// skipped, UTF-16 with its mark (either byte order) converted, anything else
// read as UTF-8 with bad sequences replaced; lines that end in a carriage
// return alone are read as lines. A conversion adds a warning.
String config_file_text(Vector<u8> const& bytes, StringView source, Vector<String>& warnings);

// The framework's configuration from the sources' bytes: the embedded text
// (up to its first NUL) and zarvo.toml (none when it could not be opened;
// `zarvo_toml_cut`: the file goes on past its read limit).
ConfigLoad load_sources(StringView embedded, Optional<Vector<u8>> const& zarvo_toml, bool zarvo_toml_cut = false);
// The mod's saved settings: only [mod], [mod.*] and [keys] of its settings.toml.
// Returns how many entries it appended.
// `cut`: the file goes on past the read limit.
usize load_saved_settings(ConfigLoad& load, Optional<Vector<u8>> const& settings_toml, bool cut = false);

// The warnings one source may log: past these, one line gives the count of
// the rest, so a file of garbage cannot flood the log or stall the start.
inline constexpr usize kWarningsPerSource = 20;
// Keeps the first kWarningsPerSource of `warnings` from `first` on and puts
// "<n> more warning(s) from <source> not logged" in place of the rest;
// `dropped` counts warnings of the source that were never pushed.
void cap_warnings(Vector<String>& warnings, usize first, StringView source, usize dropped = 0);

// The same steps reading the real sources: the host link's embedded text and
// the files under the game folder. Reading the saved settings logs how many
// it read.
ConfigLoad load_configuration();
void load_mod_settings(ConfigLoad& load, StringView mod_id);

}  // namespace zarvo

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
};

// The framework's configuration from the sources' bytes: the embedded text
// (up to its first NUL) and zarvo.toml (none when it could not be opened).
ConfigLoad load_sources(StringView embedded, Optional<Vector<u8>> const& zarvo_toml);
// The mod's saved settings: only [mod], [mod.*] and [keys] of its settings.toml.
// Returns how many entries it appended.
usize load_saved_settings(ConfigLoad& load, Optional<Vector<u8>> const& settings_toml);

// The warnings one source may log: past these, one line gives the count of
// the rest, so a file of garbage cannot flood the log or stall the start.
inline constexpr usize kWarningsPerSource = 20;
// Keeps the first kWarningsPerSource of `warnings` from `first` on and puts
// "<n> more warning(s) from <source> not logged" in place of the rest.
void cap_warnings(Vector<String>& warnings, usize first, StringView source);

// The same steps reading the real sources: the host link's embedded text and
// the files under the game folder. Reading the saved settings logs how many
// it read.
ConfigLoad load_configuration();
void load_mod_settings(ConfigLoad& load, StringView mod_id);

}  // namespace zarvo

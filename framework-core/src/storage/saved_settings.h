// The mod's saved-settings file: every changed setting, written whole so
// that the next start reads it on top of the other sources.
#pragma once

#include <atomic>

#include "config/config.h"
#include "support/result.h"

namespace zarvo {

inline constexpr StringView kSavedSettingsHeader =
    "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";

// The file's text: the header, then each section of the table with its
// names in first-appearance order and their last values, quoted.
String saved_settings_text(Config const& saved);

// Writes the text to "mods\<package>\settings.toml". A failure is logged
// with the error's text, and the first one of the run is also shown in the
// game's feed; the values in memory stay as they are, so the next save
// writes them, and the old file stays whole. When the loaded file was not
// read whole, the first save keeps it as settings.toml.bak. While the file
// writer runs, the text is handed to it: the answer is then success, the
// failure is logged there, and its feed text waits for
// show_settings_save_failure.
ErrorOr<void> write_saved_settings(StringView package, Config const& saved);

// Set by the writer when it leaves a failure's feed text; read by every
// frame, so that an idle frame pays one load, not a call.
extern std::atomic<bool> g_settings_notice_waiting;

// On the game's thread: shows a failure the writer left, when it is the
// run's first.
void show_waiting_settings_failure();
inline void show_settings_save_failure() {
    if (g_settings_notice_waiting.load(std::memory_order_acquire)) [[unlikely]]
        show_waiting_settings_failure();
}

// What the start read of the file; sets up the first save's copy.
void saved_settings_loaded(bool partial);

}  // namespace zarvo

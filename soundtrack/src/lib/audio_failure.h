// What the player and the log learn when playback fails. A backend that
// broke (its worker stopped answering) is told once, with one notification;
// after that its failures are silent, as nothing is sent any more.
#pragma once

#include "shared/mod_context.h"

namespace zarvo::soundtrack {

inline constexpr StringView kAudioBrokeLine =
    "velmora: MCI did not answer within 10 s; the music stays off until the mod is reloaded";
inline constexpr StringView kAudioBrokeNotice = "Velmora: Music stopped (Windows audio is not responding)";

// A start of `path` failed with `error`.
void report_failed_start(ModContext& context, StringView path, i32 error);

// Tells about a backend that broke since the last report (during a stop, a
// volume change or a status question).
void report_if_audio_broke(ModContext& context);

}  // namespace zarvo::soundtrack

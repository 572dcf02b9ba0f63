// Plays one audio file at a time through MCI. Every MCI command runs on one
// worker thread, started on the first play; callers hand it one request at
// a time and wait for its answer (at most 10 s, after which the backend
// counts as broken for good). Process-wide.
#pragma once

#include "support/result.h"
#include "support/string_view.h"

namespace zarvo::soundtrack::audio_backend {

// What a request fails with when it was not delivered or not answered.
inline constexpr i32 kNotAnswered = -1;

// The function table is there and has mciSendStringW.
bool available();

// Starts the worker when needed. Fails with the MCI error of the failing
// command, or kNotAnswered. Volume 0-100 (more counts as 100).
ErrorOr<void, i32> play_file(StringView path, u8 volume);

// These three never start the worker.
void stop();
void set_volume(u8 volume);
bool is_playing();

// Ends the worker and closes its handles; the next play_file starts anew.
// A worker that does not end within 3 s (a broken one still inside MCI) is
// told to end once its request returns, and keeps its handles.
void shutdown();

// Whether the worker thread may still run; one found ended has its handles
// closed.
bool worker_running();
// A request went unanswered: from then on every request fails at once and
// nothing reaches the worker again.
bool is_broken();
// True on the first call after the backend broke, false ever after: the
// caller tells the player once.
bool newly_broken();

}  // namespace zarvo::soundtrack::audio_backend

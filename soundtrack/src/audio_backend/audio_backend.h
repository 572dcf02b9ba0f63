// Plays one audio file at a time through MCI. Every MCI command runs on one
// worker thread, started on the first play; callers queue requests and never
// wait for MCI: answers come back later through take_answer. A request the
// worker has not answered within 10 s breaks the backend for good.
// Process-wide.
#pragma once

#include "support/result.h"
#include "support/string_view.h"

namespace zarvo::soundtrack::audio_backend {

// What a request fails with when it was not delivered or not answered.
inline constexpr i32 kNotAnswered = -1;
inline constexpr u64 kAnswerTimeoutMs = 10'000;

// The function table is there and winmm has not been found missing (the
// worker looks for it on its first play).
bool available();

// Queues a play (starting the worker when needed) and returns its ticket,
// or fails at once with kNotAnswered when it cannot be queued. A new play
// or stop makes queued plays, volume steps and status questions moot.
// Volume 0-100 (more counts as 100).
ErrorOr<u32, i32> play_file(StringView path, u8 volume);

// These three never start the worker.
void stop();
// Replaces a volume step not yet sent.
void set_volume(u8 volume);
// Asks whether the latest play still plays; the answer names its ticket.
void ask_status();

struct Answer {
    enum class Kind : u8 { Played, PlayFailed, NoAudio, Status };
    Kind kind;
    u32 ticket;
    i32 error = 0;         // PlayFailed: the MCI error, or kNotAnswered
    bool playing = false;  // Status
};
// The oldest answer not yet taken, oldest first. Also notices a worker that
// has left a request unanswered for 10 s (every play it had is then answered
// with kNotAnswered).
bool take_answer(Answer& out);

// Ends the worker and closes its handles; the next play_file starts anew.
// A worker that does not end within 3 s (a broken one still inside MCI) is
// told to end once its request returns, and keeps its handles.
void shutdown();

// Waits (at most `timeout_ms` of the worker's own waits) until the worker has
// carried out every queued request. For tests and benchmarks only: the game
// never waits for the worker.
bool settle(u32 timeout_ms = 10'000);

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

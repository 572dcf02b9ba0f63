// Process-wide state of this copy of the module: who is inside the
// framework, how far it got, and the game table the host offered.
#pragma once

#include <atomic>

#include "link/host_link.h"

namespace zarvo {

enum class Lifecycle : u8 { NotStarted = 0, Running = 1, Stopped = 2 };

struct Runtime;

// One caller at a time: taken by atomic exchange, released by a plain store.
// Callers that find it taken give up (or, for unload, poll).
bool try_take_busy();
void release_busy();

Lifecycle lifecycle();
void set_lifecycle(Lifecycle state);
Runtime* runtime();
void install_runtime(Runtime* runtime);

// Accepts ZARVO_GAME_TABLE when it carries the right magic and version; an
// accepted table is kept even if the variable later points elsewhere.
void refresh_game_table();
GameTable const* game_table();

}  // namespace zarvo

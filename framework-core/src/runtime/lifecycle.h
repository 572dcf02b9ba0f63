// Process-wide state of this copy of the module: who is inside the
// framework and how far it got.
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

}  // namespace zarvo

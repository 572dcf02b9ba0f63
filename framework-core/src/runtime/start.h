// The start sequence: from a filled host link to a running framework.
#pragma once

#include "runtime/lifecycle.h"

namespace zarvo {

struct StartMode {
    bool early;
    u32 thread_id;  // the hook caller's; unused in early mode
};

struct StartOutcome {
    Lifecycle state;
    Runtime* runtime;  // set only when Running
};

StartOutcome start(StartMode mode);

}  // namespace zarvo

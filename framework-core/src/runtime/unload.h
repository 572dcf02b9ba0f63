// Stopping this copy for a hot reload.
#pragma once

#include "support/platform.h"

namespace zarvo {

// 0 stopped a running framework, 1 nothing to stop, -1 kept busy.
i32 unload();

}  // namespace zarvo

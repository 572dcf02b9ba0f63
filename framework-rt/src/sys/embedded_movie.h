// The menu movie the build made, embedded byte for byte and never copied.
#pragma once

#include <span>

#include "support/platform.h"

namespace zarvo {

std::span<u8 const> embedded_movie();

}  // namespace zarvo

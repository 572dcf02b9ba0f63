// Where the loaded-module list starts: the process environment block. On
// Windows it is read through gs; native tests hand in a block they built.
#pragma once

#include "support/platform.h"

namespace zarvo {

u8 const* process_environment_block();

#if !defined(_WIN32)
// Native builds only: the block the loaded-module walk reads.
void set_fake_process_environment_block(void const* block);
#endif

}  // namespace zarvo

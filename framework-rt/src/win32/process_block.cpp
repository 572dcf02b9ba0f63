/*
 * Reads the block's address from gs:0x60 on Windows; elsewhere it returns the pointer last stored
 * through the setter, null until then.
 */
#include "win32/process_block.h"

namespace zarvo {

#if defined(_WIN32)

u8 const* process_environment_block() {
    u8 const* block;
    __asm__("movq %%gs:0x60, %0" : "=r"(block));
    return block;
}

#else

namespace {
constinit void const* g_fake_block = nullptr;
}

u8 const* process_environment_block() { return static_cast<u8 const*>(g_fake_block); }
void set_fake_process_environment_block(void const* block) { g_fake_block = block; }

#endif

}  // namespace zarvo

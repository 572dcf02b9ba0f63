// The module's exported entry points (Windows x64 convention).
#pragma once

#include "support/platform.h"

// The framework step of zarvo_input_hook; the assembly trampoline calls it
// between saving and restoring the game's argument registers.
extern "C" void ZARVO_WINAPI zarvo_hook_step();

ZARVO_EXPORT void ZARVO_WINAPI zarvo_early_init();
ZARVO_EXPORT zarvo::i32 ZARVO_WINAPI zarvo_unload();
ZARVO_EXPORT zarvo::i32 ZARVO_WINAPI zarvo_queue_action(char const* name, zarvo::u64 size);

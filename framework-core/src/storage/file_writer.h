// The mod's own files written off the game's thread: each save is several
// round trips to the system (under Wine, each one to its server), so the
// frame hands the finished text to one writer thread and goes on.
#pragma once

#include "support/string.h"

namespace zarvo {

// Each file has one slot: a newer save replaces the one of its file not yet
// begun, so the file ends with the newest text and its saves never cross.
enum class WrittenFile : u8 { Settings, Store };
inline constexpr usize kWrittenFileCount = 2;

// Runs on the writer: writes the text and logs what went wrong.
using WriteStep = void (*)(StringView package, StringView text);

// Where the framework's other threads start, off the frames; false without
// thread functions (a native build), and saves then stay on their caller.
bool start_file_writer();

// Takes the text when a writer runs; false leaves it, and the save, to the
// caller. The caller has looked up the file imports (resolve_file_imports):
// the step reads no game memory, as the last save may run during the unload.
bool hand_to_file_writer(WrittenFile file, WriteStep write, StringView package, String& text);

// At unload: every save handed over is written and the thread is out of the
// module; false while it is still inside a save after 3 s (a later call
// waits again).
bool end_file_writer();

}  // namespace zarvo

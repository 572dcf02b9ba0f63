// Whether the game's window is in front, watched off the frame: asking
// Windows is a round trip to the server under Wine, which waits whenever
// another thread keeps the server busy (MCI opening a file, say). A watcher
// thread asks every 10 ms and the frame reads its last answer; without
// thread functions (native builds) the caller asks itself.
#pragma once

namespace zarvo {

// Asks Windows now, on the calling thread.
bool foreground_is_ours();
// Ends the watcher for good (later calls ask on the calling thread); false
// while it is still inside the module after three seconds.
bool end_focus_watch();

}  // namespace zarvo

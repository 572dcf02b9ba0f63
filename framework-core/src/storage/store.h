// A mod's persistent key/value texts in "mods\<id>\store.txt": loaded on
// first use, written back from the frame tick (by the file writer while it
// runs) no sooner than a second after the latest change, so that a burst of
// changes costs one write.
#pragma once

#include "shared/store_state.h"
#include "support/optional.h"
#include "support/result.h"
#include "support/string.h"
#include "support/text_index.h"
#include "support/vector.h"

namespace zarvo {

inline constexpr StringView kStoreFile = "store.txt";
inline constexpr StringView kStoreHeader = "# Zarvo store 1";
inline constexpr u64 kStoreSaveDelayMs = 1000;
// A store that never rests a second is still written this long after the
// first change the file lacks: a crash loses at most that much.
inline constexpr u64 kStoreSaveLongestWaitMs = 5000;

struct StoreLines {
    Vector<StoreEntry> entries;
    TextIndex index;  // the entries' keys
    usize unreadable = 0;
};
StoreLines parse_store_text(StringView text);
// The header line and one escaped "key\tvalue" line per entry.
String store_text(Store const& store);

// Reads the file into the entries (a missing file is an empty store).
void store_load(Store& store);
// Frame-tick step: saves once a change has waited a second, or 5 s after the
// first unsaved change when the changes never stop.
void store_save_step(Store& store, u64 now_ms);

// What mods read and change; each loads the file first if needed, and every
// change marks the store changed at `now_ms`. A set that the file could not
// give back as it was (an empty key or one starting with "#", text that is
// not UTF-8, a file past the read limit) is refused with InvalidArgument.
Optional<StringView> store_get(Store& store, StringView key);
ErrorOr<void> store_set(Store& store, StringView key, StringView value, u64 now_ms);
// False when there was no such key (nothing is marked changed then).
bool store_remove(Store& store, StringView key, u64 now_ms);

}  // namespace zarvo

// A mod's store as the runtime holds it; loading, saving and the file's
// text are in storage/.
#pragma once

#include "support/optional.h"
#include "support/string.h"
#include "support/text_index.h"
#include "support/vector.h"

namespace zarvo {

struct StoreEntry {
    String key;  // never empty; unique, compared byte for byte
    String value;
};

struct Store {
    Optional<u64> pending;        // when the store was marked changed
    Optional<u64> pending_since;  // the first change the file does not have yet
    String folder;          // the mod's id
    bool loaded = false;
    Vector<StoreEntry> entries;
    TextIndex index;      // the entries' keys
    usize text_size = 0;  // the bytes store_text gives for the entries
    // The file held more than the entries (cut at the read limit, unreadable
    // lines or bytes): the first save keeps it as store.txt.bak.
    bool keep_old_file = false;
};

// The file's lines, read: good lines in order (a repeated key keeps its
// first place and takes the later value), and how many could not be read.

}  // namespace zarvo

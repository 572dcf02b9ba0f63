/*
 * Keeps a store's entries in memory in the order they were added, with an index from key to
 * position, and turns them to and from escaped, tab-separated lines. Reads and changes load the
 * file first if that has not happened yet. A change touches only memory and stamps its time; the
 * save step later compares those stamps with the clock and writes the whole text. The running text
 * size has to follow every change, because the size limit is checked against it rather than
 * against a freshly built text.
 */
#include "storage/store.h"

#include "log/clock.h"
#include "log/log.h"
#include "storage/file_writer.h"
#include "sys/files.h"
#include "support/utf.h"
#include "win32/game_imports.h"

namespace zarvo {

namespace {

// A raw tab or line break would be taken for a separator when read back, and a raw backslash for
// the start of an escape. Each of the four becomes two bytes, which escaped_size counts on.
void append_escaped(StringBuilder& out, StringView text) {
    for (char c : text) {
        switch (c) {
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\\': out.append("\\\\"); break;
            default: out.append(c); break;
        }
    }
}

// None when a backslash is followed by anything but \, n, r or t, or ends
// the text.
Optional<String> unescaped(StringView text) {
    // Text without a backslash has nothing to undo and is copied as it is.
    if (!text.contains('\\')) return String(text);
    StringBuilder out;
    out.reserve(text.size());
    for (usize i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // Steps onto the byte after the backslash; the check comes before the read, so a backslash
        // at the very end is refused instead of read past.
        if (++i == text.size()) return none;
        switch (text[i]) {
            case '\\': out.append('\\'); break;
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            default: return none;
        }
    }
    return std::move(out).to_string();
}

// One extra byte for each escaped one: `a`, tab, `b` is 3 bytes and becomes 4. The characters here
// must stay the same as in append_escaped, or text_size drifts from what store_text writes.
usize escaped_size(StringView text) {
    usize size = text.size();
    for (char c : text) size += c == '\t' || c == '\n' || c == '\r' || c == '\\';
    return size;
}

// The bytes of one "key\tvalue\n" line.
usize line_size(StringView key, StringView value) { return escaped_size(key) + 1 + escaped_size(value) + 1; }

// Lets the index look up the key at a position, so keys are compared with the ones the entries
// hold.
struct KeyAt {
    Vector<StoreEntry> const& entries;
    StringView operator()(usize i) const { return entries[i].key.view(); }
};

Optional<usize> find_entry(Vector<StoreEntry> const& entries, TextIndex const& index, StringView key) {
    return index.find(key, KeyAt{entries});
}

// A known key keeps its position and gets the new value, so the last of several lines with the
// same key wins. text_size is left to the caller.
void set_entry(Vector<StoreEntry>& entries, TextIndex& index, String key, String value) {
    if (Optional<usize> at = find_entry(entries, index, key.view())) {
        entries[*at].value = std::move(value);
        return;
    }
    entries.push(StoreEntry{std::move(key), std::move(value)});
    // `key` has been moved from by now, so the index is given the key as stored in the new last
    // entry.
    index.insert(entries.last().key.view(), entries.size() - 1);
}

// Must add up exactly what store_text writes: the header with its newline, then each line.
usize text_size_of(Vector<StoreEntry> const& entries) {
    usize size = kStoreHeader.size() + 1;
    for (StoreEntry const& entry : entries) size += line_size(entry.key.view(), entry.value.view());
    return size;
}

// The first stamp moves with every change, the second stays at the oldest unsaved one: after
// changes at 100 and 900 they read 900 and 100.
void mark_changed(Store& store, u64 now_ms) {
    store.pending = now_ms;
    if (!store.pending_since) store.pending_since = now_ms;
}

void ensure_loaded(Store& store) {
    if (!store.loaded) store_load(store);
}

}  // namespace

StoreLines parse_store_text(StringView text) {
    StoreLines out;
    usize start = 0;
    while (start < text.size()) {
        usize end = text.find('\n', start);
        if (end == StringView::npos) end = text.size();
        StringView line = text.substr(start, end - start);
        // For a last line without a newline this lands past the end, which stops the loop. The
        // carriage returns stripped next come from line endings; one that belongs to a value is
        // stored escaped and survives.
        start = end + 1;
        while (!line.is_empty() && line[line.size() - 1] == '\r') line = line.prefix(line.size() - 1);
        if (line.is_empty() || line[0] == '#') continue;
        // Only the first tab separates. A further raw tab, as a hand edit may leave, stays part of
        // the value and is escaped at the next save.
        usize tab = line.find('\t');
        if (tab == StringView::npos) {
            ++out.unreadable;
            continue;
        }
        Optional<String> key = unescaped(line.prefix(tab));
        Optional<String> value = unescaped(line.substr(tab + 1));
        // A broken escape or an empty key drops the whole line; the count later makes store_load
        // ask for a copy of the old file.
        if (!key || !value || key->is_empty()) {
            ++out.unreadable;
            continue;
        }
        set_entry(out.entries, out.index, key.release_value(), value.release_value());
    }
    return out;
}

String store_text(Store const& store) {
    StringBuilder out;
    out.reserve(store.text_size);
    out.append(kStoreHeader);
    out.append('\n');
    for (StoreEntry const& entry : store.entries) {
        append_escaped(out, entry.key.view());
        out.append('\t');
        append_escaped(out, entry.value.view());
        out.append('\n');
    }
    return std::move(out).to_string();
}

void store_load(Store& store) {
    ModFileRead read = read_mod_file_with_recovery(store.folder.view(), kStoreFile);
    String text;
    bool valid_text = true;
    if (read.bytes) {
        StringView bytes(reinterpret_cast<char const*>(read.bytes->data()), read.bytes->size());
        valid_text = is_valid_utf8(bytes);
        // A cut can fall inside a line, so only the lines before it are parsed. Bytes that are not
        // UTF-8 are repaired rather than refused, and valid_text remembers that the result differs
        // from the file.
        text = utf8_lossy(read.cut ? lines_before_cut(bytes) : bytes);
    }
    if (read.cut)
        log_format("store: {} is over the {} MiB read limit; only the lines before it are read", kStoreFile,
                   kModFileLimit / (1024 * 1024));
    if (read.recovered)
        log_format("store: {} read from the copy an interrupted save left ({}.new)", kStoreFile, kStoreFile);
    StoreLines lines = parse_store_text(text.view());
    if (lines.unreadable != 0) log_format("store: {} unreadable line(s) in {} ignored", lines.unreadable, kStoreFile);
    store.entries = std::move(lines.entries);
    store.index = std::move(lines.index);
    // Counted from the entries, not taken from the file's length: comments, blank lines and
    // repeated keys are in the file but not in the next text.
    store.text_size = text_size_of(store.entries);
    // In each of these cases the entries lack something the file has, so the first save must copy
    // the file before replacing it.
    store.keep_old_file = read.cut || !valid_text || lines.unreadable != 0;
    // Set even when there was nothing to read, so a missing file is not looked for again on each
    // access.
    store.loaded = true;
}

namespace {

// On the file writer, or on the frame without one.
void write_store_file(StringView folder, StringView text) {
    ErrorOr<void> written = write_mod_file(folder, kStoreFile, text);
    if (written.is_error()) log_format("store: {}", written.error());
}

}  // namespace

void store_save_step(Store& store, u64 now_ms) {
    if (!store.pending) return;
    // With the last change at 10000, the store rests from 11000 on. With a change every 500 ms it
    // never rests, and the second test lets the save through 5000 ms after the first one.
    bool rested = elapsed_since(now_ms, *store.pending) >= kStoreSaveDelayMs;
    bool overdue = store.pending_since && elapsed_since(now_ms, *store.pending_since) >= kStoreSaveLongestWaitMs;
    if (!rested && !overdue) return;
    // The text is built from the entries alone; without the file's own entries in it, the save
    // would drop them.
    ensure_loaded(store);
    // A failed write waits for the next change; the entries stay as they are.
    store.pending.reset();
    store.pending_since.reset();
    if (store.keep_old_file) {
        // What the entries lack stays in the copy; without one, nothing is
        // overwritten. Made here, once a run, before any write of the file
        // is handed over: none can be in flight while it is read.
        ErrorOr<void> kept = keep_mod_file_backup(store.folder.view(), kStoreFile);
        // keep_old_file stays set here, so the save after the next change tries the copy again
        // before it writes anything.
        if (kept.is_error()) {
            log_format("store: {} not saved: the old file can't be kept as {}.bak ({})", kStoreFile, kStoreFile,
                       kept.error());
            return;
        }
        log_format("store: {} was not read whole; the old file is kept as {}.bak", kStoreFile, kStoreFile);
        // Cleared only once the copy exists; a second copy would replace it with the already
        // rewritten file.
        store.keep_old_file = false;
    }
    String text = store_text(store);
    // Looked up here, on the game's thread: the writer reads no game memory.
    resolve_file_imports();
    // True means the writer took the text; otherwise it is written right here, within the frame.
    if (hand_to_file_writer(WrittenFile::Store, write_store_file, store.folder.view(), text)) return;
    write_store_file(store.folder.view(), text.view());
}

Optional<StringView> store_get(Store& store, StringView key) {
    ensure_loaded(store);
    Optional<usize> at = find_entry(store.entries, store.index, key);
    if (!at) return none;
    // The view points into the entry, so it is to be used or copied before the store changes
    // again.
    return store.entries[*at].value.view();
}

ErrorOr<void> store_set(Store& store, StringView key, StringView value, u64 now_ms) {
    // Read back as a comment, or changed by the loader's UTF-8 repair.
    if (key.is_empty() || key[0] == '#' || !is_valid_utf8(key))
        return Error::invalid_argument("a store key (UTF-8 text, not empty, not starting with `#`)");
    if (!is_valid_utf8(value)) return Error::invalid_argument("a store value (UTF-8 text)");
    ensure_loaded(store);
    Optional<usize> at = find_entry(store.entries, store.index, key);
    // Adds the new line and takes off the one it replaces: for key `k`, going from `a` (4 bytes)
    // to `ab` (5 bytes) grows the text by one.
    usize size = store.text_size + line_size(key, value);
    if (at) size -= line_size(key, store.entries[*at].value.view());
    // The loader reads no further: the rest would be lost at the next start.
    // A store loaded from a file cut at the limit may still shrink.
    if (size > kModFileLimit && size > store.text_size)
        return Error::invalid_argument("a store value (store.txt stays within 16 MiB)");
    set_entry(store.entries, store.index, String(key), String(value));
    store.text_size = size;
    mark_changed(store, now_ms);
    return {};
}

bool store_remove(Store& store, StringView key, u64 now_ms) {
    ensure_loaded(store);
    Optional<usize> at = find_entry(store.entries, store.index, key);
    if (!at) return false;
    // Has to come before the removal, while the old value can still be measured.
    store.text_size -= line_size(key, store.entries[*at].value.view());
    store.entries.remove(*at);
    // Removing an entry can shift others to new positions, which the index would still give as the
    // old ones.
    store.index.rebuild(store.entries.size(), KeyAt{store.entries});
    mark_changed(store, now_ms);
    return true;
}

}  // namespace zarvo

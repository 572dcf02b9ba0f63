/*
 * Keeps a mod's key/value texts in memory and mirrors them in a text file with an escaped key, a
 * tab and an escaped value per line. Reading, setting and removing go through ensure_loaded, so
 * the file is parsed at first use and the entries in memory count from then on. A change only
 * stamps pending; store_save_step writes the whole file once that stamp is old enough, then clears
 * it. Lookups walk the entries from the front, so their cost grows with the number of keys.
 */
#include "storage/store.h"

#include "log/clock.h"
#include "log/log.h"
#include "sys/files.h"
#include "support/utf.h"

namespace zarvo {

namespace {

// A raw tab or line end would split the field or the line when the file is parsed, so both are
// escaped. The backslash is too, so that a text holding a backslash and an n is not read back as a
// line end.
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
    StringBuilder out;
    for (usize i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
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

StoreEntry* find_entry(Vector<StoreEntry>& entries, StringView key) {
    for (StoreEntry& entry : entries)
        if (entry.key == key) return &entry;
    return nullptr;
}

void set_entry(Vector<StoreEntry>& entries, StringView key, StringView value) {
    if (StoreEntry* entry = find_entry(entries, key))
        entry->value = String(value);
    else
        entries.push(StoreEntry{String(key), String(value)});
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
        // After a last line without a line end this lies one past the size, which still ends the
        // loop.
        start = end + 1;
        while (!line.is_empty() && line[line.size() - 1] == '\r') line = line.prefix(line.size() - 1);
        if (line.is_empty() || line[0] == '#') continue;
        // Only the first raw tab separates. A later one stays in the value, since unescaped passes
        // raw tabs through.
        usize tab = line.find('\t');
        if (tab == StringView::npos) {
            ++out.unreadable;
            continue;
        }
        Optional<String> key = unescaped(line.prefix(tab));
        Optional<String> value = unescaped(line.substr(tab + 1));
        if (!key || !value || key->is_empty()) {
            ++out.unreadable;
            continue;
        }
        set_entry(out.entries, key->view(), value->view());
    }
    return out;
}

String store_text(Store const& store) {
    StringBuilder out;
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
    Optional<Vector<u8>> bytes = read_mod_file(store.folder.view(), kStoreFile);
    String text;
    if (bytes) text = utf8_lossy(StringView(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
    StoreLines lines = parse_store_text(text.view());
    if (lines.unreadable != 0) log_format("store: {} unreadable line(s) in {} ignored", lines.unreadable, kStoreFile);
    store.entries = std::move(lines.entries);
    // Set even when the file was missing, so that later calls do not read it again and replace
    // entries changed in memory.
    store.loaded = true;
}

void store_save_step(Store& store, u64 now_ms) {
    // Each change overwrites the stamp, so the wait starts anew: after changes at 5000 and 5600
    // ms, a step at 6599 returns here and one at 6600 saves.
    if (!store.pending || elapsed_since(now_ms, *store.pending) < kStoreSaveDelayMs) return;
    ensure_loaded(store);
    String text = store_text(store);
    ErrorOr<void> written = write_mod_file(store.folder.view(), kStoreFile, text.view());
    if (written.is_error()) log_format("store: {}", written.error());
    // A failed write waits for the next change; the entries stay as they are.
    store.pending.reset();
}

Optional<StringView> store_get(Store& store, StringView key) {
    ensure_loaded(store);
    StoreEntry* entry = find_entry(store.entries, key);
    if (entry == nullptr) return none;
    // The view points into the entry's own text, so a caller must copy it before the store is
    // changed or loaded again.
    return entry->value.view();
}

ErrorOr<void> store_set(Store& store, StringView key, StringView value, u64 now_ms) {
    if (key.is_empty()) return Error::invalid_argument("a store key (not empty)");
    ensure_loaded(store);
    set_entry(store.entries, key, value);
    store.pending = now_ms;
    return {};
}

bool store_remove(Store& store, StringView key, u64 now_ms) {
    ensure_loaded(store);
    for (usize i = 0; i < store.entries.size(); ++i) {
        if (store.entries[i].key == key) {
            store.entries.remove(i);
            store.pending = now_ms;
            return true;
        }
    }
    return false;
}

}  // namespace zarvo

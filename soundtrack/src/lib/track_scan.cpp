#include "lib/track_scan.h"

#include "lib/stable_order.h"
#include "lib/track_paths.h"
#include "log/log.h"
#include "support/ascii.h"
#include "support/utf.h"

namespace zarvo::soundtrack {

namespace {

constexpr u32 kDirectoryAttribute = 0x10;
constexpr usize kFileNameUnits = 260;

bool is_failed_search(Handle search) { return search == nullptr || search == reinterpret_cast<Handle>(~uptr(0)); }

// "mp3" or "wav" after the last dot, exactly three letters: "x.mp3.bak" and
// "x.mp33" are not tracks.
bool is_track_extension(StringView extension) {
    return equals_ignoring_ascii_case(extension, "mp3") || equals_ignoring_ascii_case(extension, "wav");
}

}  // namespace

Vector<Track> scan_folder(ModSystemFunctions const* system, StringView folder_text) {
    Vector<Track> tracks;
    String folder = normalize_path(folder_text);
    if (folder.is_empty() || system == nullptr) return tracks;
    FindData entry{};
    Handle search = system->find_first_file(to_utf16(join_path(folder, "*")).c_str(), &entry);
    if (is_failed_search(search)) return tracks;
    // Every path is this prefix and a file name: joined once, not per file.
    // A quote in the folder reaches every path, so none is kept.
    String prefix = join_path(folder, "");
    bool const folder_has_quote = prefix.view().contains('"');
    char narrowed[kFileNameUnits];
    do {
        if ((entry.attributes & kDirectoryAttribute) != 0) continue;
        // ASCII names, nearly all of them, are narrowed on the stack; only
        // the others are converted into a string of their own.
        usize length = 0;
        bool ascii = true;
        for (; length < kFileNameUnits && entry.file_name[length] != 0; ++length) {
            char16_t unit = entry.file_name[length];
            ascii = ascii && unit < 0x80;
            narrowed[length] = static_cast<char>(unit);
        }
        String converted;
        if (!ascii) converted = from_utf16({entry.file_name, length});
        StringView name = ascii ? StringView(narrowed, length) : converted.view();
        usize dot = name.rfind('.');
        if (dot == StringView::npos || !is_track_extension(name.substr(dot + 1))) continue;
        // As join_path puts them together.
        StringView part = name;
        while (!part.is_empty() && (part[0] == '\\' || part[0] == '/')) part = part.substr(1);
        StringBuilder path;
        path.reserve(prefix.size() + part.size());
        path.append(prefix.view());
        path.append(part);
        if (name.contains('"')) {
            // Otherwise the player never learns why the file does not play.
            log_format("velmora: skipped {} (a double quote in its name)", path.view());
            continue;
        }
        if (folder_has_quote) continue;
        tracks.push(Track{std::move(path).to_string(), String(dot == 0 ? name : name.prefix(dot))});
    } while (system->find_next_file(search, &entry) != 0);
    system->find_close(search);
    sort_by_name(tracks);
    return tracks;
}

void sort_by_name(Vector<Track>& tracks) {
    Vector<usize> order = stable_order(tracks.size(), [&](usize a, usize b) {
        return compare_ignoring_ascii_case(tracks[a].name, tracks[b].name) < 0;
    });
    Vector<Track> sorted;
    sorted.reserve(tracks.size());
    for (usize index : order) sorted.push(std::move(tracks[index]));
    tracks = std::move(sorted);
}

}  // namespace zarvo::soundtrack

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
    do {
        if ((entry.attributes & kDirectoryAttribute) != 0) continue;
        usize length = 0;
        while (length < kFileNameUnits && entry.file_name[length] != 0) ++length;
        String file_name = from_utf16({entry.file_name, length});
        StringView name = file_name.view();
        usize dot = name.rfind('.');
        if (dot == StringView::npos || !is_track_extension(name.substr(dot + 1))) continue;
        String path = join_path(folder, name);
        if (name.contains('"')) {
            // Otherwise the player never learns why the file does not play.
            log_format("velmora: skipped {} (a double quote in its name)", path.view());
            continue;
        }
        if (path.view().contains('"')) continue;
        tracks.push(Track{std::move(path), String(dot == 0 ? name : name.prefix(dot))});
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

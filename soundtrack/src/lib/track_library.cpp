#include "lib/track_library.h"

#include "lib/base_folder.h"
#include "lib/track_paths.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "support/ascii.h"

namespace zarvo::soundtrack {

namespace {

struct TierFolders {
    HeatTier tier;
    StringView names[4];
    usize count;
};

// Scanned in this order, each folder's tracks appended to its tier's list.
constexpr TierFolders kTierFolders[] = {
    {HeatTier::Low, {"low", "heat1", "heat2"}, 3},
    {HeatTier::Mid, {"mid", "medium", "heat3"}, 3},
    {HeatTier::High, {"high", "heat4", "heat5", "heat6"}, 4},
};

Vector<Track> TrackLibrary::*own_list(HeatTier tier) {
    switch (tier) {
        case HeatTier::Low: return &TrackLibrary::low;
        case HeatTier::Mid: return &TrackLibrary::mid;
        case HeatTier::High: return &TrackLibrary::high;
        case HeatTier::All: break;
    }
    return &TrackLibrary::root;
}

// FNV-1a over the path's last piece with ASCII letters folded: paths that
// are equal when folded hash equal, and the folder part, long and shared by
// every path of a list, is left out of the hash.
u64 folded_hash(StringView path) {
    usize last_separator = path.rfind('\\');
    StringView text = last_separator == StringView::npos ? path : path.substr(last_separator + 1);
    u64 hash = 0xCBF29CE484222325ULL;
    for (char c : text) {
        u8 byte = static_cast<u8>(c);
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<u8>(byte + ('a' - 'A'));
        hash = (hash ^ byte) * 0x100000001B3ULL;
    }
    return hash;
}

// The lists joined in order, keeping the first of paths that are equal with
// ASCII letters folded (a case-sensitive folder may hold "A.mp3" and "a.mp3").
// The paths kept so far sit in a hash table; two paths are compared in full
// only when their hashes match, as the folder part they share makes every
// full comparison long.
Vector<Track> without_repeated_paths(Vector<Track> const* const* lists, usize list_count) {
    usize total = 0;
    for (usize i = 0; i < list_count; ++i) total += lists[i]->size();
    constexpr usize kEmpty = ~usize(0);
    usize slots = 16;
    while (slots < 2 * total) slots *= 2;
    Vector<usize> table;  // indices into `kept`
    table.reserve(slots);
    for (usize i = 0; i < slots; ++i) table.push(kEmpty);
    Vector<u64> kept_hashes;
    kept_hashes.reserve(total);
    Vector<Track> all;
    all.reserve(total);
    for (usize l = 0; l < list_count; ++l)
        for (Track const& track : *lists[l]) {
            u64 hash = folded_hash(track.path);
            usize slot = static_cast<usize>(hash) & (slots - 1);
            bool repeated = false;
            for (; table[slot] != kEmpty; slot = (slot + 1) & (slots - 1)) {
                usize other = table[slot];
                if (kept_hashes[other] == hash && equals_ignoring_ascii_case(all[other].path, track.path)) {
                    repeated = true;
                    break;
                }
            }
            if (repeated) continue;
            table[slot] = all.size();
            kept_hashes.push(hash);
            all.push(track.clone());
        }
    return all;
}

}  // namespace

HeatTier heat_tier_for_wanted_level(u32 wanted_level) {
    if (wanted_level == 3) return HeatTier::Mid;
    if (wanted_level >= 4) return HeatTier::High;
    return HeatTier::Low;
}

StringView heat_tier_label(HeatTier tier) {
    switch (tier) {
        case HeatTier::All: return "All";
        case HeatTier::Low: return "Low (1-2*)";
        case HeatTier::Mid: return "Mid (3*)";
        case HeatTier::High: return "High (4+*)";
    }
    return "All";
}

TrackLibrary scan_library(String music_folder_setting, FolderCreation creation) {
    Optional<String> base = find_base_folder(mod_system_functions());
    Optional<StringView> base_view;
    if (base) base_view = base->view();
    return scan_library_at(std::move(music_folder_setting), base_view, creation);
}

TrackLibrary scan_library_at(String music_folder_setting, Optional<StringView> base_view, FolderCreation creation) {
    ModSystemFunctions const* system = mod_system_functions();
    MusicFolder music = resolve_music_folder(music_folder_setting, base_view);
    if (music.is_default && creation == FolderCreation::CreateDefault) create_folder_path(system, music.path);

    TrackLibrary scanned;
    scanned.music_folder_setting = std::move(music_folder_setting);
    scanned.display_folder = display_form(music.path, base_view);
    scanned.root = scan_folder(system, music.path);
    for (auto const& tier : kTierFolders) {
        Vector<Track>& list = scanned.*own_list(tier.tier);
        for (usize i = 0; i < tier.count; ++i) {
            // Each subfolder sorted on its own; the joined list is not sorted again.
            Vector<Track> found = scan_folder(system, join_path(music.path, tier.names[i]));
            list.reserve(list.size() + found.size());
            for (auto& track : found) list.push(std::move(track));
        }
    }
    Vector<Track> const* lists[] = {&scanned.root, &scanned.low, &scanned.mid, &scanned.high};
    scanned.all = without_repeated_paths(lists, 4);
    scanned.folder = std::move(music.path);
    return scanned;
}

usize rescan(TrackLibrary& library) {
    // Built aside and moved in whole: a rescan replaces every list at once
    // (and starts with warned_empty clear).
    library = scan_library(std::move(library.music_folder_setting), FolderCreation::CreateDefault);
    library.folder_missing = !is_folder(mod_system_functions(), library.folder.view());
    if (library.folder_missing) log_format("velmora: the music folder {} does not exist", library.folder);
    log_format("velmora v{}: loaded {} track(s) from {} (root={}, low={}, mid={}, high={})",
               linked_mod_package().version, library.all.size(), library.folder, library.root.size(),
               library.low.size(), library.mid.size(), library.high.size());
    return library.all.size();
}

StringView tier_folder_names(HeatTier tier, usize index) {
    for (auto const& folders : kTierFolders)
        if (folders.tier == tier) return index < folders.count ? folders.names[index] : StringView();
    return {};
}

Vector<Track> const& tier_tracks(TrackLibrary const& library, HeatTier tier) {
    return library.*own_list(tier);
}

Vector<Track> const* list_for(TrackLibrary const& library, HeatTier tier, bool heat_tiers) {
    if (heat_tiers && has_playable(library, tier_tracks(library, tier))) return &tier_tracks(library, tier);
    if (has_playable(library, library.root)) return &library.root;
    if (has_playable(library, library.all)) return &library.all;
    return nullptr;
}

bool has_failed(TrackLibrary const& library, Track const& track) {
    for (auto const& path : library.failed_paths)
        if (equals_ignoring_ascii_case(path.view(), track.path.view())) return true;
    return false;
}

void mark_failed(TrackLibrary& library, Track const& track) {
    if (!has_failed(library, track)) library.failed_paths.push(track.path.clone());
}

bool has_playable(TrackLibrary const& library, Vector<Track> const& list) {
    if (library.failed_paths.is_empty()) return !list.is_empty();
    for (auto const& track : list)
        if (!has_failed(library, track)) return true;
    return false;
}

}  // namespace zarvo::soundtrack

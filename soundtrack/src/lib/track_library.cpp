#include "lib/track_library.h"

#include "lib/base_folder.h"
#include "lib/stable_order.h"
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

// The lists joined in order, keeping the first of paths that are equal with
// ASCII letters folded (a case-sensitive folder may hold "A.mp3" and "a.mp3").
Vector<Track> without_repeated_paths(Vector<Track> const* const* lists, usize list_count) {
    Vector<Track const*> joined;
    for (usize i = 0; i < list_count; ++i)
        for (auto const& track : *lists[i]) joined.push(&track);
    Vector<usize> by_path = stable_order(joined.size(), [&](usize a, usize b) {
        return compare_ignoring_ascii_case(joined[a]->path, joined[b]->path) < 0;
    });
    // Equal paths sit together in path order, the earliest first.
    Vector<bool> repeated;
    for (usize i = 0; i < joined.size(); ++i) repeated.push(false);
    for (usize i = 1; i < by_path.size(); ++i)
        if (compare_ignoring_ascii_case(joined[by_path[i - 1]]->path, joined[by_path[i]]->path) == 0)
            repeated[by_path[i]] = true;
    Vector<Track> all;
    for (usize i = 0; i < joined.size(); ++i)
        if (!repeated[i]) all.push(joined[i]->clone());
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

usize rescan(TrackLibrary& library) {
    ModSystemFunctions const* system = mod_system_functions();
    Optional<String> base = find_base_folder(system);
    Optional<StringView> base_view;
    if (base) base_view = base->view();
    MusicFolder music = resolve_music_folder(library.music_folder_setting, base_view);
    if (music.is_default) create_folder_path(system, music.path);

    // Built aside and moved in whole: a rescan replaces every list at once
    // (and starts with warned_empty clear).
    TrackLibrary scanned;
    scanned.music_folder_setting = std::move(library.music_folder_setting);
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
    library = std::move(scanned);

    log_format("velmora v{}: loaded {} track(s) from {} (root={}, low={}, mid={}, high={})",
               linked_mod_package().version, library.all.size(), library.folder, library.root.size(),
               library.low.size(), library.mid.size(), library.high.size());
    return library.all.size();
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

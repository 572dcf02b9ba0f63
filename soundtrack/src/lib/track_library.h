// The user's tracks: the music folder, its heat-tier subfolders and the lists
// the chase controller picks from and the track browser shows.
#pragma once

#include "windows/mod_system_functions.h"
#include "lib/music_folder.h"
#include "lib/track_scan.h"

namespace zarvo::soundtrack {

// The wanted-level band a track is chosen for; All is test playback and
// previews.
enum class HeatTier : u8 { All = 0, Low = 1, Mid = 2, High = 3 };

// 3 is Mid, 4 and more High, anything else Low (a caller playing for level 0
// uses All itself).
HeatTier heat_tier_for_wanted_level(u32 wanted_level);
// "All", "Low (1-2*)", "Mid (3*)", "High (4+*)".
StringView heat_tier_label(HeatTier tier);

struct TrackLibrary {
    String music_folder_setting = String(kDefaultMusicFolder);
    String folder;          // absolute when a game folder was found
    String display_folder;  // the folder as messages and menus show it
    Vector<Track> root;     // files directly in the folder
    Vector<Track> low;
    Vector<Track> mid;
    Vector<Track> high;
    Vector<Track> all;  // root, low, mid and high, each path once
    // The chase controller's empty-library notice was shown; every rescan
    // clears it so the notice comes once per scan.
    bool warned_empty = false;
    // Tracks that failed to start (the open was refused, or the device was
    // no longer playing at the first status poll): skipped until the next
    // rescan, so that a broken file does not stall every tick.
    Vector<String> failed_paths;
    // A path for each time in a row its track stopped on its own soon after
    // its start (it played nothing, or next to nothing); the second time it
    // counts as failed.
    Vector<String> short_plays;
    // The folder was not there at the last rescan.
    bool folder_missing = false;
    // The every-track-failed notice was shown; a rescan clears it.
    bool warned_all_failed = false;
};

// Resolves the folders again, creates the default folder when the setting
// asks for it, scans the folder and its ten tier subfolders, replaces every
// list, clears `warned_empty` and logs the summary line. Returns the size of
// the all list. Folder functions come from the mod's system-function table;
// without it every list is empty.
usize rescan(TrackLibrary& library);

enum class FolderCreation : u8 { CreateDefault, None };
// What a rescan finds, without the log line; with FolderCreation::None it
// changes nothing on disk (a missing default folder then gives empty lists).
TrackLibrary scan_library(String music_folder_setting, FolderCreation creation);
// The same under a game folder the caller names (none: the current folder).
TrackLibrary scan_library_at(String music_folder_setting, Optional<StringView> base_folder, FolderCreation creation);

// The tier's subfolder names in scan order ("low", "heat1", "heat2" for Low);
// empty past the last one and for All.
StringView tier_folder_names(HeatTier tier, usize index);

// The tier's own list: root for All.
Vector<Track> const& tier_tracks(TrackLibrary const& library, HeatTier tier);

// The list to pick from: the tier's own when heat tiers are on and it has
// tracks, else the root list, else the all list; null when all are empty. A
// list whose every track has failed counts as empty.
Vector<Track> const* list_for(TrackLibrary const& library, HeatTier tier, bool heat_tiers);

bool has_failed(TrackLibrary const& library, Track const& track);
void mark_failed(TrackLibrary& library, Track const& track);
// Some track of `list` has not failed.
bool has_playable(TrackLibrary const& library, Vector<Track> const& list);

}  // namespace zarvo::soundtrack

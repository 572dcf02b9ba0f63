// velmora-doctor: run in the game folder (or give the folder), it prints what
// Velmora would read and play at its next start, through the module's own
// code: the merged settings with the file each value came from, every warning
// the start would log, the hotkeys, the music folder, what it skips and what
// will not play, and the tracks of each heat tier in playing order. It reads
// only the folder it is given, and writes nothing: the host link it fills
// refuses every write, its check that `mods` takes files leaves none, and
// the files a save would replace are opened only to see that they could be.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "doctor_host.h"
#include "file_access.h"
#include "keys/key_binding.h"
#include "lib/base_folder.h"
#include "lib/mod_state.h"
#include "lib/music_folder.h"
#include "lib/settings.h"
#include "lib/track_library.h"
#include "music_check.h"
#include "runtime/mod_package.h"
#include "shared/action_registry.h"
#include "shared/mod_definition.h"
#include "support/ascii.h"
#include "support/utf.h"
#include "support/white_space.h"
#include "sys/files.h"

using namespace zarvo;
using namespace zarvo::soundtrack;

namespace {

std::string text(StringView v) { return std::string(v.data(), v.size()); }
std::string text(String const& s) { return text(s.view()); }
char const* yes_no(bool v) { return v ? "true" : "false"; }

std::string out;
void line(std::string const& s = {}) { out += s + "\n"; }

std::wstring game_folder_from(int argc, wchar_t** argv) {
    std::wstring given;
    if (argc > 1) {
        given = argv[1];
        // "C:\Games\X\" reaches us as C:\Games\X" (the backslash escapes the
        // closing quote); a folder name never holds a double quote.
        while (!given.empty() && given.back() == L'"') given.pop_back();
    } else {
        wchar_t cwd[MAX_PATH];
        DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
        given.assign(cwd, n < MAX_PATH ? n : 0);
    }
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(full, n) : given;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

std::string utf8(std::wstring const& w) {
    String s = from_utf16(std::span<char16_t const>(reinterpret_cast<char16_t const*>(w.data()), w.size()));
    return text(s);
}

Config copy_of(Config const& config) {
    Config copy;
    for (auto const& entry : config.entries) push_entry(copy, entry.key.view(), entry.value.view());
    return copy;
}

// What the start would do with the configuration: the sources read, the
// definition's and the hotkeys' warnings added, each action's bindings.
// `from_zarvo_toml` entries of the merged configuration came from zarvo.toml
// (the doctor sees no embedded configuration); the saved file's follow.
struct StartView {
    ConfigLoad config;
    usize from_zarvo_toml = 0;
    ModDefinition mod;
    Vector<Vector<KeyBinding>> bindings;
    // Warnings given only while Velmora is the game's only Zarvo mod.
    Vector<String> alone_warnings;
};

bool in_zarvo_toml(StartView const& start, StringView key) {
    for (usize i = 0; i < start.from_zarvo_toml; ++i)
        if (equals_ignoring_ascii_case(start.config.merged.entries[i].key.view(), key)) return true;
    return false;
}

bool warned(StartView const& start, std::string const& prefix) {
    for (String const& w : start.config.warnings)
        if (text(w).rfind(prefix, 0) == 0) return true;
    return false;
}

// The file a value came from; the later source wins, so settings.toml over
// zarvo.toml over the default. A refused value leaves the default.
std::string source_of(StartView const& start, std::string const& key, std::string const& refused_prefix) {
    bool saved = get(start.config.saved_settings, StringView(key.data(), key.size())).has_value();
    bool toml = in_zarvo_toml(start, StringView(key.data(), key.size()));
    if (!saved && !toml) return "  (default)";
    std::string file = saved ? "settings.toml" : "zarvo.toml";
    if (!refused_prefix.empty() && warned(start, refused_prefix)) return "  (default: " + file + "'s value is refused)";
    if (saved && toml) return "  (settings.toml; overrides zarvo.toml)";
    return "  (" + file + ")";
}

std::string zarvo_source(StartView const& start, char const* name) {
    return source_of(start, std::string("zarvo.") + name, std::string("bad value for `zarvo.") + name + "`");
}
std::string mod_source(StartView const& start, char const* name) {
    return source_of(start, std::string("mod.") + name, std::string("`mod.") + name + "` = ");
}

std::wstring wide(StringView v) {
    WideString w = to_utf16(v);
    return std::wstring(reinterpret_cast<wchar_t const*>(w.c_str()));
}

// A source file the start read, as the rest of its line: it reads no more
// than `limit` bytes of it.
std::string read_state(bool cut, usize limit) {
    std::string first = limit % (1024 * 1024) == 0 ? std::to_string(limit / (1024 * 1024)) + " MiB"
                                                   : std::to_string(limit / 1024) + " KiB";
    return cut ? "read, its first " + first + " only: what follows is not used" : "read";
}

// A source file the start could not read, as the rest of its line; `lost`
// names what it would have given.
std::string unread_state(std::wstring const& path, std::string const& lost) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "not found";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder, not a file: not read";
    DWORD error = doctor::open_error(path, GENERIC_READ);
    if (doctor::held_by_another(error))
        return "can't be read, another program holds it (Windows error " + std::to_string(error) + "): " + lost +
               " not used while it does";
    return "can't be read (Windows error " + std::to_string(error) + "): " + lost + " not used";
}

std::string zarvo_toml_state(ConfigLoad const& config, std::wstring const& folder) {
    std::wstring path = folder + L"zarvo.toml";
    if (!config.zarvo_toml_read) return unread_state(path, "its settings are");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    bool sized = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    bool cut = sized && (data.nFileSizeHigh != 0 || data.nFileSizeLow > kConfigFileLimit);
    return read_state(cut, kConfigFileLimit);
}

std::string saved_settings_state(ConfigLoad const& config, std::wstring const& folder, ModPackage const& package) {
    ModFileRead read = read_mod_file_with_recovery(package.id, "settings.toml");
    // The start that stops first never reads it.
    if (read.bytes && !config.settings.enabled) return "not read: zarvo.enabled = false stops the start first";
    if (read.bytes) return read_state(read.cut, kModFileLimit);
    return unread_state(folder + L"mods\\" + wide(package.id) + L"\\settings.toml", "its saved settings are");
}

void print_sources(ConfigLoad const& config, std::wstring const& folder, ModPackage const& package) {
    line("Sources");
    line("  embedded configuration: set by the host loader, not seen here");
    line("  zarvo.toml: " + zarvo_toml_state(config, folder));
    line("  mods\\" + text(package.id) + "\\settings.toml: " + saved_settings_state(config, folder, package));
    // The saved-settings line, as the start logs it.
    for (auto const& logged : doctor::take_logged_lines()) line("  " + logged);
    line();
}

// One line for a file the mod writes over, when it is there already:
// `effect` is what its problem costs the player, `where` the folder it is in.
void print_file_check(std::wstring const& path, std::string const& name, doctor::Writing writing,
                      std::string const& effect, std::string const& where) {
    doctor::FileWriteCheck check = doctor::file_write_check(path, writing);
    switch (check.kind) {
        case doctor::FileWriteCheck::Missing: return;
        case doctor::FileWriteCheck::Replaceable: line("  " + name + ": can be written"); return;
        case doctor::FileWriteCheck::Folder:
            line("  " + name + ": a folder, not a file: " + effect + "; move that folder out of " + where);
            return;
        case doctor::FileWriteCheck::ReadOnly:
            line("  " + name + ": read-only: " + effect + "; clear Read-only in the file's Properties");
            return;
        case doctor::FileWriteCheck::InUse:
            line("  " + name + ": in use by another program (Windows error " + std::to_string(check.error) +
                 "): " + effect + " while it holds the file; close that program");
            return;
        case doctor::FileWriteCheck::Refused:
            line("  " + name + ": can't be written (Windows error " + std::to_string(check.error) + "): " + effect);
            return;
    }
}

// Whether `folder` holds a program besides the doctor: the game folder holds
// the game's executable, an unpacked download of the mod none.
bool holds_a_program(std::wstring const& folder) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"*.exe").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        std::string name = utf8(data.cFileName);
        found = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                !equals_ignoring_ascii_case(StringView(name.data(), name.size()), "velmora-doctor.exe");
    } while (!found && FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

// `keeps_backup`: the saved settings were not read whole, so the first save
// also copies the file to settings.toml.bak. `log_file`: the start writes a log.
void print_folders(std::wstring const& folder, ModPackage const& package, bool keeps_backup, bool log_file) {
    line("Folders");
    DWORD game = GetFileAttributesW(folder.c_str());
    if (game == INVALID_FILE_ATTRIBUTES || (game & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        line("  the game folder does not exist: nothing below is read from it");
        line();
        return;
    }
    if (!holds_a_program(folder))
        line("  no .exe here: is this the game folder? Velmora uses the folder that holds the game's executable");
    std::wstring mods = folder + L"mods";
    std::wstring mine = mods + L"\\" + wide(package.id);
    DWORD attributes = GetFileAttributesW(mods.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        line("  mods: missing: is this the game folder? Velmora keeps its saved settings and its music there");
        // The first save makes it.
        if (DWORD error = doctor::folder_write_error(folder.substr(0, folder.size() - 1)); error != 0)
            line("  game folder: can't be written (Windows error " + std::to_string(error) +
                 "): changes made in the menu will not be saved");
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        line("  mods: a file, not a folder: no setting can be saved; move or rename that file");
    } else {
        DWORD mine_attributes = GetFileAttributesW(mine.c_str());
        bool has_mine = mine_attributes != INVALID_FILE_ATTRIBUTES;
        std::string name = has_mine ? "mods\\" + text(package.id) : std::string("mods");
        if (has_mine && (mine_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            line("  " + name + ": a file, not a folder: no setting can be saved; move or rename that file");
        } else {
            DWORD error = doctor::folder_write_error(has_mine ? mine : mods);
            if (error == 0)
                line("  " + name + ": can be written");
            else
                line("  " + name + ": can't be written (Windows error " + std::to_string(error) +
                     "): changes made in the menu will not be saved");
            // What the save writes over: a folder that takes new files may
            // still hold a file that can't be replaced.
            if (has_mine) {
                std::string not_saved = "changes made in the menu will not be saved";
                print_file_check(mine + L"\\settings.toml", name + "\\settings.toml",
                                 doctor::Writing::MovedOverOrInPlace, not_saved, name);
                if (keeps_backup)
                    print_file_check(mine + L"\\settings.toml.bak", name + "\\settings.toml.bak",
                                     doctor::Writing::InPlace, not_saved, name);
            }
        }
    }
    // The logs, each started afresh: zarvo.log alone, the mod's own beside
    // other mods.
    if (log_file) {
        std::string no_log = "Velmora writes no log there";
        print_file_check(folder + L"zarvo.log", "zarvo.log", doctor::Writing::InPlace, no_log, "the game folder");
        std::string own = "mods\\" + text(package.id) + ".log";
        print_file_check(mine + L".log", own, doctor::Writing::InPlace, no_log, "mods");
    }
    line();
}

// The folders in `mods` that belong to no Velmora: other mods' own folders.
std::vector<std::string> other_mod_folders(std::wstring const& folder, ModPackage const& package) {
    std::vector<std::string> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"mods\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        std::string narrow = utf8(name);
        if (!equals_ignoring_ascii_case(StringView(narrow.data(), narrow.size()), package.id)) found.push_back(narrow);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
}

void print_warnings(StartView const& start) {
    line("Warnings the start would log");
    if (!start.config.settings.enabled) {
        line("  none: zarvo.enabled = false stops the start (\"zarvo.enabled = false: not running any actions\")");
    } else if (start.config.warnings.is_empty()) {
        line("  none");
    } else {
        for (String const& w : start.config.warnings) line("  config: " + text(w));
        if (!start.alone_warnings.is_empty()) {
            std::string names;
            for (String const& w : start.alone_warnings) {
                // "`keys.x`: no action has that name", "unknown setting `mod.x` (...)":
                // the name is the first one in backticks.
                std::string all = text(w);
                size_t open = all.find('`');
                size_t close = open == std::string::npos ? open : all.find('`', open + 1);
                std::string name = close == std::string::npos ? all : all.substr(open, close - open + 1);
                names += (names.empty() ? "" : ", ") + name;
            }
            line("  only while Velmora is the game's only Zarvo mod (beside others they may be theirs): " + names);
        }
    }
    line();
}

void print_other_mods(StartView const& start, std::vector<std::string> const& others, ModPackage const& package) {
    line("Other Zarvo mods");
    std::string seen;
    for (auto const& name : others) seen += (seen.empty() ? "" : ", ") + name;
    line("  folders in mods besides " + text(package.id) + ": " + (seen.empty() ? std::string("none") : seen));
    line("  which mods the game loads is the host loader's; the doctor can't see it. What changes with them:");
    if (start.config.settings.log_file)
        line("  the log: zarvo.log while Velmora runs alone, mods\\" + text(package.id) + ".log beside other Zarvo mods");
    else
        line("  the log: none (log_file = false), with or without other mods");
    line("  `[keys]` names that no Velmora action has: warned about only while Velmora runs alone");
    line("  F10: the first mod's menu opens; give each mod its own key under [keys] in its own settings.toml");
    line();
}

void print_framework_settings(StartView const& start) {
    FrameworkSettings const& fw = start.config.settings;
    line("[zarvo]");
    line(std::string("  enabled = ") + yes_no(fw.enabled) + zarvo_source(start, "enabled"));
    line(std::string("  log_file = ") + yes_no(fw.log_file) + zarvo_source(start, "log_file"));
    line("  model_wait_ms = " + std::to_string(fw.model_wait_ms) + zarvo_source(start, "model_wait_ms"));
    line(std::string("  update = ") + yes_no(fw.update) + zarvo_source(start, "update"));
    line("  profile_ms = " + std::to_string(fw.profile_ms) + zarvo_source(start, "profile_ms"));
    line(std::string("  profile_actions = ") + yes_no(fw.profile_actions) + zarvo_source(start, "profile_actions"));
    line();
}

void print_mod_settings(StartView const& start, ModState const& state) {
    line("[mod]");
    line(std::string("  enabled = ") + yes_no(state.enabled) + mod_source(start, "enabled"));
    // A blank folder setting is passed over without a warning.
    std::string folder_source = mod_source(start, "music_folder");
    if (state.library.music_folder_setting == kDefaultMusicFolder && folder_source != "  (default)") {
        Optional<StringView> value = get(start.config.merged, "mod.music_folder");
        if (value && trim_white_space(*value).is_empty()) folder_source = "  (default: the value given is blank)";
    }
    line("  music_folder = " + text(state.library.music_folder_setting) + folder_source);
    line("  volume = " + std::to_string(state.volume) + mod_source(start, "volume"));
    line("  fade_out_ms = " + std::to_string(state.fade_out_ms) + mod_source(start, "fade_out_ms"));
    line(std::string("  shuffle = ") + yes_no(state.shuffle) + mod_source(start, "shuffle"));
    line(std::string("  heat_tiers = ") + yes_no(state.heat_tiers) + mod_source(start, "heat_tiers"));
    line(std::string("  toasts = ") + yes_no(state.toasts) + mod_source(start, "toasts"));
    line();
}

void print_hotkeys(StartView const& start) {
    line("[keys]");
    for (usize i = 0; i < start.mod.actions.size(); ++i) {
        std::string name = text(start.mod.actions[i].name);
        Vector<KeyBinding> const& keys = start.bindings[i];
        std::string source = source_of(start, "keys." + name, "`keys." + name + "` = ");
        if (keys.is_empty())
            line("  action `" + name + "` (unbound)" + source);
        else
            line("  action `" + name + "` on " +
                 text(format_bindings(std::span<KeyBinding const>(keys.data(), keys.size()))) + source);
    }
    line();
}

std::vector<std::string> tier_names() {
    std::vector<std::string> names;
    for (HeatTier tier : {HeatTier::Low, HeatTier::Mid, HeatTier::High})
        for (usize i = 0; !tier_folder_names(tier, i).is_empty(); ++i) names.push_back(text(tier_folder_names(tier, i)));
    return names;
}

// The folder and lists a rescan would find under the given game folder,
// without making the folder; the first-bytes problem of each track.
struct MusicView {
    TrackLibrary library;
    std::vector<std::pair<std::string, std::string>> will_not_play;  // path, why
};

std::string problem_of(MusicView const& music, Track const& track) {
    for (auto const& [path, why] : music.will_not_play)
        if (path == text(track.path)) return why;
    return {};
}

// What stops the start from making the missing default music folder
// `folder`, level by level below the game folder `base`: the outermost file
// in its way, or else the innermost folder there that takes nothing new. As
// the rest of the "missing: " line; empty when nothing does.
std::string what_stops_making(std::string const& folder, std::string const& base) {
    if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) return {};
    std::string deepest;
    for (size_t end = base.size();; end = folder.find('\\', end + 1)) {
        std::string path = folder.substr(0, end);
        DWORD attributes = GetFileAttributesW(wide(StringView(path.data(), path.size())).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) break;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return "the mod can't create it, a file stands in the way: " + path + "; move or rename that file";
        deepest = path;
        if (end == std::string::npos) break;
    }
    if (deepest.empty()) return {};
    DWORD error = doctor::folder_write_error(wide(StringView(deepest.data(), deepest.size())));
    if (error == 0) return {};
    return "the mod can't create it, " + deepest + " can't be written (Windows error " + std::to_string(error) +
           "); create the folder yourself";
}

MusicView print_music_folder(ModState const& state, std::wstring const& folder) {
    ModSystemFunctions const* system = mod_system_functions();
    std::string given = utf8(folder);
    String base = base_folder_candidate(StringView(given.data(), given.size()));
    Optional<StringView> base_view = base.view();
    MusicFolder music = resolve_music_folder(state.library.music_folder_setting, base_view);
    MusicView view{scan_library_at(state.library.music_folder_setting.clone(), base_view, FolderCreation::None), {}};
    TrackLibrary const& library = view.library;
    line("Music folder");
    line("  folder: " + text(library.folder));
    line("  shown as: " + text(library.display_folder));
    bool exists = soundtrack::is_folder(system, library.folder.view());
    if (!exists && !music.is_default) {
        bool a_file = GetFileAttributesW(wide(library.folder.view()).c_str()) != INVALID_FILE_ATTRIBUTES;
        line(a_file ? "  a file, not a folder: nothing will play; name a folder in music_folder"
                    : "  missing: a folder you name is never created; nothing will play");
    } else if (!exists) {
        std::string stop = what_stops_making(text(library.folder), text(base));
        line(stop.empty() ? "  missing: the mod creates it at its start" : "  missing: " + stop);
    }
    line("  tracks: " + std::to_string(library.all.size()) + " (root=" + std::to_string(library.root.size()) +
         ", low=" + std::to_string(library.low.size()) + ", mid=" + std::to_string(library.mid.size()) +
         ", high=" + std::to_string(library.high.size()) + ")");
    for (Track const& track : library.all) {
        std::string why = doctor::first_bytes_problem(text(track.path));
        if (!why.empty()) view.will_not_play.push_back({text(track.path), why});
    }
    if (!view.will_not_play.empty()) {
        line("  will not play, by their first bytes: " + std::to_string(view.will_not_play.size()));
        for (auto const& [path, why] : view.will_not_play) line("    " + path + ": " + why);
    }
    if (exists) {
        std::vector<doctor::Skipped> skipped = doctor::skipped_in(text(library.folder), tier_names());
        line("  skipped, not read by the library: " + std::to_string(skipped.size()));
        for (auto const& entry : skipped) line("    " + entry.path + ": " + entry.reason);
    }
    line();
    return view;
}

void print_tier(MusicView const& music, HeatTier tier, bool heat_tiers, StringView heading) {
    TrackLibrary const& library = music.library;
    std::string from;
    if (tier != HeatTier::All) {
        for (usize i = 0; !tier_folder_names(tier, i).is_empty(); ++i)
            from += (i == 0 ? "" : ", ") + text(tier_folder_names(tier, i));
    }
    Vector<Track> const* list = list_for(library, tier, heat_tiers);
    std::string source;
    if (list == nullptr) source = "nothing to play";
    else if (tier != HeatTier::All && list == &tier_tracks(library, tier)) source = "from " + from;
    else if (list == &library.root) source = "from the music folder itself";
    else source = "from every track found";
    line("  " + text(heading) + ": " + source);
    if (list == nullptr) {
        line("    Velmora: No MP3/WAV tracks in " + text(library.display_folder));
        return;
    }
    for (usize i = 0; i < list->size(); ++i) {
        Track const& track = (*list)[i];
        std::string why = problem_of(music, track);
        line("    " + std::to_string(i + 1) + ". " + text(track.name) + "  (" + text(track.path) + ")" +
             (why.empty() ? "" : "  will not play"));
    }
}

void print_tracks(ModState const& state, MusicView const& music) {
    line(state.shuffle ? "Tracks by wanted level, shuffled: any order, never the same track twice in a row"
                       : "Tracks by wanted level, in this order (the next track follows the last one played)");
    if (!state.heat_tiers) line("  heat_tiers = false: every level plays the same list");
    print_tier(music, HeatTier::Low, state.heat_tiers, heat_tier_label(HeatTier::Low));
    print_tier(music, HeatTier::Mid, state.heat_tiers, heat_tier_label(HeatTier::Mid));
    print_tier(music, HeatTier::High, state.heat_tiers, heat_tier_label(HeatTier::High));
    print_tier(music, HeatTier::All, state.heat_tiers, "Test playback and previews");
    if (!state.enabled) line("  enabled = false: nothing plays until the music is switched on");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring folder = game_folder_from(argc, argv);
    doctor::fill_host_link(folder);
    ModPackage const& package = linked_mod_package();

    line("velmora-doctor " + text(package.version) +
         ": what Velmora reads and plays at its next start; nothing is changed");
    line("game folder: " + utf8(folder));
    line();

    // The start's own steps, in its order: zarvo.toml, the mod's saved
    // settings (not read when the start stops first), the definition and the
    // hotkeys, collecting the same warnings.
    ConfigLoad config = load_configuration();
    usize from_zarvo_toml = config.merged.entries.size();
    if (config.settings.enabled) load_mod_settings(config, package.id);
    print_sources(config, folder, package);
    print_folders(folder, package, config.saved_settings_partial, config.settings.log_file);
    ModDefinition mod(copy_of(config.merged));
    define_mod(mod);
    // Capped as the start caps them: twenty lines and a count.
    usize first_mod_warning = config.warnings.size(), dropped = 0;
    for (String& w : mod.warnings) config.warnings.push(std::move(w));
    // Beside other mods the start keeps quiet about [mod] settings and [keys]
    // names it lacks (they may be another mod's); alone it warns. The report
    // keeps the lone start's lines and order and names those that only it
    // gives: the doctor can't tell which holds.
    Vector<String> alone_only;
    Vector<String> unknown_settings;
    usize keep = first_mod_warning + kWarningsPerSource;
    usize room = config.warnings.size() < keep ? keep - config.warnings.size() : 0;
    mod.warn_unknown_settings(1, unknown_settings, room, &dropped);
    for (String& w : unknown_settings) {
        alone_only.push(w.clone());
        config.warnings.push(std::move(w));
    }
    Vector<String> beside_others;
    Vector<Vector<KeyBinding>> bindings = apply_key_overrides(mod.actions, mod.configuration(), 2, beside_others);
    Vector<String> alone;
    room = config.warnings.size() < keep ? keep - config.warnings.size() : 0;
    (void)apply_key_overrides(mod.actions, mod.configuration(), 1, alone, room, &dropped);
    for (String& w : alone) {
        bool shared = false;
        for (String const& other : beside_others) shared = shared || other == w.view();
        if (!shared) alone_only.push(w.clone());
        config.warnings.push(std::move(w));
    }
    cap_warnings(config.warnings, first_mod_warning, "[mod] and [keys]", dropped);
    StartView start{std::move(config), from_zarvo_toml, std::move(mod), std::move(bindings), std::move(alone_only)};
    print_warnings(start);
    print_other_mods(start, other_mod_folders(folder, package), package);
    print_framework_settings(start);

    // The seven settings as the mod keeps them, over the same merged text.
    ModDefinition values(copy_of(start.config.merged));
    ModState state;
    read_settings(state, values);
    print_mod_settings(start, state);
    print_hotkeys(start);
    MusicView music = print_music_folder(state, folder);
    print_tracks(state, music);

    SetConsoleOutputCP(CP_UTF8);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Started by a double click, the window is ours alone and would close
    // before the report can be read.
    DWORD mode = 0, processes[2];
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) && GetConsoleProcessList(processes, 2) == 1) {
        std::fputs("\nPress Enter to close this window.", stdout);
        std::fflush(stdout);
        (void)std::getchar();
    }
    return 0;
}

// velmora-doctor: run in the game folder (or give the folder), it prints what
// Velmora would read and play at its next start, through the module's own
// code: the merged settings, every warning the start would log, the hotkeys,
// the music folder and the tracks of each heat tier in playing order. It
// writes nothing: the host link it fills refuses every write.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "doctor_host.h"
#include "keys/key_binding.h"
#include "lib/base_folder.h"
#include "lib/mod_state.h"
#include "lib/music_folder.h"
#include "lib/settings.h"
#include "lib/track_library.h"
#include "registry/action_registry.h"
#include "runtime/mod_definition.h"
#include "runtime/mod_package.h"
#include "support/utf.h"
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

void print_tier(TrackLibrary const& library, HeatTier tier, bool heat_tiers, StringView heading) {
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
    for (usize i = 0; i < list->size(); ++i)
        line("    " + std::to_string(i + 1) + ". " + text((*list)[i].name) + "  (" + text((*list)[i].path) + ")");
}

// What the start would do with the configuration: the sources read, the
// definition's and the hotkeys' warnings added, each action's bindings.
struct StartView {
    ConfigLoad config;
    ModDefinition mod;
    Vector<Vector<KeyBinding>> bindings;
};

void print_sources(ConfigLoad const& config, ModPackage const& package) {
    line("Sources");
    line("  embedded configuration: set by the host loader, not seen here");
    line(std::string("  zarvo.toml: ") + (config.zarvo_toml_read ? "read" : "not found"));
    bool saved_read = read_mod_file(package.id, "settings.toml").has_value();
    line("  mods\\" + text(package.id) + "\\settings.toml: " + (saved_read ? "read" : "not found"));
    // The saved-settings line, as the start logs it.
    for (auto const& logged : doctor::take_logged_lines()) line("  " + logged);
    line();
}

void print_warnings(StartView const& start) {
    line("Warnings the start would log");
    if (!start.config.settings.enabled) {
        line("  none: zarvo.enabled = false stops the start (\"zarvo.enabled = false: not running any actions\")");
    } else if (start.config.warnings.is_empty()) {
        line("  none");
    } else {
        for (String const& w : start.config.warnings) line("  config: " + text(w));
    }
    line();
}

void print_framework_settings(FrameworkSettings const& fw) {
    line("[zarvo]");
    line(std::string("  enabled = ") + yes_no(fw.enabled));
    line(std::string("  log_file = ") + yes_no(fw.log_file) + (fw.log_file ? "  (the log: zarvo.log)" : ""));
    line("  model_wait_ms = " + std::to_string(fw.model_wait_ms));
    line(std::string("  update = ") + yes_no(fw.update));
    line("  profile_ms = " + std::to_string(fw.profile_ms));
    line(std::string("  profile_actions = ") + yes_no(fw.profile_actions));
    line();
}

void print_mod_settings(ModState const& state) {
    line("[mod]");
    line(std::string("  enabled = ") + yes_no(state.enabled));
    line("  music_folder = " + text(state.library.music_folder_setting));
    line("  volume = " + std::to_string(state.volume));
    line("  fade_out_ms = " + std::to_string(state.fade_out_ms));
    line(std::string("  shuffle = ") + yes_no(state.shuffle));
    line(std::string("  heat_tiers = ") + yes_no(state.heat_tiers));
    line(std::string("  toasts = ") + yes_no(state.toasts));
    line();
}

void print_hotkeys(StartView const& start) {
    line("[keys]");
    for (usize i = 0; i < start.mod.actions.size(); ++i) {
        std::string name = text(start.mod.actions[i].name);
        Vector<KeyBinding> const& keys = start.bindings[i];
        if (keys.is_empty())
            line("  action `" + name + "` (unbound)");
        else
            line("  action `" + name + "` on " + text(format_bindings(std::span<KeyBinding const>(keys.data(), keys.size()))));
    }
    line();
}

// The folder and lists a rescan would find, without making the folder.
TrackLibrary print_music_folder(ModState const& state) {
    ModSystemFunctions const* system = mod_system_functions();
    Optional<String> base = find_base_folder(system);
    Optional<StringView> base_view;
    if (base) base_view = base->view();
    MusicFolder music = resolve_music_folder(state.library.music_folder_setting, base_view);
    TrackLibrary library = scan_library(state.library.music_folder_setting.clone(), FolderCreation::None);
    line("Music folder");
    line("  folder: " + text(library.folder));
    line("  shown as: " + text(library.display_folder));
    if (!soundtrack::is_folder(system, library.folder.view()))
        line(music.is_default ? "  missing: the mod creates it at its start"
                              : "  missing: a folder you name is never created; nothing will play");
    line("  tracks: " + std::to_string(library.all.size()) + " (root=" + std::to_string(library.root.size()) +
         ", low=" + std::to_string(library.low.size()) + ", mid=" + std::to_string(library.mid.size()) +
         ", high=" + std::to_string(library.high.size()) + ")");
    line();
    return library;
}

void print_tracks(ModState const& state, TrackLibrary const& library) {
    line(state.shuffle ? "Tracks by wanted level, shuffled: any order, never the same track twice in a row"
                       : "Tracks by wanted level, in this order (the next track follows the last one played)");
    if (!state.heat_tiers) line("  heat_tiers = false: every level plays the same list");
    print_tier(library, HeatTier::Low, state.heat_tiers, heat_tier_label(HeatTier::Low));
    print_tier(library, HeatTier::Mid, state.heat_tiers, heat_tier_label(HeatTier::Mid));
    print_tier(library, HeatTier::High, state.heat_tiers, heat_tier_label(HeatTier::High));
    print_tier(library, HeatTier::All, state.heat_tiers, "Test playback and previews");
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
    if (config.settings.enabled) load_mod_settings(config, package.id);
    print_sources(config, package);
    ModDefinition mod(copy_of(config.merged));
    define_mod(mod);
    for (String& w : mod.warnings) config.warnings.push(std::move(w));
    Vector<Vector<KeyBinding>> bindings =
        apply_key_overrides(mod.actions, mod.configuration(), ZARVO_LINK.mod_count, config.warnings);
    StartView start{std::move(config), std::move(mod), std::move(bindings)};
    print_warnings(start);
    print_framework_settings(start.config.settings);

    // The seven settings as the mod keeps them, over the same merged text.
    ModDefinition values(copy_of(start.config.merged));
    ModState state;
    read_settings(state, values);
    print_mod_settings(state);
    print_hotkeys(start);
    TrackLibrary library = print_music_folder(state);
    print_tracks(state, library);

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

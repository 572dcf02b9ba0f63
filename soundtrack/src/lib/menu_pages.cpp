#include "lib/menu_pages.h"

#include "audio_backend/audio_backend.h"
#include "lib/chase_controller.h"
#include "lib/settings.h"
#include "runtime/mod_package.h"
#include "support/ascii.h"
#include "support/white_space.h"

namespace zarvo::soundtrack {

namespace {

enum MainRow : u64 {
    kStatus,
    kEnabled,
    kSkip,
    kTestPlayback,
    kVolume,
    kFadeOut,
    kShuffle,
    kHeatTiers,
    kToasts,
    kBrowse,
    kReload,
};

MenuItem row(StringView label, StringView value, StringView description, u8 kind) {
    return MenuItem{String(label), String(value), String(description), kind};
}

u8 toggle(bool on) { return on ? kToggleOn : kToggleOff; }

String current_mark(bool current) { return current ? String("Current") : String(); }

bool test_playback_runs(ModState const& state) {
    return state.playback.is(PlaybackTag::Playing) && state.playback.test;
}

// "2.5" for 2500 ms: whole seconds and tenths, cut, not rounded.
String seconds_text(u64 ms) { return format("{}.{}", ms / 1000, (ms / 100) % 10); }

MenuPage page(u32 id, StringView title, Vector<MenuItem> items) {
    MenuPage p;
    p.title = String(title);
    p.items = std::move(items);
    p.page_id = id;
    return p;
}

void replace_top_rows(Vector<MenuPage>& pages, Vector<MenuItem> rows) {
    if (!pages.is_empty()) pages.last().items = std::move(rows);
}

void on_main_row(ModState& state, ModContext& context, Vector<MenuPage>& pages, u64 row_index) {
    u64 now = context.now_ms();
    TrackLibrary const& library = state.library;
    switch (row_index) {
        case kStatus:
            context.notify(format("Velmora v{}: {} track(s) in {}", linked_mod_package().version, library.all.size(),
                                  library.display_folder.view())
                               .view());
            break;
        case kEnabled: toggle_enabled(state, context); break;
        case kSkip: skip_track(state, context, now); break;
        case kTestPlayback:
            if (test_playback_runs(state)) {
                stop_playback(state);
                context.notify("Velmora: Test playback stopped");
            } else {
                (void)start_track(state, context, now, HeatTier::All, PlayPurpose::Test, WhenSameTrack::Restart);
            }
            break;
        case kVolume: pages.push(page(kVolumePage, "Chase Volume", volume_rows(state))); break;
        case kFadeOut: pages.push(page(kFadePage, "Fade-Out Duration", fade_rows(state))); break;
        case kShuffle:
        case kHeatTiers:
        case kToasts: {
            bool& flag = row_index == kShuffle     ? state.shuffle
                         : row_index == kHeatTiers ? state.heat_tiers
                                                   : state.toasts;
            flag = !flag;
            save_settings(state, context);
            break;
        }
        case kBrowse: {
            MenuPage browser = page(kTrackPage, "Chase Tracks", browser_rows(state, ""));
            browser.search = String();
            pages.push(std::move(browser));
            break;
        }
        case kReload: {
            usize n = rescan(state.library);
            context.notify(format("Velmora: {} track(s) in {}", n, state.library.display_folder.view()).view());
            break;
        }
        default: break;
    }
}

void preview(ModState& state, ModContext& context, Vector<MenuPage>& pages, u64 row_index) {
    if (row_index >= state.browse_index.size()) return;
    usize track_index = state.browse_index[row_index];
    if (track_index >= state.library.all.size()) return;
    Track track = state.library.all[track_index].clone();
    (void)play_track(state, context, context.now_ms(), track, HeatTier::All, PlayPurpose::Test);
    String filter;
    if (!pages.is_empty() && pages.last().search) filter = pages.last().search->clone();
    replace_top_rows(pages, browser_rows(state, filter.view()));
}

bool is_toggle_row(u64 row_index) {
    return row_index == kEnabled || row_index == kShuffle || row_index == kHeatTiers || row_index == kToasts;
}

// The menu provider: one counted reference to the mod state.
struct SoundtrackMenu {
    RefPtr<ModState> shared;

    ErrorOr<MenuPage> root_page(ModContext&) {
        StateUse state(*shared);
        return main_page(*state);
    }
    ErrorOr<void> on_event(ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event) {
        StateUse state(*shared);
        handle_menu_event(*state, context, pages, event);
        return {};
    }
    void on_closed(ModContext&) {}
    void refresh(ModContext&, Vector<MenuPage>& pages) {
        StateUse state(*shared);
        refresh_menu(*state, pages);
    }
};

}  // namespace

void toggle_enabled(ModState& state, ModContext& context) {
    bool was_on = state.enabled;
    state.enabled = !state.enabled;
    if (was_on) start_fade(state, context.now_ms());
    save_settings(state, context);
    context.notify(state.enabled ? StringView("Velmora: ON") : StringView("Velmora: OFF"));
}

void apply_volume(ModState& state, ModContext& context, u64 volume) {
    state.volume = static_cast<u8>(volume > kMaxVolume ? kMaxVolume : volume);
    if (state.playback.is(PlaybackTag::Playing)) audio_backend::set_volume(state.volume);
    save_settings(state, context);
    context.notify(format("Velmora Volume: {}%", state.volume).view());
}

MenuItem status_row(ModState const& state) {
    String description = format("Folder: {}", state.library.display_folder.view());
    usize n = state.library.all.size();
    switch (state.playback.tag) {
        case PlaybackTag::Idle:
            return MenuItem{format("Idle ({} track{})", n, n == 1 ? "" : "s"),
                            format("Wanted: {}*", state.wanted_level), std::move(description), kButton};
        case PlaybackTag::Playing:
            return MenuItem{format("{}: {}", state.playback.test ? "Test" : "Playing",
                                   state.current ? state.current->name.view() : StringView("Unknown")),
                            format("{}%", state.volume), std::move(description), kButton};
        case PlaybackTag::Fading:
            return MenuItem{String("Fading out..."), format("{}%", state.playback.current_volume),
                            std::move(description), kButton};
    }
    return MenuItem{};
}

Vector<MenuItem> main_rows(ModState const& state) {
    bool testing = test_playback_runs(state);
    usize n = state.library.all.size();
    Vector<MenuItem> rows;
    rows.reserve(kMainRowCount);
    rows.push(status_row(state));
    rows.push(row("Enabled", "", "Automatically play chase music when you have a wanted level.",
                  toggle(state.enabled)));
    rows.push(row("Skip Track", state.playback.is(PlaybackTag::Idle) ? StringView("Idle") : StringView("Next"),
                  "Jump immediately to the next track.", kButton));
    rows.push(row(testing ? StringView("Stop Test Playback") : StringView("Test Playback"),
                  testing ? StringView("Playing") : StringView("Preview"),
                  "Preview your chase music right now without a wanted level.", kButton));
    rows.push(MenuItem{String("Volume"), format("{}%", state.volume), String("Set chase music playback volume."),
                       kSelect});
    rows.push(MenuItem{String("Fade-Out Duration"), format("{}s", seconds_text(state.fade_out_ms).view()),
                       String("How long the music fades out after escaping the police."), kSelect});
    rows.push(row("Shuffle Mode", "", "Pick tracks randomly (ON) or play in alphabetical order (OFF).",
                  toggle(state.shuffle)));
    rows.push(row("Heat-Tier Subfolders", "", "Use optional low/, mid/, high/ subfolders based on wanted stars.",
                  toggle(state.heat_tiers)));
    rows.push(row("Track Notifications", "", "Show a brief HUD notification when a chase track starts.",
                  toggle(state.toasts)));
    rows.push(MenuItem{String("Browse Tracks"), format("{}", n),
                       String("List all loaded MP3/WAV tracks and preview any of them."), kSelect});
    rows.push(MenuItem{String("Reload Music Folder"), format("{} found", n),
                       String("Rescan the chase-music folder for newly added MP3/WAV files."), kButton});
    return rows;
}

MenuPage main_page(ModState const& state) { return page(kMainPage, "Velmora", main_rows(state)); }

Vector<MenuItem> volume_rows(ModState const& state) {
    Vector<MenuItem> rows;
    for (u8 choice : kVolumeChoices)
        rows.push(MenuItem{format("{}%", choice), current_mark(choice == state.volume), String(), kButton});
    return rows;
}

Vector<MenuItem> fade_rows(ModState const& state) {
    Vector<MenuItem> rows;
    for (u64 choice : kFadeChoices)
        rows.push(MenuItem{format("{} seconds", seconds_text(choice).view()),
                           current_mark(choice == state.fade_out_ms), String(), kButton});
    return rows;
}

Vector<MenuItem> browser_rows(ModState& state, StringView filter) {
    String needle = to_ascii_lowercase(trim_white_space(filter));
    Vector<Track> const& all = state.library.all;
    state.browse_index.clear();
    Vector<MenuItem> rows;
    for (usize i = 0; i < all.size(); ++i) {
        Track const& track = all[i];
        if (!needle.is_empty() && to_ascii_lowercase(track.name.view()).view().find(needle.view()) == StringView::npos)
            continue;
        bool playing = state.current && equals_ignoring_ascii_case(state.current->path.view(), track.path.view());
        rows.push(MenuItem{track.name.clone(), playing ? String("Playing") : String(), track.path.clone(), kButton});
        state.browse_index.push(i);
    }
    if (rows.is_empty())
        rows.push(MenuItem{String("No tracks found"), String("0"),
                           format("Add .mp3 or .wav files to {}", state.library.display_folder.view()), kButton});
    return rows;
}

void handle_menu_event(ModState& state, ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event) {
    bool pushed = false;
    switch (event.kind) {
        case MenuEvent::Kind::Activate:
        case MenuEvent::Kind::Toggled:
            if (event.page_id == kMainPage) {
                // Accept on a toggle row comes as Toggled, after the menu flipped it.
                if (event.kind == MenuEvent::Kind::Toggled && !is_toggle_row(event.row)) break;
                usize before = pages.size();
                on_main_row(state, context, pages, event.row);
                pushed = pages.size() > before;
            } else if (event.kind == MenuEvent::Kind::Toggled) {
                break;
            } else if (event.page_id == kVolumePage && event.row < sizeof kVolumeChoices) {
                apply_volume(state, context, kVolumeChoices[event.row]);
                replace_top_rows(pages, volume_rows(state));
            } else if (event.page_id == kFadePage && event.row < sizeof kFadeChoices / sizeof kFadeChoices[0]) {
                state.fade_out_ms = kFadeChoices[event.row];
                save_settings(state, context);
                replace_top_rows(pages, fade_rows(state));
            } else if (event.page_id == kTrackPage) {
                preview(state, context, pages, event.row);
            }
            break;
        case MenuEvent::Kind::TextChanged:
            if (event.page_id == kTrackPage) replace_top_rows(pages, browser_rows(state, event.text.view()));
            break;
        default: break;
    }
    if (!pushed) refresh_menu(state, pages);
}

void refresh_menu(ModState const& state, Vector<MenuPage>& pages) {
    if (!pages.is_empty() && pages.last().page_id == kMainPage) pages.last().items = main_rows(state);
}

MenuProvider make_menu_provider(RefPtr<ModState> state) { return MenuProvider::from(SoundtrackMenu{std::move(state)}); }

}  // namespace zarvo::soundtrack

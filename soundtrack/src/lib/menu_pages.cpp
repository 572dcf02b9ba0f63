#include "lib/menu_pages.h"

#include "audio_backend/audio_backend.h"
#include "lib/chase_controller.h"
#include "lib/settings.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "support/ascii.h"
#include "support/white_space.h"

namespace zarvo::soundtrack {

namespace {

// The values are row indices, used both to write the rows and to read events, so the order here is
// the order on screen. kReload is 10 and kMainRowCount 11; a new row needs that count raised, or
// finish() cuts the last row off.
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

u8 toggle(bool on) { return on ? kToggleOn : kToggleOff; }

// No row is marked when the setting lies between the choices: volume_up takes 50 to 60, which
// kVolumeChoices lacks.
String current_mark(bool current) { return current ? String("Current") : String(); }

// A test that is fading out no longer counts, so the row then offers a new test rather than a
// stop.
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

// The list pages open on the current value (or, when it is not a choice, on
// the nearest one, the lower of two as near): one stray Enter changes
// nothing.
template <typename Choice, usize N>
u64 nearest_choice(Choice const (&choices)[N], u64 value) {
    u64 best = 0;
    for (usize i = 1; i < N; ++i) {
        u64 const distance = value > u64(choices[i]) ? value - choices[i] : choices[i] - value;
        u64 const best_distance = value > u64(choices[best]) ? value - choices[best] : choices[best] - value;
        if (distance < best_distance) best = i;
    }
    return best;
}

// Changes only the items, so the page keeps its title, id and search text. The rows go to
// whichever page is on top, without a look at its id: callers count on the event having come from
// that page.
void replace_top_rows(Vector<MenuPage>& pages, Vector<MenuItem> rows) {
    if (!pages.is_empty()) pages.last().items = std::move(rows);
}

void on_main_row(ModState& state, ModContext& context, Vector<MenuPage>& pages, u64 row_index) {
    u64 now = context.now_ms();
    TrackLibrary const& library = state.library;
    switch (row_index) {
        case kStatus:
            (void)context.notify(format("Velmora v{}: {} track(s) in {}", linked_mod_package().version, library.all.size(),
                                  library.display_folder.view())
                               .view());
            break;
        case kEnabled: toggle_enabled(state, context); break;
        case kSkip: skip_track(state, context, now); break;
        case kTestPlayback:
            if (test_playback_runs(state)) {
                log_line("velmora: music stopped");
                stop_playback(state);
                (void)context.notify("Velmora: Test playback stopped");
            } else {
                (void)start_track(state, context, now, HeatTier::All, PlayPurpose::Test, WhenSameTrack::Restart);
            }
            break;
        case kVolume: {
            MenuPage volume = page(kVolumePage, "Chase Volume", volume_rows(state));
            volume.cursor = nearest_choice(kVolumeChoices, u64(state.volume));
            pages.push(std::move(volume));
            break;
        }
        case kFadeOut: {
            MenuPage fade = page(kFadePage, "Fade-Out Duration", fade_rows(state));
            fade.cursor = nearest_choice(kFadeChoices, state.fade_out_ms);
            pages.push(std::move(fade));
            break;
        }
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
            (void)context.notify(format("Velmora: {} track(s) in {}", n, state.library.display_folder.view()).view());
            break;
        }
        default: break;
    }
}

void preview(ModState& state, ModContext& context, Vector<MenuPage>& pages, u64 row_index) {
    // Rows lead to tracks through browse_index because a filter leaves gaps: when only tracks 1
    // and 4 match, row 1 is track 4. The "No tracks found" row has no entry in the map and ends
    // here.
    if (row_index >= state.browse_index.size()) return;
    usize track_index = state.browse_index[row_index];
    // The map dates from the last browser_rows call, and a rescan since then may have left fewer
    // tracks.
    if (track_index >= state.library.all.size()) return;
    // play_track can change the state, so it gets a copy rather than a reference into the library
    // which that state holds.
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
    MainRowTexts texts;  // the refresh's formatted texts, kept between frames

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
        // Passes the kept `texts`, unlike the refresh at the end of handle_menu_event, which
        // formats its texts anew.
        refresh_menu(*state, pages, texts);
    }
};

}  // namespace

void toggle_enabled(ModState& state, ModContext& context) {
    bool was_on = state.enabled;
    state.enabled = !state.enabled;
    log_line(state.enabled ? StringView("velmora: switched on") : StringView("velmora: switched off"));
    if (was_on) start_fade(state, context.now_ms());
    save_settings(state, context);
    (void)context.notify(state.enabled ? StringView("Velmora: ON") : StringView("Velmora: OFF"));
}

void apply_volume(ModState& state, ModContext& context, u64 volume) {
    state.volume = static_cast<u8>(volume > kMaxVolume ? kMaxVolume : volume);
    if (state.playback.is(PlaybackTag::Playing)) audio_backend::set_volume(state.volume);
    save_settings(state, context);
    (void)context.notify(format("Velmora Volume: {}%", state.volume).view());
}

namespace {

// Writes rows into a list that may already hold them: a string keeps its
// storage when its text is unchanged or fits, so that refreshing a page
// that did not change allocates nothing.
class RowWriter {
public:
    explicit RowWriter(Vector<MenuItem>& rows) : rows_(rows) {}

    // Inline where the texts are literals, so that comparing a field with
    // its literal needs no library call.
    [[gnu::always_inline]] static void set(String& field, StringView text) { field.assign(text); }

    // Adds rows up to `index` and leaves the texts of an existing row for the caller to set. The
    // reference holds only until the list grows again, so a row has to be filled before the next
    // one is asked for.
    MenuItem& row(usize index, u8 kind) {
        while (rows_.size() <= index) rows_.emplace();
        MenuItem& item = rows_[index];
        item.kind = kind;
        return item;
    }
    [[gnu::always_inline]] MenuItem& row(usize index, StringView label, StringView value, StringView description,
                                         u8 kind) {
        MenuItem& item = row(index, kind);
        set(item.label, label);
        set(item.value, value);
        set(item.description, description);
        return item;
    }
    void finish(usize count) { rows_.truncate(count); }

private:
    Vector<MenuItem>& rows_;
};

// Why nothing plays, as the status row tells it: switched off, the folder
// missing, no tracks (the track count says so), every track failed.
enum class IdleReason : u8 { Waiting, SwitchedOff, FolderMissing, AllFailed };

IdleReason idle_reason(ModState const& state) {
    if (!state.enabled) return IdleReason::SwitchedOff;
    if (state.library.folder_missing) return IdleReason::FolderMissing;
    if (!state.library.all.is_empty() && !has_playable(state.library, state.library.all)) return IdleReason::AllFailed;
    return IdleReason::Waiting;
}

// The playback states as the status texts tell them apart.
enum StatusKind : u64 { kIdleStatus, kPlayingStatus, kFadingStatus };

void write_status_row(ModState const& state, MainRowTexts& texts, MenuItem& row) {
    StringView folder = state.library.display_folder.view();
    if (texts.folder.stale(0, 0, folder)) format_into(texts.folder.out(), "Folder: {}", folder);
    RowWriter::set(row.description, texts.folder.view());
    usize n = state.library.all.size();
    switch (state.playback.tag) {
        case PlaybackTag::Idle: {
            IdleReason const reason = idle_reason(state);
            if (texts.status_label.stale(kIdleStatus | (u64(reason) << 8), n)) {
                if (reason == IdleReason::SwitchedOff)
                    format_into(texts.status_label.out(), "Off ({} track{})", n, n == 1 ? "" : "s");
                else if (reason == IdleReason::FolderMissing)
                    format_into(texts.status_label.out(), "Idle (music folder not found)");
                else if (reason == IdleReason::AllFailed)
                    format_into(texts.status_label.out(), "Idle (none of {} track{} plays)", n, n == 1 ? "" : "s");
                else
                    format_into(texts.status_label.out(), "Idle ({} track{})", n, n == 1 ? "" : "s");
            }
            if (texts.status_value.stale(kIdleStatus, state.wanted_level))
                format_into(texts.status_value.out(), "Wanted: {}*", state.wanted_level);
            break;
        }
        case PlaybackTag::Playing: {
            StringView name = state.current ? state.current->name.view() : StringView("Unknown");
            if (texts.status_label.stale(kPlayingStatus, state.playback.test, name))
                format_into(texts.status_label.out(), "{}: {}", state.playback.test ? "Test" : "Playing", name);
            if (texts.status_value.stale(kPlayingStatus, state.volume))
                format_into(texts.status_value.out(), "{}%", state.volume);
            break;
        }
        case PlaybackTag::Fading:
            RowWriter::set(row.label, "Fading out...");
            if (texts.status_value.stale(kFadingStatus, state.playback.current_volume))
                format_into(texts.status_value.out(), "{}%", state.playback.current_volume);
            RowWriter::set(row.value, texts.status_value.view());
            return;
    }
    RowWriter::set(row.label, texts.status_label.view());
    RowWriter::set(row.value, texts.status_value.view());
}

// Every row is written on every call, even where its text was kept, so the list may be empty,
// shorter or longer on entry and still ends up complete.
void write_main_rows(ModState const& state, Vector<MenuItem>& rows, MainRowTexts& texts) {
    RowWriter out(rows);
    bool testing = test_playback_runs(state);
    usize n = state.library.all.size();
    write_status_row(state, texts, out.row(kStatus, kButton));
    out.row(kEnabled, "Enabled", "", "Automatically play chase music when you have a wanted level.",
            toggle(state.enabled));
    out.row(kSkip, "Skip Track", state.playback.is(PlaybackTag::Idle) ? StringView("Idle") : StringView("Next"),
            "Jump immediately to the next track.", kButton);
    out.row(kTestPlayback, testing ? StringView("Stop Test Playback") : StringView("Test Playback"),
            testing ? StringView("Playing") : StringView("Preview"),
            "Preview your chase music right now without a wanted level.", kButton);
    if (texts.volume.stale(state.volume)) format_into(texts.volume.out(), "{}%", state.volume);
    out.row(kVolume, "Volume", texts.volume.view(), "Set chase music playback volume.", kSelect);
    // Formatted straight into the kept buffer; going through seconds_text would make a new String
    // first.
    if (texts.fade_out.stale(state.fade_out_ms))
        format_into(texts.fade_out.out(), "{}.{}s", state.fade_out_ms / 1000, (state.fade_out_ms / 100) % 10);
    out.row(kFadeOut, "Fade-Out Duration", texts.fade_out.view(),
            "How long the music fades out after escaping the police.", kSelect);
    out.row(kShuffle, "Shuffle Mode", "", "Pick tracks randomly (ON) or play in alphabetical order (OFF).",
            toggle(state.shuffle));
    out.row(kHeatTiers, "Heat-Tier Subfolders", "", "Use optional low/, mid/, high/ subfolders based on wanted stars.",
            toggle(state.heat_tiers));
    out.row(kToasts, "Track Notifications", "", "Show a brief HUD notification when a chase track starts.",
            toggle(state.toasts));
    if (texts.browse.stale(n)) format_into(texts.browse.out(), "{}", n);
    out.row(kBrowse, "Browse Tracks", texts.browse.view(), "List all loaded MP3/WAV tracks and preview any of them.",
            kSelect);
    if (texts.reload.stale(n)) format_into(texts.reload.out(), "{} found", n);
    out.row(kReload, "Reload Music Folder", texts.reload.view(),
            "Rescan the chase-music folder for newly added MP3/WAV files.", kButton);
    out.finish(kMainRowCount);
}

}  // namespace

bool FormattedText::stale(u64 a, u64 b, StringView text) {
    // `made_` forces true on the first call even when the arguments equal the zero defaults, as
    // with a library of 0 tracks.
    if (made_ && a == a_ && b == b_ && last_text_ == text) return false;
    // The new values are recorded before their text exists, so a caller that gets true must format
    // at once: the next call with the same values returns false and would leave the text empty.
    made_ = true;
    a_ = a;
    b_ = b;
    last_text_.assign(text);
    text_.truncate(0);
    return true;
}

MenuItem status_row(ModState const& state) {
    Vector<MenuItem> rows;
    MainRowTexts texts;
    RowWriter out(rows);
    write_status_row(state, texts, out.row(0, kButton));
    return std::move(rows[0]);
}

Vector<MenuItem> main_rows(ModState const& state) {
    Vector<MenuItem> rows;
    rows.reserve(kMainRowCount);
    MainRowTexts texts;
    write_main_rows(state, rows, texts);
    return rows;
}

void refresh_main_rows(ModState const& state, Vector<MenuItem>& rows, MainRowTexts& texts) {
    write_main_rows(state, rows, texts);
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
    // " Night " becomes "night"; blank input gives an empty needle, which lets every track
    // through.
    String needle = to_ascii_lowercase(trim_white_space(filter));
    Vector<Track> const& all = state.library.all;
    // Cleared and refilled along with the rows, so entry i is the library index behind row i;
    // preview depends on that pairing.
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
                // A page pushed by the row was just built from the current state, so the refresh
                // at the end can be skipped.
                usize before = pages.size();
                on_main_row(state, context, pages, event.row);
                pushed = pages.size() > before;
            } else if (event.kind == MenuEvent::Kind::Toggled) {
                // The other pages are made of buttons, so a Toggled event there is ignored.
                break;
            } else if (event.page_id == kVolumePage && event.row < sizeof kVolumeChoices) {
                // kVolumeChoices holds bytes, so its sizeof, 8, is also its count and rows 0 to 7
                // pass. The u64 fade choices need the division: 56 / 8 = 7.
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
            // Each text change rebuilds rows and map together, so a later Activate is resolved
            // against the rows on show.
            if (event.page_id == kTrackPage) replace_top_rows(pages, browser_rows(state, event.text.view()));
            break;
        default: break;
    }
    if (!pushed) refresh_menu(state, pages);
}

void refresh_menu(ModState const& state, Vector<MenuPage>& pages) {
    MainRowTexts texts;
    refresh_menu(state, pages, texts);
}

// While another page covers it, the main page keeps its old rows; the first refresh after it is
// back on top brings them up to date.
void refresh_menu(ModState const& state, Vector<MenuPage>& pages, MainRowTexts& texts) {
    if (!pages.is_empty() && pages.last().page_id == kMainPage) refresh_main_rows(state, pages.last().items, texts);
}

MenuProvider make_menu_provider(RefPtr<ModState> state) { return MenuProvider::from(SoundtrackMenu{std::move(state), {}}); }

}  // namespace zarvo::soundtrack

// The soundtrack's menu: the main page with its live status row, the
// volume and fade-out choices and the searchable track browser, and what
// every row does when accepted.
#pragma once

#include "lib/mod_state.h"
#include "menu/menu.h"
#include "shared/mod_context.h"

namespace zarvo::soundtrack {

inline constexpr u32 kMainPage = 0;
inline constexpr u32 kVolumePage = 1;
inline constexpr u32 kFadePage = 2;
inline constexpr u32 kTrackPage = 3;

inline constexpr u8 kVolumeChoices[] = {0, 15, 30, 50, 65, 80, 90, 100};
inline constexpr u64 kFadeChoices[] = {500, 1000, 2000, 2500, 4000, 6000, 8000};

// The main page's rows, in order: status, Enabled, Skip Track, Test
// Playback, Volume, Fade-Out Duration, Shuffle Mode, Heat-Tier Subfolders,
// Track Notifications, Browse Tracks, Reload Music Folder.
inline constexpr usize kMainRowCount = 11;

// A formatted text kept with the values it was made from: the same pattern
// with the same values gives the same text, so it is made again only when
// they change. Each one serves one field.
class FormattedText {
public:
    // True when a value differs from the last call's (or on the first call):
    // the text is then emptied for the caller to format into.
    bool stale(u64 a, u64 b = 0, StringView text = {});
    StringBuilder& out() { return text_; }
    StringView view() const { return text_.view(); }

private:
    bool made_ = false;
    u64 a_ = 0;
    u64 b_ = 0;
    String last_text_;
    StringBuilder text_;
};

// The main page's formatted texts, kept between refreshes.
struct MainRowTexts {
    FormattedText folder;
    FormattedText status_label;
    FormattedText status_value;
    FormattedText volume;
    FormattedText fade_out;
    FormattedText browse;
    FormattedText reload;
};

MenuItem status_row(ModState const& state);
Vector<MenuItem> main_rows(ModState const& state);
MenuPage main_page(ModState const& state);
Vector<MenuItem> volume_rows(ModState const& state);
Vector<MenuItem> fade_rows(ModState const& state);
// Rebuilds the browse index map with the rows.
Vector<MenuItem> browser_rows(ModState& state, StringView filter);

// Handles one menu event; the rows of a main page on top follow the state.
void handle_menu_event(ModState& state, ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event);
// Each frame while open: the main page on top shows the current status.
void refresh_menu(ModState const& state, Vector<MenuPage>& pages);
// The same, rewriting the rows in place with texts kept between frames, so
// that a refresh that changes nothing allocates nothing.
void refresh_menu(ModState const& state, Vector<MenuPage>& pages, MainRowTexts& texts);
// Rewrites `rows` into the main page's rows, in place where they are there.
void refresh_main_rows(ModState const& state, Vector<MenuItem>& rows, MainRowTexts& texts);

MenuProvider make_menu_provider(RefPtr<ModState> state);

// What the actions of the same names do; the menu's rows do it too.
void toggle_enabled(ModState& state, ModContext& context);
// Stores the volume (at most 100), tells a playing backend, saves, notifies.
void apply_volume(ModState& state, ModContext& context, u64 volume);

}  // namespace zarvo::soundtrack

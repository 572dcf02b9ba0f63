// Menus: a stack of pages a mod's provider fills, navigated with the
// keyboard and pads, drawn by the embedded menu movie. The framework owns
// navigation, the search field, toggles, scrolling and the movie; the
// provider owns the content and reacts to events.
#pragma once

#include "menu/menu_provider.h"
#include "menu/prompt.h"
#include "runtime/callback.h"
#include "support/optional.h"
#include "support/string.h"
#include "sys/movie_scene.h"
#include "win32/input.h"

namespace zarvo {

struct Runtime;
class PressList;
class FrameInput;

// Row kinds: toggles off and on, buttons, rows that open a page.
enum : u8 { kToggleOff = 0, kToggleOn = 1, kButton = 2, kSelect = 3 };

struct MenuItem {
    String label;
    String value;
    String description;
    u8 kind = kButton;

    MenuItem clone() const { return {label.clone(), value.clone(), description.clone(), kind}; }
    bool operator==(MenuItem const& other) const {
        return kind == other.kind && label == other.label.view() && value == other.value.view() &&
               description == other.description.view();
    }
};

inline constexpr usize kSearchMaxChars = 40;
inline constexpr usize kVisibleRows = 10;

struct MenuPage {
    String title;
    Vector<MenuItem> items;
    Optional<String> search;  // the page's text field, at most 40 scalar values
    u64 cursor = 0;
    u64 scroll = 0;
    u32 page_id = 0;
    bool custom = false;  // drawn by the provider; gets Highlight and Adjust
};

struct MenuEvent {
    enum class Kind : u8 { Activate, Toggled, TextChanged, Highlight, Adjust, Back, Closed };
    Kind kind;
    u64 row = 0;          // Activate, Toggled, Highlight
    u32 page_id = 0;      // all but Closed
    bool on = false;      // Toggled: the row's new state
    bool right = false;   // Adjust: right, else left
    String text;          // TextChanged

    static MenuEvent activate(u64 row, u32 page) { return {Kind::Activate, row, page, false, false, {}}; }
    static MenuEvent toggled(u64 row, u32 page, bool on) { return {Kind::Toggled, row, page, on, false, {}}; }
    static MenuEvent text_changed(StringView text, u32 page) {
        return {Kind::TextChanged, 0, page, false, false, String(text)};
    }
    static MenuEvent highlight(u64 row, u32 page) { return {Kind::Highlight, row, page, false, false, {}}; }
    static MenuEvent adjust(u32 page, bool right) { return {Kind::Adjust, 0, page, false, right, {}}; }
    static MenuEvent back(u32 page) { return {Kind::Back, 0, page, false, false, {}}; }
    static MenuEvent closed() { return {Kind::Closed, 0, 0, false, false, {}}; }
};

// What the movie shows for the top page; compared to send only changes.
struct MenuSnapshot {
    String title;
    bool rows_visible = false;
    i32 highlight = -1;  // within the visible rows
    Vector<MenuItem> rows;
    String description;
    Optional<String> search;
    u64 position = 0;  // 1-based, 0 on an empty page
    u64 count = 0;

    bool operator==(MenuSnapshot const& other) const;
};

// Navigation codes in `typed`; anything below is a character.
namespace menu_code {
inline constexpr u32 kUp = 0x110000;
inline constexpr u32 kDown = 0x110001;
inline constexpr u32 kPageUp = 0x110002;
inline constexpr u32 kPageDown = 0x110003;
inline constexpr u32 kLeft = 0x110004;
inline constexpr u32 kRight = 0x110005;
inline constexpr u32 kAccept = 0x110006;
inline constexpr u32 kBack = 0x110007;
inline constexpr u32 kBackspace = 0x110009;
inline constexpr u32 kFirstNavigation = kUp;
}  // namespace menu_code

inline constexpr u64 kNeverRepeat = ~u64(0);

struct KeyRelease {
    u8 key;
    u64 at_ms;
};
struct PadHold {
    u8 button;
    u64 next_repeat_ms;  // kNeverRepeat for buttons that do not repeat
};
struct PadRelease {
    u8 button;
    u64 at_ms;
};

// Storage the movie updates reuse, so that a changed page costs no
// allocation once the texts have their size: the snapshot being sent next
// (the one before it once sent) and the texts of the call.
struct MenuMovieScratch {
    MenuSnapshot next;
    StringBuilder counter;
    StringBuilder rows;
};

struct Menu {
    u16 menu_index = 0;
    Optional<usize> open_action;
    MenuProvider provider;
    Vector<MenuPage> pages;  // open exactly when not empty; the last is on top
    Vector<u8> held_keys;
    Vector<KeyRelease> key_releases;
    Vector<PadHold> pad_held;
    Vector<PadRelease> pad_releases;
    Vector<u32> typed;
    Optional<MenuPrompt> prompt;
    Optional<MovieScene> scene;
    Optional<MenuSnapshot> last_sent;
    MenuMovieScratch movie_scratch;
    u64 block_until_ms = 0;
    bool cannot_show = false;
    bool was_open = false;

    bool is_open() const { return !pages.is_empty(); }
};

inline constexpr u64 kMenuBlockMs = 350;

// The character or navigation code a key gives, if any.
Optional<u32> key_menu_code(u8 key_index, bool shift);
// The pad button's navigation code, if any.
Optional<u32> pad_menu_code(u8 button);

bool any_menu_open(Runtime const& runtime);

// Another mod's menu holds the input: the bus's input-block time is ahead of
// now and of every time this mod's menus raised it to. Its keys are then not
// this mod's, and none of this mod's menus opens.
bool foreign_menu_holds_input(Runtime const& runtime, u64 now_ms);

// Before actions run, on any calling thread: the focused menu takes its keys
// and pad buttons, the press list is filtered, controls stay blocked.
// The pads are read only when a menu is focused.
void menu_input(Runtime& runtime, FrameInput& input, PressList& presses);

// Opens or closes one menu at the input's time; what is down in it is held.
void toggle_menu(Runtime& runtime, usize menu, FrameInput& input);

// Records what is down now as held, with no repeat pending, so that none
// of it counts as a press on the menu that just took the input.
void hold_current_input(Menu& menu, FrameInput& input);

// After the frame's actions: an open request opens the first menu.
void open_requested_menu(Runtime& runtime, FrameInput& input);

// The end of the frame for one menu: typed codes, the provider's refresh or
// close, control blocking, the movie.
void menu_update(Runtime& runtime, usize menu, u64 now_ms);

// Applies one code to the top page (the stack must not be empty).
void apply_menu_code(Runtime& runtime, Menu& menu, u32 code, u64 now_ms);

// Keeps the cursor on a row and the scroll around it, after anything that
// may have changed the rows.
void keep_cursor_in_rows(MenuPage& page);

// Raises the bus's input-block time and blocks the game's controls for this
// frame, unless control blocking is off.
void block_game_controls(Runtime const& runtime, u64 until_ms);
// Only raises the bus's input-block time (unless blocking is off).
void raise_input_block(Runtime const& runtime, u64 until_ms);
// The atomic maximum the bus's input-block time is raised with.
void raise_to_at_least(u64& word, u64 value);

// The game's control identifiers the menus block.
inline constexpr usize kBlockedControlCount = 144;
u32 blocked_control(usize index);

// menu_movie.cpp: the snapshot of the top page, and the movie made to show it.
Optional<MenuSnapshot> menu_snapshot(Menu const& menu);
// Whether the top page would give exactly `sent` (both absent included),
// compared without building a snapshot.
bool shows_top_page(Menu const& menu, Optional<MenuSnapshot> const& sent);
String rows_text(MenuSnapshot const& snapshot);
// Writes the snapshot of an open, non-custom top page into `out`, reusing
// its storage.
void fill_menu_snapshot(Menu const& menu, MenuSnapshot& out);
String menu_scene_name(u16 mod_index, u16 mod_count, u16 menu_index);
u32 menu_scene_ordering(u16 mod_index, u16 menu_index);
void update_menu_movie(Menu& menu);

}  // namespace zarvo

// A menu's state: its pages and rows, the events a provider hears, and what
// the frame keeps of the keys and pads while it is open. The menus' steps
// are in menu/.
#pragma once

#include "shared/callback.h"
#include "shared/menu_provider.h"
#include "shared/prompt_state.h"
#include "support/optional.h"
#include "support/string.h"
#include "sys/movie_scene.h"
#include "win32/input.h"

namespace zarvo {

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

}  // namespace zarvo

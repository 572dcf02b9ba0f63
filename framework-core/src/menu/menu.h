// Menus: a stack of pages a mod's provider fills, navigated with the
// keyboard and pads, drawn by the embedded menu movie. The framework owns
// navigation, the search field, toggles, scrolling and the movie; the
// provider owns the content and reacts to events.
#pragma once

#include "menu/prompt.h"
#include "shared/menu_state.h"

namespace zarvo {

struct Runtime;
class PressList;
class FrameInput;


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

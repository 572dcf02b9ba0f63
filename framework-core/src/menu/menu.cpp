/*
 * Runs a mod's menus: opens and closes them, turns input codes into cursor moves, search edits and
 * provider events, and blocks the game's controls meanwhile. toggle_menu asks the provider for a
 * root page and pushes it onto the menu's page stack. menu_update then drains the typed codes in
 * each tick, lets the provider refresh the pages, renews the block and updates the movie. The
 * block's end time is also written to a region shared between mods, which is how an open menu in
 * one mod keeps another's from opening.
 */
#include "menu/menu.h"

#include <array>
#include <atomic>

#include "bus/region.h"
#include "engine/game_access.h"
#include "engine/notification.h"
#include "keys/key_names.h"
#include "log/clock.h"
#include "log/log.h"
#include "shared/key_presses.h"
#include "shared/runtime.h"
#include "support/utf.h"

namespace zarvo {

namespace {

// The game's control identifiers, in the game's order (which of them are
// the game's own and which stand in is said in the data file).
constexpr std::array<u32, kBlockedControlCount> kControls = {
#include "menu/blocked_controls.inc"
};
// A short data file would leave zeros at the end.
constexpr bool none_zero(std::array<u32, kBlockedControlCount> const& table) {
    for (u32 control : table)
        if (control == 0) return false;
    return true;
}
static_assert(none_zero(kControls));

constexpr bool all_distinct(std::array<u32, kBlockedControlCount> const& table) {
    for (usize i = 0; i < table.size(); ++i)
        for (usize j = i + 1; j < table.size(); ++j)
            if (table[i] == table[j]) return false;
    return true;
}
static_assert(all_distinct(kControls));

void log_error(FormatString<Error> pattern, ErrorOr<void> const& result) {
    if (result.is_error()) log_format(pattern, result.error());
}

// Events go to the provider; while a text prompt uses the menu they are the
// prompt's, and the provider hears nothing.
void send_event(Runtime& runtime, Menu& menu, MenuEvent const& event, u64 now_ms) {
    if (menu.prompt) return runtime.shared.steps.prompt->event(menu, event);
    ModContext context = runtime.context(now_ms);
    // The provider is handed the page list itself and may change it, so a reference to a page or
    // row taken before this call must not be used after it.
    log_error("menu: {}", menu.provider.on_event(context, menu.pages, event));
}

// The scroll rule: the cursor stays among the ten visible rows, and the
// window never runs past the last row.
void follow_cursor(MenuPage& page) {
    // With 25 rows, ten of them visible, scroll 0 and the cursor on 12, the window moves to 12 - 9
    // = 3 and shows rows 3 to 12. The last window starts at 15; with fewer than ten rows it starts
    // at 0, which undoes a scroll left from a longer list.
    u64 n = page.items.size();
    u64 s = page.scroll;
    if (page.cursor < page.scroll)
        s = page.cursor;
    else if (page.cursor >= page.scroll + kVisibleRows)
        s = page.cursor - (kVisibleRows - 1);
    u64 last_window = n < kVisibleRows ? 0 : n - kVisibleRows;
    page.scroll = s < last_window ? s : last_window;
}

void edit_search(Runtime& runtime, Menu& menu, u32 code, u64 now_ms) {
    MenuPage& page = menu.pages.last();
    // Pages without a search text ignore typing and backspace altogether.
    if (!page.search) return;
    String& text = *page.search;
    StringBuilder edited;
    if (code == menu_code::kBackspace) {
        if (text.is_empty()) return;
        // Back over one scalar value: skip UTF-8 continuation bytes.
        usize end = text.size() - 1;
        while (end > 0 && (text.view().byte(end) & 0xC0) == 0x80) --end;
        // For "aé" (bytes 61 C3 A9) `end` goes from 2 back to 1, so one byte is kept and no half
        // character is left behind.
        edited.append(text.view().prefix(end));
    } else {
        // The limit counts code points, not bytes, so accented letters use up no more of it than
        // plain ones.
        if (count_code_points(text.view()) >= kSearchMaxChars) return;
        if (code == ' ' && text.is_empty()) return;
        edited.append(text.view());
        append_utf8(edited, code);
    }
    text = std::move(edited).to_string();
    // A changed search usually means other rows, so the position starts at the top again, before
    // the provider hears of the text.
    page.cursor = 0;
    page.scroll = 0;
    send_event(runtime, menu, MenuEvent::text_changed(text.view(), page.page_id), now_ms);
}

void move_cursor(Runtime& runtime, Menu& menu, u32 code, u64 now_ms) {
    MenuPage& page = menu.pages.last();
    u64 n = page.items.size();
    switch (code) {
        case menu_code::kUp:
            // Adding n before taking one away keeps the unsigned value from wrapping: from row 0
            // of 5 it gives (0 + 5 - 1) % 5 = 4, the last row.
            if (n > 0) page.cursor = (page.cursor + n - 1) % n;
            break;
        case menu_code::kDown:
            if (n > 0) page.cursor = (page.cursor + 1) % n;
            break;
        // Paging stops at the ends where single steps wrap round. The comparison comes first
        // because the subtraction would wrap below zero.
        case menu_code::kPageUp: page.cursor = page.cursor < kVisibleRows ? 0 : page.cursor - kVisibleRows; break;
        case menu_code::kPageDown:
            if (n > 0) page.cursor = page.cursor + kVisibleRows < n ? page.cursor + kVisibleRows : n - 1;
            break;
        default: return;
    }
    follow_cursor(page);
    // Custom pages get this after any of the four moves, even when the cursor ended where it was.
    if (page.custom) send_event(runtime, menu, MenuEvent::highlight(page.cursor, page.page_id), now_ms);
}

void accept(Runtime& runtime, Menu& menu, u64 now_ms) {
    MenuPage& page = menu.pages.last();
    if (page.items.is_empty()) return;
    // In range because apply_menu_code clamps the cursor before it calls this.
    MenuItem& item = page.items[page.cursor];
    if (item.kind == kToggleOff || item.kind == kToggleOn) {
        // The row flips before the event is sent, so the event carries the new state; an error
        // from the provider is logged and doesn't flip it back.
        item.kind = item.kind == kToggleOn ? kToggleOff : kToggleOn;
        send_event(runtime, menu, MenuEvent::toggled(page.cursor, page.page_id, item.kind == kToggleOn), now_ms);
    } else {
        send_event(runtime, menu, MenuEvent::activate(page.cursor, page.page_id), now_ms);
    }
}

void back(Runtime& runtime, Menu& menu, u64 now_ms) {
    // The page comes off first, so a provider handling the event finds the page underneath on top.
    // Taking off the last one closes the menu, and that is reported for any kind of page.
    MenuPage removed = menu.pages.take_last();
    if (menu.pages.is_empty())
        send_event(runtime, menu, MenuEvent::closed(), now_ms);
    else if (removed.custom)
        send_event(runtime, menu, MenuEvent::back(removed.page_id), now_ms);
}

}  // namespace

// The only operation a provider must have: a menu can't open without a page, while the other three
// are skipped when absent.
ErrorOr<MenuPage> MenuProvider::root_page(ModContext& context) const {
    if (operations_ == nullptr || operations_->root_page == nullptr)
        return Error::unsupported("this menu has no pages");
    return operations_->root_page(data_, context);
}

ErrorOr<void> MenuProvider::on_event(ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event) const {
    if (operations_ == nullptr || operations_->on_event == nullptr) return {};
    return operations_->on_event(data_, context, pages, event);
}

void MenuProvider::on_closed(ModContext& context) const {
    if (operations_ != nullptr && operations_->on_closed != nullptr) operations_->on_closed(data_, context);
}

void MenuProvider::refresh(ModContext& context, Vector<MenuPage>& pages) const {
    if (operations_ != nullptr && operations_->refresh != nullptr) operations_->refresh(data_, context, pages);
}

u32 blocked_control(usize index) {
    ZARVO_VERIFY_MSG(index < kBlockedControlCount, "control index out of range");
    return kControls[index];
}

// An atomic maximum, since several mods write this word. A failed exchange reloads `seen`, so the
// loop ends as soon as someone else has stored an equal or later time; an earlier time never
// shortens a block.
void raise_to_at_least(u64& word, u64 value) {
    std::atomic_ref<u64> shared(word);
    u64 seen = shared.load(std::memory_order_acquire);
    while (seen < value && !shared.compare_exchange_weak(seen, value, std::memory_order_acq_rel)) {
    }
}

void raise_input_block(Runtime const& runtime, u64 until_ms) {
    if (runtime.shared.control_blocking_off) return;
    if (u8* region = find_region())
        raise_to_at_least(*reinterpret_cast<u64*>(region + bus_layout::kInputBlockUntil), until_ms);
}

void block_game_controls(Runtime const& runtime, u64 until_ms) {
    if (runtime.shared.control_blocking_off) return;
    raise_input_block(runtime, until_ms);
    disable_controls(kControls.data(), kControls.size());
}

bool any_menu_open(Runtime const& runtime) {
    for (Menu const& menu : runtime.menus)
        if (menu.is_open()) return true;
    return false;
}

// The shared word holds the latest end time from any mod. At time 1000 with 1200 in the word, a
// menu here whose own block runs to 1200 or later accounts for it; if none does, another mod set
// it.
bool foreign_menu_holds_input(Runtime const& runtime, u64 now_ms) {
    u8* region = find_region();
    if (region == nullptr) return false;
    u64 shared = std::atomic_ref<u64>(*reinterpret_cast<u64*>(region + bus_layout::kInputBlockUntil))
                     .load(std::memory_order_acquire);
    if (shared <= now_ms) return false;
    for (Menu const& menu : runtime.menus)
        if (menu.block_until_ms >= shared) return false;
    return true;
}

// For rows that may have shrunk since the cursor was placed: cursor 12 with 8 rows left becomes 7,
// and with no rows 0.
void keep_cursor_in_rows(MenuPage& page) {
    u64 n = page.items.size();
    if (page.cursor >= n) page.cursor = n == 0 ? 0 : n - 1;
    follow_cursor(page);
}

// Closes the menu if it is open and opens it if not, but does nothing while another of this mod's
// menus is open.
void toggle_menu(Runtime& runtime, usize index, FrameInput& input) {
    u64 now_ms = input.now_ms();
    for (usize i = 0; i < runtime.menus.size(); ++i)
        if (i != index && runtime.menus[i].is_open()) return;
    Menu& menu = runtime.menus[index];

    if (menu.is_open()) {
        menu.pages.clear();
        menu.typed.clear();
        menu.held_keys.clear();
        menu.key_releases.clear();
        menu.pad_held.clear();
        menu.pad_releases.clear();
        // The block outlasts the close by kMenuBlockMs, and menu_update keeps the controls
        // disabled until then.
        menu.block_until_ms = now_ms + kMenuBlockMs;
        raise_input_block(runtime, menu.block_until_ms);
        // Sent with the page list already empty. The provider's on_closed is a separate call,
        // which menu_update makes later when it sees was_open still set.
        send_event(runtime, menu, MenuEvent::closed(), now_ms);
        return;
    }

    if (foreign_menu_holds_input(runtime, now_ms)) {
        log_line("menu: not opened, another mod's menu is open");
        return;
    }
    if (menu.cannot_show) {
        log_line("menu: not opened, it can't be shown (see the earlier `menu:` line)");
        notify("Zarvo: the menu can't be shown in this game build");
        return;
    }
    ModContext context = runtime.context(now_ms);
    ErrorOr<MenuPage> root = menu.provider.root_page(context);
    // Nothing in the menu has been touched yet, so a failed root page leaves it closed.
    if (root.is_error()) {
        log_format("menu: can't open: {}", root.error());
        return;
    }
    menu.pages.clear();
    menu.pages.push(root.release_value());
    // What is down now is held, so the key that opened the menu is no press.
    hold_current_input(menu, input);
    menu.typed.clear();
    menu.block_until_ms = now_ms + kMenuBlockMs;
    // Blocks at once instead of waiting for the next menu_update, and tells other mods in the same
    // step.
    block_game_controls(runtime, menu.block_until_ms);
}

// Replaces both held lists with what is down at this moment. Pad buttons get kNeverRepeat, so one
// held since the opening doesn't start repeating inside the menu.
void hold_current_input(Menu& menu, FrameInput& input) {
    menu.held_keys.clear();
    for (u8 k = 0; k < kKeyCount; ++k)
        if (key_down(input, k)) menu.held_keys.push(k);
    menu.pad_held.clear();
    PadState const& pad = input.pad();
    for (u8 b = 0; b < kPadButtonCount; ++b)
        if (pad_button_down(pad, b)) menu.pad_held.push(PadHold{b, kNeverRepeat});
}

void open_requested_menu(Runtime& runtime, FrameInput& input) {
    if (!runtime.open_menu_request) return;
    // Cleared before the checks, so a request that can't be met is dropped and not kept for later.
    // The open check below matters because toggling an open menu would close it.
    runtime.open_menu_request = false;
    if (!runtime.menus.is_empty() && !runtime.menus[0].is_open()) toggle_menu(runtime, 0, input);
}

void apply_menu_code(Runtime& runtime, Menu& menu, u32 code, u64 now_ms) {
    ZARVO_VERIFY_MSG(menu.is_open(), "menu code applied to a closed menu");
    MenuPage& page = menu.pages.last();
    keep_cursor_in_rows(page);  // the provider may have replaced the rows
    switch (code) {
        case menu_code::kUp:
        case menu_code::kDown:
        case menu_code::kPageUp:
        case menu_code::kPageDown: move_cursor(runtime, menu, code, now_ms); break;
        case menu_code::kLeft:
        case menu_code::kRight:
            if (page.custom)
                send_event(runtime, menu, MenuEvent::adjust(page.page_id, code == menu_code::kRight), now_ms);
            break;
        case menu_code::kAccept: accept(runtime, menu, now_ms); break;
        case menu_code::kBack: back(runtime, menu, now_ms); break;
        case menu_code::kBackspace: edit_search(runtime, menu, code, now_ms); break;
        default:
            // Codes below kFirstNavigation are typed characters; an unknown code from there up is
            // ignored.
            if (code < menu_code::kFirstNavigation) edit_search(runtime, menu, code, now_ms);
            break;
    }
}

// The two prompt steps every menu takes, a prompt shown or not: in the
// menus' object, so that a mod that never asks for a prompt links none of
// the prompt's.
void close_requested_prompt(Runtime& runtime, Menu& menu) {
    if (!runtime.shared.prompt_close_request) return;
    runtime.shared.prompt_close_request = false;
    if (!menu.prompt) return;
    // Only the pages and typed codes go; the prompt stays, so that menu_update still reaches
    // deliver_answer for it in the same tick.
    menu.pages.clear();
    menu.typed.clear();
}

void discard_prompt(Runtime& runtime, Menu& menu) {
    if (!menu.prompt) return;
    menu.prompt.reset();
    runtime.shared.prompt_showing = false;
}

void menu_update(Runtime& runtime, usize index, u64 now_ms) {
    Menu& menu = runtime.menus[index];
    // The prompt steps are called only when there is a request or a prompt:
    // an open menu without one pays for the checks alone.
    if (runtime.shared.prompt_close_request) close_requested_prompt(runtime, menu);

    // Taken out whole, so a code that closes the menu also discards the codes after it, and none
    // is left for the next opening.
    Vector<u32> codes = std::move(menu.typed);
    for (usize i = 0; i < codes.size() && menu.is_open(); ++i) apply_menu_code(runtime, menu, codes[i], now_ms);
    if (menu.prompt) runtime.shared.steps.prompt->deliver_answer(runtime, menu, now_ms);

    // A prompt taking over an open menu counts as closed for the provider: refresh stops and
    // on_closed is called once, as was_open is cleared first.
    if (menu.is_open() && !menu.prompt) {
        ModContext context = runtime.context(now_ms);
        menu.provider.refresh(context, menu.pages);
        menu.was_open = true;
    } else if (menu.was_open) {
        menu.was_open = false;
        ModContext context = runtime.context(now_ms);
        menu.provider.on_closed(context);
    }
    // Needed again after the codes, as refresh may have changed the rows or the page on top.
    if (menu.is_open()) keep_cursor_in_rows(menu.pages.last());

    // The end time moves along with the clock while the menu is open. Once it closes the last
    // value stands, and the controls stay blocked until the clock reaches it.
    if (menu.is_open()) menu.block_until_ms = now_ms + kMenuBlockMs;
    if (menu.is_open() || now_ms < menu.block_until_ms) block_game_controls(runtime, menu.block_until_ms);

    update_menu_movie(menu);
}

}  // namespace zarvo

// Bringing a menu's movie up to date: the top page as a snapshot, sent to
// the menu movie only when it changed.
#include <utility>

#include "link/host_link.h"
#include "engine/notification.h"
#include "log/log.h"
#include "menu/menu.h"

namespace zarvo {

namespace {

// An absent search and an empty one count as different, because the movie is sent null for the
// first and a string for the second.
bool same_search(Optional<String> const& a, Optional<String> const& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == b->view();
}

// The two named kinds are tested first; for any other kind the lowest bit decides, so an odd kind
// gives '1' and an even one '0'.
char kind_letter(u8 kind) {
    if (kind == kButton) return 'a';
    if (kind == kSelect) return 's';
    return (kind & 1) != 0 ? '1' : '0';
}

// Tabs and line breaks separate the rows text's fields and lines.
void append_field(StringBuilder& out, StringView text) {
    for (char c : text) out.append(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

// Creating or showing the scene failed: the menu closes. A UI still coming
// up is tried again at the next open, and the player is told why now;
// anything else means the menu can never be shown.
void give_up(Menu& menu, StringView reason) {
    log_format("menu: can't be shown: {}", reason);
    menu.pages.clear();
    if (!ui_coming_up(reason)) {
        // Lasting: from here on update_menu_movie returns at its first test and
        // show_prompt_request turns prompts away. The player gets no notice on this path, only the
        // log line.
        menu.cannot_show = true;
        return;
    }
    StringBuilder text;
    format_into(text, "Zarvo: the menu can't be shown now: {}; try again in a moment", reason);
    notify(text.view());
}

// The part of the top page a snapshot shows: the cursor kept on a row and
// the visible rows [first, end).
struct VisibleWindow {
    u64 count = 0;
    u64 cursor = 0;
    u64 first = 0;
    u64 end = 0;
    // Counts from 1, so 0 occurs only on an empty page.
    u64 position = 0;
    // Counts from `first`, not from the start of the page; -1 means that no visible row holds the
    // cursor.
    i32 highlight = -1;
};

// Works on copies and leaves the page unchanged. With 20 items, scroll 5 and cursor 7, position is
// 8, first is 5, end is the smaller of 5 + kVisibleRows and 20, and highlight is 2 if the window
// reaches that row.
VisibleWindow visible_window(MenuPage const& page) {
    VisibleWindow w;
    u64 n = page.items.size();
    w.count = n;
    // The defaults stand for an empty page: the counter later reads "0/0" and highlight stays -1.
    if (n == 0) return w;
    // A cursor left past the end falls back to the last row: 5 items with cursor 9 give 4.
    w.cursor = page.cursor < n ? page.cursor : n - 1;
    w.position = w.cursor + 1;
    w.first = page.scroll;
    w.end = page.scroll + kVisibleRows < n ? page.scroll + kVisibleRows : n;
    if (w.cursor >= w.first && w.cursor < w.end) w.highlight = static_cast<i32>(w.cursor - w.first);
    return w;
}

// The scroll isn't clamped, so `first` can lie past `end`: 3 items with scroll 5 give first 5 and
// end 3. The unsigned subtraction would then wrap to a huge count, hence the test.
u64 visible_rows(VisibleWindow const& w) { return w.end > w.first ? w.end - w.first : 0; }

}  // namespace

bool shows_top_page(Menu const& menu, Optional<MenuSnapshot> const& sent) {
    bool has_snapshot = menu.is_open() && !menu.pages.last().custom;
    // Decides every case where one side is absent, so the code below may use both the top page and
    // `sent`.
    if (!has_snapshot || !sent) return !has_snapshot && !sent;
    MenuPage const& page = menu.pages.last();
    MenuSnapshot const& s = *sent;
    VisibleWindow w = visible_window(page);
    u64 rows = visible_rows(w);
    if (!(s.title == page.title.view()) || !same_search(page.search, s.search) || s.count != w.count ||
        s.position != w.position || s.highlight != w.highlight || s.rows.size() != rows ||
        s.rows_visible != (rows > 0))
        return false;
    // Taken from the cursor's row, even when that row is scrolled out of the window.
    StringView description = w.count > 0 ? page.items[w.cursor].description.view() : StringView();
    if (!(s.description == description)) return false;
    MenuItem const* sent_rows = s.rows.data();
    MenuItem const* page_rows = page.items.data() + w.first;
    // Row counts were found equal above, so one index is valid for both sides.
    for (u64 i = 0; i < rows; ++i)
        if (!(sent_rows[i] == page_rows[i])) return false;
    return true;
}

// Must cover the same fields as shows_top_page, which makes this comparison against a live page.
// Row counts are compared before the loop, so other.rows[i] stays in range.
bool MenuSnapshot::operator==(MenuSnapshot const& other) const {
    if (!(title == other.title.view() && rows_visible == other.rows_visible && highlight == other.highlight &&
          description == other.description.view() && same_search(search, other.search) &&
          position == other.position && count == other.count && rows.size() == other.rows.size()))
        return false;
    for (usize i = 0; i < rows.size(); ++i)
        if (!(rows[i] == other.rows[i])) return false;
    return true;
}

// Each field is overwritten or reset, so nothing of an earlier snapshot in `out` shows through.
void fill_menu_snapshot(Menu const& menu, MenuSnapshot& out) {
    MenuPage const& page = menu.pages.last();
    out.title.assign(page.title.view());
    if (!page.search)
        out.search.reset();
    else if (out.search)
        out.search->assign(page.search->view());
    else
        out.search = page.search->clone();
    VisibleWindow w = visible_window(page);
    out.count = w.count;
    out.position = w.position;
    out.highlight = w.highlight;
    out.description.assign(w.count > 0 ? page.items[w.cursor].description.view() : StringView());
    u64 rows = visible_rows(w);
    out.rows.truncate(rows);
    for (u64 i = 0; i < rows; ++i) {
        MenuItem const& item = page.items[w.first + i];
        // Rows kept by the truncate are rewritten in place and only the missing ones are added:
        // going from 3 rows to 5, indices 0 to 2 are reused, 3 and 4 are new.
        if (i == out.rows.size()) out.rows.emplace();
        MenuItem& row = out.rows[i];
        row.label.assign(item.label.view());
        row.value.assign(item.value.view());
        row.description.assign(item.description.view());
        row.kind = item.kind;
    }
    out.rows_visible = !out.rows.is_empty();
}

// A custom top page gives none just as a closed menu does.
Optional<MenuSnapshot> menu_snapshot(Menu const& menu) {
    if (!menu.is_open()) return none;
    if (menu.pages.last().custom) return none;
    MenuSnapshot snapshot;
    fill_menu_snapshot(menu, snapshot);
    return snapshot;
}

namespace {

// One line per row: kind letter, tab, label, tab, value, with no line break after the last. A
// button "OK" with value "abc" gives 'a', tab, "OK", tab, "abc". Row descriptions are left out;
// the cursor row's travels as its own argument.
void append_rows_text(StringBuilder& out, MenuSnapshot const& snapshot) {
    for (usize i = 0; i < snapshot.rows.size(); ++i) {
        MenuItem const& row = snapshot.rows[i];
        if (i > 0) out.append('\n');
        out.append(kind_letter(row.kind));
        out.append('\t');
        append_field(out, row.label.view());
        out.append('\t');
        append_field(out, row.value.view());
    }
}

}  // namespace

String rows_text(MenuSnapshot const& snapshot) {
    StringBuilder out;
    append_rows_text(out, snapshot);
    return std::move(out).to_string();
}

// The mod index appears only when several mods are counted: index 1 of 3 with menu 0 gives
// "zarvo_menu_1", while a lone mod's menu 2 gives "zarvo_menu_m2".
String menu_scene_name(u16 mod_index, u16 mod_count, u16 menu_index) {
    StringBuilder name;
    if (mod_count < 2)
        name.append("zarvo_menu");
    else
        format_into(name, "zarvo_menu_{}", mod_index);
    if (menu_index > 0) format_into(name, "_m{}", menu_index);
    return std::move(name).to_string();
}

// Each mod's menus take their own scene identifiers: the mod's index, with
// the menu number (at most 7) above it.
u32 menu_scene_ordering(u16 mod_index, u16 menu_index) {
    // Mod 5 with menu 2 gives 5 + 16384 = 16389. Menus from 7 up share one number, and mods stay
    // apart while the mod index is below 8192.
    u32 menu = menu_index < 7 ? menu_index : 7;
    return u32(mod_index) + (menu << 13);
}

// Goes through the stages in order: create the scene, wait until it is loaded, put it on screen,
// send the update. last_sent changes only after the movie has answered, so an early return leaves
// the difference standing and the next call resumes where this one stopped.
void update_menu_movie(Menu& menu) {
    // Compared in place: a frame that changed nothing builds nothing.
    if (shows_top_page(menu, menu.last_sent) || menu.cannot_show) return;
    bool has_snapshot = menu.is_open() && !menu.pages.last().custom;

    // The scene is made when there is first something to show, and is then kept in the menu.
    if (has_snapshot && !menu.scene) {
        String name = menu_scene_name(ZARVO_LINK.mod_index, ZARVO_LINK.mod_count, menu.menu_index);
        ErrorOr<MovieScene, StringView> created =
            create_scene(name.view(), menu_scene_ordering(ZARVO_LINK.mod_index, menu.menu_index));
        if (created.is_error()) return give_up(menu, created.error());
        menu.scene = created.release_value();
        log_line("menu: movie loaded");
    }
    if (!menu.scene) return;
    MovieScene& scene = *menu.scene;
    if (!scene.on_screen) {
        if (!is_loaded(scene)) return;  // tried again next frame
        ErrorOr<void, StringView> shown = put_on_screen(scene);
        if (shown.is_error()) return give_up(menu, shown.error());
        log_line("menu: on screen");
    }

    MenuMovieScratch& scratch = menu.movie_scratch;
    CallResult result;
    if (!has_snapshot) {
        // Hiding leaves the scene in place, so a later open skips the creation.
        result = call_root(scene, "root.zarvo_hide", {});
    } else {
        MenuSnapshot& s = scratch.next;
        fill_menu_snapshot(menu, s);
        scratch.counter.truncate(0);
        format_into(scratch.counter, "{}/{}", s.position, s.count);
        scratch.rows.truncate(0);
        append_rows_text(scratch.rows, s);
        // The arguments are views into `scratch`, which must stay unaltered until call_root
        // returns. Their order is the parameter order of root.zarvo_set.
        MovieArg const args[] = {
            MovieArg::string(s.title.view()),
            s.search ? MovieArg::string(s.search->view()) : MovieArg::null(),
            MovieArg::string(scratch.counter.view()),
            MovieArg::string(scratch.rows.view()),
            MovieArg::integer(s.highlight),
            MovieArg::string(s.description.view()),
        };
        result = call_root(scene, "root.zarvo_set", args);
    }
    switch (result) {
        case CallResult::Busy: return;  // the same update goes again next frame
        // Goes on to the bookkeeping below like Done, so a refused snapshot counts as sent and
        // isn't repeated until the page differs from it.
        case CallResult::Refused: log_line("menu: the movie didn't take the update"); break;
        case CallResult::Done:
            if (!menu.last_sent && has_snapshot) log_line("menu: shown");
            break;
    }
    // What was sent is remembered; the snapshot it replaces keeps its
    // storage for the next update.
    if (!has_snapshot) {
        if (menu.last_sent) scratch.next = std::move(*menu.last_sent);
        menu.last_sent.reset();
    } else if (menu.last_sent) {
        // The two snapshots trade places, so steady updates alternate between two sets of buffers.
        std::swap(*menu.last_sent, scratch.next);
    } else {
        menu.last_sent = std::move(scratch.next);
        // Gives the moved-from snapshot a definite empty state before the next fill.
        scratch.next = MenuSnapshot();
    }
}

}  // namespace zarvo

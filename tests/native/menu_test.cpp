// Menus on a runtime built by hand, over a stepped clock: key and pad
// input, the press filter, navigation and search, events, toggling,
// control blocking, and what the menu movie is sent through the simulated
// game's movie store.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bus/region.h"
#include "keys/key_names.h"
#include "link/link.h"
#include "menu/menu.h"
#include "movie_store.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "runtime/unload.h"
#include "scene_cleanup.h"
#include "runtime/hotkeys.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/runtime_actions.h"
#include "testing/text.h"

using namespace zarvo;
using zarvo::testing::FakeHost;
using Strings = std::vector<std::string>;

namespace {

namespace code = menu_code;

// A KeyBinding stores the value returned here as it is, while a KeySnapshot is indexed by
// key_code() of it, so the two forms must not be mixed. The lookup result is unwrapped without a
// check, so a name passed here has to be one that find_key() knows.
u8 key(char const* name) { return find_key(StringView::from_c_string(name)).value(); }

// Names go through key_code(), while codes are used directly as indexes. The second list is for
// modifiers, such as 0x10 for Shift, 0x11 for Ctrl and 0xA1 for the right-hand Shift, which are
// Windows virtual key codes. The high bit, 0x80, is what marks a key as down.
KeySnapshot down(std::initializer_list<char const*> names, std::initializer_list<u8> codes = {}) {
    KeySnapshot s{};
    for (char const* name : names) s.keys[key_code(key(name))] = 0x80;
    for (u8 c : codes) s.keys[c] = 0x80;
    return s;
}

// XInput button bits.
constexpr u16 kPadUp = 0x0001, kPadDown = 0x0002, kPadA = 0x1000, kPadX = 0x4000, kRightShoulder = 0x0200;

// Buttons are a bit mask, so several can be held at once, as in kPadA | kPadDown. A negative
// left_y means the stick is pushed down. Where no button should be held, the tests pass a plain
// PadState{} instead.
PadState pad_with(u16 buttons, i16 left_y = 0) {
    PadState pad;
    pad.buttons = buttons;
    pad.left_y = left_y;
    pad.connected = true;
    return pad;
}

using zarvo::testing::str;

// MenuItem is filled in the order label, value, description, kind, but kind comes second here
// because many rows need nothing more than a label and a kind.
MenuItem item(std::string const& label, u8 kind = kButton, std::string const& value = "",
              std::string const& description = "") {
    return MenuItem{String(StringView(label.data(), label.size())), String(StringView(value.data(), value.size())),
                    String(StringView(description.data(), description.size())), kind};
}

// With search set, the page gets a field that is present but empty, which is not the same as no
// field at all: the movie is sent an empty string for the first and no value for the second.
// Cursor and scroll keep their defaults, so a test that needs another position sets them
// afterwards.
MenuPage rows_page(usize rows, u32 id = 7, bool search = false, bool custom = false) {
    MenuPage page;
    page.title = String("Page");
    for (usize i = 0; i < rows; ++i) page.items.push(item("row " + std::to_string(i)));
    if (search) page.search = String();
    page.page_id = id;
    page.custom = custom;
    return page;
}

// Turns an event into one line, so a whole sequence can be compared as a list of strings. Each
// kind prints just the fields that belong to it: Adjust and Back have no row, and Closed has no
// page id either.
std::string describe(MenuEvent const& e) {
    std::string p = " p" + std::to_string(e.page_id);
    switch (e.kind) {
        case MenuEvent::Kind::Activate: return "Activate " + std::to_string(e.row) + p;
        case MenuEvent::Kind::Toggled: return "Toggled " + std::to_string(e.row) + p + (e.on ? " on" : " off");
        case MenuEvent::Kind::TextChanged: return "TextChanged '" + str(e.text.view()) + "'" + p;
        case MenuEvent::Kind::Highlight: return "Highlight " + std::to_string(e.row) + p;
        case MenuEvent::Kind::Adjust: return std::string("Adjust") + p + (e.right ? " right" : " left");
        case MenuEvent::Kind::Back: return "Back" + p;
        case MenuEvent::Kind::Closed: return "Closed";
    }
    return "?";
}

// What the test provider saw.
struct Seen {
    // Called again on each opening that gets as far as asking for the root page, so a reopened
    // menu starts from a new page and not from where the last one was left.
    std::function<MenuPage()> root = [] { return rows_page(3); };
    bool fail_root = false;
    // The event is recorded before the error is returned, so a test can check both that the
    // provider heard of it and how the menu took the failure.
    bool fail_events = false;
    Strings events;
    std::vector<u8> kind_at_event;  // the highlighted row's kind when the event came
    int refreshes = 0;
    int closes = 0;
};

// Holds just a pointer, so whatever MenuProvider::from() makes of the temporary still writes to
// the test's own Seen. That Seen must outlive every call the menu makes to its provider.
struct TestProvider {
    Seen* seen;
    ErrorOr<MenuPage> root_page(ModContext&) {
        if (seen->fail_root) return Error::failed("no pages");
        return seen->root();
    }
    ErrorOr<void> on_event(ModContext&, Vector<MenuPage>& pages, MenuEvent const& event) {
        seen->events.push_back(describe(event));
        // Reads the row while the event is being delivered, which shows whether the menu changed
        // the row before or after telling the provider. An event that comes with no page, or with
        // an empty page, adds nothing here, so this list can be shorter than events.
        if (!pages.is_empty() && !pages.last().items.is_empty())
            seen->kind_at_event.push_back(pages.last().items[pages.last().cursor].kind);
        if (seen->fail_events) return Error::failed("on purpose");
        return {};
    }
    void on_closed(ModContext&) { ++seen->closes; }
    void refresh(ModContext&, Vector<MenuPage>&) { ++seen->refreshes; }
};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { mark_link_active(); }

    usize add_action(char const* name, std::vector<KeyBinding> bindings = {}) {
        // The size before adding is the index the new action will get. The handler records that
        // number, so entries in ran can be compared directly with the index this function returns.
        usize index = runtime.actions.size();
        return zarvo::testing::add_action(runtime, name, ActionHandler::from([this, index](ModContext&) -> ErrorOr<void> {
                                              ran.push_back(index);
                                              return {};
                                          }),
                                          bindings);
    }

    // A menu opened by an action on F10 unless told otherwise.
    Menu& add_menu(Seen& seen, bool with_action = true) {
        Menu& menu = runtime.menus.emplace();
        // Taken after the menu was added, so the first menu gets 0 and the second gets 1. Without
        // an opening action no hotkey reaches the menu, and the test has to drive it through
        // toggle() or open().
        menu.menu_index = static_cast<u16>(runtime.menus.size() - 1);
        if (with_action)
            menu.open_action = add_action(runtime.menus.size() == 1 ? "menu" : "menu_2",
                                          {{false, false, false, key("F10")}});
        menu.provider = MenuProvider::from(TestProvider{&seen});
        return menu;
    }

    // Goes straight to toggle_menu(), past the collecting and filtering of presses. The keys and
    // pad given here are what the menu finds held down at that moment, and this decides what later
    // counts as a new press.
    void toggle(usize menu, u64 now, KeySnapshot const& keys = {}, PadState const& pad = {}) {
        FrameInput input(keys, pad, now);
        toggle_menu(runtime, menu, input);
    }
    // This is a toggle: called on a menu that is already open, it closes it. The first argument is
    // the menu's index, not a time; the time is 1000 unless given.
    void open(usize menu, u64 now = 1000) { toggle(menu, now); }

    // Menu input with the given keys and pads.
    void take_input(KeySnapshot const& keys, PadState const& pad, u64 now, PressList& presses) {
        // Runs the input step alone. Codes it produces stay in menu.typed, because no
        // menu_update() follows to apply them, so a caller that compares step by step has to clear
        // that list itself. The press list goes in filled and comes back filtered.
        FrameInput input(keys, pad, now);
        menu_input(runtime, input, presses);
    }

    // The menu's part of a frame with the given input: presses collected, the
    // menu's input, the pressed actions run, each menu updated.
    void frame(u64 now, KeySnapshot keys = {}, PadState pad = {}) {
        FrameInput input(keys, pad, now);
        PressList presses;
        // Collecting must come before menu_input(), which strikes out the presses an open menu
        // holds back. What is left is run by run_pressed(), where the menu's own hotkey toggles
        // it, so a menu opened by this frame's press is already updated in this same frame.
        collect_presses(runtime, input, presses);
        menu_input(runtime, input, presses);
        run_pressed(runtime, presses, input);
        // Closed menus are updated too: that is when the movie is told to hide, the provider's
        // on_closed() is called and the controls are kept blocked for a while longer.
        for (usize i = 0; i < runtime.menus.size(); ++i) menu_update(runtime, i, now);
    }

    Strings log() const { return host->log_texts(); }

    // Installed first, at construction: a simulated game (MenuInGame) takes
    // its import cells from the host as it is built.
    FakeHost* host = &FakeHost::install();
    Runtime runtime;
    // Action indexes in the order they ran. Handlers write here through the fixture's this
    // pointer. The menu's opening action leaves no entry, because its press toggles the menu and
    // does not run the handler.
    std::vector<usize> ran;
};

// A game with its UI up, for everything that reaches the movie.
class MenuInGame : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        game.install(ZARVO_LINK);
    }
    void TearDown() override {
        // GoogleTest evaluates the streamed part only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(game.violations().empty()) << game.violations().front();
        // The game and the store are members of this derived fixture and are destroyed before the
        // base's runtime. The scenes are retired here, while all three still exist.
        zarvo::testing::retire_scenes_of(runtime);
    }

    // Lets the game finish loading every scene the menus created.
    void load_scenes() {
        // Until this is called a scene counts as still loading, and the menu sends the movie
        // nothing. A test therefore needs one frame that creates the scene, then this call, then
        // another frame that sends the page.
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    }
    std::vector<sim::RootCall> take_calls() {
        // The list is copied before it is cleared, so each call returns what was sent since the
        // call before it. Checking for a size of 1 after several frames thus also shows that
        // nothing was sent twice.
        auto calls = store.root_calls();
        store.clear_root_calls();
        return calls;
    }

    // Must stay above store, whose initialiser takes the game: members are built in the order they
    // are declared.
    sim::SimulatedGame game;
    sim::MovieStore store{game};
};

// --- Input ------------------------------------------------------------------

TEST_F(MenuTest, KeysTypeCharactersShiftedCharactersAndNavigationCodes) {
    struct Case {
        char const* key;
        bool shift;
        u32 code;  // 0: nothing
    };
    // Shift changes letters and the main Minus key, but not the digit 7 or the numpad's minus. The
    // numpad digits listed here navigate and type no digit: 8, 2, 4 and 6 are directions, 5
    // accepts and 0 goes back.
    Case const cases[] = {
        {"Space", false, ' '},      {"7", false, '7'},         {"7", true, '7'},
        {"Q", false, 'q'},          {"Q", true, 'Q'},          {"Minus", false, '-'},
        {"Minus", true, '_'},       {"NumpadSubtract", true, '-'}, {"Comma", false, ','},
        {"Period", false, '.'},     {"NumpadDecimal", false, '.'}, {"Up", false, code::kUp},
        {"Numpad8", false, code::kUp}, {"Numpad2", false, code::kDown}, {"Numpad4", false, code::kLeft},
        {"Numpad6", false, code::kRight}, {"Numpad5", false, code::kAccept}, {"Enter", false, code::kAccept},
        {"Numpad0", false, code::kBack}, {"Escape", false, code::kBack}, {"Backspace", false, code::kBackspace},
        {"PageUp", false, code::kPageUp}, {"PageDown", false, code::kPageDown}, {"F5", false, 0},
        {"Tab", false, 0},          {"NumpadMultiply", false, 0},
    };
    Seen seen;
    Menu& menu = add_menu(seen);
    open(0);
    u64 now = 2000;
    for (Case const& c : cases) {
        PressList presses;
        // The right-hand Shift counts as Shift.
        KeySnapshot keys = c.shift ? down({c.key}, {0xA1}) : down({c.key});
        take_input(keys, PadState{}, now, presses);
        std::vector<u32> typed(menu.typed.begin(), menu.typed.end());
        EXPECT_EQ(typed, c.code == 0 ? std::vector<u32>{} : std::vector<u32>{c.code}) << c.key << " shift " << c.shift;
        // No update runs here to use up the codes, so without this the next case would also see
        // the code of this one.
        menu.typed.clear();
        // Everything is let go 100 ms after the press and the next case starts 100 ms later. That
        // is longer than the 50 ms filter, so a key used in two cases in a row, such as Q, counts
        // as pressed both times.
        take_input(KeySnapshot{}, PadState{}, now + 100, presses);
        now += 200;
    }
}

TEST_F(MenuTest, KeysNeverRepeatAndAReleaseShorterThan50MsIsNoNewPress) {
    Seen seen;
    Menu& menu = add_menu(seen);
    open(0);
    std::vector<u64> pressed_at;
    // One input step: notes the time if any code came out, then empties the list as an update
    // would. The times that result are exactly the accepted presses.
    auto at = [&](u64 now, KeySnapshot keys) {
        PressList presses;
        take_input(keys, PadState{}, now, presses);
        if (!menu.typed.is_empty()) pressed_at.push_back(now);
        menu.typed.clear();
    };
    KeySnapshot down_key = down({"Down"});
    for (u64 now = 2000; now <= 3000; now += 100) at(now, down_key);  // held for a second
    at(3016, {});     // released at 3016
    at(3046, down_key);  // 30 ms later: a bounce
    at(3062, {});     // released at 3062
    at(3112, down_key);  // 50 ms later: a new press
    // The second press at 3046 comes 3046 - 3016 = 30 ms after the release and is not counted. The
    // one at 3112 comes 3112 - 3062 = 50 ms after, so a gap of exactly 50 ms is enough.
    EXPECT_EQ(pressed_at, (std::vector<u64>{2000, 3112}));
}

TEST_F(MenuTest, PadDirectionsAndShouldersRepeatAfter350MsThenEvery90Ms) {
    struct Case {
        PadState pad;
        u32 code;
        std::vector<u64> produced_at;
    };
    // Held from 1000, a repeating button gives a code at once, then at 1000 + 350 = 1350, then at
    // 1440 and 1530. The next would be 1620, past the loop's end at 1600. Accept comes once
    // however long it is held, and X gives no code.
    Case const cases[] = {
        {pad_with(kPadDown), code::kDown, {1000, 1350, 1440, 1530}},
        {pad_with(0, -20000), code::kDown, {1000, 1350, 1440, 1530}},  // the left stick pushed down
        {pad_with(kRightShoulder), code::kPageDown, {1000, 1350, 1440, 1530}},
        {pad_with(kPadA), code::kAccept, {1000}},
        {pad_with(kPadX), 0, {}},
    };
    for (Case const& c : cases) {
        Seen seen;
        // Each case starts with a new menu at index 0, so no hold or repeat state is carried over
        // from the button of the case before.
        runtime.menus.clear();
        Menu& menu = add_menu(seen, false);
        open(0, 900);
        std::vector<u64> produced_at;
        // Steps of 10 ms land exactly on each expected time. With steps of 16 ms the repeats would
        // show up at the first step after they fall due, and the numbers would not match.
        for (u64 now = 1000; now <= 1600; now += 10) {
            PressList presses;
            take_input(KeySnapshot{}, c.pad, now, presses);
            for (u32 typed : menu.typed) {
                EXPECT_EQ(typed, c.code);
                produced_at.push_back(now);
            }
            menu.typed.clear();
        }
        EXPECT_EQ(produced_at, c.produced_at) << "code " << c.code;
    }
}

TEST_F(MenuTest, APadButtonBackWithin50MsIsHeldWithoutRepeating) {
    Seen seen;
    Menu& menu = add_menu(seen, false);
    open(0);
    std::vector<u64> produced_at;
    auto at = [&](u64 now, PadState pad) {
        PressList presses;
        take_input(KeySnapshot{}, pad, now, presses);
        if (!menu.typed.is_empty()) produced_at.push_back(now);
        menu.typed.clear();
    };
    at(2000, pad_with(kPadUp));
    at(2010, PadState{});         // released
    for (u64 now = 2040; now <= 2900; now += 20) at(now, pad_with(kPadUp));  // back after 30 ms: no repeats
    at(2920, PadState{});
    at(2980, pad_with(kPadUp));   // after 60 ms: a new press
    // The button is held from 2040 to 2900, far beyond the 350 ms repeat delay, and still gives
    // nothing. A press taken for a bounce thus stays silent until the button is let go and pressed
    // again after a long enough gap, here 2980 - 2920 = 60 ms.
    EXPECT_EQ(produced_at, (std::vector<u64>{2000, 2980}));
}

TEST_F(MenuTest, WhatIsDownWhenTheMenuOpensIsHeldNotPressed) {
    Seen seen;
    Menu& menu = add_menu(seen);
    KeySnapshot held = down({"F10", "Enter"});
    // The same keys and buttons go into the toggle as into the next input step. Without them the
    // menu would take the F10 and Enter already under the player's fingers for new presses, and
    // would act on the first row as soon as it opened.
    toggle(0, 1000, held, pad_with(kPadA | kPadDown));
    PressList presses;
    take_input(held, pad_with(kPadA | kPadDown), 1016, presses);
    take_input(held, pad_with(kPadA | kPadDown), 1500, presses);  // no repeat either
    EXPECT_TRUE(menu.typed.is_empty());
    take_input(down({"F10"}), PadState{}, 1600, presses);  // Enter and the pad let go
    // Enter was seen up at 1600, so going down at 1700 is a new press, 100 ms after the release.
    // Both steps are needed: without the release in between it would still count as held from
    // before the opening.
    take_input(down({"F10", "Enter"}), PadState{}, 1700, presses);
    EXPECT_EQ(std::vector<u32>(menu.typed.begin(), menu.typed.end()), std::vector<u32>{code::kAccept});
}

TEST_F(MenuTest, ThePressListKeepsOnlyWhatTheFocusedMenuLetsThrough) {
    struct Case {
        char const* what;
        bool menu_has_action;
        KeyBinding open_binding;
        bool search;
        bool custom;
        KeySnapshot keys;
        // Whether the menu's own opening action should still be in the press list after the input
        // step. The other action is expected to be dropped in every case.
        bool open_action_kept;
    };
    KeyBinding f10{false, false, false, key("F10")};
    KeyBinding m{false, false, false, key("M")};
    KeyBinding ctrl_m{true, false, false, key("M")};
    KeyBinding shift_m{false, true, false, key("M")};
    // The opening action is held back just when its key would type into the search field: M does,
    // with or without Shift, while F10 and Ctrl+M do not. A custom page takes no typing even with
    // a field, so M still closes the menu there. With no opening action nothing is left to keep.
    Case const cases[] = {
        {"no opening action", false, f10, false, false, down({"F10"}), false},
        {"a page without a field", true, m, false, false, down({"M"}), true},
        {"a field, a navigation-free key", true, f10, true, false, down({"F10"}), true},
        {"a field, a letter", true, m, true, false, down({"M"}), false},
        {"a field, Shift and a letter", true, shift_m, true, false, down({"M"}, {0x10}), false},
        {"a field, Ctrl and a letter", true, ctrl_m, true, false, down({"M"}, {0x11}), true},
        {"a custom page takes no typing", true, m, true, true, down({"M"}), true},
    };
    for (Case const& c : cases) {
        // A whole new runtime, not just a cleared menu list, so actions of the case before are
        // gone and action indexes start at 0 again.
        runtime = Runtime();
        usize other = add_action("other");
        Seen seen;
        seen.root = [&c] { return rows_page(3, 7, c.search, c.custom); };
        Menu& menu = runtime.menus.emplace();
        if (c.menu_has_action) menu.open_action = add_action("menu", {c.open_binding});
        menu.provider = MenuProvider::from(TestProvider{&seen});
        open(0);
        PressList presses;
        // The list is filled by hand and not from the keys, so that only the filter is tested.
        // Each action is in it whether or not its hotkey matches the snapshot.
        presses.add(other);
        if (c.menu_has_action) presses.add(*menu.open_action);
        take_input(c.keys, PadState{}, 2000, presses);
        EXPECT_FALSE(presses.contains(other)) << c.what;
        // With the other action known to be gone, the size alone tells whether the opening action
        // stayed.
        EXPECT_EQ(presses.size(), c.open_action_kept ? 1u : 0u) << c.what;
    }
}

// --- Navigation, search and events -----------------------------------------

TEST_F(MenuTest, TheCursorWrapsPagesAndTheScrollFollowsIt) {
    struct Case {
        usize rows;
        u64 cursor, scroll;
        std::vector<u32> codes;
        u64 want_cursor, want_scroll;
    };
    // The window shows 10 rows and a page step is 10 rows. Single steps wrap round, page steps
    // stop at the ends: three PageDowns in 25 rows go 10, 20, 24. The scroll moves just far enough
    // to keep the cursor visible: cursor 24 needs 24 - 9 = 15, ten Downs from 0 need 10 - 9 = 1,
    // and PageUp from 12 puts both cursor and scroll at 2.
    Case const cases[] = {
        {5, 4, 0, {code::kDown}, 0, 0},                    // last row wraps to the first
        {5, 0, 0, {code::kUp}, 4, 0},                      // first to the last
        {5, 3, 0, {code::kPageDown}, 4, 0},                // not beyond the last
        {10, 7, 0, {code::kPageUp}, 0, 0},                 // not below the first
        {25, 0, 0, std::vector<u32>(10, code::kDown), 10, 1},
        {25, 0, 0, {code::kPageDown, code::kPageDown, code::kPageDown}, 24, 15},
        {25, 0, 0, {code::kUp}, 24, 15},
        {25, 24, 15, {code::kDown}, 0, 0},
        {25, 12, 5, {code::kPageUp}, 2, 2},
        {0, 0, 0, {code::kDown, code::kPageDown, code::kUp, code::kAccept}, 0, 0},  // an empty page
    };
    for (Case const& c : cases) {
        Seen seen;
        seen.root = [&c] {
            MenuPage page = rows_page(c.rows);
            page.cursor = c.cursor;
            page.scroll = c.scroll;
            return page;
        };
        runtime.menus.clear();
        Menu& menu = add_menu(seen, false);
        open(0);
        // Codes are applied directly, past the queue and the press timing, so the same code can
        // follow itself at the same time, 2000.
        for (u32 typed : c.codes) apply_menu_code(runtime, menu, typed, 2000);
        EXPECT_EQ(menu.pages.last().cursor, c.want_cursor) << c.rows << " rows from " << c.cursor;
        EXPECT_EQ(menu.pages.last().scroll, c.want_scroll) << c.rows << " rows from " << c.cursor;
        EXPECT_TRUE(seen.events.empty());  // not a custom page
    }
}

TEST_F(MenuTest, TheSearchFieldTakesUpTo40ScalarValuesWithoutALeadingSpace) {
    Seen seen;
    seen.root = [] {
        MenuPage page = rows_page(25, 3, true);
        // Starts away from the top so that the checks below can show typing moves both the cursor
        // and the scroll back to 0.
        page.cursor = 12;
        page.scroll = 5;
        return page;
    };
    Menu& menu = add_menu(seen, false);
    open(0);
    auto type = [&](std::initializer_list<u32> codes) {
        for (u32 c : codes) apply_menu_code(runtime, menu, c, 2000);
    };
    MenuPage& page = menu.pages.last();
    type({' ', 'a', 'b', code::kBackspace});
    EXPECT_EQ(str(page.search->view()), "a");
    EXPECT_EQ(page.cursor, 0u);
    EXPECT_EQ(page.scroll, 0u);
    // There is one event for each change, carrying the whole new text and not just the typed
    // character. The leading space changed nothing and so sent nothing.
    EXPECT_EQ(seen.events, (Strings{"TextChanged 'a' p3", "TextChanged 'ab' p3", "TextChanged 'a' p3"}));

    type({' ', 0xE9});  // a space after text counts; é is one scalar value
    // Three events so far, two more for the space and é, then 37 give 42. The text is now a, a
    // space, é and 37 x, which is 40 scalar values but 41 bytes, so the limit can't be counted in
    // bytes.
    for (int i = 0; i < 37; ++i) type({'x'});
    EXPECT_EQ(seen.events.size(), 42u);
    type({'y'});  // the 41st
    EXPECT_EQ(seen.events.size(), 42u);
    EXPECT_EQ(str(page.search->view()), "a \xC3\xA9" + std::string(37, 'x'));
    // These take off the 37 x and leave "a é".
    for (int i = 0; i < 37; ++i) type({code::kBackspace});
    type({code::kBackspace});  // all of é's two bytes go
    EXPECT_EQ(str(page.search->view()), "a ");
}

TEST_F(MenuTest, CharactersDoNothingWithoutAField) {
    Seen seen;
    Menu& menu = add_menu(seen, false);
    open(0);
    for (u32 c : {u32('a'), code::kBackspace}) apply_menu_code(runtime, menu, c, 2000);
    // Typing must not create a field on a page that has none: an empty field would be sent to the
    // movie as an empty string, and the movie would no longer be told that there is no search.
    EXPECT_FALSE(menu.pages.last().search.has_value());
    EXPECT_TRUE(seen.events.empty());
}

TEST_F(MenuTest, AcceptFlipsTogglesBeforeTheProviderHearsOfThem) {
    Seen seen;
    seen.root = [] {
        MenuPage page;
        page.page_id = 4;
        page.items.push(item("off", kToggleOff));
        page.items.push(item("on", kToggleOn));
        page.items.push(item("button", kButton));
        page.items.push(item("select", kSelect));
        return page;
    };
    Menu& menu = add_menu(seen, false);
    open(0);
    // Accepts each of the four rows in turn, with one Down between them. Toggles are reported as
    // Toggled with their new state; the button and the select row are reported as Activate.
    for (u32 c : {code::kAccept, code::kDown, code::kAccept, code::kDown, code::kAccept, code::kDown, code::kAccept})
        apply_menu_code(runtime, menu, c, 2000);
    EXPECT_EQ(seen.events, (Strings{"Toggled 0 p4 on", "Toggled 1 p4 off", "Activate 2 p4", "Activate 3 p4"}));
    // These kinds were read inside on_event(). The first row was built as kToggleOff and is
    // already kToggleOn there, so a provider can read the new state from the page as well as from
    // the event.
    EXPECT_EQ(seen.kind_at_event, (std::vector<u8>{kToggleOn, kToggleOff, kButton, kSelect}));
    EXPECT_EQ(menu.pages.last().items[0].kind, kToggleOn);
}

TEST_F(MenuTest, CustomPagesHearHighlightAdjustAndBack) {
    Seen seen;
    seen.root = [] { return rows_page(3, 1); };
    Menu& menu = add_menu(seen, false);
    open(0);
    menu.pages.push(rows_page(3, 2, false, true));
    // PageDown from row 1 of 3 stops at row 2 and is heard as one Highlight. Back tells the
    // provider and also takes the page off the stack: the test provider leaves the pages alone, so
    // the menu does that itself.
    for (u32 c : {code::kDown, code::kPageDown, code::kLeft, code::kRight, code::kBack})
        apply_menu_code(runtime, menu, c, 2000);
    menu.pages.push(rows_page(3, 5));  // an ordinary page over the first
    // On the ordinary page Left is heard by nobody, and the first Back returns to the root page
    // without an event. The second Back leaves the root page, which closes the menu and sends
    // Closed.
    for (u32 c : {code::kLeft, code::kBack, code::kBack}) apply_menu_code(runtime, menu, c, 2000);
    EXPECT_EQ(seen.events, (Strings{"Highlight 1 p2", "Highlight 2 p2", "Adjust p2 left", "Adjust p2 right", "Back p2",
                                    "Closed"}));
    EXPECT_FALSE(menu.is_open());

    menu.pages.push(rows_page(3, 2, false, true));  // a custom page alone: its Back closes
    apply_menu_code(runtime, menu, code::kBack, 2000);
    EXPECT_EQ(seen.events.back(), "Closed");
}

// --- Opening, closing, running ----------------------------------------------

TEST_F(MenuTest, OpeningAndClosingFollowTheirRules) {
    Seen first_seen, second_seen;
    Menu& first = add_menu(first_seen);
    Menu& second = add_menu(second_seen);
    open(0);
    // This refusal is silent: the log checked at the end holds nothing but the line about the
    // failed root page.
    open(1);  // one menu at a time
    EXPECT_TRUE(first.is_open());
    EXPECT_FALSE(second.is_open());

    // A code still waiting when the menu closes must not be applied at the next opening, so
    // closing empties the list.
    first.typed.push('a');
    toggle(0, 5000, KeySnapshot{}, PadState{});
    EXPECT_FALSE(first.is_open());
    EXPECT_TRUE(first.typed.is_empty());
    // 5000 + 350: the game's controls stay blocked for this long after closing, so that the key
    // that closed the menu doesn't also act in the game.
    EXPECT_EQ(first.block_until_ms, 5350u);
    EXPECT_EQ(first_seen.events, Strings{"Closed"});

    second_seen.fail_root = true;
    open(1);
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(log(), Strings{"menu: can't open: failed: no pages"});
}

TEST_F(MenuInGame, TheMenusActionTogglesItAndOtherActionsWaitTillItCloses) {
    Seen seen;
    Menu& menu = add_menu(seen);
    add_action("other", {{false, false, false, key("F5")}});
    frame(1000, down({"F10"}));
    ASSERT_TRUE(menu.is_open());
    frame(1016, down({"F10"}));
    frame(1032, down({"F5"}));  // another action's hotkey: swallowed
    EXPECT_TRUE(ran.empty());
    // One refresh for each frame so far, counting the one in which the menu opened.
    EXPECT_EQ(seen.refreshes, 3);
    seen.fail_events = true;
    frame(1100, down({"Enter"}));
    EXPECT_EQ(seen.events, Strings{"Activate 0 p7"});
    EXPECT_EQ(log().back(), "menu: failed: on purpose");
    // This also shows that the failed event left the menu open: had the error closed it, this
    // press would have opened it again and the next check would fail.
    frame(1200, down({"F10"}));
    EXPECT_FALSE(menu.is_open());
    // Only 100 ms after closing, so the controls are still blocked. That block is meant for the
    // game and does not hold back the mod's own hotkeys.
    frame(1300, down({"F5"}));  // closed: the action runs again
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(MenuInGame, CodesAfterTheLastBackAreDroppedAndTheProviderHearsOfTheCloseOnce) {
    Seen seen;
    Menu& menu = add_menu(seen, false);
    open(0);
    menu_update(runtime, 0, 1016);
    EXPECT_EQ(seen.refreshes, 1);
    for (u32 c : {code::kBack, code::kDown, code::kAccept}) menu.typed.push(c);
    menu_update(runtime, 0, 1032);
    menu_update(runtime, 0, 1048);
    EXPECT_EQ(seen.events, Strings{"Closed"});
    // Still 1: an update that closes the menu no longer asks the provider to refresh pages that
    // are gone.
    EXPECT_EQ(seen.refreshes, 1);
    // The provider hears of the close in two ways, the Closed event and on_closed(). The second
    // update finds the menu already closed and repeats neither.
    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(menu.typed.is_empty());
}

TEST_F(MenuTest, AnOpenRequestOpensTheFirstMenuOnce) {
    Seen seen;
    Menu& menu = add_menu(seen);
    runtime.open_menu_request = true;
    FrameInput first(KeySnapshot{}, PadState{}, 1000);
    open_requested_menu(runtime, first);
    EXPECT_TRUE(menu.is_open());
    EXPECT_FALSE(runtime.open_menu_request);
    // If a request were handled as a plain toggle, this one would close the menu. An empty event
    // list below confirms that no Closed was sent in between.
    runtime.open_menu_request = true;  // already open: stays open
    FrameInput second(KeySnapshot{}, PadState{}, 1016);
    open_requested_menu(runtime, second);
    EXPECT_TRUE(menu.is_open());
    EXPECT_TRUE(seen.events.empty());
}

TEST_F(MenuTest, TheInputBlockTimeIsOnlyEverRaised) {
    u64 word = 500;
    // From 500 the word stays at 500 for 400, goes to 900, and ignores 0 and 700. The bus word it
    // is used on is shared with other mods, so lowering it would cut short another menu's block.
    for (u64 value : {u64(400), u64(900), u64(0), u64(700)}) raise_to_at_least(word, value);
    EXPECT_EQ(word, 900u);
}

// --- In the game --------------------------------------------------------------

TEST_F(MenuInGame, ControlsStayBlockedWhileOpenAnd350MsAfter) {
    Seen seen;
    add_menu(seen);
    open(0, 1000);
    // Opening blocks the controls at once, before any frame has run, and goes through the table
    // exactly once.
    std::vector<u32> blocked = game.disabled_controls();
    ASSERT_EQ(blocked.size(), kBlockedControlCount);
    EXPECT_EQ(std::vector<u32>(blocked.begin(), blocked.begin() + 4),
              (std::vector<u32>{0x4CF871D0, 0xD2EE3B1E, 0x82196002, 0x3ABBE990}));
    for (usize i = 0; i < kBlockedControlCount; ++i) EXPECT_EQ(blocked[i], blocked_control(i));

    struct Frame {
        u64 now;
        KeySnapshot keys;
        usize blocks;  // times the whole table was disabled
    };
    // The block lasts until 2000 + 350 = 2350, and that moment itself is already free: 2349 is
    // blocked, 2350 is not. In the closing frame the input step runs while the menu is still open,
    // and the update comes after it has closed.
    Frame const frames[] = {
        {1016, {}, 2},               // input and update both block while open
        {2000, down({"F10"}), 2},    // closed at 2000: the update still blocks
        {2016, {}, 2},
        {2349, {}, 2},
        {2350, {}, 0},
    };
    for (Frame const& f : frames) {
        // The list keeps growing from frame to frame, so it is emptied to count what this one
        // frame disabled.
        game.clear_disabled_controls();
        frame(f.now, f.keys);
        EXPECT_EQ(game.disabled_controls().size(), f.blocks * kBlockedControlCount) << f.now;
    }

    runtime.context(3000).set_control_blocking(false);
    game.clear_disabled_controls();
    open(0, 3000);
    frame(3016);
    EXPECT_TRUE(game.disabled_controls().empty());
}

// What was sent is compared with the top page itself, without building a
// snapshot; the answer must be the one a built snapshot would give.
TEST_F(MenuTest, TheTopPageIsComparedWithWhatWasSentInPlace) {
    // There are 14 rows with no scroll, so rows 0 to 9 are visible and row 12 is not. Row 3 is
    // highlighted, which makes its description the one on display.
    auto base = [] {
        MenuPage page = rows_page(14, 7, true);
        page.search = String("mi");
        page.cursor = 3;
        page.items[3].description = String("third");
        return page;
    };
    auto top = [](Menu& menu) -> MenuPage& { return menu.pages.last(); };
    struct Case {
        char const* what;
        std::function<void(Menu&)> change;
        bool same;
    };
    // What counts is what the snapshot holds: title, search, cursor, scroll, number of rows, the
    // custom flag and the visible rows. A row added below the window still counts, because the
    // position text goes from 4/14 to 4/15. The page id does not count, nor does the content of
    // rows below the window.
    Case const cases[] = {
        {"nothing", [](Menu&) {}, true},
        {"the page id", [&](Menu& m) { top(m).page_id = 9; }, true},
        {"a row below the window", [&](Menu& m) { top(m).items[12].label = String("x"); }, true},
        {"the description of a row below the window", [&](Menu& m) { top(m).items[12].description = String("x"); },
         true},
        {"another visible row's description", [&](Menu& m) { top(m).items[4].description = String("x"); }, false},
        {"the title", [&](Menu& m) { top(m).title = String("Other"); }, false},
        {"the search text", [&](Menu& m) { top(m).search = String("mix"); }, false},
        {"no search field", [&](Menu& m) { top(m).search.reset(); }, false},
        {"a visible row's value", [&](Menu& m) { top(m).items[9].value = String("On"); }, false},
        {"a visible row's kind", [&](Menu& m) { top(m).items[0].kind = kToggleOn; }, false},
        {"the highlighted description", [&](Menu& m) { top(m).items[3].description = String("3rd"); }, false},
        {"the cursor", [&](Menu& m) { top(m).cursor = 4; }, false},
        {"the scroll", [&](Menu& m) { top(m).scroll = 1; }, false},
        {"one row more", [&](Menu& m) { top(m).items.push(item("row 14")); }, false},
        {"all rows gone", [&](Menu& m) { top(m).items.clear(); }, false},
        {"a custom page", [&](Menu& m) { top(m).custom = true; }, false},
        {"closed", [](Menu& m) { m.pages.clear(); }, false},
    };
    Seen seen;
    Menu& menu = add_menu(seen, false);
    for (Case const& c : cases) {
        menu.pages.clear();
        menu.pages.push(base());
        Optional<MenuSnapshot> sent = menu_snapshot(menu);
        c.change(menu);
        EXPECT_EQ(shows_top_page(menu, sent), c.same) << c.what;
        Optional<MenuSnapshot> built = menu_snapshot(menu);
        // A newly built snapshot serves as the reference. Two absent snapshots are equal, and one
        // absent against one present are not, so both ways of comparing must give the same answer
        // in every row of the table.
        EXPECT_EQ(built.has_value() == sent.has_value() && (!built || *built == *sent), c.same) << c.what;
    }
    menu.pages.clear();
    EXPECT_TRUE(shows_top_page(menu, none));  // closed and nothing shown
    menu.pages.push(rows_page(0));
    Optional<MenuSnapshot> empty = menu_snapshot(menu);
    EXPECT_TRUE(shows_top_page(menu, empty));
    // An empty page on screen is not the same as nothing on screen. If they were taken as equal,
    // opening a page without rows would never reach the movie.
    EXPECT_FALSE(shows_top_page(menu, none));
}

TEST_F(MenuInGame, TheMovieGetsTheTopPageOnlyWhenItChanged) {
    Seen seen;
    seen.root = [] {
        MenuPage page;
        page.title = String("Velmora");
        page.page_id = 0;
        page.items.push(item("Idle\t(2)", kButton, "Wanted:\n0*", "Folder: x"));
        page.items.push(item("Enabled", kToggleOn, "", "Plays music"));
        page.items.push(item("Volume", kSelect, "80%", ""));
        page.items.push(item("Shuffle", kToggleOff));
        return page;
    };
    add_menu(seen);
    open(0, 1000);
    frame(1016);
    frame(1032);  // the scene is still loading: nothing sent, nothing logged twice
    ASSERT_EQ(store.scenes().size(), 1u);
    EXPECT_EQ(store.scenes()[0].movie, "zarvo_menu");
    EXPECT_TRUE(store.root_calls().empty());
    load_scenes();
    frame(1048);
    frame(1064);  // unchanged
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "root.zarvo_set");
    using V = std::vector<sim::MovieValue>;
    // Each row is a kind letter, the label and the value with tabs between, and rows are joined by
    // newlines. The tab in the label and the newline in the value therefore arrive as spaces, or
    // they would split the row. The letters are a for a button, 1 and 0 for a toggle on and off,
    // and s for a select.
    EXPECT_EQ(calls[0].args, (V{std::string("Velmora"), std::monostate{}, std::string("1/4"),
                                std::string("a\tIdle (2)\tWanted: 0*\n1\tEnabled\t\ns\tVolume\t80%\n0\tShuffle\t"),
                                std::int32_t(0), std::string("Folder: x")}));
    EXPECT_EQ(log(), (Strings{"menu: movie loaded", "menu: on screen", "menu: shown"}));

    frame(1080, down({"Down"}));
    frame(1096, down({"Down"}));
    calls = take_calls();
    // Down is held over two frames but moves one row, so there is one call. The position text
    // counts from 1, while the highlighted row is sent counting from 0.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2], sim::MovieValue(std::string("2/4")));
    EXPECT_EQ(calls[0].args[4], sim::MovieValue(std::int32_t(1)));
    EXPECT_EQ(calls[0].args[5], sim::MovieValue(std::string("Plays music")));

    frame(1200, down({"Escape"}));
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "root.zarvo_hide");
    EXPECT_TRUE(calls[0].args.empty());
    EXPECT_EQ(seen.events, Strings{"Closed"});
    EXPECT_EQ(store.scenes().size(), 1u);  // kept for the next opening
}

TEST_F(MenuInGame, ASearchPageSendsItsTextAndTheVisibleWindow) {
    Seen seen;
    seen.root = [] {
        MenuPage page = rows_page(25, 3, true);
        page.title = String("Chase Tracks");
        page.cursor = 13;
        page.scroll = 5;
        return page;
    };
    add_menu(seen);
    open(0, 1000);
    frame(1016);
    load_scenes();
    frame(1032);
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    std::string rows;
    // Scroll 5 with a window of 10 gives rows 5 to 14. Newlines go between rows and not after the
    // last one.
    for (int i = 5; i < 15; ++i) rows += (i > 5 ? "\na\trow " : "a\trow ") + std::to_string(i) + "\t";
    using V = std::vector<sim::MovieValue>;
    // Cursor 13 is shown as 14 of 25, and its place in the window is 13 - 5 = 8. The second value
    // is an empty string and not an absent one, because the page has a field with nothing typed in
    // it yet.
    EXPECT_EQ(calls[0].args, (V{std::string("Chase Tracks"), std::string(""), std::string("14/25"), rows,
                                std::int32_t(8), std::string("")}));
    frame(1048, down({"M"}, {0x10}));
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], sim::MovieValue(std::string("M")));
    EXPECT_EQ(calls[0].args[2], sim::MovieValue(std::string("1/25")));  // typing goes back to the top
}

// The snapshot about to be sent and the one last sent share their storage
// from update to update: through busy and refused updates, a hide and a
// new opening, the movie gets every change and nothing twice.
TEST_F(MenuInGame, EveryChangeReachesTheMovieOnceThroughBusyAndRefusedUpdates) {
    Seen seen;
    add_menu(seen);
    // Reduces each call to its position text, or to its path for a hide, and takes the calls away,
    // so every check covers just the frames since the last one.
    auto sent = [&] {
        Strings out;
        for (auto const& call : take_calls())
            out.push_back(call.path == "root.zarvo_set" ? std::get<std::string>(call.args[2]) : call.path);
        return out;
    };
    open(0, 1000);
    frame(1016);
    load_scenes();
    u32 scene = store.scenes()[0].id;
    frame(1032);
    EXPECT_EQ(sent(), Strings{"1/3"});
    frame(1048, down({"Down"}));
    frame(1064);
    EXPECT_EQ(sent(), Strings{"2/3"});
    store.set_loaded(scene, false);  // busy: nothing is remembered
    frame(1100, down({"Up"}));
    frame(1116);
    store.set_loaded(scene, true);
    // The move made at 1100 goes out here, in the first frame after the movie is ready again, and
    // the frame at 1148 must not repeat it.
    frame(1132);
    frame(1148);
    EXPECT_EQ(sent(), Strings{"1/3"});
    store.set_root_answer(false);  // refused: counted as sent
    frame(1200, down({"Down"}));
    store.set_root_answer(true);
    // The page is the same as in the refused call, so nothing is sent again. The 2/3 below is the
    // refused call itself, which the store still recorded.
    frame(1216);
    EXPECT_EQ(sent(), Strings{"2/3"});
    frame(1280, down({"Down"}));  // past the 50 ms after the last release
    frame(1296);
    frame(1350, down({"Up"}));
    frame(1400, down({"Escape"}));
    EXPECT_EQ(sent(), (Strings{"3/3", "2/3", "root.zarvo_hide"}));
    open(0, 1500);
    frame(1516);
    // The hide made the movie forget nothing the menu relies on: the new root page is sent in
    // full, with the cursor back on the first row.
    EXPECT_EQ(sent(), Strings{"1/3"});
    EXPECT_EQ(log().back(), "menu: shown");
}

TEST_F(MenuInGame, ARefusedUpdateIsLoggedAndCountedAsSent) {
    Seen seen;
    add_menu(seen);
    open(0, 1000);
    frame(1016);
    load_scenes();
    store.set_root_answer(false);
    frame(1032);
    frame(1048);
    // A refusal is not retried while the page stays the same; otherwise the call and its log line
    // would come back every frame.
    EXPECT_EQ(store.root_calls().size(), 1u);
    EXPECT_EQ(log(), (Strings{"menu: movie loaded", "menu: on screen", "menu: the movie didn't take the update"}));
}

TEST_F(MenuInGame, ScenesAreNamedAndOrderedByModAndMenu) {
    // ZARVO_LINK is not part of the fixture and outlives this test, so both values are put back at
    // the end.
    u16 count = ZARVO_LINK.mod_count, index = ZARVO_LINK.mod_index;
    ZARVO_LINK.mod_count = 3;
    ZARVO_LINK.mod_index = 1;
    Seen first, second;
    add_menu(first);
    add_menu(second);
    // Opens the second menu only. A single scene below shows that a menu which was not opened
    // creates none.
    open(1, 1000);
    frame(1016);
    auto scenes = store.scenes();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0].movie, "zarvo_menu_1_m1");
    // The mod's index is added as it is and the menu's index is shifted up by 13 bits, so two
    // menus of one mod are 8192 apart and leave room between them for the indexes of other mods.
    EXPECT_EQ(scenes[0].id, 0x5A52564Fu + 1 + (1 << 13));
    EXPECT_EQ(str(menu_scene_name(0, 1, 9).view()), "zarvo_menu_m9");
    // Menu 9 is counted as 7 in the ordering, while its name above keeps the 9.
    EXPECT_EQ(menu_scene_ordering(2, 9), 2u + (7u << 13));
    ZARVO_LINK.mod_count = count;
    ZARVO_LINK.mod_index = index;
}

TEST_F(MenuInGame, AMenuThatCannotBeShownNeverOpensAgain) {
    store.set_wrong_store_type(true);
    Seen seen;
    Menu& menu = add_menu(seen);
    open(0, 1000);
    // The opening itself succeeds. It is this first update that finds the movie can't be shown,
    // closes the menu and marks it for good.
    frame(1016);
    EXPECT_FALSE(menu.is_open());
    EXPECT_TRUE(menu.cannot_show);
    frame(1032);  // the provider hears that it closed
    EXPECT_EQ(seen.closes, 1);
    // The store is put right again on purpose: the mark set earlier must be enough to refuse the
    // press, without another look at the store.
    store.set_wrong_store_type(false);
    frame(2000, down({"F10"}));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(log(), (Strings{"menu: can't be shown: the movie store isn't where this build keeps it",
                              "menu: not opened, it can't be shown (see the earlier `menu:` line)"}));
    // The player is told once. The later press adds a log line but no second notification.
    EXPECT_EQ(game.notifications(), Strings{"Zarvo: the menu can't be shown in this game build"});
}

// A UI still coming up is no lasting failure: each open tries again and
// tells the player why it did not show, until the UI is there.
TEST_F(MenuInGame, AMenuOpenedBeforeTheUiIsUpOpensOnceItIs) {
    store.set_root_present(false);
    Seen seen;
    Menu& menu = add_menu(seen);
    u64 t = 1000;
    for (int press = 0; press < 2; ++press) {
        // The jump of 500 ms puts the last release far enough back for F10 to count as a new
        // press. The failed try has closed the menu, so the press opens it again instead of
        // closing it.
        frame(t += 500, down({"F10"}));
        frame(t += 16);
        frame(t += 16);
        EXPECT_FALSE(menu.is_open());
        EXPECT_FALSE(menu.cannot_show);
    }
    std::string const line = "menu: can't be shown: the game's UI isn't up yet";
    std::string const notice = "Zarvo: the menu can't be shown now: the game's UI isn't up yet; try again in a moment";
    // Two presses over six frames give two lines and two notices, so the failure is reported once
    // for each try and not once for each frame.
    EXPECT_EQ(log(), (Strings{line, line}));
    EXPECT_EQ(game.notifications(), (Strings{notice, notice}));
    store.set_root_present(true);
    frame(t += 500, down({"F10"}));
    frame(t += 16);
    load_scenes();
    frame(t += 16);
    EXPECT_TRUE(menu.is_open());
    auto calls = take_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().path, "root.zarvo_set");
}

TEST_F(MenuInGame, UnloadingHidesAnOpenMenuWithoutTellingItsProvider) {
    Seen seen;
    Menu& menu = add_menu(seen);
    open(0, 1000);
    frame(1016);
    load_scenes();
    frame(1032);
    ASSERT_EQ(take_calls().size(), 1u);
    // unload() takes no argument and works on the installed runtime, so the fixture's own must be
    // installed first. It is taken out again afterwards, because it is destroyed with the fixture.
    install_runtime(&runtime);
    set_lifecycle(Lifecycle::Running);
    EXPECT_EQ(unload(), 0);
    install_runtime(nullptr);
    EXPECT_FALSE(menu.is_open());
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "root.zarvo_hide");
    // Neither the Closed event nor on_closed() reaches the provider here, unlike an ordinary
    // close, though the movie is still told to hide.
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(seen.closes, 0);
    Strings lines = log();
    EXPECT_EQ(Strings(lines.end() - 2, lines.end()),
              (Strings{"unloading: a hot-reload host stops this copy of the mod", "unloaded"}));
}

// Menu input comes before the home-thread rule: a frame on another game
// thread still moves the open menu and keeps the game's controls blocked;
// the movie hears of it on the home thread's next frame.
TEST_F(MenuInGame, AForeignThreadsFrameStillTakesMenuInputAndBlocksControls) {
    Seen seen;
    Menu& menu = add_menu(seen);
    u32 const home = host->thread_id;
    runtime.home_thread = home;
    u8 f10 = key_code(key("F10")), down_key = key_code(key("Down"));
    game.press_key(f10);
    frame_tick(runtime, 1000);
    ASSERT_TRUE(menu.is_open());
    load_scenes();
    game.release_key(f10);
    frame_tick(runtime, 1016);
    // Throws away what the first showing sent, so that the later checks see just what the Down
    // press causes.
    take_calls();

    host->thread_id = home + 1;
    game.clear_disabled_controls();
    game.press_key(down_key);
    frame_tick(runtime, 1020);  // the home thread called 4 ms ago: it is alive
    EXPECT_EQ(menu.typed.size(), 1u);  // taken here, applied on the home thread
    EXPECT_EQ(menu.pages.last().cursor, 0u);
    // Once, and not twice as in a full frame: the input step blocks the controls on this thread,
    // while the menu's update is left to the home thread.
    EXPECT_EQ(game.disabled_controls().size(), kBlockedControlCount);
    EXPECT_TRUE(take_calls().empty());

    host->thread_id = home;
    // Down is already up when the home thread takes its turn. The move still happens, because the
    // code was queued at 1020 and not read from the keys again.
    game.release_key(down_key);
    frame_tick(runtime, 1032);
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2], sim::MovieValue(std::string("2/3")));
    EXPECT_EQ(menu.pages.last().cursor, 1u);
}

TEST_F(MenuInGame, TheFrameTickRunsTheMenuFromTheGamesKeys) {
    Seen seen;
    Menu& menu = add_menu(seen);
    runtime.home_thread = host->thread_id;
    u8 f10 = key_code(key("F10")), down_key = key_code(key("Down"));
    game.press_key(f10);
    frame_tick(runtime, 1000);
    ASSERT_TRUE(menu.is_open());
    load_scenes();
    // F10 is still held here, so the menu stays open and its first page is sent, now that the
    // scene has loaded. This is the first of the two calls checked below.
    frame_tick(runtime, 1016);
    game.release_key(f10);
    game.press_key(down_key);
    frame_tick(runtime, 1032);
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[2], sim::MovieValue(std::string("1/3")));
    EXPECT_EQ(calls[1].args[2], sim::MovieValue(std::string("2/3")));
    game.release_key(down_key);
    frame_tick(runtime, 1048);
    game.press_key(f10);  // 68 ms after its release: a new press
    frame_tick(runtime, 1100);
    EXPECT_FALSE(menu.is_open());
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "root.zarvo_hide");
    EXPECT_EQ(seen.events, Strings{"Closed"});
    EXPECT_EQ(seen.closes, 1);
}

// --- A hotkey shared with the menu's action -----------------------------------

// The warning says both run: the press that opens the menu runs the other
// action too, and so does the press that closes it; a press of the other
// action's own second key still waits for the menu to close.
TEST_F(MenuInGame, AnActionOnTheMenusHotkeyRunsOnTheOpeningAndTheClosingPress) {
    Seen seen;
    Menu& menu = add_menu(seen);
    usize both = add_action("toggle_chase_ost", {{false, false, false, key("F10")}, {false, false, false, key("F7")}});
    usize alone = add_action("next_track", {{false, false, false, key("F5")}});
    frame(1000, down({"F10"}));
    EXPECT_TRUE(menu.is_open());
    // Only the other action is listed. The menu's own action was pressed too, but it toggles the
    // menu without running its handler.
    EXPECT_EQ(ran, std::vector<usize>{both});
    frame(1016, down({"F10"}));  // held: no second run
    frame(1100);
    frame(1200, down({"F7"}));   // its other key while the menu is open: swallowed
    frame(1300, down({"F5"}));
    EXPECT_EQ(ran, std::vector<usize>{both});
    frame(1400, down({"F10"}));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(ran, (std::vector<usize>{both, both}));
    frame(1500);
    // F5 was last held at 1300 and was up in the frames at 1400 and 1500, so this is a new press.
    // It runs 200 ms after the close, within the menu's own block time.
    frame(1600, down({"F5"}));
    EXPECT_EQ(ran, (std::vector<usize>{both, both, alone}));
}

// Ctrl+F10 is not the menu's F10: it never runs beside it.
TEST_F(MenuInGame, OnlyTheSameCombinationSharesTheMenusPress) {
    Seen seen;
    Menu& menu = add_menu(seen);
    add_action("other", {{true, false, false, key("F10")}});
    frame(1000, down({"F10"}));
    EXPECT_TRUE(menu.is_open());
    frame(1100);
    // F10 was let go at 1100, so this is a new press of it and is turned away for the Ctrl alone.
    // The other action matches the combination but is held back because the menu is open.
    frame(1200, down({"F10"}, {0x11}));  // Ctrl+F10: neither the menu nor the other
    EXPECT_TRUE(menu.is_open());
    EXPECT_TRUE(ran.empty());
}

// --- Another mod's menu ---------------------------------------------------------

// Another mod's menu holds the input while the bus's input-block time is
// ahead of now and of everything this mod's menus raised it to.
class MenuBesideAnotherMod : public MenuInGame {
protected:
    void SetUp() override {
        MenuInGame::SetUp();
        // The region is opened after the base has set up the simulated game. The block word is
        // reached through its address, so block_word() can't be used before this has run.
        auto opened = open_region();
        ASSERT_FALSE(opened.is_error());
        region = opened.value();
    }
    // What the other mod's open menu does each frame.
    void other_menu_holds(u64 now) { raise_to_at_least(block_word(), now + kMenuBlockMs); }
    u64& block_word() { return *reinterpret_cast<u64*>(region + bus_layout::kInputBlockUntil); }
    u8* region = nullptr;
};

TEST_F(MenuBesideAnotherMod, ItsOpenMenuKeepsThisModsMenuShutAndItsHotkeysQuiet) {
    Seen seen;
    Menu& menu = add_menu(seen);
    add_action("other", {{false, false, false, key("F5")}});
    other_menu_holds(1000);
    // The other menu holds the input until 1000 + 350 = 1350, so both the F10 at 1000 and the F5
    // at 1200 fall within that time.
    frame(1000, down({"F10"}));
    frame(1100);
    frame(1200, down({"F5"}));
    EXPECT_FALSE(menu.is_open());
    EXPECT_TRUE(ran.empty());
    // Its menu closed at 1200: its 350 ms end at 1550. A key still held then
    // is no press; a new press is.
    other_menu_holds(1200);
    frame(1500, down({"F5"}));
    frame(1560, down({"F5"}));
    EXPECT_TRUE(ran.empty());
    frame(1600);
    frame(1700, down({"F5"}));
    EXPECT_EQ(ran.size(), 1u);
    frame(1800, down({"F10"}));
    EXPECT_TRUE(menu.is_open());
    // The presses never reached the menu: nothing was refused out loud.
    for (auto const& line : log()) EXPECT_EQ(line.find("not opened"), std::string::npos) << line;
}

TEST_F(MenuBesideAnotherMod, ThisModsOwnBlockTimeIsNotAnotherMenu) {
    Seen seen;
    Menu& menu = add_menu(seen);
    frame(1000, down({"F10"}));
    ASSERT_TRUE(menu.is_open());
    // Opening raises the shared word to 1000 + 350, which is how other mods learn that a menu is
    // open here.
    EXPECT_EQ(block_word(), 1350u);
    frame(1100);
    frame(1200, down({"F10"}));
    ASSERT_FALSE(menu.is_open());
    frame(1300);
    // Closing at 1200 left the word at 1550, which is still ahead of 1400. It is no higher than
    // what this mod itself raised it to, so it isn't taken for another mod's menu.
    frame(1400, down({"F10"}));  // within its own 350 ms after closing
    EXPECT_TRUE(menu.is_open());
    EXPECT_EQ(block_word(), 1750u);
}

// An open request (or any other way in) is refused the same way, and said.
TEST_F(MenuBesideAnotherMod, AnOpenRequestWaitsForTheOtherMenu) {
    Seen seen;
    Menu& menu = add_menu(seen);
    other_menu_holds(1000);
    runtime.open_menu_request = true;
    FrameInput input(KeySnapshot{}, PadState{}, 1010);
    open_requested_menu(runtime, input);
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(log(), Strings{"menu: not opened, another mod's menu is open"});
    runtime.open_menu_request = true;
    // 1350 is exactly when the other menu's time runs out, and the request is granted at that very
    // moment.
    FrameInput later(KeySnapshot{}, PadState{}, 1350);
    open_requested_menu(runtime, later);
    EXPECT_TRUE(menu.is_open());
}

// A text prompt shows in the first menu: it waits for the other mod's menu too.
TEST_F(MenuBesideAnotherMod, ATextPromptIsNotShownBesideIt) {
    Seen seen;
    Menu& menu = add_menu(seen);
    other_menu_holds(1000);
    runtime.shared.prompt_request = PromptRequest{String("Name"), String("x"), PromptAnswer()};
    FrameInput input(KeySnapshot{}, PadState{}, 1010);
    show_prompt_request(runtime, input);
    EXPECT_FALSE(menu.is_open());
    // The refused prompt must leave nothing behind in the menu, or it would turn up when the menu
    // is next opened.
    EXPECT_FALSE(menu.prompt.has_value());
    EXPECT_EQ(log(), Strings{"text prompt `Name`: not shown, another mod's menu is open"});
}

}  // namespace

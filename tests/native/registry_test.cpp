/*
 * Checks how named actions get registered, how the `[keys]` section of a configuration changes
 * their key bindings, and how a mod's definition and its run-time context read and write settings.
 * Problems are mostly soft: a bad name or value adds a line to a warning list and the work goes
 * on, so many tests compare that list whole, which pins wording, order and the absence of extra
 * lines. Registration comes first, then `apply_key_overrides` yields one binding list per action,
 * in registration order. The handler tests call what was registered through a `ModContext` built
 * on the fixture's guard and shared state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/key_names.h"
#include "shared/action_registry.h"
#include "shared/mod_context.h"
#include "shared/mod_definition.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// Copies by length, so the view needs no terminating zero.
std::string text(StringView v) { return std::string(v.data(), v.size()); }

// Turns the list into standard strings so that one comparison covers count, order and text, and a
// failure prints both sides.
std::vector<std::string> all(Vector<String> const& list) {
    std::vector<std::string> out;
    for (auto const& s : list) out.emplace_back(s.c_str());
    return out;
}

// The name must be one `find_key` knows, since the result is unwrapped unchecked. Of the three
// modifiers only Ctrl can be set here.
KeyBinding key(char const* name, bool ctrl = false) {
    return KeyBinding{ctrl, false, false, find_key(StringView::from_c_string(name)).value()};
}

Vector<KeyBinding> keys(std::initializer_list<KeyBinding> list) {
    Vector<KeyBinding> out;
    for (auto k : list) out.push(k);
    return out;
}

// The handler keeps the raw pointer, so `ran` has to outlive the registry that holds it. Giving
// each registration its own `value` shows afterwards which handler was kept.
ActionHandler handler_setting(int* ran, int value) {
    return ActionHandler::from([ran, value](ModContext&) -> ErrorOr<void> {
        *ran = value;
        return {};
    });
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { zarvo::testing::FakeHost::install(); }
    // Runs the handler directly, with no key press involved. Callers assert the registry's size
    // first, so that `index` is known to exist.
    ErrorOr<void> run(ActionRegistry& registry, usize index) {
        ModContext context(guard, shared, 0);
        return registry[index].handler(context);
    }
    StateGuard guard;
    SharedState shared;
    // Collects across all the registrations of one test; tests that check only the override
    // warnings pass a list of their own instead.
    Vector<String> warnings;
};

TEST_F(Registry, RefusesMalformedAndRepeatedNames) {
    ActionRegistry registry;
    int ran = 0;
    // One name per way to fail: an upper-case letter, no characters at all, a hyphen, and bytes
    // outside ASCII. Their value 9 would show up in `ran` if one of them were kept and run.
    for (StringView bad : {StringView("Next"), StringView(""), StringView("volume-up"), StringView("caf\xC3\xA9")})
        registry.register_action(bad, {}, handler_setting(&ran, 9), warnings);
    registry.register_action("volume_up", {}, handler_setting(&ran, 1), warnings);
    // Differs from the first registration in both bindings and handler, so a partial overwrite
    // would show: F5 must not appear in the defaults, and running the action must give 1, not 2.
    registry.register_action("volume_up", keys({key("F5")}), handler_setting(&ran, 2), warnings);
    ASSERT_EQ(registry.size(), 1u);
    EXPECT_TRUE(registry[0].default_bindings.is_empty());
    ASSERT_FALSE(run(registry, 0).is_error());
    EXPECT_EQ(ran, 1);  // the first registration's handler
    EXPECT_EQ(all(warnings), (std::vector<std::string>{
                                 "action name `Next` is not lower-case letters, digits and `_`; not registered",
                                 "action name `` is not lower-case letters, digits and `_`; not registered",
                                 "action name `volume-up` is not lower-case letters, digits and `_`; not registered",
                                 "action name `caf\xC3\xA9` is not lower-case letters, digits and `_`; not registered",
                                 "action `volume_up` registered twice; keeping the first",
                             }));
}

TEST_F(Registry, FindsActionsByExactBytes) {
    ActionRegistry registry;
    registry.register_action("menu", {}, {}, warnings);
    registry.register_action("menu_2", {}, {}, warnings);
    // The fallback 99 cannot be mistaken for the expected index 1. The misses below differ by one
    // capital and by one missing last character, so neither case folding nor prefix matching is
    // allowed.
    EXPECT_EQ(registry.find_action("menu_2").value_or(99), 1u);
    EXPECT_FALSE(registry.find_action("Menu_2").has_value());
    EXPECT_FALSE(registry.find_action("menu_").has_value());
}

TEST_F(Registry, KeyOverridesReplaceDefaultsOrKeepThemWithAWarning) {
    // One override of an action whose default is F9. An empty `bindings` with an empty `warning`
    // means the action was unbound on purpose; a rejected value shows F9 again together with its
    // warning.
    struct Case {
        std::string value;
        std::string bindings;  // formatted, "" for none
        std::string warning;   // "" for none
    };
    // Duplicates are dropped by key and modifiers together: in `F6,Ctrl+F6,f6` the last repeats
    // the first despite its case, while Ctrl+F6 stays. One bad item rejects the whole value, so
    // `F5,,F6` gives F9 and not F5 and F6.
    Case cases[] = {
        {"Ctrl+F5, F6", "Ctrl+F5, F6", ""},
        {"F6, F6", "F6", ""},
        {"F6,Ctrl+F6,f6", "F6, Ctrl+F6", ""},
        {"NONE", "", ""},
        {"  unbound ", "", ""},
        {"F5,,F6", "F9", "`keys.act` = F5,,F6: empty key binding; keeping the default"},
        {"F5,", "F9", "`keys.act` = F5,: empty key binding; keeping the default"},
        {"\"  \"", "F9", "`keys.act` =   : empty key binding; keeping the default"},  // the value as configured
        {"Ctrl+Banana", "F9", "`keys.act` = Ctrl+Banana: unknown key name; keeping the default"},
        {"F5, Ctrl+Shift", "F9",
         "`keys.act` = F5, Ctrl+Shift: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; keeping the default"},
    };
    for (auto const& c : cases) {
        ActionRegistry registry;
        Vector<String> w;
        registry.register_action("act", keys({key("F9")}), {}, w);
        // The value is pasted in unquoted, so a case that needs its outer spaces kept brings its
        // own quotes.
        std::string source = "[keys]\nact = " + c.value;
        Config config = parse_config(StringView(source.data(), source.size()));
        // The parser has to accept the line, or the case would not reach the binding rules it is
        // meant to test.
        ASSERT_TRUE(config.errors.is_empty()) << c.value;
        auto effective = apply_key_overrides(registry, config, 1, w);
        // An unbound action still has its entry, an empty one, so indexes keep matching the
        // registry.
        ASSERT_EQ(effective.size(), 1u);
        EXPECT_EQ(std::string(format_bindings(std::span(effective[0].data(), effective[0].size())).c_str()),
                  c.bindings)
            << c.value;
        EXPECT_EQ(all(w), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
            << c.value;
    }
}

TEST_F(Registry, NamesWithoutAnActionAreReportedOnlyForASingleMod) {
    ActionRegistry registry;
    registry.register_action("known", {}, {}, warnings);
    Config config = parse_config("[keys]\nghost = F5\nknown = F6\nother = F7");
    // Counts 0 and 1 both report the two unknown names, in configuration order; with 2 the same
    // names pass silently. `known` is never reported.
    for (u16 count : {u16(0), u16(1), u16(2)}) {
        Vector<String> w;
        apply_key_overrides(registry, config, count, w);
        if (count < 2)
            EXPECT_EQ(all(w), (std::vector<std::string>{"`keys.ghost`: no action has that name",
                                                        "`keys.other`: no action has that name"}));
        else
            EXPECT_TRUE(w.is_empty());
    }
}

// Past the warnings that will be logged, a name no action has is counted,
// not written out.
TEST_F(Registry, NamesWithoutAnActionPastTheKeptOnesAreOnlyCounted) {
    ActionRegistry registry;
    registry.register_action("known", {}, {}, warnings);
    std::string text = "[keys]\n";
    for (int i = 0; i < 30; ++i) text += "ghost" + std::to_string(i) + " = F5\n";
    Config config = parse_config(StringView(text.data(), text.size()));
    Vector<String> w;
    // Takes up one place, which shows that the limit applies to the whole list and not just to the
    // warnings this call adds.
    w.push(String("an earlier warning"));
    usize dropped = 0;
    // The limit is 21 and one place is taken, so 20 of the 30 names are written, ghost0 to
    // ghost19, at w[1] to w[20]. The other 10 go to `dropped`.
    apply_key_overrides(registry, config, 1, w, 1 + 20, &dropped);
    ASSERT_EQ(w.size(), 21u);
    EXPECT_EQ(dropped, 10u);
    EXPECT_EQ(std::string(w[20].c_str()), "`keys.ghost19`: no action has that name");
}

TEST_F(Registry, SharedHotkeysAreReportedPairByPair) {
    ActionRegistry registry;
    registry.register_action("first", keys({key("F10")}), {}, warnings);
    registry.register_action("quiet", {}, {}, warnings);
    registry.register_action("second", keys({key("F5"), key("F10")}), {}, warnings);
    // Shares plain F10 with `first` and `second`, and Ctrl+F10 with `ctrl_only`. Modifiers count,
    // so `first` and `ctrl_only` do not clash, and `quiet`, with no keys, clashes with nobody.
    registry.register_action("third", keys({key("F10", true), key("F10")}), {}, warnings);
    registry.register_action("ctrl_only", keys({key("F10", true)}), {}, warnings);
    Vector<String> w;
    apply_key_overrides(registry, Config{}, 1, w);
    EXPECT_EQ(all(w), (std::vector<std::string>{
                          "`first` and `second` share a hotkey; both will run",
                          "`first` and `third` share a hotkey; both will run",
                          "`second` and `third` share a hotkey; both will run",
                          "`third` and `ctrl_only` share a hotkey; both will run",
                      }));
}

// Stands in for a real menu page and counts how often a provider is destroyed. The count is static
// and outlives a test, so each test that uses it sets it to 0 first.
struct CountingProvider {
    static inline int destroyed = 0;
    static MenuProvider make() {
        // Static because the provider is handed the table's address, which must stay valid after
        // `make` returns.
        static constexpr MenuProvider::Operations operations{
            [](void*) { ++destroyed; }, nullptr, nullptr, nullptr, nullptr};
        return MenuProvider(nullptr, &operations);
    }
};

TEST_F(Registry, MenuPagesRegisterTheirOpeningActionsOnF10) {
    CountingProvider::destroyed = 0;
    ModDefinition mod{Config{}};
    (void)mod.add_menu_page(CountingProvider::make());
    (void)mod.add_menu_page(CountingProvider::make());
    ASSERT_EQ(mod.actions.size(), 2u);
    EXPECT_EQ(text(mod.actions[0].name.view()), "menu");
    EXPECT_EQ(text(mod.actions[1].name.view()), "menu_2");
    ASSERT_EQ(mod.menu_pages.size(), 2u);
    // The page refers to its opening action by position in `mod.actions`, so the two lists have to
    // stay in step.
    EXPECT_EQ(mod.menu_pages[1].action_index, 1u);
    Vector<String> w;
    apply_key_overrides(mod.actions, mod.configuration(), 1, w);
    EXPECT_EQ(all(w), std::vector<std::string>{"`menu` and `menu_2` share a hotkey; both will run"});
    ModContext context(guard, shared, 0);
    EXPECT_FALSE(mod.actions[0].handler(context).is_error());
    // Both providers were passed in as temporaries and `mod` is still alive, so a count above 0
    // would mean that handing one over had destroyed it.
    EXPECT_EQ(CountingProvider::destroyed, 0);
}

TEST_F(Registry, AMenuPageWhoseActionIsTakenIsDropped) {
    CountingProvider::destroyed = 0;
    ModDefinition mod{Config{}};
    (void)mod.register_action("menu", {}, {});
    (void)mod.add_menu_page(CountingProvider::make());
    // The first page asks for `menu`, which is taken, and does not move on to `menu_2`: the page
    // goes away with its action.
    EXPECT_TRUE(mod.menu_pages.is_empty());
    // Exactly one: 0 would be a leaked provider, 2 a double destruction.
    EXPECT_EQ(CountingProvider::destroyed, 1);
    EXPECT_EQ(all(mod.warnings), std::vector<std::string>{"action `menu` registered twice; keeping the first"});
}

TEST_F(Registry, DefinitionTimeReadersWarnAboutValuesThatDoNotParse) {
    // Two values that do not parse, one flag and one hexadecimal number; 0x20 reads as 32. The
    // missing `absent` also reads as empty but adds no warning, so the list below has two lines.
    ModDefinition mod{parse_config("[mod]\nvolume = x\nshuffle = true\nfade = maybe\nlimit = 0x20")};
    EXPECT_FALSE(mod.read_number("volume").has_value());
    EXPECT_EQ(mod.read_flag("Shuffle").value_or(false), true);
    EXPECT_FALSE(mod.read_flag("fade").has_value());
    EXPECT_EQ(mod.read_number("limit").value_or(0), 32u);
    EXPECT_FALSE(mod.read_number("absent").has_value());
    EXPECT_EQ(all(mod.warnings), (std::vector<std::string>{"`mod.volume` = x is not a number; ignored",
                                                           "`mod.fade` = maybe is not true/false; ignored"}));
}

TEST_F(Registry, WriteSettingChecksTheKeyAndStoresItLowerCased) {
    // Starts with an older value, so that reading 3000 at the end proves a write is visible at
    // once over the loaded 100.
    shared.live_config = parse_config("[mod]\nfade_out = 100");
    ModContext context(guard, shared, 0);
    auto bad = context.write_setting(StringView("a..b"), "1");  // a literal this bad would not compile
    ASSERT_TRUE(bad.is_error());
    EXPECT_STREQ(bad.error().to_string().c_str(),
                 "invalid argument: a setting key (letters, digits, `_`, `-`, dots between sections)");
    for (StringView key : {StringView(""), StringView("."), StringView("a."), StringView("a b"), StringView("x/y")})
        EXPECT_TRUE(context.write_setting(key, "1").is_error()) << text(key);
    // A refused key must leave nothing behind, or the count of 2 below would be off.
    EXPECT_TRUE(shared.changed_settings.entries.is_empty());

    ASSERT_FALSE(context.write_setting("Fade_Out", "2000").is_error());
    // Same key as `Fade_Out` once lower-cased, so it replaces 2000 in place: still one entry, at
    // index 0. The flag then adds the second, with `mod.` put in front of its dotted key.
    ASSERT_FALSE(context.write_number_setting("fade_out", 3000).is_error());
    ASSERT_FALSE(context.write_flag_setting("audio.Shuffle-On", false).is_error());
    ASSERT_EQ(shared.changed_settings.entries.size(), 2u);
    EXPECT_EQ(text(shared.changed_settings.entries[0].key.view()), "mod.fade_out");
    EXPECT_EQ(text(shared.changed_settings.entries[0].value.view()), "3000");
    EXPECT_EQ(text(shared.changed_settings.entries[1].key.view()), "mod.audio.shuffle-on");
    EXPECT_EQ(context.read_number("FADE_OUT").value_or(0), 3000u);
    // The fallback is the opposite of the stored value, so a missing setting fails here.
    EXPECT_EQ(context.read_flag("audio.shuffle-on").value_or(true), false);
}

TEST_F(Registry, RunTimeReadersTreatUnparsableValuesAsAbsent) {
    shared.live_config = parse_config("[mod]\nvolume = loud");
    ModContext context(guard, shared, 0);
    EXPECT_FALSE(context.read_number("volume").has_value());
    // The text is still there for the text reader; only its reading as a number comes back empty.
    EXPECT_EQ(std::string(context.read_text("volume").value().c_str()), "loud");
}

TEST_F(Registry, TimerIdsCountUpFromOne) {
    ModContext context(guard, shared, 500);
    // Builds a fresh callback for each timer.
    auto noop = [] { return TimerCallback::from([](ModContext&, u64) { return TimerOutcome{false, 0}; }); };
    EXPECT_EQ(context.schedule_timer(600, noop()), 1u);
    EXPECT_EQ(context.schedule_timer(700, noop()), 2u);
    ASSERT_EQ(shared.timers.size(), 2u);
    // The due time is stored as passed, not added to the 500 the context was built with.
    EXPECT_EQ(shared.timers[1].due_ms, 700u);
}

TEST_F(Registry, BorrowingTheStateTwiceIsFatal) {
    // The block runs in a child process that must exit with code 3 and print this text to stderr,
    // so the exclusive hold does not reach the fixture's own guard.
    EXPECT_EXIT(
        {
            guard.take_exclusive();
            ModContext context(guard, shared, 0);
            (void)context.read_text("x");
        },
        ::testing::ExitedWithCode(3), "state borrowed while held exclusively");
}

}  // namespace

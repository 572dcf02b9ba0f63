// What the mod interface answers: every operation that can fail says so with
// an error, and the definition's helpers warn where they cannot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/mod_definition.h"
#include "simulated_game.h"
#include "storage/store.h"
#include "testing/native_host/fake_host.h"
#include "testing/text.h"

using namespace zarvo;
using zarvo::testing::str;

namespace {

// Checks what a mod definition and a mod context answer, with a fake host under them. The
// definition tests need no game: they register things and then read the definition's own lists of
// actions, pages and warnings. The context tests build a context on the fixture's guard and shared
// state, call it, and read the shared state or the simulated game to see what really changed.
// Texts become std::string here so that gtest can compare and print them.
std::vector<std::string> all(Vector<String> const& texts) {
    std::vector<std::string> out;
    for (String const& t : texts) out.push_back(str(t.view()));
    return out;
}

// A handler that just succeeds: the empty braces become an ErrorOr<void> without an error. The
// tests look at registration alone and never run it.
ActionHandler nothing() {
    return ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; });
}

class ModInterface : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so the fake host is in place before the
    // guard and the shared state exist.
    zarvo::testing::FakeHost* host = &zarvo::testing::FakeHost::install();
    StateGuard guard;
    SharedState shared;
};

TEST_F(ModInterface, RegisteringAnActionAnswersWhetherItWasRegistered) {
    ModDefinition mod{Config{}};
    EXPECT_FALSE(mod.register_action("remind", {}, nothing()).is_error());
    ErrorOr<void> twice = mod.register_action("remind", {}, nothing());
    ASSERT_TRUE(twice.is_error());
    EXPECT_EQ(twice.error().kind(), Error::Kind::InvalidArgument);
    ErrorOr<void> bad = mod.register_action(StringView("Remind"), {}, nothing());
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(str(bad.error().to_string().view()), "invalid argument: an action name (lower-case letters, digits and `_`)");
    // Both refusals leave the list alone: the first "remind" stays and nothing is added for
    // "Remind".
    EXPECT_EQ(mod.actions.size(), 1u);
    EXPECT_EQ(mod.warnings.size(), 2u);  // each is still a "config: " line

    // A page brings an action with it. Taking "menu_2" beforehand makes the second page collide,
    // and the page list must then stay at one, with no page left without its action.
    ErrorOr<void> page = mod.add_menu_page(MenuProvider());
    EXPECT_FALSE(page.is_error());
    (void)mod.register_action("menu_2", {}, nothing());
    EXPECT_TRUE(mod.add_menu_page(MenuProvider()).is_error());  // its action is taken
    EXPECT_EQ(mod.menu_pages.size(), 1u);
}

TEST_F(ModInterface, DefaultHotkeysFromTextWarnAboutAFault) {
    struct Case {
        char const* text;
        size_t bindings;
        char const* warning;
    };
    // One bad binding drops the whole text: "F7," gives 0 bindings although F7 itself is fine.
    // "none" gives 0 as well, but as a valid choice, so it must not warn.
    Case const cases[] = {
        {"Ctrl+F8", 1, nullptr},
        {"F7, Shift+F7", 2, nullptr},
        {"none", 0, nullptr},
        {"Ctrl+Nope", 0, "default hotkeys `Ctrl+Nope`: unknown key name"},
        {"F7,", 0, "default hotkeys `F7,`: empty key binding"},
    };
    for (Case const& c : cases) {
        ModDefinition mod{Config{}};
        EXPECT_EQ(mod.keys(StringView::from_c_string(c.text)).size(), c.bindings) << c.text;
        EXPECT_EQ(all(mod.warnings), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
            << c.text;
    }
}

TEST_F(ModInterface, NotifyAndStoreRemoveAnswerWithErrors) {
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    ModContext context(guard, shared, 0);
    EXPECT_FALSE(context.notify("hello").is_error());
    game.set_feed(false);
    ErrorOr<void> no_feed = context.notify("hello");
    ASSERT_TRUE(no_feed.is_error());
    EXPECT_EQ(no_feed.error().kind(), Error::Kind::NotReady);
    // The refused text is not kept for later: the feed holds the first "hello" alone.
    EXPECT_EQ(game.notifications(), std::vector<std::string>{"hello"});

    ASSERT_FALSE(context.store_set("k", "v").is_error());
    EXPECT_FALSE(context.store_remove("k").is_error());
    ErrorOr<void> again = context.store_remove("k");
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().kind(), Error::Kind::NothingFound);
}

TEST_F(ModInterface, ZonesAndImagesRemovedByNameSayHowManyWent) {
    ModContext context(guard, shared, 0);
    // Zone names need not be unique. Removal takes all that share the name, so "plaza" answers 2,
    // then 0, which is a count and not an error.
    context.add_zone(Zone::circle("plaza", 0, 0, 10));
    context.add_zone(Zone::circle("plaza", 50, 0, 10));
    context.add_zone(Zone::circle("dock", 0, 50, 10));
    EXPECT_EQ(context.remove_zone("plaza"), 2u);
    EXPECT_EQ(context.remove_zone("plaza"), 0u);
    ASSERT_FALSE(context.add_image("a.png", "badge", 0, 0, 1, 1).is_error());
    ASSERT_FALSE(context.add_image("b.png", "bar", 0, 0, 1, 1).is_error());
    EXPECT_EQ(context.remove_images("badge"), 1u);
    EXPECT_EQ(shared.images.items.size(), 1u);
}

TEST_F(ModInterface, SwitchesAreNamedForWhatIsOn) {
    ModContext context(guard, shared, 0);
    // The setters take what is on while the shared fields store what is off, so passing false must
    // set the field.
    context.set_game_events(false);
    context.set_entity_events(false);
    context.set_control_blocking(false);
    EXPECT_TRUE(shared.game_events_off && shared.entity_events_off && shared.control_blocking_off);
    context.set_game_events(true);
    context.set_entity_events(true);
    context.set_control_blocking(true);
    EXPECT_FALSE(shared.game_events_off || shared.entity_events_off || shared.control_blocking_off);
}

TEST_F(ModInterface, ErrorOrTellsAValueAndGivesAFallbackAsOptionalDoes) {
    ErrorOr<u32> value = 7u;
    ErrorOr<u32> error = Error::not_in_game();
    EXPECT_TRUE(static_cast<bool>(value));
    EXPECT_FALSE(static_cast<bool>(error));
    EXPECT_EQ(value.value_or(1), 7u);
    EXPECT_EQ(error.value_or(1), 1u);
    // The temporaries live until the end of the full expression, so the view is still valid when
    // it is compared.
    EXPECT_EQ(ErrorOr<String>(String("kept")).value_or(String("other")).view(), StringView("kept"));
    ErrorOr<void> done;
    EXPECT_TRUE(static_cast<bool>(done));
    EXPECT_FALSE(static_cast<bool>(ErrorOr<void>(Error::busy())));
}

// A binding's problem passes through TRY as the framework's error.
ErrorOr<void> bind(StringView text, KeyBinding& out) {
    // On an error TRY returns from bind before the assignment, so out keeps what it held.
    out = TRY(parse_binding(text));
    return {};
}

TEST_F(ModInterface, ABindingErrorPassesThroughTryAsAnInvalidArgument) {
    KeyBinding binding;
    EXPECT_FALSE(bind("Ctrl+F8", binding).is_error());
    ErrorOr<void> bad = bind("Ctrl+", binding);
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(bad.error().kind(), Error::Kind::InvalidArgument);
}

}  // namespace

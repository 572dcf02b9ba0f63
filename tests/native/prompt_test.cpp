// Text prompts through whole frame ticks: the request shown as the first
// menu's only page, typed and answered through the game's key state, the
// refusals, the bare menu of a mod without menus, and unloading with a
// prompt on screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keys/key_names.h"
#include "link/link.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "movie_store.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "runtime/unload.h"
#include "scene_cleanup.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;
using Strings = std::vector<std::string>;

namespace {

// Virtual key codes as passed to press_key() and release_key().
constexpr u8 kEnter = 0x0D, kEscape = 0x1B, kDown = 0x28, kBackspace = 0x08, kF10 = 0x79, kF9 = 0x78;
// Recorded when the answer holds no text, so that a cancelled prompt differs from an accepted
// empty line.
constexpr char const* kNothing = "(nothing)";

std::string str(StringView text) { return std::string(text.data(), text.size()); }

// A provider that records whether it was ever asked anything.
struct QuietProvider {
    // Points at the fixture's counter, so calls are still counted in the test after the provider
    // has been handed over to the menu.
    int* calls;
    ErrorOr<MenuPage> root_page(ModContext&) {
        ++*calls;
        MenuPage page;
        page.title = String("Mod");
        page.items.push(MenuItem{String("row"), String(), String(), kButton});
        return page;
    }
    ErrorOr<void> on_event(ModContext&, Vector<MenuPage>&, MenuEvent const&) {
        ++*calls;
        return {};
    }
    void on_closed(ModContext&) { ++*calls; }
    void refresh(ModContext&, Vector<MenuPage>&) { ++*calls; }
};

// Drives a Runtime frame by frame against a simulated game: request() asks for a prompt, tick()
// lets the runtime show or refuse it, and tap() and type() answer through key state. Results come
// back by two routes, the answer handler's records and the calls the movie store received. To see
// what is drawn, a test ticks once so the scene exists, calls load_scenes(), then ticks again for
// the zarvo_set.
class Prompt : public ::testing::Test {
public:
    void SetUp() override {
        mark_link_active();
        game.install(ZARVO_LINK);
        // The table tests call SetUp() again for each case, after the framework's own call. The
        // old runtime's scenes must be retired while it still exists, as the next line destroys
        // it. Only the runtime is replaced: now, answers, showing_at_answer and provider_calls
        // carry over, so those tests clear the records themselves.
        if (runtime) zarvo::testing::retire_scenes_of(*runtime);  // a table case starts afresh
        runtime = std::make_unique<Runtime>();
        runtime->home_thread = host->thread_id;
    }
    void TearDown() override {
        // front() is evaluated only when the check fails, so it is not called on an empty list.
        EXPECT_TRUE(game.violations().empty()) << game.violations().front();
        if (runtime) zarvo::testing::retire_scenes_of(*runtime);
    }

    // The mod's menu on F10, with its opening action.
    void add_menu() {
        // The hotkey names no action. It is pushed right after the action is registered, so both
        // have index 0, the index open_action refers to.
        Vector<String> warnings;
        runtime->actions.register_action("menu", {}, ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; }),
                                         warnings);
        HotkeyState hotkey;
        hotkey.bindings.push(KeyBinding{false, false, false, *find_key("F10")});
        runtime->hotkeys.push(std::move(hotkey));
        Menu& menu = runtime->menus.emplace();
        menu.open_action = 0;
        menu.provider = MenuProvider::from(QuietProvider{&provider_calls});
    }

    // Only queues the prompt; showing or refusing it happens in a later tick. With fail set, the
    // handler still records the answer and then returns an error. The handler captures the
    // fixture, which has to outlive the runtime's use of it.
    void request(std::string const& title, std::string const& initial, bool fail = false) {
        ModContext context = runtime->context(now);
        ErrorOr<void> asked = context.request_prompt(
            StringView(title.data(), title.size()), StringView(initial.data(), initial.size()),
            PromptAnswer::from([this, fail](ModContext& c, Optional<String> text) -> ErrorOr<void> {
                answers.push_back(text ? str(text->view()) : kNothing);
                // Kept so that tests can check the prompt already counts as gone when its handler
                // runs.
                showing_at_answer.push_back(c.prompt_showing());
                if (fail) return Error::failed("on purpose");
                return {};
            }));
        ASSERT_FALSE(asked.is_error());
    }
    void tick() {
        frame_tick(*runtime, now);
        // now is the time of the next frame, so a request made between ticks uses the time at
        // which it will be handled.
        now += 16;
    }
    // Down for one frame, up for long enough that the next press is new.
    void tap(u8 vk) {
        game.press_key(vk);
        tick();
        game.release_key(vk);
        for (int i = 0; i < 4; ++i) tick();
    }
    void type(std::string const& letters) {
        // Letter keys have the code of the capital, so 'a' (0x61) is sent as 0x41. Other
        // characters go through unchanged, which suits digits. Shift is not pressed, so the text
        // arrives in lower case.
        for (char c : letters) tap(static_cast<u8>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    void load_scenes() {
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    }
    // The last zarvo_set's arguments.
    std::vector<sim::MovieValue> last_set() const {
        // Empty if there was no such call; check that before indexing into the result.
        std::vector<sim::MovieValue> args;
        for (auto const& call : store.root_calls())
            if (call.path == "root.zarvo_set") args = call.args;
        return args;
    }
    Strings log() const {
        Strings out;
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }
    Menu& first() { return runtime->menus[0]; }

    // Installed first, at construction: the simulated game takes its import
    // cells from the host as it is built.
    FakeHost* host = &FakeHost::install();
    sim::SimulatedGame game;
    sim::MovieStore store{game};
    // Declared after game and store, so it is destroyed before them.
    std::unique_ptr<Runtime> runtime;
    u64 now = 1000;
    int provider_calls = 0;
    Strings answers;
    std::vector<bool> showing_at_answer;
};

TEST_F(Prompt, EachWayOfEndingAPromptAnswersOnce) {
    struct Case {
        char const* name;
        // A plain function pointer, so the lambdas can't capture and get the fixture as an
        // argument. This works because the fixture's members are public: protected ones could not
        // be reached through a Prompt& from the derived test class.
        void (*end)(Prompt&);
        std::string answer;
    } const cases[] = {
        {"Enter right away", [](Prompt& p) { p.tap(kEnter); }, "start"},
        {"Escape", [](Prompt& p) { p.tap(kEscape); }, kNothing},
        {"Down then Enter", [](Prompt& p) { p.tap(kDown); p.tap(kEnter); }, kNothing},
        {"typing goes back to OK", [](Prompt& p) { p.tap(kDown); p.type("ab"); p.tap(kEnter); }, "startab"},
        {"Backspace edits the line", [](Prompt& p) { p.tap(kBackspace); p.tap(kEnter); }, "star"},
        {"the menu's own hotkey", [](Prompt& p) { p.tap(kF10); }, kNothing},
        {"a close request", [](Prompt& p) { p.runtime->context(p.now).close_prompt(); p.tick(); }, kNothing},
    };
    for (Case const& c : cases) {
        SetUp();
        add_menu();
        request("Name", "start");
        tick();
        ASSERT_TRUE(first().is_open()) << c.name;
        EXPECT_TRUE(runtime->shared.prompt_showing) << c.name;
        c.end(*this);
        // Further frames in which a second answer, or the menu opening again, would show up.
        for (int i = 0; i < 3; ++i) tick();
        EXPECT_EQ(answers, Strings{c.answer}) << c.name;
        EXPECT_EQ(showing_at_answer, std::vector<bool>{false}) << c.name;
        EXPECT_FALSE(first().is_open()) << c.name;
        EXPECT_FALSE(first().prompt.has_value()) << c.name;
        EXPECT_EQ(provider_calls, 0) << c.name;  // the provider never heard of the prompt
        answers.clear();
        showing_at_answer.clear();
    }
}

// The line itself is cut to 40, not just its display: after one Backspace and "y" it is 39 x's and
// a y, whereas a kept line of 45 would still show 40 x's.
TEST_F(Prompt, ThePageShowsTheFirst40CharactersAndTypingWaitsForRoom) {
    add_menu();
    std::string initial(45, 'x');
    request("Track name", initial);
    tick();
    load_scenes();
    tick();
    std::string forty(40, 'x');
    using V = std::vector<sim::MovieValue>;
    EXPECT_EQ(last_set(), (V{std::string("Track name"), forty, std::string("1/2"),
                             "a\tOK\t" + forty + "\na\tCancel\t", std::int32_t(0), std::string("Enter accepts")}));
    MenuPage const& page = first().pages.last();
    EXPECT_EQ(page.page_id, 165u);
    EXPECT_FALSE(page.custom);
    // The line is full, so the key is ignored.
    type("y");
    EXPECT_EQ(last_set()[1], sim::MovieValue(forty));
    tap(kBackspace);
    type("y");
    EXPECT_EQ(last_set()[1], sim::MovieValue(std::string(39, 'x') + "y"));
    // Moves from OK to Cancel, which changes the hint and makes Enter answer with nothing.
    tap(kDown);
    EXPECT_EQ(last_set()[5], sim::MovieValue(std::string("Escape cancels")));
    tap(kEnter);
    EXPECT_EQ(answers, Strings{kNothing});
}

// The request itself succeeds in both cases. The refusal comes at the next tick, as a log line and
// an answer without text, and the handler's own error is logged after it.
TEST_F(Prompt, ARequestIsRefusedWhileAMenuIsOpenOrCannotBeShown) {
    struct Case {
        char const* name;
        bool open_menu;
        char const* reason;
    } const cases[] = {
        {"menu open", true, "the mod's menu is open"},
        {"cannot be shown", false, "the menu can't be shown"},
    };
    for (Case const& c : cases) {
        SetUp();
        add_menu();
        if (c.open_menu) {
            tap(kF10);
            ASSERT_TRUE(first().is_open());
        } else {
            first().cannot_show = true;
        }
        // Drops what opening the menu may have logged, so the comparison below sees only the
        // refusal.
        host->clear_debug_lines();
        request("Name", "x", true);
        tick();
        EXPECT_EQ(answers, Strings{kNothing}) << c.name;  // in the same tick
        EXPECT_EQ(log(), (Strings{std::string("text prompt `Name`: not shown, ") + c.reason,
                                  "text prompt: the answer's handler failed: failed: on purpose"}))
            << c.name;
        EXPECT_FALSE(runtime->shared.prompt_showing) << c.name;
        EXPECT_FALSE(first().prompt.has_value()) << c.name;
        answers.clear();
        showing_at_answer.clear();
    }
}

TEST_F(Prompt, AModWithoutMenusPromptsThroughABareMenuNoHotkeyOpens) {
    Vector<String> warnings;
    int ran = 0;
    runtime->actions.register_action("other", {}, ActionHandler::from([&ran](ModContext&) -> ErrorOr<void> {
                                         ++ran;
                                         return {};
                                     }),
                                     warnings);
    HotkeyState hotkey;
    hotkey.bindings.push(KeyBinding{false, false, false, *find_key("F9")});
    runtime->hotkeys.push(std::move(hotkey));
    request("Name", "");
    // The runtime has no menus until this tick, which adds one without an open_action to carry the
    // prompt.
    tick();
    ASSERT_EQ(runtime->menus.size(), 1u);
    EXPECT_FALSE(first().open_action.has_value());
    EXPECT_TRUE(first().is_open());
    tap(kF9);  // swallowed while the prompt is on screen
    EXPECT_EQ(ran, 0);
    type("hi");
    tap(kEnter);
    EXPECT_EQ(answers, Strings{"hi"});
    tap(kF10);  // nothing opens the bare menu
    EXPECT_FALSE(first().is_open());
    tap(kF9);
    // Exactly 1: the F9 pressed during the prompt was dropped, not kept for later, and the hotkey
    // works again once the prompt is gone.
    EXPECT_EQ(ran, 1);
}

// A close request with nothing on screen is spent at that tick, with or
// without a menu of the mod's: a prompt requested much later stays up.
TEST_F(Prompt, ACloseWithNothingOnScreenDoesNotCancelALaterPrompt) {
    for (bool with_menu : {false, true}) {
        SetUp();
        SCOPED_TRACE(with_menu ? "with a menu" : "without menus");
        if (with_menu) add_menu();
        runtime->context(now).close_prompt();
        // 100 frames of 16 ms put 1.6 s between the close and the next request.
        for (int i = 0; i < 100; ++i) tick();
        request("Later", "");
        for (int i = 0; i < 5; ++i) tick();
        EXPECT_TRUE(runtime->shared.prompt_showing);
        EXPECT_TRUE(answers.empty());
        tap(kEscape);
        EXPECT_EQ(answers, Strings{kNothing});
        answers.clear();
        showing_at_answer.clear();
    }
}

// A prompt asked for while the game's UI is still coming up is answered
// with nothing; the next request, once the UI is up, is shown.
TEST_F(Prompt, ARequestBeforeTheUiIsUpDoesNotShutOutLaterOnes) {
    add_menu();
    store.set_root_present(false);
    request("Early", "");
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(answers, Strings{kNothing});
    // If the early failure had set this flag, the later request would be refused as well, as a
    // menu that can't be shown.
    EXPECT_FALSE(first().cannot_show);
    store.set_root_present(true);
    request("Later", "x");
    tick();
    load_scenes();
    tick();
    EXPECT_TRUE(runtime->shared.prompt_showing);
    ASSERT_FALSE(last_set().empty());
    EXPECT_EQ(std::get<std::string>(last_set()[0]), "Later");
    tap(kEnter);
    EXPECT_EQ(answers, (Strings{kNothing, "x"}));
}

TEST_F(Prompt, OnlyOneRequestWaitsAtATime) {
    add_menu();
    request("First", "");
    ModContext context = runtime->context(now);
    // The first request has not been through a tick yet. Unlike an open menu, a waiting request
    // makes the call itself fail, with Busy, so the empty handler is not needed.
    ErrorOr<void> second = context.request_prompt("Second", "", PromptAnswer());
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.error().kind(), Error::Kind::Busy);
    tick();
    EXPECT_EQ(str(first().pages.last().title.view()), "First");
}

TEST_F(Prompt, UnloadingDropsAPromptWithoutAnswering) {
    add_menu();
    request("Name", "abc");
    tick();
    load_scenes();
    tick();
    // Leaves only the calls made by unload() for the count at the end.
    store.clear_root_calls();
    // unload() takes no runtime argument, so the fixture's runtime is installed and marked Running
    // first. It is uninstalled afterwards so that no pointer to it remains once the fixture is
    // destroyed.
    install_runtime(runtime.get());
    set_lifecycle(Lifecycle::Running);
    EXPECT_EQ(unload(), 0);
    install_runtime(nullptr);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(runtime->shared.prompt_showing);
    EXPECT_FALSE(first().prompt.has_value());
    // The hide call is the only one expected: the page is taken off the screen without another
    // zarvo_set.
    auto calls = store.root_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "root.zarvo_hide");
}

}  // namespace

// Compiled once per CASE by mod_mistakes.cmake: case 0 must build, every
// other case must fail to build with a message that names its fault.
#include "zarvo.h"

namespace zarvo {

struct GoodPage {
    ErrorOr<MenuPage> root_page(ModContext&) { return MenuPage{}; }
    ErrorOr<void> on_event(ModContext&, Vector<MenuPage>&, MenuEvent const&) { return {}; }
    void on_closed(ModContext&) {}
    void refresh(ModContext&, Vector<MenuPage>&) {}
};

// Matches GoodPage member for member except for refresh, so that absence is the only fault case 4
// can meet.
struct PageWithoutRefresh {
    ErrorOr<MenuPage> root_page(ModContext&) { return MenuPage{}; }
    ErrorOr<void> on_event(ModContext&, Vector<MenuPage>&, MenuEvent const&) { return {}; }
    void on_closed(ModContext&) {}
};

// A binding's problem passes through TRY as an Error.
ErrorOr<void> bind_twice(ModDefinition& mod, StringView text) {
    // On text that doesn't parse, TRY returns the error from here and nothing is registered.
    KeyBinding binding = TRY(parse_binding(text));
    Vector<KeyBinding> bindings;
    bindings.push(binding);
    mod.register_action("bound", std::move(bindings), ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; }));
    return {};
}

// CASE picks one branch, so each failing build holds a single mistake, while case 0 proves that
// the correct forms compile.
void define(ModDefinition& mod) {
#if CASE == 0
    (void)bind_twice(mod, "Ctrl+F8");
    mod.add_menu_page(MenuProvider::from(GoodPage{}));
    mod.add_start_hook(Hook::from([](ModContext& context) -> ErrorOr<void> {
        ErrorOr<u32> wanted = player_wanted_level();
        u32 level = wanted.value_or(0);
        // Changes nothing at run time, since value_or(0) already gave 0 for an error; both ways of
        // reading an ErrorOr have to compile.
        if (!wanted) level = 0;
        (void)context.schedule_timer(context.now_ms(), TimerCallback::from([](ModContext&, u64 now) { return TimerOutcome{false, now}; }));
        (void)level;
        return {};
    }));
    mod.subscribe("x", EventHandler::from([](ModContext&, BusEvent const&) -> ErrorOr<void> { return {}; }));
    (void)mod.read_flag("volume.step-2");
#elif CASE == 1
    // Returns void, where the handler in bind_twice returns ErrorOr<void>.
    mod.register_action("toggle", {}, ActionHandler::from([](ModContext&) {}));
#elif CASE == 2
    // Takes a u64 beyond the ModContext& that case 0's start hook takes.
    mod.add_start_hook(Hook::from([](ModContext&, u64) -> ErrorOr<void> { return {}; }));
#elif CASE == 3
    // Null is enough for code that is only compiled; the fault is the callback's bool in place of
    // a TimerOutcome.
    ModContext* context = nullptr;
    (void)context->schedule_timer(0, TimerCallback::from([](ModContext&, u64) { return true; }));
#elif CASE == 4
    mod.add_menu_page(MenuProvider::from(PageWithoutRefresh{}));
#elif CASE == 5
    // Lacks the leading ModContext& of case 0's subscriber.
    mod.subscribe("x", EventHandler::from([](BusEvent const&) -> ErrorOr<void> { return {}; }));
#elif CASE == 6
    // ErrorOr<void> can report a failure but carries no value for the export's caller.
    mod.add_export("sum", 0, "", ExportHandler::from([](ModContext&, ValueList const&) -> ErrorOr<void> { return {}; }));
#elif CASE == 7
    (void)PromptAnswer::from([](ModContext&, String) -> ErrorOr<void> { return {}; });
#elif CASE == 8
    mod.add_game_event_handler(GameEventHandler::from([](ModContext&, GameEventKind) -> ErrorOr<void> { return {}; }));
#elif CASE == 9
    mod.set_thread_check(ThreadCheck::from([](ModContext&) { return false; }));
#elif CASE == 10
    // The handler has the same shape as the one in bind_twice, which leaves the capital in the
    // name as the difference from "bound".
    mod.register_action("Next", {}, ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; }));
#elif CASE == 11
    (void)mod.read_number("fade..out");
#endif
}

}  // namespace zarvo

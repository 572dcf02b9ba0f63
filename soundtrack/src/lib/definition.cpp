// The soundtrack mod as it declares itself to the framework: identity,
// settings, its menu, five actions, the start and unload hooks.
#include "audio_backend/audio_backend.h"
#include "lib/chase_controller.h"
#include "lib/menu_pages.h"
#include "lib/mod_state.h"
#include "lib/settings.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

namespace {

using namespace soundtrack;

// Every callback holds one counted reference to the shared state.
template <typename F>
ActionHandler action(RefPtr<ModState> const& shared, F body) {
    // The lambda copies `shared` and `body`, so the handler keeps the state alive by itself after
    // define_mod has returned and its own RefPtr is gone.
    return ActionHandler::from([shared, body](ModContext& context) -> ErrorOr<void> {
        // Held until the body returns, which is what the functions in chase_controller.h ask of
        // their callers.
        StateUse state(*shared);
        body(*state, context);
        return {};
    });
}

}  // namespace

void define_mod(ModDefinition& mod) {
    ModPackage const& package = linked_mod_package();
    mod.id = String(package.id);
    mod.version = String(package.version);
    mod.author = String("Velmora authors");
    mod.description = String("Dynamic local MP3/WAV chase soundtrack triggered by wanted level with smooth fade-out");

    RefPtr<ModState> shared = make_ref<ModState>();
    read_settings(*shared, mod);

    // First, so that its `menu` action leads the action table.
    (void)mod.add_menu_page(make_menu_provider(shared));
    (void)mod.register_action("toggle_chase_ost", {},
                        action(shared, [](ModState& s, ModContext& c) { toggle_enabled(s, c); }));
    (void)mod.register_action("next_track", {},
                        action(shared, [](ModState& s, ModContext& c) { skip_track(s, c, c.now_ms()); }));
    (void)mod.register_action("volume_up", {}, action(shared, [](ModState& s, ModContext& c) {
                            apply_volume(s, c, s.volume + 10u > kMaxVolume ? kMaxVolume : s.volume + 10u);
                        }));
    (void)mod.register_action("volume_down", {}, action(shared, [](ModState& s, ModContext& c) {
                            apply_volume(s, c, s.volume < 10 ? 0 : s.volume - 10u);
                        }));
    (void)mod.register_action("reload_folder", {}, action(shared, [](ModState& s, ModContext& c) {
                            usize n = rescan(s.library);
                            (void)c.notify(format("Velmora: {} track(s) in {}", n, s.library.display_folder.view()).view());
                        }));

    mod.add_start_hook(Hook::from([shared](ModContext& context) -> ErrorOr<void> {
        StateUse state(*shared);
        u64 now = context.now_ms();
        reseed(*state, now);
        read_settings(*state, context);
        rescan(state->library);
        RefPtr<ModState> for_timer = shared;
        context.schedule_timer(now + kChaseIntervalMs, TimerCallback::from([for_timer](ModContext& c, u64 at) {
                                   StateUse s(*for_timer);
                                   return tick(*s, c, at);
                               }));
        return {};
    }));
    mod.add_unload_hook(Hook::from([shared](ModContext&) -> ErrorOr<void> {
        StateUse state(*shared);
        stop_playback(*state);
        audio_backend::shutdown();
        return {};
    }));
    mod.set_thread_check(ThreadCheck::from([] { return audio_backend::worker_running(); }));
}

}  // namespace zarvo

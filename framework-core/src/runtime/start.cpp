/*
 * Loads the configuration, lets the linked mod declare itself, logs what was found and builds the
 * Runtime that the frame tick drives. The log opens as soon as the settings are known, because the
 * later stages report through it. Data is moved along rather than copied: the merged configuration
 * goes into the ModDefinition and from there into the Runtime, so whatever reads it from one
 * holder must run before it moves to the next. Without a ready link, or with the framework
 * disabled, the outcome is Stopped and a null runtime. Joining the bus comes last, once the
 * Runtime holds the shared state.
 */
#include "runtime/start.h"

#include "config/settings.h"
#include "engine/game_memory.h"
#include "error/error.h"
#include "link/link.h"
#include "log/clock.h"
#include "log/log.h"
#include "runtime/bus_slot.h"
#include "runtime/mod_package.h"
#include "runtime/version.h"
#include "shared/action_registry.h"
#include "shared/mod_definition.h"
#include "shared/runtime.h"
#include "storage/file_writer.h"
#include "storage/saved_settings.h"
#include "support/memory.h"
#include "sys/files.h"
#include "sys/game_folder.h"

namespace zarvo {

namespace {

constexpr StringView kFrameworkVersion = ZARVO_VERSION_TEXT;

void open_log(FrameworkSettings const& settings, ModPackage const& package) {
    WideString game = game_folder();
    LogFileChoice choice{settings.log_file, game, ZARVO_LINK.mod_count, ZARVO_LINK.mod_index, package.id};
    open_log_file(choice, [](char16_t const* path) { return ensure_folder(path); });
}

void log_mod_line(ModDefinition const& mod) {
    StringBuilder line;
    format_into(line, "mod: {} {}", mod.id.view(), mod.version.view());
    if (!mod.author.is_empty()) format_into(line, " by {}", mod.author.view());
    if (!mod.detail.is_empty()) format_into(line, " ({})", mod.detail.view());
    if (!mod.description.is_empty()) format_into(line, ": {}", mod.description.view());
    log_line(line.view());
}

// The two lists run in parallel: bindings[i] belongs to actions[i], so bindings needs an entry for
// each action, an empty one if it has no key.
void log_action_lines(ActionRegistry const& actions, Vector<Vector<KeyBinding>> const& bindings) {
    for (usize i = 0; i < actions.size(); ++i) {
        if (bindings[i].is_empty())
            log_format("action `{}` (unbound)", actions[i].name.view());
        else
            log_format("action `{}` on {}", actions[i].name.view(),
                       format_bindings(std::span<KeyBinding const>(bindings[i].data(), bindings[i].size())));
    }
}

// Empties most of the definition and part of the config into the new Runtime, so the caller must
// be done with the moved fields. The export descriptions are not touched, which lets start still
// pass them to join_bus afterwards.
Runtime* build_runtime(ModDefinition& mod, ConfigLoad& config, Vector<Vector<KeyBinding>> bindings,
                       u32 home_thread) {
    auto* runtime = make<Runtime>();
    runtime->id = std::move(mod.id);
    runtime->version = std::move(mod.version);
    runtime->author = std::move(mod.author);
    runtime->description = std::move(mod.description);
    runtime->detail = std::move(mod.detail);
    runtime->actions = std::move(mod.actions);
    runtime->shared.steps = mod.steps;
    runtime->game_event_handlers = std::move(mod.game_event_handlers);
    runtime->entity_created_handlers = std::move(mod.entity_created_handlers);
    runtime->entity_removed_handlers = std::move(mod.entity_removed_handlers);
    runtime->shared.zones = std::move(mod.zones);
    // Keeps the order of the bindings, so hotkey i goes on belonging to action i.
    for (auto& list : bindings) runtime->hotkeys.push(HotkeyState{std::move(list), false, 0});
    runtime->home_thread = home_thread;
    runtime->pending_start_hooks = std::move(mod.start_hooks);
    runtime->unload_hooks = std::move(mod.unload_hooks);
    runtime->thread_check = std::move(mod.thread_check);
    for (usize i = 0; i < mod.menu_pages.size(); ++i) {
        Menu& menu = runtime->menus.emplace();
        menu.menu_index = static_cast<u16>(i);
        // The index stays valid because the whole action list was moved over in its order.
        menu.open_action = mod.menu_pages[i].action_index;
        menu.provider = std::move(mod.menu_pages[i].provider);
    }
    runtime->settings = config.settings;
    runtime->shared.live_config = mod.take_configuration();
    runtime->shared.changed_settings = std::move(config.saved_settings);
    runtime->bus_subscriptions = std::move(mod.bus_subscriptions);
    runtime->shared.profiler.profile_actions = config.settings.profile_actions;
    runtime->shared.profiler.profile_ms = config.settings.profile_ms;
    // Cloned from the runtime's id, since mod.id was already moved from above.
    runtime->shared.store.folder = runtime->id.clone();
    return runtime;
}

}  // namespace

StartOutcome start(StartMode mode) {
    // Stands ahead of the reads of ZARVO_LINK below, and before anything is loaded or logged.
    if (!link_ready()) return {Lifecycle::Stopped, nullptr};

    ModPackage const& package = linked_mod_package();
    ConfigLoad config = load_configuration();
    open_log(config.settings, package);

    // A count of 0 is shown as 1 and the index is counted from 0, so index 0 with count 0 logs
    // "mod 1 of 1".
    u16 mod_count = ZARVO_LINK.mod_count == 0 ? 1 : ZARVO_LINK.mod_count;
    log_format("Zarvo {} running {} {} (mod {} of {}); game timestamp {:#010x}", kFrameworkVersion, package.id,
               package.version, u32(ZARVO_LINK.mod_index) + 1, mod_count, ZARVO_LINK.game_timestamp);
    // Another build: its places are unknown, so game access gives nothing
    // there; said once, while everything else runs as usual.
    if (ZARVO_LINK.game_base != 0 && !game_places_usable()) log_format("{}", Error::unsupported("game access"));
    log_format("config: embedded {} bytes, {} {}", config.embedded_length, "zarvo.toml",
               config.zarvo_toml_read ? "read" : "not found");
    // Returns before the file writer starts and before define_mod, so a disabled mod declares
    // nothing and none of its hooks are gathered.
    if (!config.settings.enabled) {
        // Everything gathered so far, warnings included, goes unlogged.
        log_line("zarvo.enabled = false: not running any actions");
        return {Lifecycle::Stopped, nullptr};
    }
    // Runs while the config is still whole; its merged part moves into the definition a few lines
    // down.
    load_mod_settings(config, package.id);
    saved_settings_loaded(config.saved_settings_partial);
    // Started with the log's flusher: thread creation costs no frame.
    (void)start_file_writer();

    ModDefinition mod(std::move(config.merged));
    define_mod(mod);
    log_mod_line(mod);

    Vector<String>& warnings = config.warnings;
    // Marks where the mod's own warnings begin. The limit is a position in the list, not a count:
    // with 3 earlier warnings, keep is 3 + kWarningsPerSource. Both checks below share keep and
    // dropped, so one allowance covers them together.
    usize first_mod_warning = warnings.size();
    for (String& w : mod.warnings) warnings.push(std::move(w));
    usize dropped = 0, keep = first_mod_warning + kWarningsPerSource;
    mod.warn_unknown_settings(ZARVO_LINK.mod_count, warnings, keep, &dropped);
    Vector<Vector<KeyBinding>> bindings =
        apply_key_overrides(mod.actions, mod.configuration(), ZARVO_LINK.mod_count, warnings, keep, &dropped);
    cap_warnings(warnings, first_mod_warning, "[mod] and [keys]", dropped);
    for (String const& warning : warnings) log_format("config: {}", warning);
    log_action_lines(mod.actions, bindings);

    // 0 means no thread is settled yet. An early start leaves it so, because mode.thread_id
    // carries nothing usable then.
    u32 home_thread = 0;
    if (mode.early) {
        log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    } else {
        home_thread = mode.thread_id;
        log_format("running actions on thread {} (the thread of the first cheat-input call)", mode.thread_id);
    }
    // The step may be null, and then no exports are installed. It runs before join_bus, so the
    // exports are in place when their descriptions are handed to the bus.
    if (mod.steps.install_exports) mod.steps.install_exports(std::move(mod.exports));
    Runtime* runtime = build_runtime(mod, config, std::move(bindings), home_thread);
    // Set before join_bus, which receives the shared state and no separate id. publish_event also
    // reads this copy when it queues a local event.
    runtime->shared.mod_id = runtime->id.clone();
    // The start does not depend on an attachment: without one, publish_event queues events locally
    // and call_export answers no_such_export.
    join_bus(runtime->shared, runtime->version.view(),
             std::span<ExportDescription const>(mod.export_descriptions.data(), mod.export_descriptions.size()),
             now_ms());
    return {Lifecycle::Running, runtime};
}

}  // namespace zarvo

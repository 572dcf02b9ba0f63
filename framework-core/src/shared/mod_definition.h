// What a mod declares to the framework while the start sequence runs.
#pragma once

#include "config/config.h"
#include "shared/action_registry.h"
#include "shared/game_event.h"
#include "shared/menu_provider.h"
#include "shared/mod_context.h"

namespace zarvo {

using Hook = Callback<ErrorOr<void>(ModContext&)>;
// Whether a thread the mod started may still run the module's code.
using ThreadCheck = Callback<bool()>;

// An event as a subscription receives it.
struct BusEvent {
    String publisher;  // the publishing mod's id (empty when its slot is unknown)
    String name;
    ValueList values;
};
using EventHandler = Callback<ErrorOr<void>(ModContext&, BusEvent const&)>;
struct EventSubscription {
    String event;  // an event name, or "*" for every event
    EventHandler handler;
};

// An operation other mods may run: (context, arguments) -> results.
using ExportHandler = Callback<ErrorOr<ValueList>(ModContext&, ValueList const&)>;
struct Export {
    String name;
    String description;
    u8 kind = 0;
    ExportHandler handler;  // empty while it runs
};

struct MenuPageEntry {
    usize action_index;
    MenuProvider provider;
};

class ModDefinition {
public:
    explicit ModDefinition(Config configuration) : configuration_(std::move(configuration)) {}

    String id;
    String version;
    String author;
    String description;
    String detail;

    // Settings by key without the "mod." prefix. A value that is present but
    // does not parse adds a warning and reads as absent.
    Optional<String> read_text(SettingKey key) const;
    Optional<u64> read_number(SettingKey key);
    Optional<bool> read_flag(SettingKey key);

    // InvalidArgument for a name made at run time that is not lower-case
    // letters, digits and `_`, or one already registered; either is also a
    // "config: " warning, and the handler is destroyed.
    ErrorOr<void> register_action(ActionName name, Vector<KeyBinding> default_bindings, ActionHandler handler);
    // Default hotkeys from their text as [keys] takes it: "Ctrl+F8",
    // "F7, Shift+F7" or "none". A text with a fault gives none and adds the
    // warning "default hotkeys `{}`: {}" (logged as a "config: " line).
    Vector<KeyBinding> keys(StringView text);
    // Registers the page's opening action ("menu", then "menu_2", ...) on
    // F10; the page exists only if that action was registered (the error
    // says why it was not).
    ErrorOr<void> add_menu_page(MenuProvider provider);
    void add_start_hook(Hook hook) { start_hooks.push(std::move(hook)); }
    void add_unload_hook(Hook hook) { unload_hooks.push(std::move(hook)); }
    // Game events: every handler receives every event, in registration
    // order; entity handlers are per entity kind (0 to 4).
    void add_game_event_handler(GameEventHandler handler);
    void add_entity_created_handler(u8 kind, EntityCreatedHandler handler);
    void add_entity_removed_handler(u8 kind, EntityRemovedHandler handler);
    void add_zone(Zone zone) { zones.push(std::move(zone)); }
    // `event` is an exact event name, or "*" for all of them.
    void subscribe(StringView event, EventHandler handler);
    // `kind` is the mod's own, published unchanged with the description.
    void add_export(StringView name, u8 kind, StringView description, ExportHandler handler);
    // Asked by an unload after the unload hooks: while it answers true the
    // module must not be discarded.
    void set_thread_check(ThreadCheck check) { thread_check = std::move(check); }

    // With one Zarvo mod in the game its [mod] section is this mod's alone:
    // a setting there that the definition never read is a misspelling or a
    // leftover, said with the closest name it did read. A mod that reads no
    // setting at definition gets no such warnings. Only warnings that will be
    // logged are made: past `keep` entries of `out`, one more is counted in
    // `dropped` (for cap_warnings) without its text or its closest name.
    void warn_unknown_settings(u16 mod_count, Vector<String>& out, usize keep = usize(-1),
                               usize* dropped = nullptr) const;

    Config const& configuration() const { return configuration_; }
    Config take_configuration() { return std::move(configuration_); }

    Vector<Hook> start_hooks;
    Vector<Hook> unload_hooks;
    ThreadCheck thread_check;
    ActionRegistry actions;
    Vector<MenuPageEntry> menu_pages;
    Vector<String> warnings;
    Vector<GameEventHandler> game_event_handlers;
    Vector<KindHandler<EntityCreatedHandler>> entity_created_handlers;
    Vector<KindHandler<EntityRemovedHandler>> entity_removed_handlers;
    Vector<Zone> zones;
    Vector<EventSubscription> bus_subscriptions;
    Vector<Export> exports;
    Vector<ExportDescription> export_descriptions;
    // The optional steps the definition's calls brought in.
    FrameSteps steps;

private:
    Config configuration_;
    usize pages_asked_ = 0;
    mutable Vector<String> settings_read_;  // keys without "mod.", as asked
};

// The definition routine of the one mod this module links.
void define_mod(ModDefinition& definition);

}  // namespace zarvo

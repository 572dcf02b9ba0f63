// What a mod declares to the framework while the start sequence runs.
#pragma once

#include "config/config.h"
#include "menu/menu_provider.h"
#include "registry/action_registry.h"
#include "runtime/mod_context.h"

namespace zarvo {

using Hook = Callback<ErrorOr<void>(ModContext&)>;
// Whether a thread the mod started may still run the module's code.
using ThreadCheck = Callback<bool()>;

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
    Optional<String> read_text(StringView key) const;
    Optional<u64> read_number(StringView key);
    Optional<bool> read_flag(StringView key);

    void register_action(StringView name, Vector<KeyBinding> default_bindings, ActionHandler handler);
    // Registers the page's opening action ("menu", then "menu_2", ...) on
    // F10; the page exists only if that action was registered.
    void add_menu_page(MenuProvider provider);
    void add_start_hook(Hook hook) { start_hooks.push(std::move(hook)); }
    void add_unload_hook(Hook hook) { unload_hooks.push(std::move(hook)); }
    // Asked by an unload after the unload hooks: while it answers true the
    // module must not be discarded.
    void set_thread_check(ThreadCheck check) { thread_check = std::move(check); }

    Config const& configuration() const { return configuration_; }
    Config take_configuration() { return std::move(configuration_); }

    Vector<Hook> start_hooks;
    Vector<Hook> unload_hooks;
    ThreadCheck thread_check;
    ActionRegistry actions;
    Vector<MenuPageEntry> menu_pages;
    Vector<String> warnings;

private:
    Config configuration_;
    usize pages_asked_ = 0;
};

// The definition routine of the one mod this module links.
void define_mod(ModDefinition& definition);

}  // namespace zarvo

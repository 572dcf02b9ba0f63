// A test mod for the start sequence: identity with every optional part,
// setting reads that warn, good, bad and repeated action names, two menu
// pages and a hook of each kind.
#include "keys/key_names.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-test", "9.9.9"};
    return package;
}

namespace {

// Only ctrl can be chosen; the other two modifiers stay off. The name must be known to find_key.
KeyBinding key(StringView name, bool ctrl = false) { return KeyBinding{ctrl, false, false, find_key(name).value()}; }

Vector<KeyBinding> one(KeyBinding binding) {
    Vector<KeyBinding> list;
    list.push(binding);
    return list;
}

// A handler that does nothing, for actions where only the registration matters.
ActionHandler succeed() {
    return ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; });
}

MenuProvider empty_pages() {
    // The table is static because the provider keeps working with its address after this function
    // returns. The object is null, so the first operation ignores its argument, and the others are
    // left null.
    static constexpr MenuProvider::Operations operations{[](void*) {}, nullptr, nullptr, nullptr, nullptr};
    return MenuProvider(nullptr, &operations);
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    mod.author = String("Bench Author");
    mod.detail = String("test build");
    mod.description = String("exercises the start sequence");
    (void)mod.read_number("volume");
    (void)mod.read_flag("shuffle");
    (void)mod.register_action("toggle", one(key("F5")), succeed());
    // A name made at run time: a literal this bad would not compile.
    (void)mod.register_action(StringView("Next"), one(key("F6")), succeed());
    (void)mod.register_action("toggle", one(key("F7")), succeed());
    (void)mod.register_action("cycle", one(key("F6", true)), succeed());
    (void)mod.add_menu_page(empty_pages());
    (void)mod.add_menu_page(empty_pages());
    mod.add_start_hook(Hook::from([](ModContext&) -> ErrorOr<void> { return {}; }));
    mod.add_unload_hook(Hook::from([](ModContext&) -> ErrorOr<void> { return Error::failed("the first hook"); }));
    mod.add_unload_hook(Hook::from([](ModContext&) -> ErrorOr<void> {
        log_line("test mod: second unload hook ran");
        return {};
    }));
}

}  // namespace zarvo

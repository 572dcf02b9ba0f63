// A test mod for frames: two bound actions that log the thread they run on
// and post a notification, a start hook that waits for the player.
#include "keys/key_names.h"
#include "link/host_link.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-frames", "1.0.0"};
    return package;
}

namespace {

Vector<KeyBinding> on(StringView key) {
    Vector<KeyBinding> list;
    list.push(KeyBinding{false, false, false, find_key(key).value()});
    return list;
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    (void)mod.register_action("ping", on("F5"), ActionHandler::from([](ModContext&) -> ErrorOr<void> {
                            log_format("test mod: ping on thread {}", ZARVO_LINK.current_thread_id.get()());
                            return {};
                        }));
    (void)mod.register_action("hello", on("F6"), ActionHandler::from([](ModContext& context) -> ErrorOr<void> {
                            (void)context.notify("Frames: hello");
                            return {};
                        }));
    mod.add_start_hook(Hook::from([](ModContext& context) -> ErrorOr<void> {
        log_format("test mod: started at {} ms", context.now_ms());
        return {};
    }));
}

}  // namespace zarvo

// A test mod for the store, text prompts and images: it declares no menu
// (its prompts use the bare menu), keeps a counter and a name in its store,
// asks for the name with a prompt and shows pictures.
#include "keys/key_names.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

// Keeps a counter and a name in the mod's store, and offers prompts and images through actions on
// F5 to F9. The start hook logs both stored values, so the log shows what the store held when the
// mod started. Counting reads the store, adds one and writes back, while the name is written by
// the handler that receives the prompt's answer. Images are added under tags and removed by tag or
// all together.
ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-overlay", "1.0.0"};
    return package;
}

namespace {

Vector<KeyBinding> on(StringView key) {
    Vector<KeyBinding> list;
    // The three false flags leave the modifiers out. value() is taken without a check, so key must
    // be a name that find_key knows.
    list.push(KeyBinding{false, false, false, find_key(key).value()});
    return list;
}

// The store's counter as a number; a missing or odd value counts as 0.
u64 count_in(ModContext& context) {
    Optional<String> text = context.store_get("count");
    // Both a missing entry and text that is not a number end up as none, which the next line turns
    // into 0. The first count on an empty store is therefore 1.
    Optional<u64> n = text ? value_as_number(text->view()) : none;
    return n ? *n : 0;
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    mod.add_start_hook(Hook::from([](ModContext& context) -> ErrorOr<void> {
        Optional<String> name = context.store_get("name");
        // The view points into name, which lives until the hook returns. The literal is wrapped so
        // that both branches of the conditional have the same type.
        log_format("test mod: count {}, name {}", count_in(context), name ? name->view() : StringView("(none)"));
        return {};
    }));
    (void)mod.register_action("count", on("F5"), ActionHandler::from([](ModContext& context) -> ErrorOr<void> {
                            u64 next = count_in(context) + 1;
                            // TRY leaves with the store's error, so the line below reports only a
                            // count that was stored. With 41 in the store, this writes 42.
                            TRY(context.store_set("count", format("{}", next).view()));
                            log_format("test mod: counted {}", next);
                            return {};
                        }));
    (void)mod.register_action("ask", on("F6"), ActionHandler::from([](ModContext& context) -> ErrorOr<void> {
                            Optional<String> name = context.store_get("name");
                            // The answer may come after this action has returned, so the handler
                            // captures nothing and uses the context it is given, not the outer
                            // one.
                            auto answer = PromptAnswer::from([](ModContext& c, Optional<String> text) -> ErrorOr<void> {
                                // A missing answer is a normal outcome and not an error; the
                                // stored name stays as it was.
                                if (!text) {
                                    log_line("test mod: no answer");
                                    return {};
                                }
                                log_format("test mod: answer `{}`", text->view());
                                return c.store_set("name", text->view());
                            });
                            return context.request_prompt("Your name", name ? name->view() : StringView("Player"),
                                                          std::move(answer));
                        }));
    (void)mod.register_action("pictures", on("F7"), ActionHandler::from([](ModContext& context) -> ErrorOr<void> {
                            // Clearing first means that a repeated F7 starts afresh instead of
                            // adding the same pictures again.
                            context.clear_images();
                            TRY(context.add_image("badge.png", "badge", 1500, 100, 320, 180));
                            // If this one fails, TRY returns at once and nothing here takes the
                            // badge away again.
                            TRY(context.add_image("bar.png", "bar", 100, 900.5f, 1720, 40.25f));
                            // A line break would start a picture line of its own: refused.
                            if (!context.add_image("bar.png\nbadge.png", "broken", 0, 0, 1, 1).is_error())
                                return Error::failed("an image source with a line break was taken");
                            return {};
                        }));
    (void)mod.register_action("drop_badge", on("F8"), ActionHandler::from([](ModContext& context) -> ErrorOr<void> {
                            // Removes by tag, so the picture tagged bar is not asked for;
                            // no_pictures clears both.
                            context.remove_images("badge");
                            return {};
                        }));
    (void)mod.register_action("no_pictures", on("F9"), ActionHandler::from([](ModContext& context) -> ErrorOr<void> {
                            context.clear_images();
                            return {};
                        }));
}

}  // namespace zarvo

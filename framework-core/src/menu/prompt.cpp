/*
 * Shows a text prompt as a page in the mod's first menu and hands the outcome to the request's
 * handler. A pending request is taken from the shared slot and either becomes that page or is
 * answered with none at once. Events then update the text and record a decision in the menu's
 * prompt, and a separate delivery step removes the prompt and calls the handler. Callers reach the
 * three steps through the table at the end.
 */
#include "menu/prompt.h"

#include "log/log.h"
#include "menu/menu.h"
#include "shared/frame_input.h"
#include "shared/runtime.h"
#include "support/utf.h"

namespace zarvo {

namespace {

// Must match the order in which fill_rows pushes the rows.
constexpr usize kOkRow = 0;

void fill_rows(MenuPage& page, StringView text) {
    page.items.clear();
    page.items.push(MenuItem{String("OK"), String(text), String("Enter accepts"), kButton});
    page.items.push(MenuItem{String("Cancel"), String(), String("Escape cancels"), kButton});
}

// The first `count` scalar values of a text.
StringView first_chars(StringView text, usize count) {
    usize at = 0;
    // Steps by whole code points so that the cut never splits one: "éa" with a count of 1 keeps
    // both UTF-8 bytes of "é".
    for (usize seen = 0; seen < count && at < text.size(); ++seen) (void)next_code_point(text, at);
    return text.prefix(at);
}

// A text means accepted, none means cancelled or not shown. A handler's error is only logged.
void answer(Runtime& runtime, PromptAnswer& handler, Optional<String> text, u64 now_ms) {
    if (!handler) return;
    ModContext context = runtime.context(now_ms);
    ErrorOr<void> result = handler(context, std::move(text));
    if (result.is_error()) log_format("text prompt: the answer's handler failed: {}", result.error());
}

}  // namespace

MenuPage prompt_page(StringView title, StringView text) {
    MenuPage page;
    page.title = String(title);
    fill_rows(page, text);
    page.search = String(text);
    page.page_id = kPromptPageId;
    return page;
}

void show_prompt_request(Runtime& runtime, FrameInput& input) {
    u64 now_ms = input.now_ms();
    Optional<PromptRequest>& slot = runtime.shared.prompt_request;
    if (!slot) return;
    PromptRequest request = std::move(*slot);
    // Emptied before anything can answer, so each request is handled once, even when it is turned
    // down.
    slot.reset();

    if (runtime.menus.is_empty()) {
        // A mod without menus gets one for its prompts that no hotkey opens
        // and whose root page never builds.
        Menu& bare = runtime.menus.emplace();
        bare.menu_index = 0;
    }
    Menu& first = runtime.menus[0];
    bool other_menu = !first.cannot_show && !any_menu_open(runtime) && foreign_menu_holds_input(runtime, now_ms);
    if (first.cannot_show || any_menu_open(runtime) || other_menu) {
        StringView reason = first.cannot_show ? StringView("the menu can't be shown")
                            : other_menu      ? StringView("another mod's menu is open")
                                              : StringView("the mod's menu is open");
        log_format("text prompt `{}`: not shown, {}", request.title.view(), reason);
        answer(runtime, request.on_answer, none, now_ms);
        return;
    }
    StringView text = first_chars(request.initial_text.view(), kSearchMaxChars);
    first.pages.clear();
    first.pages.push(prompt_page(request.title.view(), text));
    hold_current_input(first, input);
    // Codes typed before the prompt took over must not end up in its text.
    first.typed.clear();
    first.prompt = MenuPrompt{String(text), std::move(request.on_answer), false, none};
    runtime.shared.prompt_showing = true;
}

void prompt_event(Menu& menu, MenuEvent const& event) {
    MenuPrompt& prompt = *menu.prompt;
    switch (event.kind) {
        case MenuEvent::Kind::TextChanged: {
            prompt.text = event.text.clone();
            MenuPage& page = menu.pages.last();
            // The OK row shows the text as its value, so the rows are rebuilt with each change.
            fill_rows(page, prompt.text.view());
            keep_cursor_in_rows(page);
            break;
        }
        case MenuEvent::Kind::Activate:
            menu.pages.clear();
            prompt.decided = true;
            // Any other row leaves the answer absent, which the handler receives as a cancel.
            if (event.row == kOkRow) prompt.answer = prompt.text.clone();
            break;
        case MenuEvent::Kind::Closed:
            prompt.decided = true;
            prompt.answer.reset();
            break;
        default: break;
    }
}

void deliver_prompt_answer(Runtime& runtime, Menu& menu, u64 now_ms) {
    // Waits while the menu is open and undecided. A menu that closed without a decision still gets
    // its handler called, with none.
    if (!menu.prompt || (!menu.prompt->decided && menu.is_open())) return;
    MenuPrompt prompt = std::move(*menu.prompt);
    // The prompt is detached and the flag lowered before the handler runs, so it sees the prompt
    // as finished.
    menu.prompt.reset();
    runtime.shared.prompt_showing = false;
    answer(runtime, prompt.on_answer, prompt.decided ? std::move(prompt.answer) : Optional<String>(), now_ms);
}

PromptSteps const kPromptSteps{&show_prompt_request, &prompt_event, &deliver_prompt_answer};

}  // namespace zarvo

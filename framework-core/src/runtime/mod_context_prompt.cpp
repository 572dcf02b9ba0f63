// The mod-interface operations on the text prompt; the first request brings
// in the prompt's steps.
#include "menu/prompt.h"
#include "shared/mod_context.h"

namespace zarvo {

ErrorOr<void> ModContext::request_prompt(StringView title, StringView initial_text, PromptAnswer on_answer) {
    Exclusive<SharedState> state(guard_, state_);
    if (state->prompt_request) return Error::busy();
    state->prompt_request = PromptRequest{String(title), String(initial_text), std::move(on_answer)};
    state->steps.prompt = &kPromptSteps;
    return {};
}

void ModContext::close_prompt() {
    Exclusive<SharedState> state(guard_, state_);
    state->prompt_close_request = true;
}

bool ModContext::prompt_showing() const {
    Shared<SharedState> state(guard_, state_);
    return state->prompt_showing;
}

}  // namespace zarvo

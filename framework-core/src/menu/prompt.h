// Text prompts: a mod asks the player for a short text; the request is shown
// as the only page of the mod's first menu (a title, the line, "OK" and
// "Cancel"), and the mod's answer handler hears once, with the text or with
// nothing.
#pragma once

#include "runtime/callback.h"
#include "runtime/frame_steps.h"
#include "support/optional.h"
#include "support/result.h"
#include "support/string.h"

namespace zarvo {

class ModContext;
struct Runtime;
class FrameInput;
struct Menu;
struct MenuEvent;
struct MenuPage;

using PromptAnswer = Callback<ErrorOr<void>(ModContext&, Optional<String>)>;

// What a mod asks for; waits in the runtime until the next tick shows it.
struct PromptRequest {
    String title;
    String initial_text;
    PromptAnswer on_answer;  // may be empty: the answer is then discarded
};

// A prompt on screen, held by the first menu.
struct MenuPrompt {
    String text;
    PromptAnswer on_answer;
    bool decided = false;  // this frame chose an answer (below)
    Optional<String> answer;
};

inline constexpr u32 kPromptPageId = 165;

MenuPage prompt_page(StringView title, StringView text);

// After the menu-open request: shows a waiting request on the first menu, or refuses it
// with an empty answer at once.
// The prompt's steps (show_prompt_request, prompt_event,
// deliver_prompt_answer), filled in by the first request.
extern PromptSteps const kPromptSteps;

void show_prompt_request(Runtime& runtime, FrameInput& input);
// The first menu's events while its prompt is on screen.
void prompt_event(Menu& menu, MenuEvent const& event);
// The prompt-close request: the prompt's pages go; its answer is nothing.
void close_requested_prompt(Runtime& runtime, Menu& menu);
// Calls the answer handler once the frame decided an answer or the page
// stack emptied under the prompt.
void deliver_prompt_answer(Runtime& runtime, Menu& menu, u64 now_ms);
// Unloading: the prompt goes without an answer.
void discard_prompt(Runtime& runtime, Menu& menu);

}  // namespace zarvo

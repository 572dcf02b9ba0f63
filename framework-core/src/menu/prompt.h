// Text prompts: a mod asks the player for a short text; the request is shown
// as the only page of the mod's first menu (a title, the line, "OK" and
// "Cancel"), and the mod's answer handler hears once, with the text or with
// nothing.
#pragma once

#include "shared/frame_steps.h"
#include "shared/prompt_state.h"

namespace zarvo {

struct Runtime;
class FrameInput;
struct Menu;
struct MenuEvent;
struct MenuPage;

MenuPage prompt_page(StringView title, StringView text);

// The prompt's steps (show_prompt_request, prompt_event,
// deliver_prompt_answer), filled in by the first request.
extern PromptSteps const kPromptSteps;

// After the menu-open request: shows a waiting request on the first menu, or refuses it
// with an empty answer at once.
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

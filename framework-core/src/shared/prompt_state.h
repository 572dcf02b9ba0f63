// A text prompt's state: the mod's request and the prompt a menu shows.
#pragma once

#include "shared/callback.h"
#include "support/optional.h"
#include "support/result.h"
#include "support/string.h"

namespace zarvo {

class ModContext;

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

}  // namespace zarvo

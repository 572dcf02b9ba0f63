// The frame's and the start's optional steps. Each is filled by the
// operation that needs it (a definition call or a mod-interface call), so
// that a step's code is referenced only from that operation's object: a
// module whose mod never calls the operation does not link the step. An
// empty step is skipped where it would run.
#pragma once

#include "support/vector.h"

namespace zarvo {

struct Runtime;
struct Menu;
struct MenuEvent;
class FrameInput;
struct Store;
struct ImageLayer;
struct ImageList;
struct Export;

// The text prompt, from its request to its answer.
struct PromptSteps {
    void (*show_request)(Runtime& runtime, FrameInput& input);
    void (*event)(Menu& menu, MenuEvent const& event);
    void (*deliver_answer)(Runtime& runtime, Menu& menu, u64 now_ms);
};

struct FrameSteps {
    void (*store_save)(Store& store, u64 now_ms) = nullptr;
    // Bus events; also run for game and entity handlers, which drop the
    // local events and catch up with the ring.
    void (*bus_events)(Runtime& runtime, u64 now_ms, bool has_game_or_entity_handlers) = nullptr;
    void (*game_events)(Runtime& runtime, u64 now_ms) = nullptr;
    void (*entity_events)(Runtime& runtime, u64 now_ms) = nullptr;
    PromptSteps const* prompt = nullptr;
    void (*images_update)(ImageLayer& layer, ImageList const& images) = nullptr;
    // The unload's: the layer leaves the screen.
    void (*images_off)(ImageLayer& layer) = nullptr;
    // The start's: the export table, which then answers incoming calls.
    void (*install_exports)(Vector<Export> exports) = nullptr;
};

}  // namespace zarvo

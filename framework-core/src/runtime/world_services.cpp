// The services on the world: the world options, the streaming focus and
// the automatic model requests, with their mod-interface operations.
#include "log/clock.h"
#include "log/log.h"
#include "runtime/player_services.h"
#include "shared/mod_context.h"
#include "support/memory.h"

namespace zarvo {

namespace {

constexpr u64 kRecheckMs = 1000;
constexpr u64 kModelRequestKeptMs = 60000;

void maintain_world_options(PlayerServices& s, u64 now_ms) {
    WorldOptions const& options = s.world_options;
    if (!options.any() || elapsed_since(now_ms, s.last_world_pass_ms) < kRecheckMs) return;
    s.last_world_pass_ms = now_ms;
    if (options.f) apply_option_f();
    if (options.g) apply_option_g(*options.g);
    if (options.h) apply_option_h(clamped_option(*options.h, 0.05f, 1.0f));
}

void give_back_focus(PlayerServices& s, u64 now_ms) {
    if (!s.focus_pending || now_ms < s.focus_due_ms) return;
    s.focus_pending = false;
    Optional<FocusRecord> current = read_streaming_focus();
    // The game may have moved the focus on since; then it is the game's.
    if (!current || mem_compare(current->bytes, s.focus_written.bytes, sizeof current->bytes) != 0) return;
    write_streaming_focus(s.focus_replaced);
    log_line("streaming focus given back");
}

// Every request leaves within the minute: an unused one with its line, a
// used one silently (its spawn is long done by then).
void release_old_models(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.model_requests.size();) {
        ModelRequest const& request = s.model_requests[i];
        if (elapsed_since(now_ms, request.requested_ms) < kModelRequestKeptMs) {
            ++i;
            continue;
        }
        release_model_request(request.request_id);
        if (!request.used)
            log_format("{}: released the automatic request (no spawn used it)", model_id_text(request.model));
        s.model_requests.remove(i);
    }
}

void model_requests_step(PlayerServices& s, u64 now_ms) {
    if (!s.model_requests.is_empty()) release_old_models(s, now_ms);
}

}  // namespace

void hold_streaming_focus(PlayerServices& services, FocusRecord const& record, u64 hold_ms, u64 now_ms) {
    Optional<FocusRecord> current = read_streaming_focus();
    if (!current) return;
    // A second hold keeps the game's own record to give back.
    if (!services.focus_pending) services.focus_replaced = *current;
    services.focus_written = record;
    write_streaming_focus(record);
    services.focus_pending = true;
    // A hold that runs past the clock's end lasts for ever.
    services.focus_due_ms = hold_ms > ~u64(0) - now_ms ? ~u64(0) : now_ms + hold_ms;
    start_service(services, kFocusStep, &give_back_focus);
}

bool use_model_request(PlayerServices& services, u64 model) {
    for (ModelRequest& request : services.model_requests)
        if (request.model == model && !request.used) {
            request.used = true;
            return true;
        }
    return false;
}

void ModContext::set_world_options(WorldOptions const& options) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.world_options = options;
    start_service(state->services, kWorldOptionsStep, &maintain_world_options);
}

void ModContext::hold_streaming_focus(FocusRecord const& record, u64 hold_ms) {
    Exclusive<SharedState> state(guard_, state_);
    zarvo::hold_streaming_focus(state->services, record, hold_ms, now_ms_);
}

void ModContext::track_model_request(u64 model, u16 request_id) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.model_requests.push(ModelRequest{model, now_ms_, request_id, false});
    start_service(state->services, kModelRequestsStep, &model_requests_step);
}

ErrorOr<void> ModContext::use_model_request(u64 model) {
    Exclusive<SharedState> state(guard_, state_);
    if (!zarvo::use_model_request(state->services, model)) return Error::nothing_found();
    return {};
}

}  // namespace zarvo

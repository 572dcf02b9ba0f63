// The services on the player character: invincibility, the character
// options and teleport, with their mod-interface operations.
#include "engine/entity_pools.h"
#include "error/error.h"
#include "log/clock.h"
#include "log/log.h"
#include "runtime/player_services.h"
#include "shared/mod_context.h"

namespace zarvo {

namespace {

constexpr u64 kRecheckMs = 1000;
constexpr u64 kTeleportGivesUpMs = 5001;
// Restored when the character's own values could not be read or were already all zero.
constexpr float kUnprotected = 1.0f;
constexpr ProtectionValues kProtected{};

// A float with one decimal, as the teleport lines show heights.
struct OneDecimal {
    float value;
};

void format_to(StringBuilder& out, OneDecimal number) {
    float v = number.value;
    if (v != v) {
        out.append(StringView("nan"));
        return;
    }
    // Checked before the cast below, which is undefined for values u64 can't hold; finite numbers
    // past the bound print as infinite too.
    if (v > 1e15f || v < -1e15f) {
        out.append(v < 0 ? StringView("-inf") : StringView("inf"));
        return;
    }
    bool negative = v < 0;
    // Rounds the magnitude to the nearest tenth: -12.34 becomes 123 and prints -12.3, while -0.04
    // becomes 0 and prints 0.0 without a sign.
    u64 tenths = u64((negative ? -double(v) : double(v)) * 10.0 + 0.5);
    if (negative && tenths != 0) out.append(StringView("-"));
    format_into(out, "{}.{}", tenths / 10, tenths % 10);
}

// An error becomes none, so the steps below skip the frame and try again on the next one.
Optional<EntityRef> live_player() {
    ErrorOr<EntityRef> player = player_character();
    if (player.is_error()) return none;
    return player.value();
}

// An empty stored reference matches nothing, so clearing it makes the step treat the player as
// new.
bool same(Optional<EntityRef> const& stored, EntityRef const& ref) { return stored && *stored == ref; }

// Protects a character not seen before at once, after saving its own values; the same character is
// only checked again once per kRecheckMs.
void maintain_invincibility(PlayerServices& s, u64 now_ms) {
    if (!s.invincible) return;
    Optional<EntityRef> player = live_player();
    if (!player) return;
    if (!same(s.protected_character, *player)) {
        Optional<ProtectionValues> read = read_protection(*player);
        bool all_zero = read.has_value();
        if (read)
            for (float v : read->values) all_zero = all_zero && v == 0.0f;
        // All zeros means the character is already protected. Saving them would leave it protected
        // after switching off, so the fallback is saved instead.
        if (read && !all_zero) {
            s.saved_protection = *read;
        } else {
            for (float& v : s.saved_protection.values) v = kUnprotected;
        }
        write_protection(*player, kProtected);
        s.protected_character = *player;
        s.last_protection_check_ms = now_ms;
        log_line("invincibility applied to the new player ped");
        return;
    }
    if (elapsed_since(now_ms, s.last_protection_check_ms) < kRecheckMs) return;
    s.last_protection_check_ms = now_ms;
    Optional<ProtectionValues> read = read_protection(*player);
    // Values that can't be read count as changed and are written again.
    bool intact = read.has_value();
    if (read)
        for (float v : read->values) intact = intact && v == 0.0f;
    if (!intact) {
        write_protection(*player, kProtected);
        log_line("invincibility re-applied (the game had changed it)");
    }
}

void maintain_character_options(PlayerServices& s, u64 now_ms) {
    CharacterOptions const& options = s.character_options;
    if (!options.any()) return;
    Optional<EntityRef> player = live_player();
    if (!player) return;
    // A new character gets the options at once, the same one again after each kRecheckMs.
    if (same(s.optioned_character, *player) && elapsed_since(now_ms, s.last_options_ms) < kRecheckMs) return;
    if (options.a) (void)apply_option_a(*player);
    if (options.b) apply_option_b(*player);
    if (options.c) apply_option_c(*player, clamped_option(options.c_parameter, 0.0f, 2.0f));
    if (options.d && lift_slot_limit(*player)) log_line("weapon slot limit lifted on the player ped");
    if (options.e) apply_option_e(*player);
    s.optioned_character = *player;
    s.last_options_ms = now_ms;
}

// Runs until the request ends in one of three ways: the character is gone, the ground is found, or
// time runs out. Until then each call asks for the area again and probes anew.
void continue_teleport(PlayerServices& s, u64 now_ms) {
    if (!s.teleport_pending) return;
    if (!is_alive(s.teleport_character)) {
        s.teleport_pending = false;
        return;
    }
    Position target{s.teleport_x, s.teleport_y, s.teleport_z};
    load_area_at(target);
    if (Optional<float> ground = probe_ground(target)) {
        // One unit above the ground found: ground at 31.5 puts the character at 32.5.
        Position on_ground{s.teleport_x, s.teleport_y, *ground + 1.0f};
        set_character_position(s.teleport_character, on_ground);
        log_format("teleport: on the ground at ({}, {}, {})", OneDecimal{on_ground.x}, OneDecimal{on_ground.y},
                   OneDecimal{on_ground.z});
        s.teleport_pending = false;
        return;
    }
    // Giving up moves nothing, since request_teleport already put the character at the fallback
    // height.
    if (elapsed_since(now_ms, s.teleport_requested_ms) < kTeleportGivesUpMs) return;
    log_format("teleport: the ground didn't load in time; staying at height {}", OneDecimal{s.teleport_z});
    s.teleport_pending = false;
}

}  // namespace

void set_invincible(PlayerServices& services, bool on) {
    if (services.invincible == on) return;
    services.invincible = on;
    start_service(services, kInvincibilityStep, &maintain_invincibility);
    if (on) return;
    // Switching off gives the character it protected its own values back.
    if (services.protected_character && is_alive(*services.protected_character)) {
        // Only the character that was protected gets these values, not whoever is the player now;
        // one that is no longer alive is left alone.
        write_protection(*services.protected_character, services.saved_protection);
    }
    // Forgetting the character makes the next switch-on read and save its values afresh.
    services.protected_character = none;
}

ErrorOr<void> request_teleport(PlayerServices& services, float x, float y, float fallback_z, u64 now_ms) {
    // Returns the error before anything has changed, so an earlier pending teleport goes on.
    EntityRef player = TRY(player_character());
    // Put there at once at the fallback height: that is where it stays if
    // the ground never loads.
    set_character_position(player, Position{x, y, fallback_z});
    // There is one pending teleport: a new request overwrites the target, the character and the
    // start of the time limit.
    services.teleport_pending = true;
    services.teleport_character = player;
    services.teleport_requested_ms = now_ms;
    services.teleport_x = x;
    services.teleport_y = y;
    services.teleport_z = fallback_z;
    start_service(services, kTeleportStep, &continue_teleport);
    return {};
}

void ModContext::set_invincible(bool on) {
    Exclusive<SharedState> state(guard_, state_);
    // Qualified because the member function of the same name hides the free one.
    zarvo::set_invincible(state->services, on);
}

void ModContext::set_character_options(CharacterOptions const& options) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.character_options = options;
    state->services.optioned_character = none;  // applied at the next frame
    start_service(state->services, kCharacterOptionsStep, &maintain_character_options);
}

ErrorOr<void> ModContext::teleport_player(float x, float y, float fallback_z) {
    Exclusive<SharedState> state(guard_, state_);
    return request_teleport(state->services, x, y, fallback_z, now_ms_);
}

}  // namespace zarvo

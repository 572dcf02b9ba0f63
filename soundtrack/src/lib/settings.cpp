/*
 * Carries the mod's settings between its state and the stored keys, with one template serving both
 * readers so that definition and start apply the same caps. A field changes only when the reader
 * returns a value, so what the state already held acts as the default.
 */
#include "lib/settings.h"

#include "support/white_space.h"

namespace zarvo::soundtrack {

namespace {

// Works for both readers: the definition's (which warns) and the context's.
template <typename Reader>
void read_into(ModState& state, Reader& reader) {
    if (Optional<bool> v = reader.read_flag("enabled")) state.enabled = *v;
    if (Optional<String> v = reader.read_text("music_folder")) {
        // Blank text leaves the earlier setting standing. Only the setting changes here; the
        // folder and track lists keep their contents until a scan.
        StringView trimmed = trim_white_space(v->view());
        if (!trimmed.is_empty()) state.library.music_folder_setting = String(trimmed);
    }
    // Capped before narrowing to u8: 300 becomes 100, while casting first would wrap it to 44.
    if (Optional<u64> v = reader.read_number("volume")) state.volume = static_cast<u8>(*v > kMaxVolume ? kMaxVolume : *v);
    if (Optional<u64> v = reader.read_number("fade_out_ms")) state.fade_out_ms = *v > kMaxFadeOutMs ? kMaxFadeOutMs : *v;
    if (Optional<bool> v = reader.read_flag("shuffle")) state.shuffle = *v;
    if (Optional<bool> v = reader.read_flag("heat_tiers")) state.heat_tiers = *v;
    if (Optional<bool> v = reader.read_flag("toasts")) state.toasts = *v;
}

}  // namespace

void read_settings(ModState& state, ModDefinition& definition) { read_into(state, definition); }
void read_settings(ModState& state, ModContext const& context) { read_into(state, context); }

// Each write's result is dropped, so one failure does not stop the remaining keys.
void save_settings(ModState const& state, ModContext& context) {
    (void)context.write_flag_setting("enabled", state.enabled);
    (void)context.write_setting("music_folder", state.library.music_folder_setting.view());
    (void)context.write_number_setting("volume", state.volume);
    (void)context.write_number_setting("fade_out_ms", state.fade_out_ms);
    (void)context.write_flag_setting("shuffle", state.shuffle);
    (void)context.write_flag_setting("heat_tiers", state.heat_tiers);
    (void)context.write_flag_setting("toasts", state.toasts);
    (void)context.save_settings();  // a failure is logged; the next save writes everything again
}

}  // namespace zarvo::soundtrack

// The soundtrack's seven settings: read at definition time (with warnings)
// and again at start (without), saved whole when one changes.
#pragma once

#include "lib/mod_state.h"
#include "shared/mod_context.h"
#include "shared/mod_definition.h"

namespace zarvo::soundtrack {

// Reads `enabled`, `music_folder`, `volume`, `fade_out_ms`, `shuffle`,
// `heat_tiers`, `toasts` in that order; a value that does not parse keeps
// the previous one, out-of-range numbers are capped.
void read_settings(ModState& state, ModDefinition& definition);
void read_settings(ModState& state, ModContext const& context);

// Writes the seven values through the context and rewrites settings.toml.
void save_settings(ModState const& state, ModContext& context);

}  // namespace zarvo::soundtrack

// The process-wide table of this module's exports, which answers the
// incoming calls other mods make through this mod's bus slot.
#pragma once

#include "runtime/incoming_call.h"
#include "shared/mod_definition.h"

namespace zarvo {

// Replaces the table (once per start, before the bus is joined) and hooks
// it into the incoming call.
void install_exports(Vector<Export> exports);

// Gives the table's memory back when an unloaded copy is released (with
// `busy` held: no incoming call can be inside it).
void release_exports();

}  // namespace zarvo

/*
 * Packs typed values into 8-byte argument slots and runs commands by place; call_command looks the
 * handler up through command_handler on each call, then leaves the frame and the results to
 * call_handler.
 */
#include "engine/command_args.h"

#include "engine/game_memory.h"
#include "support/panic.h"

namespace zarvo {

CommandArgs& CommandArgs::add_float(float value) {
    // The bit pattern is copied, not converted: 1.0f becomes 0x3F800000 and the slot's high 32
    // bits stay zero.
    u32 bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return add(u64(bits));
}

CommandArgs& CommandArgs::add_reference(ScriptReference const& reference) {
    add(reference.slots[0]);
    return add(reference.slots[1]);
}

Optional<CommandHandler> command_handler(CommandPlace place) {
    if (!game_places_usable()) return none;
    return reinterpret_cast<CommandHandler>(game_base() + place.offset);
}

Optional<CommandResults> call_command(CommandPlace place, CommandArgs const& args, u32 result_count) {
    ZARVO_VERIFY_MSG(result_count <= kMaxCommandResults, "too many command results");
    Optional<CommandHandler> handler = command_handler(place);
    if (!handler) return none;
    return call_handler(*handler, args, result_count);
}

}  // namespace zarvo

#include "engine/command_args.h"

#include "engine/game_memory.h"
#include "support/panic.h"

namespace zarvo {

CommandArgs& CommandArgs::add(u64 value) {
    ZARVO_VERIFY_MSG(count_ < kCommandArgumentSlots, "too many command arguments");
    slots_[count_++] = value;
    return *this;
}

CommandArgs& CommandArgs::add_float(float value) {
    u32 bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return add(u64(bits));
}

CommandArgs& CommandArgs::add_reference(ScriptReference const& reference) {
    add(reference.slots[0]);
    return add(reference.slots[1]);
}

Optional<CommandResults> call_command(CommandPlace place, CommandArgs const& args, u32 result_count) {
    ZARVO_VERIFY_MSG(result_count <= kMaxCommandResults, "too many command results");
    if (!game_places_usable()) return none;
    // The handler gets copies of the slots in use: whatever it does to them
    // stays out of the caller's frame.
    u64 arguments[kCommandArgumentSlots];
    for (u32 i = 0; i < args.count(); ++i) arguments[i] = args.slots()[i];
    u64 results[kCommandResultSlots] = {};
    CommandCallRecord record{arguments, results, args.count(), result_count};
    reinterpret_cast<CommandHandler>(game_base() + place.offset)(&record);
    CommandResults answer;
    for (u32 i = 0; i < result_count; ++i) answer.slots[i] = results[i];
    return answer;
}

}  // namespace zarvo

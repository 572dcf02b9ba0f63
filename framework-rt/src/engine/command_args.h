// Running the game's own script commands: the argument frame, the call
// record their handlers take, and the call.
#pragma once

#include "engine/entity_ref.h"
#include "engine/game_places.h"
#include "support/optional.h"
#include "support/panic.h"

namespace zarvo {

inline constexpr usize kCommandArgumentSlots = 32;
inline constexpr usize kCommandResultSlots = 8;
inline constexpr u32 kMaxCommandResults = 2;

// What a command handler receives, by pointer.
struct CommandCallRecord {
    u64* arguments;
    u64* results;  // eight slots, zeroed before the call
    u32 argument_count;
    u32 result_count;  // how many result slots the caller reads
};
static_assert(sizeof(CommandCallRecord) == 24);
static_assert(__builtin_offsetof(CommandCallRecord, results) == 8);
static_assert(__builtin_offsetof(CommandCallRecord, argument_count) == 16);
static_assert(__builtin_offsetof(CommandCallRecord, result_count) == 20);

using CommandHandler = void(ZARVO_WINAPI*)(CommandCallRecord* record);

// Up to 32 argument slots of 8 bytes. One more is a programming error and
// ends in the fatal path.
class CommandArgs {
public:
    // Integers, identifiers and handles, zero-extended.
    CommandArgs& add(u64 value) {
        ZARVO_VERIFY_MSG(count_ < kCommandArgumentSlots, "too many command arguments");
        slots_[count_++] = value;
        return *this;
    }
    CommandArgs& add_u32(u32 value) { return add(u64(value)); }
    CommandArgs& add_i32(i32 value) { return add(u64(u32(value))); }
    // In the slot's low 4 bytes.
    CommandArgs& add_float(float value);
    CommandArgs& add_pointer(void const* out_value) { return add(reinterpret_cast<uptr>(out_value)); }
    CommandArgs& add_reference(ScriptReference const& reference);

    u32 count() const { return count_; }
    u64 const* slots() const { return slots_; }

private:
    // Only the first `count_` slots are ever written or read: a frame is
    // built for every command call, most of them with three arguments.
    u64 slots_[kCommandArgumentSlots];
    u32 count_ = 0;
};

struct CommandResults {
    u64 slots[kMaxCommandResults] = {};

    // Yes-or-no commands answer in the low 32 bits of slot 0.
    bool yes() const { return u32(slots[0]) != 0; }
    i32 int_at(usize slot) const {
        ZARVO_VERIFY_MSG(slot < kMaxCommandResults, "index out of range");
        return i32(u32(slots[slot]));
    }
};

// Calls the handler at the place with a fresh record and reads `result_count`
// (0 to 2) result slots. None when the game's places are not usable.
Optional<CommandResults> call_command(CommandPlace place, CommandArgs const& args, u32 result_count);

// The handler at a command's place; none when the game's places are not
// usable. For callers that run one command many times in a row.
Optional<CommandHandler> command_handler(CommandPlace place);

// One call of a handler with a fresh record: its own copies of the argument
// slots in use and eight zeroed result slots.
inline CommandResults call_handler(CommandHandler handler, CommandArgs const& args, u32 result_count) {
    ZARVO_VERIFY_MSG(result_count <= kMaxCommandResults, "too many command results");
    // Whatever the handler does to its slots stays out of the caller's frame.
    u64 arguments[kCommandArgumentSlots];
    for (u32 i = 0; i < args.count(); ++i) arguments[i] = args.slots()[i];
    u64 results[kCommandResultSlots] = {};
    CommandCallRecord record{arguments, results, args.count(), result_count};
    handler(&record);
    CommandResults answer;
    for (u32 i = 0; i < result_count; ++i) answer.slots[i] = results[i];
    return answer;
}

}  // namespace zarvo

// Cross-mod commands as they cross the boundary: the incoming-call
// function's signature and result codes, the rule for what reaches the
// caller's buffer, and the calling side.
#pragma once

#include <span>

#include "bus/values.h"
#include "support/result.h"

namespace zarvo {

// (unused, name, name length, arguments, their length, output buffer, its
// capacity, output length) -> result code.
using CallEntryFn = i32(ZARVO_WINAPI*)(void* unused, u8 const* name, u64 name_length, u8 const* arguments,
                                       u64 arguments_length, u8* output, u64 capacity, u64* output_length);

namespace call_result {
inline constexpr i32 kDone = 0;
inline constexpr i32 kNoSuchExport = -1;  // or a name that is not UTF-8
inline constexpr i32 kBusy = -2;
inline constexpr i32 kFailed = -3;        // the output holds the error's text
inline constexpr i32 kNotRunning = -4;
inline constexpr i32 kResultTooLarge = -5;
inline constexpr i32 kBadArguments = -6;
}  // namespace call_result

// Copies `output` to the caller when it fits. A failure's text is cut to the
// capacity; a result list that does not fit turns the code into -5 with
// nothing copied. Other codes copy nothing. Returns the final code.
i32 deliver_output(i32 code, std::span<u8 const> output, u8* buffer, u64 capacity, u64* output_length);

// Calls another mod's export through its call entry. Codes -1 and -4 become
// NoSuchExport, -2 Busy, -3 Failed with the callee's text.
inline constexpr usize kCallResultCapacity = 1 << 17;
ErrorOr<ValueList> call_through(uptr call_entry, StringView export_name, std::span<Value const> arguments);

}  // namespace zarvo

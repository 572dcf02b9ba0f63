// Broken invariants end here: one fatal log line, then the host's abort.
#pragma once

#include <source_location>

#include "support/platform.h"

namespace zarvo {

[[noreturn]] void panic_at(const char* file, u32 line, u32 column, const char* message, usize message_len);

}  // namespace zarvo

#if defined(__cpp_lib_source_location)
#define ZARVO_PANIC(message)                                                                     \
    do {                                                                                         \
        constexpr auto _zarvo_where = std::source_location::current();                           \
        ::zarvo::panic_at(_zarvo_where.file_name(), _zarvo_where.line(), _zarvo_where.column(), \
                          (message), sizeof(message) - 1);                                       \
    } while (0)
#else
// clang 14 (the fuzzing compiler) with libstdc++ has no std::source_location;
// the builtins name the same place.
#define ZARVO_PANIC(message) \
    ::zarvo::panic_at(__builtin_FILE(), __builtin_LINE(), __builtin_COLUMN(), (message), sizeof(message) - 1)
#endif

#define ZARVO_VERIFY_MSG(condition, message) \
    do {                                     \
        if (!(condition)) [[unlikely]]       \
            ZARVO_PANIC(message);            \
    } while (0)

#define ZARVO_VERIFY(condition) ZARVO_VERIFY_MSG(condition, "assertion failed: " #condition)

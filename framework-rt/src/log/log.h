// The log: time-stamped lines to a file and to the debugger output, and the
// fatal path.
#pragma once

#include "link/host_link.h"
#include "support/format.h"
#include "support/function_ref.h"

namespace zarvo {

// (Re)starts the log: moves the time origin to now and, given a path, replaces
// the open file with a newly created one. A failed create leaves no file open.
void log_start(Char16 const* path);
void log_start_without_file();
bool log_file_open();
// Waits until every line written so far has been flushed; false when the
// flusher did not get there within two seconds.
bool log_drain();
// Drains, ends the flusher thread and closes the log file; later lines go
// to the debugger output only. False while the flusher is still inside the
// module (a flush that does not return): the file stays open and a later
// call finishes the close.
bool log_close();

void log_line(StringView text);

template <typename... Args>
void log_format(FormatString<Args...> pattern, Args const&... args) {
    if constexpr (sizeof...(Args) == 0) {
        log_line(pattern.view());
    } else {
        StringBuilder text;
        format_into(text, pattern, args...);
        log_line(text.view());
    }
}

// Writes "zarvo: FATAL: {message}" without allocating; for the fatal handler.
void log_fatal(StringView message);

// The Windows functions of the log's flusher thread, which takes the flush
// of each line off the writing thread. The DLL finds them at run time; a
// native build has none unless a test hands them in, and then flushes on
// the writing thread.
struct LogThreadFunctions {
    Handle(ZARVO_WINAPI* create_thread)(void* security, usize stack_size, u32(ZARVO_WINAPI* start)(void*),
                                        void* parameter, u32 flags, u32* thread_id);
    Handle(ZARVO_WINAPI* create_event)(void* security, Bool32 manual_reset, Bool32 initial_state, Char16 const* name);
    Bool32(ZARVO_WINAPI* set_event)(Handle event);
    u32(ZARVO_WINAPI* wait_for_single_object)(Handle handle, u32 milliseconds);
};
// For native tests; takes effect at the next log_start.
void log_use_thread_functions(LogThreadFunctions const* functions);

// The one line "[{:>6}.{:03}] {}\r\n" as written to the file.
void format_log_line(StringBuilder& out, u64 elapsed_ms, StringView text);

// Where the log goes, decided once the settings are read. `ensure_folder`
// creates one folder level and tells whether it exists afterwards.
struct LogFileChoice {
    bool log_file;
    WideString const& game_folder;  // with its trailing separator, as Windows gave it
    u16 mod_count;           // 0 counts as 1
    u16 mod_index;
    StringView package;
};
void open_log_file(LogFileChoice const& choice, FunctionRef<bool(char16_t const* folder)> ensure_folder);

}  // namespace zarvo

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

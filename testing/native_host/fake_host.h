// A stand-in for the host loader and the Windows services it hands over,
// for native tests: fills ZARVO_LINK with fakes that record what the module
// does and can be told to fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/host_link.h"

namespace zarvo::testing {

struct FakeFile {
    std::string bytes;
    bool folder = false;
};

class FakeHost {
public:
    // Fills every field from 0x010 on and sets `ready` last.
    static FakeHost& install();
    static FakeHost& get();

    // Clock: the counter the module reads through perf_counter.
    std::atomic<int64_t> ticks{0};
    std::atomic<int64_t> frequency{10'000'000};
    // Relaxed on purpose: the clock must not order threads for the module,
    // or a thread-sanitizer run would miss the races it is there to find.
    void advance_ms(uint64_t ms) {
        ticks.fetch_add(static_cast<int64_t>(ms) * frequency.load(std::memory_order_relaxed) / 1000,
                        std::memory_order_relaxed);
    }

    // Memory: counts live blocks; fails the n-th allocation from now when set.
    std::atomic<int64_t> live_blocks{0};
    std::atomic<int64_t> live_bytes{0};  // as the allocator rounds them
    std::atomic<int64_t> allocator_calls{0};  // alloc, free and realloc, for the benchmarks
    std::atomic<int64_t> fail_allocation_in{-1};
    std::atomic<int64_t> allocation_calls{0};  // alloc and realloc calls, failed ones included

    // Debugger output, one entry per call.
    std::vector<std::string> debug_lines() const;
    // The same lines' texts: without "zarvo: [ssssss.mmm] " and "\r\n".
    std::vector<std::string> log_texts() const;
    void clear_debug_lines();

    // Files, keyed by their UTF-8 path; handles are indices.
    std::map<std::string, FakeFile> files;
    std::vector<std::string> created_paths;  // every create_file path, in order
    bool fail_writes = false;                // write_file reports failure
    bool short_writes = false;               // write_file writes one byte less
    std::vector<std::string> fail_creates;   // paths whose create fails
    std::u16string executable_path = u"C:\\Games\\Game\\game.exe";
    // When set, creating a file needs its parent folder in `files`.
    bool require_parent_folders = false;
    std::vector<std::string> locked_targets;  // MoveFileExW refuses to replace these

    // Fault injection by call number: each file service counts its calls
    // from 0 (since install); a call whose (service, number) is listed fails
    // as Windows would. Services: "CreateFileW", "WriteFile", "FlushFileBuffers",
    // "MoveFileExW", "DeleteFileW", "CreateDirectoryW". `short_write_calls`
    // lists WriteFile calls that report success with one byte less written.
    std::set<std::pair<std::string, int>> failing_calls;
    std::set<int> short_write_calls;
    // The thread of every flush, in order; while `hold_flushes` is set a
    // flush does not return (a disk that does not answer).
    std::vector<std::thread::id> flush_threads;
    std::atomic<bool> hold_flushes{false};
    // The same for MoveFileExW: the thread of every move, and a move that
    // does not return while `hold_moves` is set.
    std::vector<std::thread::id> move_threads;
    std::atomic<bool> hold_moves{false};
    std::map<std::string, int> call_counts;
    // Counts the call and tells whether it is to fail.
    bool next_call_fails(std::string const& service);

    // A crash at an instant: the calls that change files (creating, writing,
    // moving, deleting, making folders) count from 0, and from the one
    // numbered `crash_at_change` on the files stay as they are, as if the
    // process had ended there; a write at that point puts down only its
    // first `crash_write_keeps` bytes. -1 is no crash.
    int crash_at_change = -1;
    size_t crash_write_keeps = 0;
    int changes = 0;
    // Counts a change; false once the crash has come (the call does nothing).
    bool change_goes_ahead() { return crash_at_change < 0 || changes++ < crash_at_change; }

    void add_folder(std::string const& path) { files[path] = FakeFile{"", true}; }

    // Points the game's import cells for the file functions at fakes over
    // `files`, in a game image mapped for the test (built-in offsets).
    void install_game_file_imports();

    std::atomic<uint32_t> thread_id{4242};
    // A thread that sets its own id answers with it, touching nothing shared.
    static void set_this_thread_id(uint32_t id);
    std::atomic<int> abort_calls{0};
    std::atomic<bool> abort_returns{false};  // abort comes back instead of ending the process
    std::atomic<int> sleep_calls{0};

    std::string file(std::string const& path) const;
    bool has_file(std::string const& path) const { return files.count(path) != 0; }

    mutable std::mutex mutex;
    std::vector<std::string> debug;
    struct OpenFile {
        std::string path;
        bool write;
        size_t position;
        bool open;
    };
    std::vector<OpenFile> handles;
};

std::string to_utf8(char16_t const* text);
// Well-formed UTF-8 to UTF-16 without the module's allocator: fakes convert
// with it, so a failure injected into the module's allocations stays there.
std::u16string to_utf16_text(std::string const& text);
std::string parent_of(std::string const& path);

}  // namespace zarvo::testing

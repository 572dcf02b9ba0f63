// Fills a module's ZARVO_LINK the way a host must, with cells of its own that
// point at real Windows services, a stepped clock and a recording debug output.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/host_link.h"
#include "result.h"

namespace zarvo::win_host {

struct HostOptions {
    std::uint64_t game_base = 0;
    std::uint64_t cheat_input_next = 0;  // the game's handler that zarvo_input_hook continues into
    std::uint32_t game_timestamp = 0;
    std::uint16_t mod_index = 0;
    std::uint16_t mod_count = 1;
    std::vector<std::uint8_t> embedded_config;  // at most kEmbeddedConfigSize bytes; the rest is zeroed
    bool set_ready = true;                      // false: fill everything but leave ready at 0
    bool real_clock = false;                    // QueryPerformanceCounter/Frequency instead of the stepped clock
    std::int64_t perf_frequency = 10'000'000;   // of the stepped clock
    std::wstring debug_log_path;                // debug output lines are appended here when set
};

// The cells the link's service fields point at. The module reads a cell at
// every call, so a test may swap a function at any time (a failing alloc,
// say) and the next call sees it.
struct ServiceCells {
    AllocFn alloc;
    FreeFn free;
    ReallocFn realloc;
    AbortFn abort;
    MemcpyFn memcpy;
    MemcpyFn memmove;
    MemsetFn memset;
    MemcmpFn memcmp;
    void* frame_handler;
    ThreadIdFn current_thread_id;
    SleepFn sleep;
    LockFn lock;
    LockFn unlock;
    PerfFn perf_counter;
    PerfFn perf_frequency;
    DebugOutputFn debug_output;
    CreateFileFn create_file;
    ReadFileFn read_file;
    WriteFileFn write_file;
    FlushFileFn flush_file;
    CloseHandleFn close_handle;
    ModuleFileNameFn module_file_name;
};

// Exit code of a thread that the default abort handler ended.
inline constexpr DWORD kAbortExitCode = 0xAB0127;

class HostServices {
public:
    // At most kMaxHosts live at once: the cells that need the host's own state
    // (abort, clock, debug output) are plain functions bound to a slot.
    static constexpr std::size_t kMaxHosts = 16;
    static pe::Result<std::unique_ptr<HostServices>> create(HostOptions options);
    ~HostServices();
    HostServices(HostServices const&) = delete;
    HostServices& operator=(HostServices const&) = delete;

    // Writes every field from offset 0x010 on, ready last after a release
    // fence. Refuses a record whose magic or version is not the image's.
    pe::Status fill(HostLink* link) const;
    // Sets ready on a link filled with set_ready = false.
    static void publish_ready(HostLink* link);

    HostOptions const& options() const { return options_; }
    ServiceCells& cells() { return cells_; }

    // The stepped clock read by the perf_counter cell.
    void set_ticks(std::int64_t ticks) { ticks_.store(ticks, std::memory_order_release); }
    void advance_ticks(std::int64_t ticks) { ticks_.fetch_add(ticks, std::memory_order_acq_rel); }
    void advance_micros(std::int64_t micros);
    std::int64_t ticks() const { return ticks_.load(std::memory_order_acquire); }
    void set_frequency(std::int64_t frequency) { frequency_.store(frequency, std::memory_order_release); }

    // Every debug_output line in call order, as the module passed it.
    std::vector<std::string> debug_lines() const;
    void clear_debug_lines();

    // The abort cell records the call, runs the handler if one is set, then
    // ends the calling thread (abort must not return). Run the fatal path on
    // a worker thread (run_on_worker_thread) to observe it.
    void set_abort_handler(std::function<void()> handler) { abort_handler_ = std::move(handler); }
    std::uint32_t abort_count() const { return abort_count_.load(std::memory_order_acquire); }
    std::uint32_t last_abort_thread() const { return last_abort_thread_.load(std::memory_order_acquire); }

private:
    template <std::size_t>
    friend struct SlotThunks;

    HostServices(HostOptions options, std::size_t slot);
    [[noreturn]] void on_abort();
    void on_debug_output(char const* text);

    HostOptions options_;
    std::size_t slot_;
    ServiceCells cells_{};
    std::atomic<std::int64_t> ticks_{0};
    std::atomic<std::int64_t> frequency_;
    std::atomic<std::uint32_t> abort_count_{0};
    std::atomic<std::uint32_t> last_abort_thread_{0};
    std::function<void()> abort_handler_;
    mutable SRWLOCK lines_lock_ = SRWLOCK_INIT;
    std::vector<std::string> lines_;
    HANDLE log_file_ = INVALID_HANDLE_VALUE;
};

// Runs work on a new thread and waits for it to end; gives the thread's exit
// code (kAbortExitCode when the abort cell ended it, 0 when work returned).
DWORD run_on_worker_thread(std::function<void()> work);

}  // namespace zarvo::win_host

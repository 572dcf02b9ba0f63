/*
 * Gives a module its Windows services by pointing the fields of its link at function cells owned
 * by a host object. Creation claims one of a fixed number of slots, builds the cells, then
 * publishes the host in that slot; filling the link comes after. Stateless services go straight to
 * Windows or the C runtime, while abort, debug output and the stepped clock pass through functions
 * bound to the slot, which look the host up again on each call. The link keeps addresses inside
 * the host, so the host must outlive the module's last call.
 */
#include "host_services.h"

#include <array>
#include <cstring>
#include <utility>

#include "file_bytes.h"
#include "pe_image.h"

namespace zarvo::win_host {

namespace {

// A slot is null when free, holds the claim marker during construction, and points to the live
// host after that.
std::array<std::atomic<HostServices*>, HostServices::kMaxHosts> g_hosts{};
// Marks a slot that is claimed while its host is being built.
HostServices* const kClaimed = reinterpret_cast<HostServices*>(alignof(HostServices));

// The link's types and the Windows ones have the same size and passing
// (DWORD is unsigned long, BOOL is int, SRWLOCK is one pointer); only the C++
// spelling differs, so the real function can sit in the cell as it is.
template <typename Fn, typename Real>
Fn same_abi(Real* function) {
    // The step through a plain function pointer type makes the change of signature explicit; the
    // address itself stays the same.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(function));
}

void* host_alloc(usize size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void host_free(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
void* host_realloc(void* block, usize size) {
    return block ? HeapReAlloc(GetProcessHeap(), 0, block, size) : HeapAlloc(GetProcessHeap(), 0, size);
}

// What the dispatcher gets when the C++ runtime has no frame handler to offer.
int frame_handler_stub(void*, void*, void*, void*) { return 1; }  // ExceptionContinueSearch

// Looks the function up by name at run time and uses the fallback when the library or the export
// is absent. The library reference is kept, so the returned address stays valid.
template <typename Fn>
Fn crt_function(char const* name, Fn fallback) {
    HMODULE const crt = LoadLibraryW(L"msvcrt.dll");
    FARPROC const found = crt ? GetProcAddress(crt, name) : nullptr;
    return found ? same_abi<Fn>(found) : fallback;
}

}  // namespace

// One set of plain functions per slot: a cell holds a bare function address,
// so the host a call belongs to comes from the slot the function is bound to.
template <std::size_t kSlot>
struct SlotThunks {
    // Valid only while a live host occupies the slot, since neither null nor the claim marker can
    // be dereferenced.
    static HostServices& host() { return *g_hosts[kSlot].load(std::memory_order_acquire); }
    static void abort() { host().on_abort(); }
    static Bool32 perf_counter(i64* value) {
        *value = host().ticks();
        return 1;
    }
    static Bool32 perf_frequency(i64* value) {
        *value = host().frequency_.load(std::memory_order_acquire);
        return 1;
    }
    static void debug_output(char const* text) { host().on_debug_output(text); }
};

namespace {

struct SlotFunctions {
    AbortFn abort;
    PerfFn perf_counter;
    PerfFn perf_frequency;
    DebugOutputFn debug_output;
};

template <std::size_t... kSlots>
constexpr std::array<SlotFunctions, sizeof...(kSlots)> make_slot_functions(std::index_sequence<kSlots...>) {
    // The pack expansion makes one entry per slot: entry 3 holds the functions of SlotThunks<3>,
    // which read g_hosts[3].
    return {SlotFunctions{&SlotThunks<kSlots>::abort, &SlotThunks<kSlots>::perf_counter,
                          &SlotThunks<kSlots>::perf_frequency, &SlotThunks<kSlots>::debug_output}...};
}
constexpr auto kSlotFunctions = make_slot_functions(std::make_index_sequence<HostServices::kMaxHosts>{});

}  // namespace

pe::Result<std::unique_ptr<HostServices>> HostServices::create(HostOptions options) {
    if (options.embedded_config.size() > kEmbeddedConfigSize)
        return pe::Error{"embedded config of " + std::to_string(options.embedded_config.size()) + " bytes exceeds " +
                         std::to_string(kEmbeddedConfigSize)};
    for (std::size_t slot = 0; slot < kMaxHosts; ++slot) {
        HostServices* expected = nullptr;
        // The exchange succeeds only on a null slot, so two threads creating hosts at once cannot
        // take the same one; the loser moves on to the next slot.
        if (!g_hosts[slot].compare_exchange_strong(expected, kClaimed)) continue;
        std::unique_ptr<HostServices> host(new HostServices(std::move(options), slot));
        if (!host->options_.debug_log_path.empty()) {
            host->log_file_ = CreateFileW(host->options_.debug_log_path.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
            // Returning here destroys the half-built host, and its destructor gives the slot back.
            if (host->log_file_ == INVALID_HANDLE_VALUE)
                return pe::Error{"cannot open debug log " + narrow(host->options_.debug_log_path) + ", error " +
                                 std::to_string(GetLastError())};
        }
        // Replaces the claim marker. From here on the slot's functions reach this host, with its
        // cells and log file already set up.
        g_hosts[slot].store(host.get(), std::memory_order_release);
        return host;
    }
    return pe::Error{"all " + std::to_string(kMaxHosts) + " host slots are in use"};
}

// The frequency is read from the member options_, not from the parameter, which has already been
// moved from. That works because options_ is declared before frequency_.
HostServices::HostServices(HostOptions options, std::size_t slot)
    : options_(std::move(options)), slot_(slot), frequency_(options_.perf_frequency) {
    SlotFunctions const& own = kSlotFunctions[slot];
    cells_.alloc = &host_alloc;
    cells_.free = &host_free;
    cells_.realloc = &host_realloc;
    cells_.abort = own.abort;
    cells_.memcpy = crt_function<MemcpyFn>("memcpy", &std::memcpy);
    cells_.memmove = crt_function<MemcpyFn>("memmove", &std::memmove);
    cells_.memset = crt_function<MemsetFn>("memset", &std::memset);
    cells_.memcmp = crt_function<MemcmpFn>("memcmp", &std::memcmp);
    cells_.frame_handler = crt_function<void*>("__CxxFrameHandler3", reinterpret_cast<void*>(&frame_handler_stub));
    cells_.current_thread_id = same_abi<ThreadIdFn>(&GetCurrentThreadId);
    cells_.sleep = same_abi<SleepFn>(&Sleep);
    cells_.lock = same_abi<LockFn>(&AcquireSRWLockExclusive);
    cells_.unlock = same_abi<LockFn>(&ReleaseSRWLockExclusive);
    // With the real clock both cells bypass the host, so setting or advancing its ticks no longer
    // affects what the module reads. Counter and frequency must switch together, or elapsed times
    // would be scaled wrongly.
    cells_.perf_counter = options_.real_clock ? same_abi<PerfFn>(&QueryPerformanceCounter) : own.perf_counter;
    cells_.perf_frequency = options_.real_clock ? same_abi<PerfFn>(&QueryPerformanceFrequency) : own.perf_frequency;
    cells_.debug_output = own.debug_output;
    cells_.create_file = same_abi<CreateFileFn>(&CreateFileW);
    cells_.read_file = same_abi<ReadFileFn>(&ReadFile);
    cells_.write_file = same_abi<WriteFileFn>(&WriteFile);
    cells_.flush_file = same_abi<FlushFileFn>(&FlushFileBuffers);
    cells_.close_handle = same_abi<CloseHandleFn>(&CloseHandle);
    cells_.module_file_name = same_abi<ModuleFileNameFn>(&GetModuleFileNameW);
}

HostServices::~HostServices() {
    if (log_file_ != INVALID_HANDLE_VALUE) CloseHandle(log_file_);
    g_hosts[slot_].store(nullptr, std::memory_order_release);
}

pe::Status HostServices::fill(HostLink* link) const {
    if (!link) return pe::Error{"no ZARVO_LINK to fill"};
    // Checked before the first write, so a refused link is left as it was.
    if (link->magic != kLinkMagic || link->version != kLinkVersion)
        return pe::Error{"ZARVO_LINK reads magic " + pe::hex(link->magic) + " version " + std::to_string(link->version) +
                         ", not the image's " + pe::hex(kLinkMagic) + " version " + std::to_string(kLinkVersion)};
    link->game_base = options_.game_base;
    link->cheat_input_next = options_.cheat_input_next;
    link->reserved0 = 0;
    link->game_timestamp = options_.game_timestamp;
    link->mod_index = options_.mod_index;
    link->mod_count = options_.mod_count;
    // The link gets the address of the cell, not the function in it, which is why a later change
    // through cells() takes effect without filling again.
    link->alloc.cell = &cells_.alloc;
    link->free.cell = &cells_.free;
    link->realloc.cell = &cells_.realloc;
    link->abort.cell = &cells_.abort;
    link->memcpy.cell = &cells_.memcpy;
    link->memmove.cell = &cells_.memmove;
    link->memset.cell = &cells_.memset;
    link->memcmp.cell = &cells_.memcmp;
    link->frame_handler.cell = &cells_.frame_handler;
    link->reserved1 = 0;
    link->current_thread_id.cell = &cells_.current_thread_id;
    link->sleep.cell = &cells_.sleep;
    link->lock.cell = &cells_.lock;
    link->unlock.cell = &cells_.unlock;
    link->perf_counter.cell = &cells_.perf_counter;
    link->perf_frequency.cell = &cells_.perf_frequency;
    link->debug_output.cell = &cells_.debug_output;
    link->create_file.cell = &cells_.create_file;
    link->read_file.cell = &cells_.read_file;
    link->write_file.cell = &cells_.write_file;
    link->flush_file.cell = &cells_.flush_file;
    link->close_handle.cell = &cells_.close_handle;
    link->module_file_name.cell = &cells_.module_file_name;
    std::size_t const config_size = options_.embedded_config.size();
    std::memcpy(link->embedded_config, options_.embedded_config.data(), config_size);
    // Clears what an earlier, longer config may have left. The subtraction cannot wrap, because
    // create refuses a config larger than the field.
    std::memset(link->embedded_config + config_size, 0, kEmbeddedConfigSize - config_size);
    if (options_.set_ready) publish_ready(link);
    return pe::Ok{};
}

void HostServices::publish_ready(HostLink* link) {
    // Everything above must be visible before a thread that sees ready reads it.
    std::atomic_thread_fence(std::memory_order_release);
    std::atomic_ref<u32>(link->ready).store(1, std::memory_order_release);
}

void HostServices::advance_micros(std::int64_t micros) {
    std::int64_t const frequency = frequency_.load(std::memory_order_acquire);
    // Whole seconds and the remainder are scaled separately to keep the products small over long
    // spans. At 10,000,000 ticks a second, 1,500,000 microseconds give 10,000,000 + 5,000,000
    // ticks. A fraction of a tick is dropped.
    advance_ticks(micros / 1'000'000 * frequency + micros % 1'000'000 * frequency / 1'000'000);
}

std::vector<std::string> HostServices::debug_lines() const {
    AcquireSRWLockShared(&lines_lock_);
    // Copied under the shared lock, so the caller can go through the lines while other threads add
    // more.
    std::vector<std::string> copy = lines_;
    ReleaseSRWLockShared(&lines_lock_);
    return copy;
}

void HostServices::clear_debug_lines() {
    AcquireSRWLockExclusive(&lines_lock_);
    lines_.clear();
    ReleaseSRWLockExclusive(&lines_lock_);
}

void HostServices::on_debug_output(char const* text) {
    if (!text) text = "<null debug_output text>";
    std::size_t const length = std::strlen(text);
    // One lock covers both the list and the file, so lines from several threads land in the same
    // order in each.
    AcquireSRWLockExclusive(&lines_lock_);
    lines_.emplace_back(text, length);
    if (log_file_ != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(log_file_, text, static_cast<DWORD>(length), &written, nullptr);
        // Only the file gets the missing newline; the recorded line keeps the text as passed.
        if (length == 0 || text[length - 1] != '\n') WriteFile(log_file_, "\n", 1, &written, nullptr);
    }
    ReleaseSRWLockExclusive(&lines_lock_);
    OutputDebugStringA(text);
}

void HostServices::on_abort() {
    // Stored before the count goes up, so a thread that sees the new count also sees a thread id
    // from that abort or a later one.
    last_abort_thread_.store(GetCurrentThreadId(), std::memory_order_release);
    abort_count_.fetch_add(1, std::memory_order_acq_rel);
    if (abort_handler_) abort_handler_();
    // Ends only the calling thread and does not unwind its C++ stack, so destructors of locals in
    // the aborted code do not run.
    ExitThread(kAbortExitCode);
}

DWORD run_on_worker_thread(std::function<void()> work) {
    auto const entry = [](void* parameter) -> DWORD {
        (*static_cast<std::function<void()>*>(parameter))();
        return 0;
    };
    // The new thread gets a pointer to the local work object, which stays alive because this
    // function waits without a time limit. If no thread can be created, the Windows error code is
    // returned instead of an exit code.
    HANDLE const thread = CreateThread(nullptr, 0, entry, &work, 0, nullptr);
    if (!thread) return GetLastError();
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

}  // namespace zarvo::win_host

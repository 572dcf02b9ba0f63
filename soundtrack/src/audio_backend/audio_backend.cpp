#include "audio_backend/audio_backend.h"

#include <atomic>

#include "audio_backend/mci.h"
#include "support/string.h"
#include "windows/mod_system_functions.h"

namespace zarvo::soundtrack::audio_backend {

namespace {

constexpr u32 kWaitObject0 = 0;
constexpr u32 kInfinite = 0xFFFFFFFF;
constexpr u32 kAnswerTimeoutMs = 10'000;
constexpr u32 kShutdownTimeoutMs = 3'000;

enum class State : u8 { NotStarted = 0, Running = 1, Broken = 2 };
enum class Kind : u8 { None = 0, Play, Stop, SetVolume, Status, Shutdown };

// An answer: low 32 bits a code, high 32 bits a value.
constexpr u32 kNoAnswer = 0xFFFFFFFF;
// kFailedToo is taken as a failure like kFailed, though this worker never
// answers it.
enum : u32 { kDone = 0, kFailed = 1, kStopped = 2, kFailedToo = 3, kMode = 4 };
constexpr u64 answer(u32 code, u32 value = 0) { return (u64(value) << 32) | code; }
constexpr u32 code_of(u64 answer) { return static_cast<u32>(answer); }
constexpr u32 value_of(u64 answer) { return static_cast<u32>(answer >> 32); }
constexpr u64 without_answer(u64 result) { return (result & ~u64(kNoAnswer)) | kNoAnswer; }

struct Request {
    Kind kind;
    u8 volume;
    String* path;  // Play only; owned by whoever holds the request
};

void discard(Request& request) {
    destroy(request.path);
    request = {};
}

// Everything but `lock` is guarded by it on the senders' side; the worker
// touches only the request and result, strictly between the request event
// and the done event.
struct Backend {
    std::atomic<u8> lock;
    State state;
    bool handles_valid;
    bool shutdown_posted;  // the worker has been told to end
    Handle thread;
    Handle request_event;
    Handle done_event;
    Request request;
    u64 result;
    bool broken_told;
};
constinit Backend g{};

class SpinLock {
public:
    SpinLock() {
        for (;;) {
            u8 expected = 0;
            if (g.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
            while (g.lock.load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
        }
    }
    ~SpinLock() { g.lock.store(0, std::memory_order_release); }
    SpinLock(SpinLock const&) = delete;
    SpinLock& operator=(SpinLock const&) = delete;
};

u64 carry_out(Request& request) {
    switch (request.kind) {
        case Kind::Play: {
            u32 error = mci::play(*request.path, request.volume);
            return error == 0 ? answer(kDone) : answer(kFailed, error);
        }
        case Kind::Stop:
        case Kind::Shutdown: mci::full_stop(); return answer(kStopped);
        case Kind::SetVolume: {
            u32 error = mci::set_volume(request.volume);
            return error == 0 ? answer(kDone) : answer(kFailed, error);
        }
        case Kind::Status: return answer(kMode, mci::is_playing() ? 1 : 0);
        case Kind::None: break;
    }
    return answer(kNoAnswer);
}

u32 ZARVO_WINAPI worker(void*) {
    ModSystemFunctions const* table = mod_system_functions();
    if (table == nullptr || table->wait_for_single_object == nullptr || table->set_event == nullptr ||
        !g.handles_valid)
        return 1;
    Handle const request_event = g.request_event;
    Handle const done_event = g.done_event;
    for (;;) {
        if (table->wait_for_single_object(request_event, kInfinite) != kWaitObject0) return 0;
        Request request = g.request;
        g.request = {};
        if (request.kind == Kind::None) continue;
        Kind const kind = request.kind;
        u64 result = carry_out(request);
        discard(request);
        g.result = result;
        table->set_event(done_event);
        if (kind == Kind::Shutdown) return 0;
    }
}

void close_handle(ModSystemFunctions const& table, Handle& handle) {
    if (handle != nullptr) table.close_handle(handle);
    handle = nullptr;
}

// Under the lock, once the worker has ended.
void close_worker_handles(ModSystemFunctions const& table) {
    g.handles_valid = false;
    g.shutdown_posted = false;
    close_handle(table, g.thread);
    close_handle(table, g.done_event);
    close_handle(table, g.request_event);
    discard(g.request);
}

// Under the lock, from not started: both events, then the thread.
bool start_worker(ModSystemFunctions const& table) {
    if (table.create_thread == nullptr || table.create_event == nullptr || table.close_handle == nullptr) return false;
    g.request_event = table.create_event(nullptr, 0, 0, nullptr);
    if (g.request_event != nullptr) g.done_event = table.create_event(nullptr, 0, 0, nullptr);
    if (g.done_event != nullptr) {
        // Valid before the thread exists: it checks them as soon as it runs.
        g.handles_valid = true;
        g.thread = table.create_thread(nullptr, 0, worker, nullptr, 0, nullptr);
        if (g.thread != nullptr) {
            g.state = State::Running;
            return true;
        }
        g.handles_valid = false;
    }
    close_handle(table, g.done_event);
    close_handle(table, g.request_event);
    return false;
}

// One request to the worker and its answer, or kNoAnswer in the low half.
// Takes ownership of the request.
u64 send(Request request, bool may_start) {
    u64 result = answer(kNoAnswer);
    {
        SpinLock lock;
        ModSystemFunctions const* table = mod_system_functions();
        bool ready = g.state == State::Running ||
                     (g.state == State::NotStarted && may_start && table != nullptr && start_worker(*table));
        bool can_signal = table != nullptr && table->set_event != nullptr && table->wait_for_single_object != nullptr;
        if (ready && g.handles_valid && can_signal) {
            discard(g.request);
            g.request = request;
            request = {};
            g.result = without_answer(g.result);
            if (!table->set_event(g.request_event)) {
                discard(g.request);
            } else if (table->wait_for_single_object(g.done_event, kAnswerTimeoutMs) != kWaitObject0) {
                // The worker may still hold the request; it is left to it.
                g.state = State::Broken;
            } else {
                result = g.result;
                g.result = without_answer(g.result);
            }
        }
    }
    discard(request);
    return result;
}

}  // namespace

bool available() {
    ModSystemFunctions const* table = mod_system_functions();
    return table != nullptr && table->mci_send_string != nullptr;
}

ErrorOr<void, i32> play_file(StringView path, u8 volume) {
    u64 result = send({Kind::Play, volume, make<String>(path)}, true);
    if (code_of(result) == kDone) return {};
    if (code_of(result) == kFailed || code_of(result) == kFailedToo) return static_cast<i32>(value_of(result));
    return kNotAnswered;
}

void stop() { send({Kind::Stop, 0, nullptr}, false); }

void set_volume(u8 volume) { send({Kind::SetVolume, volume, nullptr}, false); }

bool is_playing() { return send({Kind::Status, 0, nullptr}, false) == answer(kMode, 1); }

void shutdown() {
    SpinLock lock;
    ModSystemFunctions const* table = mod_system_functions();
    if (g.state == State::NotStarted || table == nullptr || table->set_event == nullptr ||
        table->wait_for_single_object == nullptr || table->close_handle == nullptr)
        return;
    if (g.handles_valid) {
        // A broken worker is still inside an MCI request: the shutdown waits
        // in the slot, and it ends the worker as soon as that returns.
        if (!g.shutdown_posted) {
            bool answered = g.state == State::Running;
            discard(g.request);
            g.request = {Kind::Shutdown, 0, nullptr};
            g.result = without_answer(g.result);
            table->set_event(g.request_event);
            g.shutdown_posted = true;
            if (answered) table->wait_for_single_object(g.done_event, kShutdownTimeoutMs);
        }
        if (table->wait_for_single_object(g.thread, kShutdownTimeoutMs) != kWaitObject0) {
            // A worker still alive may yet use the events and the slot:
            // closing them under it, or starting a second worker beside it,
            // would be worse than keeping it as broken.
            g.state = State::Broken;
            return;
        }
        close_worker_handles(*table);
    }
    if (g.state == State::Running) g.state = State::NotStarted;
}

bool worker_running() {
    SpinLock lock;
    if (!g.handles_valid || g.thread == nullptr) return false;
    ModSystemFunctions const* table = mod_system_functions();
    if (table == nullptr || table->wait_for_single_object == nullptr || table->close_handle == nullptr) return true;
    if (table->wait_for_single_object(g.thread, 0) != kWaitObject0) return true;
    close_worker_handles(*table);
    return false;
}

bool is_broken() {
    SpinLock lock;
    return g.state == State::Broken;
}

bool newly_broken() {
    SpinLock lock;
    if (g.state != State::Broken || g.broken_told) return false;
    g.broken_told = true;
    return true;
}

}  // namespace zarvo::soundtrack::audio_backend

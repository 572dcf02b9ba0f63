#include "audio_backend/audio_backend.h"

#include <atomic>

#include "audio_backend/mci.h"
#include "log/clock.h"
#include "support/optional.h"
#include "support/string.h"
#include "win32/wait_results.h"
#include "windows/mod_system_functions.h"

namespace zarvo::soundtrack::audio_backend {

namespace {

// After its last request the worker looks for new ones every 5 ms for 3 s
// before it sleeps: a sender then queues without a system call, which
// under Wine can wait behind MCI's own traffic to the server.
constexpr u32 kAwakeLookMs = 5;
constexpr u32 kAwakeLooks = 600;
constexpr u32 kShutdownTimeoutMs = 3'000;
constexpr usize kQueueSize = 16;
constexpr usize kAnswerSlots = 16;

enum class State : u8 { NotStarted = 0, Running = 1, Broken = 2 };
enum class Kind : u8 { None = 0, Play, Stop, SetVolume, Status, Shutdown };

struct Request {
    Kind kind;
    u8 volume;
    u32 ticket;      // Play: its own; Status: the latest play's
    u64 posted_ms;
    String* path;    // Play only; owned by whoever holds the request
};

void discard(Request& request) {
    destroy(request.path);
    request = {};
}

// Everything but `lock` is guarded by it. Senders hold it only to queue and
// to take answers; the worker holds it only to take a request and to give
// its answer, never across an MCI command.
struct Backend {
    std::atomic<u8> lock;
    State state;
    bool handles_valid;
    bool shutdown_posted;  // the worker has been told to end
    Handle thread;
    Handle request_event;
    Handle done_event;  // set after every request the worker carried out
    bool worker_asleep;  // waits without limit: a sender must set the request event
    Request queue[kQueueSize];
    usize queued;
    // The request the worker is carrying out, if any.
    bool busy;
    Kind busy_kind;
    u32 busy_ticket;
    u64 busy_since_ms;
    u32 last_ticket;
    Answer answers[kAnswerSlots];
    usize first_answer;
    usize answer_count;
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

// --- Under the lock -------------------------------------------------------

// The oldest answer is dropped when nobody took the answers for long.
void publish(Answer const& answer) {
    if (g.answer_count == kAnswerSlots) {
        g.first_answer = (g.first_answer + 1) % kAnswerSlots;
        --g.answer_count;
    }
    g.answers[(g.first_answer + g.answer_count) % kAnswerSlots] = answer;
    ++g.answer_count;
}

template <typename Moot>
void drop_queued(Moot moot) {
    usize kept = 0;
    for (usize i = 0; i < g.queued; ++i) {
        if (moot(g.queue[i].kind))
            discard(g.queue[i]);
        else
            g.queue[kept++] = g.queue[i];
    }
    for (usize i = kept; i < g.queued; ++i) g.queue[i] = {};
    g.queued = kept;
}

bool is_superseded_by_stop(Kind kind) { return kind == Kind::Play || kind == Kind::SetVolume || kind == Kind::Status; }

// A request not answered within the time limit breaks the backend: every
// play still owed an answer gets kNotAnswered, and nothing queued is sent.
void notice_unanswered(u64 now) {
    if (g.state != State::Running) return;
    u64 const since = g.busy ? g.busy_since_ms : (g.queued > 0 ? g.queue[0].posted_ms : now);
    if (elapsed_since(now, since) < kAnswerTimeoutMs) return;
    g.state = State::Broken;
    if (g.busy && g.busy_kind == Kind::Play) publish({Answer::Kind::PlayFailed, g.busy_ticket, kNotAnswered});
    for (usize i = 0; i < g.queued; ++i)
        if (g.queue[i].kind == Kind::Play) publish({Answer::Kind::PlayFailed, g.queue[i].ticket, kNotAnswered});
    drop_queued([](Kind) { return true; });
}

// --- The worker -----------------------------------------------------------

Answer carry_out(Request& request) {
    switch (request.kind) {
        case Kind::Play: {
            if (mci_send_string() == nullptr) return {Answer::Kind::NoAudio, request.ticket};
            u32 error = mci::play(*request.path, request.volume);
            if (error == 0) return {Answer::Kind::Played, request.ticket};
            return {Answer::Kind::PlayFailed, request.ticket, static_cast<i32>(error)};
        }
        case Kind::Stop:
        case Kind::Shutdown: mci::full_stop(); break;
        case Kind::SetVolume: mci::set_volume(request.volume); break;
        case Kind::Status: return {Answer::Kind::Status, request.ticket, 0, mci::is_playing()};
        case Kind::None: break;
    }
    return {Answer::Kind::Status, 0, kNotAnswered};
}

bool answers_back(Kind kind) { return kind == Kind::Play || kind == Kind::Status; }

u32 ZARVO_WINAPI worker(void*) {
    ModSystemFunctions const* table = mod_system_functions();
    if (table == nullptr || table->wait_for_single_object == nullptr || table->set_event == nullptr ||
        !g.handles_valid)
        return 1;
    Handle const request_event = g.request_event;
    Handle const done_event = g.done_event;
    // Started asleep: the request that started it sets the event (the
    // starter holds the lock until then).
    if (table->wait_for_single_object(request_event, kWaitInfinite) != kWaitObject0) return 0;
    u32 idle_looks = 0;
    for (;;) {
        Request request{};
        bool sleep = false;
        {
            SpinLock lock;
            if (g.queued == 0) {
                sleep = idle_looks >= kAwakeLooks;
                g.worker_asleep = sleep;
            } else {
                request = g.queue[0];
                for (usize i = 1; i < g.queued; ++i) g.queue[i - 1] = g.queue[i];
                g.queue[--g.queued] = {};
                g.busy = true;
                g.busy_kind = request.kind;
                g.busy_ticket = request.ticket;
                g.busy_since_ms = now_ms();
            }
        }
        if (request.kind == Kind::None) {
            u32 const waited = table->wait_for_single_object(request_event, sleep ? kWaitInfinite : kAwakeLookMs);
            if (waited == kWaitTimeout && !sleep)
                ++idle_looks;
            else if (waited != kWaitObject0)
                return 0;
            continue;
        }
        idle_looks = 0;
        {
            Kind const kind = request.kind;
            Answer const outcome = carry_out(request);
            discard(request);
            {
                SpinLock lock;
                g.busy = false;
                // A broken backend has answered for this request already.
                if (g.state == State::Running && answers_back(kind)) publish(outcome);
            }
            table->set_event(done_event);
            if (kind == Kind::Shutdown) return 0;
        }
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
    g.busy = false;
    close_handle(table, g.thread);
    close_handle(table, g.done_event);
    close_handle(table, g.request_event);
    drop_queued([](Kind) { return true; });
}

// Under the lock, from not started: both events, then the thread.
bool start_worker(ModSystemFunctions const& table) {
    if (table.create_thread == nullptr || table.create_event == nullptr || table.close_handle == nullptr) return false;
    g.request_event = table.create_event(nullptr, 0, 0, nullptr);
    if (g.request_event != nullptr) g.done_event = table.create_event(nullptr, 0, 0, nullptr);
    if (g.done_event != nullptr) {
        // Valid before the thread exists: it checks them as soon as it runs.
        g.handles_valid = true;
        g.worker_asleep = true;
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

// Queues one request for the worker and wakes it; never waits. Takes
// ownership of the request. Its ticket (a play's own, else the latest
// play's), or none when it could not be queued.
template <typename Moot>
Optional<u32> post(Request request, bool may_start, Moot moot) {
    bool queued = false;
    u32 ticket = 0;
    {
        SpinLock lock;
        notice_unanswered(now_ms());
        ModSystemFunctions const* table = mod_system_functions();
        bool ready = g.state == State::Running ||
                     (g.state == State::NotStarted && may_start && table != nullptr && start_worker(*table));
        bool can_signal = table != nullptr && table->set_event != nullptr && table->wait_for_single_object != nullptr;
        if (ready && g.handles_valid && can_signal && !g.shutdown_posted) {
            drop_queued(moot);
            if (g.queued < kQueueSize) {
                if (request.kind == Kind::Play) request.ticket = ++g.last_ticket;
                if (request.kind == Kind::Status) request.ticket = g.last_ticket;
                request.posted_ms = now_ms();
                ticket = request.ticket;
                g.queue[g.queued++] = request;
                request = {};
                if (!g.worker_asleep || table->set_event(g.request_event)) {
                    g.worker_asleep = false;
                    queued = true;
                } else {
                    discard(g.queue[--g.queued]);
                }
            }
        }
    }
    discard(request);
    if (!queued) return none;
    return ticket;
}

}  // namespace

bool available() { return mod_system_functions() != nullptr && !mci_known_missing(); }

ErrorOr<u32, i32> play_file(StringView path, u8 volume) {
    Optional<u32> ticket = post({Kind::Play, volume, 0, 0, make<String>(path)}, true, is_superseded_by_stop);
    if (!ticket) return kNotAnswered;
    return *ticket;
}

void stop() { post({Kind::Stop, 0, 0, 0, nullptr}, false, is_superseded_by_stop); }

void set_volume(u8 volume) {
    post({Kind::SetVolume, volume, 0, 0, nullptr}, false, [](Kind kind) { return kind == Kind::SetVolume; });
}

void ask_status() {
    post({Kind::Status, 0, 0, 0, nullptr}, false, [](Kind kind) { return kind == Kind::Status; });
}

bool take_answer(Answer& out) {
    SpinLock lock;
    notice_unanswered(now_ms());
    if (g.answer_count == 0) return false;
    out = g.answers[g.first_answer];
    g.first_answer = (g.first_answer + 1) % kAnswerSlots;
    --g.answer_count;
    return true;
}

void shutdown() {
    Handle thread = nullptr;
    ModSystemFunctions const* table = mod_system_functions();
    {
        SpinLock lock;
        if (g.state == State::NotStarted || table == nullptr || table->set_event == nullptr ||
            table->wait_for_single_object == nullptr || table->close_handle == nullptr)
            return;
        if (!g.handles_valid) {
            if (g.state == State::Running) g.state = State::NotStarted;
            return;
        }
        // A broken worker is still inside an MCI request: the shutdown waits
        // in the queue, and it ends the worker as soon as that returns. Stops
        // already queued go first, as they were asked.
        if (!g.shutdown_posted) {
            drop_queued(is_superseded_by_stop);
            if (g.queued == kQueueSize) discard(g.queue[--g.queued]);
            g.queue[g.queued++] = {Kind::Shutdown, 0, 0, now_ms(), nullptr};
            if (g.worker_asleep) table->set_event(g.request_event);
            g.worker_asleep = false;
            g.shutdown_posted = true;
        }
        thread = g.thread;
    }
    // Outside the lock: the worker takes it to finish what is queued.
    bool const ended = table->wait_for_single_object(thread, kShutdownTimeoutMs) == kWaitObject0;
    SpinLock lock;
    if (!ended) {
        // A worker still alive may yet use the events and the queue:
        // closing them under it, or starting a second worker beside it,
        // would be worse than keeping it as broken.
        g.state = State::Broken;
        return;
    }
    close_worker_handles(*table);
    if (g.state == State::Running) g.state = State::NotStarted;
}

bool settle(u32 timeout_ms) {
    ModSystemFunctions const* table = mod_system_functions();
    for (;;) {
        Handle done = nullptr;
        {
            SpinLock lock;
            if (g.state != State::Running || !g.handles_valid || (g.queued == 0 && !g.busy)) return true;
            done = g.done_event;
        }
        if (table == nullptr || table->wait_for_single_object == nullptr ||
            table->wait_for_single_object(done, timeout_ms) != kWaitObject0)
            return false;
    }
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
    notice_unanswered(now_ms());
    return g.state == State::Broken;
}

bool newly_broken() {
    SpinLock lock;
    notice_unanswered(now_ms());
    if (g.state != State::Broken || g.broken_told) return false;
    g.broken_told = true;
    return true;
}

}  // namespace zarvo::soundtrack::audio_backend

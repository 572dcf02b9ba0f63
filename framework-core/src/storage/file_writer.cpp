#include "storage/file_writer.h"

#include <new>
#include <utility>

#include "link/link.h"
#include "win32/thread_functions.h"
#include "win32/wait_results.h"

namespace zarvo {

namespace {

constexpr u32 kWriterEndMs = 3'000;

struct Job {
    WriteStep write = nullptr;  // null: the slot is empty
    String package;
    String text;
};

struct Jobs {
    Job slots[kWrittenFileCount];
};
static_assert(sizeof(String) == 3 * sizeof(void*), "an all-zero String must be an empty one");

enum class Writer : u8 { None, Running, Gone };

struct WriterState {
    Writer writer;
    Handle thread;
    Handle wake;
    bool idle;      // waits on `wake`: a hand-over sets it
    bool stopping;  // told to end once every slot is empty
    // A constinit home for the slots: no constructor ever runs for statics here.
    alignas(Jobs) unsigned char storage[sizeof(Jobs)];
    Job* slots() { return std::launder(reinterpret_cast<Jobs*>(storage))->slots; }
};

constinit u64 g_writer_lock = 0;
constinit WriterState g_writer{};

// Under the lock: the first waiting save, or one with no step.
Job take_job() {
    for (usize i = 0; i < kWrittenFileCount; ++i) {
        Job& slot = g_writer.slots()[i];
        if (slot.write != nullptr) {
            Job job{slot.write, std::move(slot.package), std::move(slot.text)};
            slot.write = nullptr;
            return job;
        }
    }
    return Job{};
}

u32 ZARVO_WINAPI writer(void*) {
    ThreadFunctions const* threads = thread_functions();
    for (;;) {
        Job job;
        {
            LinkLock lock(&g_writer_lock);
            job = take_job();
            if (job.write == nullptr) {
                if (g_writer.stopping) return 0;
                g_writer.idle = true;
            }
        }
        if (job.write != nullptr) {
            job.write(job.package.view(), job.text.view());
            continue;
        }
        if (threads->wait_for_single_object(g_writer.wake, kWaitInfinite) != kWaitObject0) break;
    }
    // Without its wait the thread cannot go on: what was handed over is
    // written, and later saves stay on their callers.
    for (;;) {
        Job job;
        {
            LinkLock lock(&g_writer_lock);
            job = take_job();
            if (job.write == nullptr) {
                g_writer.writer = Writer::Gone;
                return 1;
            }
        }
        job.write(job.package.view(), job.text.view());
    }
}

}  // namespace

bool start_file_writer() {
    ThreadFunctions const* threads = thread_functions();
    if (threads == nullptr) return false;
    Handle wake = nullptr;
    {
        LinkLock lock(&g_writer_lock);
        if (g_writer.writer != Writer::None) return g_writer.writer == Writer::Running;
        wake = threads->create_event(nullptr, 0, 0, nullptr);
        if (wake == nullptr) return false;
        g_writer.wake = wake;
        g_writer.idle = false;
        g_writer.stopping = false;
        // Running before the thread exists: it reads the state under the lock.
        g_writer.writer = Writer::Running;
    }
    // Outside the lock, which the new thread takes first.
    Handle thread = threads->create_thread(nullptr, 0, writer, nullptr, 0, nullptr);
    LinkLock lock(&g_writer_lock);
    g_writer.thread = thread;
    if (thread != nullptr) return true;
    g_writer.writer = Writer::None;
    g_writer.wake = nullptr;
    ZARVO_LINK.close_handle.get()(wake);
    return false;
}

bool hand_to_file_writer(WrittenFile file, WriteStep write, StringView package, String& text) {
    // Made and let go of outside the lock: it is held only for the swap.
    Job job{write, String(package), String()};
    Handle wake = nullptr;
    {
        LinkLock lock(&g_writer_lock);
        if (g_writer.writer != Writer::Running || g_writer.stopping) return false;
        job.text = std::move(text);
        std::swap(g_writer.slots()[usize(file)], job);
        if (g_writer.idle) wake = g_writer.wake;
        g_writer.idle = false;
    }
    // The event stays set until the writer waits: no wake-up is lost.
    if (wake != nullptr) thread_functions()->set_event(wake);
    return true;
}

bool end_file_writer() {
    Handle thread = nullptr;
    Handle wake = nullptr;
    {
        LinkLock lock(&g_writer_lock);
        thread = g_writer.thread;
        g_writer.stopping = true;
        if (g_writer.idle) wake = g_writer.wake;
        g_writer.idle = false;
    }
    if (thread == nullptr) return true;
    ThreadFunctions const* threads = thread_functions();
    if (wake != nullptr) threads->set_event(wake);
    // The module may go once the unload answers: the last save is down and
    // the writer has left the module's code.
    if (threads->wait_for_single_object(thread, kWriterEndMs) != kWaitObject0) return false;
    LinkLock lock(&g_writer_lock);
    ZARVO_LINK.close_handle.get()(g_writer.thread);
    ZARVO_LINK.close_handle.get()(g_writer.wake);
    g_writer.thread = g_writer.wake = nullptr;
    g_writer.writer = Writer::None;
    return true;
}

}  // namespace zarvo

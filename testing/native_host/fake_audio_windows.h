// Windows as the soundtrack's audio backend and track library find it, for
// native tests: a fake kernel32 and winmm registered in a fake loader.
// Events and threads are real (std::thread); mciSendStringW records every
// command, answers as told and otherwise behaves as one MCI device that
// opens, plays, stops and reaches the end of files. The folder functions
// walk the FakeHost's files. One world at a time per process.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/host_link.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_module.h"
#include "win32/thread_functions.h"

namespace zarvo::testing {

class FolderSearches;

struct MciReply {
    u32 error = 0;
    std::u16string text;
};

class FakeAudioWindows {
public:
    using Strings = std::vector<std::string>;
    enum class Winmm { Loaded, ByLoadLibrary, Absent };

    // Objects are named by kind and creation order: "event1", "thread1", ...
    struct Object {
        std::string name;
        bool is_thread = false;
        bool signalled = false;
        bool waiting = false;  // a thread that is in a wait without limit
        std::optional<u32> exit_code;
        std::thread thread;
    };

    FakeAudioWindows();  // becomes the process's world
    ~FakeAudioWindows();
    FakeAudioWindows(FakeAudioWindows const&) = delete;
    FakeAudioWindows& operator=(FakeAudioWindows const&) = delete;

    // Registers a kernel32 with every function but `missing`, and a winmm
    // either loaded already or handed out by LoadLibraryW (or neither).
    void install(std::set<std::string> const& missing = {}, Winmm winmm_kind = Winmm::Loaded);
    // The fake behind a kernel32 export, for modules a test builds itself.
    static void const* kernel_function(std::string const& name);
    // The framework's thread functions backed by these fakes (real threads),
    // for tests that hand them in with use_thread_functions.
    static ThreadFunctions thread_functions();
    uintptr_t kernel32_base() const { return kernel32_->base(); }
    uintptr_t winmm_base() const { return winmm_->base(); }

    // Releases a hung command, fails every wait and joins every thread.
    void end();
    // The hung command returns and is carried out; waits are real again.
    void release_hang();

    Strings take_commands();
    Object* thread(int n);
    // Until thread n waits without a time limit (or the time is over).
    bool wait_until_asleep(int n, int timeout_ms = 10'000);
    std::optional<u32> exit_code_of_first_thread();

    // The device. Both opens of `path` refuse it with `error`.
    void fail_open(std::string const& path, u32 error);
    // The playing file reaches its end: "status … mode" answers "stopped".
    void end_track();
    // The file playing now, "" when none.
    std::string playing();
    // Every file that started playing, in order.
    Strings played();
    // Every "setaudio … volume to" level sent (0-1000), in order.
    std::vector<int> volume_levels();

    FakeLoader loader;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Object>> objects;
    int events_created = 0;
    int threads_created = 0;
    int fail_event_number = 0;  // the n-th CreateEventW from now fails
    bool fail_thread = false;
    bool fail_set_event = false;
    int set_events = 0;
    Strings closed;
    std::vector<std::pair<std::string, u32>> waits;  // every wait with a time limit
    int bad_arguments = 0;                          // calls whose arguments were not the plain ones

    Strings commands;
    // A reply for a command's exact text overrides the device's own answer.
    std::map<std::string, MciReply> replies;
    std::string hang_on;  // this command blocks until the world ends or release_hang
    bool hung = false;
    bool ending = false;
    int mci_bad_calls = 0;  // wrong size, a callback window or a dirty buffer
    std::vector<std::u16string> loaded;
    void* load_result = nullptr;

    // The device's state, kept by the MCI fake.
    std::string open_path;
    std::string playing_path;
    Strings played_paths;
    std::vector<int> levels;

private:
    std::unique_ptr<FolderSearches> folders_;  // over the FakeHost's files
    std::unique_ptr<FakeModule> kernel32_;
    std::unique_ptr<FakeModule> winmm_;
};

}  // namespace zarvo::testing

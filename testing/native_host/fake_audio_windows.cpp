/*
 * Stands in for the Windows side of the audio code in native tests: real threads, events as flags,
 * and one MCI device kept as a small state machine that logs its commands. The fakes have plain
 * Windows signatures, so they reach the test's state through g_world, which the constructor sets.
 * install then publishes them as exports of fake modules. One mutex guards the state and one
 * condition variable announces its changes; end sets the ending flag, wakes the waits and joins
 * the threads. Folder calls work on FakeHost's files instead, under that host's lock.
 */
#include "testing/native_host/fake_audio_windows.h"

#include <algorithm>
#include <chrono>

#include "support/utf.h"
#include "testing/native_host/fake_file_search.h"
#include "testing/native_host/fake_host.h"
#include "windows/mod_system_functions.h"

namespace zarvo::testing {

namespace {

constexpr u32 kWaitObject0 = 0;
constexpr u32 kWaitTimeout = 0x102;
constexpr u32 kWaitFailed = 0xFFFFFFFF;
constexpr u32 kInfinite = 0xFFFFFFFF;
constexpr u32 kInvalidAttributes = 0xFFFFFFFF;
constexpr u32 kMciInvalidDevice = 263;

// Set before the fakes are called and cleared only after the destructor has joined the threads,
// since they still use it on their way out.
FakeAudioWindows* g_world = nullptr;

using Object = FakeAudioWindows::Object;
using soundtrack::FindData;

Handle ZARVO_WINAPI fake_create_thread(void* security, usize stack_size, u32(ZARVO_WINAPI* start)(void*),
                                       void* parameter, u32 flags, u32* thread_id) {
    auto& w = *g_world;
    std::unique_lock lock(w.mutex);
    // Unexpected arguments are counted, not refused: the call goes on as usual.
    if (security != nullptr || stack_size != 0 || parameter != nullptr || flags != 0) ++w.bad_arguments;
    if (thread_id != nullptr) *thread_id = 99;
    if (w.fail_thread) return nullptr;
    auto object = std::make_unique<Object>();
    object->name = "thread" + std::to_string(++w.threads_created);
    object->is_thread = true;
    // The handle is the object's address. It stays valid when the vector grows, because only the
    // owning pointers move.
    Object* raw = object.get();
    w.objects.push_back(std::move(object));
    // Started with the lock held: the new thread cannot get past its first fake call until
    // raw->thread is assigned, and fake_wait recognises a thread by that id.
    raw->thread = std::thread([raw, start] {
        u32 code = start(nullptr);
        {
            std::lock_guard done(g_world->mutex);
            raw->exit_code = code;
            raw->signalled = true;
        }
        // Wakes all waiters, because waits with different conditions share this one variable.
        g_world->changed.notify_all();
    });
    // The new thread runs first, as far as it gets on its own: whatever it
    // needs must be in place before the thread is created.
    w.changed.wait(lock, [raw] { return raw->waiting || raw->signalled; });
    return raw;
}

Handle ZARVO_WINAPI fake_create_event(void* security, Bool32 manual_reset, Bool32 initial_state, Char16 const* name) {
    auto& w = *g_world;
    std::lock_guard lock(w.mutex);
    // Only unnamed auto-reset events that start unset are modelled; other requests are counted and
    // still get one.
    if (security != nullptr || manual_reset != 0 || initial_state != 0 || name != nullptr) ++w.bad_arguments;
    // Counts down to the call that fails: with 2, the first call lowers it to 1 and succeeds, the
    // second reaches 0 and returns null, and later calls succeed again.
    if (w.fail_event_number > 0 && --w.fail_event_number == 0) return nullptr;
    auto object = std::make_unique<Object>();
    object->name = "event" + std::to_string(++w.events_created);
    Handle handle = object.get();
    w.objects.push_back(std::move(object));
    return handle;
}

Bool32 ZARVO_WINAPI fake_set_event(Handle event) {
    auto& w = *g_world;
    {
        std::lock_guard lock(w.mutex);
        // Counted before the failure check, so refused calls are included; a refused call leaves
        // the event unset and wakes nobody.
        ++w.set_events;
        if (w.fail_set_event) return 0;
        static_cast<Object*>(event)->signalled = true;
    }
    w.changed.notify_all();
    return 1;
}

// A finite wait ends at once with a timeout while a command hangs, so a
// test never sits through the backend's real time limits.
u32 ZARVO_WINAPI fake_wait(Handle handle, u32 ms) {
    auto& w = *g_world;
    auto* object = static_cast<Object*>(handle);
    std::unique_lock lock(w.mutex);
    bool on_own_thread = false;
    // Looks for the caller among the fake's own threads. An infinite wait marks its thread as
    // waiting, which is what fake_create_thread and wait_until_asleep look for.
    for (auto& other : w.objects)
        if (other->is_thread && other->thread.get_id() == std::this_thread::get_id()) {
            on_own_thread = true;
            if (ms == kInfinite) {
                other->waiting = true;
                w.changed.notify_all();
            }
        }
    // The callers' waits; a worker's own short looks for work are its business.
    if (ms != kInfinite && !on_own_thread) w.waits.emplace_back(object->name, ms);
    // A hanging command cuts only finite waits short, while ending releases both kinds. An
    // infinite wait therefore outlasts a hang.
    auto over = [&] { return object->signalled || w.ending || (ms != kInfinite && w.hung); };
    if (ms == kInfinite)
        w.changed.wait(lock, over);
    else
        w.changed.wait_for(lock, std::chrono::milliseconds(ms), over);
    for (auto& other : w.objects)
        if (ms == kInfinite && other->is_thread && other->thread.get_id() == std::this_thread::get_id())
            other->waiting = false;
    // Checked before ending, so a signal that has already arrived is still delivered during
    // shutdown.
    if (object->signalled) {
        // Cleared under the lock, so one signal releases one wait. A finished thread stays
        // signalled, and every later wait on it returns at once.
        if (!object->is_thread) object->signalled = false;  // auto-reset
        return kWaitObject0;
    }
    return w.ending ? kWaitFailed : kWaitTimeout;
}

Bool32 ZARVO_WINAPI fake_close_handle(Handle handle) {
    std::lock_guard lock(g_world->mutex);
    // Closing is only recorded. The object stays in the list, so its pointer remains valid and end
    // can still join a thread whose handle was closed.
    g_world->closed.push_back(static_cast<Object*>(handle)->name);
    return 1;
}

bool starts_with(std::string const& text, std::string const& prefix) { return text.rfind(prefix, 0) == 0; }

// What the one device does with a command, under the world's lock. `told`
// is the test's reply for it, if any: its error decides success and its
// text is the answer.
MciReply run_device(FakeAudioWindows& w, std::string const& text, MciReply const* told) {
    MciReply reply = told != nullptr ? *told : MciReply{};
    // A command told to fail leaves the device as it was. A reply without an error still goes
    // through the state changes below.
    if (reply.error != 0) return reply;
    std::string const volume_prefix = "setaudio zarvo_velmora volume to ";
    if (starts_with(text, "open \"")) {
        // The path starts at index 6, just after the opening quote. In open "m\a.mp3" the closing
        // quote is at 13, so 13 - 6 = 7 characters are taken.
        w.open_path = text.substr(6, text.find('"', 6) - 6);
        w.playing_path.clear();
    } else if (text == "play zarvo_velmora") {
        if (w.open_path.empty()) return {kMciInvalidDevice, {}};
        // Playing needs an open track, and open_path is kept, so a play after a stop starts the
        // same track again.
        w.playing_path = w.open_path;
        w.played_paths.push_back(w.open_path);
    } else if (text == "stop zarvo_velmora wait") {
        w.playing_path.clear();
    } else if (text == "close zarvo_velmora wait" || text == "close all wait") {
        w.open_path.clear();
        w.playing_path.clear();
    } else if (starts_with(text, volume_prefix)) {
        // The text after the prefix must start with a number, or std::stoi throws; "700" is
        // recorded as 700.
        w.levels.push_back(std::stoi(text.substr(volume_prefix.size())));
    } else if (text == "status zarvo_velmora mode" && told == nullptr) {
        if (w.open_path.empty()) return {kMciInvalidDevice, {}};
        // An open track that is not playing reads as stopped, whether it was never started, was
        // stopped or was ended by end_track.
        reply.text = w.playing_path.empty() ? u"stopped" : u"playing";
    }
    return reply;
}

u32 ZARVO_WINAPI fake_mci_send_string(Char16 const* command, Char16* buffer, u32 size, Handle callback) {
    auto& w = *g_world;
    std::unique_lock lock(w.mutex);
    std::string text = to_utf8(command);
    // Logged before a possible hang, so a test can see the command that is stuck.
    w.commands.push_back(text);
    // The buffer must arrive zeroed over its whole size; a null one counts as a bad call too.
    bool clean = buffer != nullptr;
    for (u32 i = 0; clean && i < size; ++i) clean = buffer[i] == 0;
    if (size != 128 || callback != nullptr || !clean) ++w.mci_bad_calls;
    if (text == w.hang_on) {
        w.hung = true;
        w.changed.notify_all();
        // The wait gives up the mutex, so other threads can go on calling the fakes during the
        // hang. release_hang or end lets the command continue.
        w.changed.wait(lock, [&] { return w.ending || !w.hung; });
    }
    // Looked up after the hang, so a reply the test sets meanwhile still applies.
    auto told = w.replies.find(text);
    MciReply reply = run_device(w, text, told == w.replies.end() ? nullptr : &told->second);
    // No terminator is written: the caller's zeroed buffer supplies it as long as the text is
    // shorter than the buffer.
    for (size_t i = 0; i < reply.text.size() && i < size; ++i) buffer[i] = reply.text[i];
    return reply.error;
}

void* ZARVO_WINAPI fake_load_library(Char16 const* name) {
    std::lock_guard lock(g_world->mutex);
    // Every name is recorded and gets the same load_result, which install points at the fake winmm
    // for Winmm::ByLoadLibrary.
    g_world->loaded.push_back(name);
    return g_world->load_result;
}

// --- Folders, over the FakeHost's files ----------------------------------

// Entries in the order of the host's map of files.
class HostFolders : public FolderSearches {
public:
    std::optional<std::vector<FolderEntry>> entries(std::string const& folder) override {
        FakeHost& host = FakeHost::get();
        std::lock_guard lock(host.mutex);
        auto at = host.files.find(folder);
        // A missing path or a plain file gives no value, while an existing folder without entries
        // gives an empty list.
        if (at == host.files.end() || !at->second.folder) return std::nullopt;
        std::vector<FolderEntry> found;
        // Only direct children are listed; a file deeper down belongs to its own folder's listing.
        // The length check keeps the substr start within the path.
        for (auto const& [path, file] : host.files)
            if (path.size() > folder.size() && parent_of(path) == folder) {
                // Converted without the module's heap: the fake holds the host's
                // lock, and an allocation the test makes fail would end on the
                // fatal path, which takes that lock again.
                found.push_back({to_utf16_text(path.substr(folder.size() + 1)), file.folder});
            }
        return found;
    }
};

u32 ZARVO_WINAPI fake_get_file_attributes(Char16 const* path) {
    FakeHost& host = FakeHost::get();
    std::lock_guard lock(host.mutex);
    auto found = host.files.find(to_utf8(path));
    if (found == host.files.end()) return kInvalidAttributes;
    // 0x10 is the directory bit that scan_folder tests for.
    return found->second.folder ? 0x10 : 0x80;
}

Bool32 ZARVO_WINAPI fake_create_directory(Char16 const* path, void*) {
    FakeHost& host = FakeHost::get();
    std::lock_guard lock(host.mutex);
    std::string name = to_utf8(path);
    std::string parent = parent_of(name);
    if (host.files.count(name)) return 0;
    // The parent must already be a folder, so nested folders have to be created from the top down.
    // Asking count first keeps operator[] from inserting a missing parent.
    if (!parent.empty() && !(host.files.count(parent) && host.files[parent].folder)) return 0;
    host.files[name] = FakeFile{"", true};
    return 1;
}

// No environment variable, current folder or module name: the game folder
// comes from the host alone.
u32 ZARVO_WINAPI fake_get_current_directory(u32, Char16*) { return 0; }
u32 ZARVO_WINAPI fake_get_environment_variable(Char16 const*, Char16*, u32) { return 0; }
u32 ZARVO_WINAPI fake_get_module_file_name(void*, Char16*, u32) { return 0; }

struct KernelExport {
    char const* name;
    void const* function;
};
KernelExport const kKernelExports[] = {
    {"CreateDirectoryW", reinterpret_cast<void const*>(fake_create_directory)},
    {"GetFileAttributesW", reinterpret_cast<void const*>(fake_get_file_attributes)},
    {"GetCurrentDirectoryW", reinterpret_cast<void const*>(fake_get_current_directory)},
    {"GetEnvironmentVariableW", reinterpret_cast<void const*>(fake_get_environment_variable)},
    {"GetModuleFileNameW", reinterpret_cast<void const*>(fake_get_module_file_name)},
    {"CreateThread", reinterpret_cast<void const*>(fake_create_thread)},
    {"CreateEventW", reinterpret_cast<void const*>(fake_create_event)},
    {"SetEvent", reinterpret_cast<void const*>(fake_set_event)},
    {"WaitForSingleObject", reinterpret_cast<void const*>(fake_wait)},
    {"CloseHandle", reinterpret_cast<void const*>(fake_close_handle)},
    {"LoadLibraryW", reinterpret_cast<void const*>(fake_load_library)},
};

}  // namespace

std::vector<std::pair<std::string, void const*>> kernel_exports() {
    // The search functions come from the file search fake and the rest from the table above;
    // install and kernel_function both draw on this joined list.
    std::vector<std::pair<std::string, void const*>> exports = file_search_exports();
    for (auto const& e : kKernelExports) exports.emplace_back(e.name, e.function);
    return exports;
}

FakeAudioWindows::FakeAudioWindows() : folders_(std::make_unique<HostFolders>()) {
    g_world = this;
    set_folder_searches(folders_.get());
}

void FakeAudioWindows::release_hang() {
    std::lock_guard lock(mutex);
    hung = false;
    // Cleared as well, so the same command does not hang the next time it is sent.
    hang_on.clear();
    changed.notify_all();
}

FakeAudioWindows::~FakeAudioWindows() {
    // Comes first, because the threads use g_world and this object's members until they are
    // joined.
    end();
    if (g_world == this) g_world = nullptr;
    set_folder_searches(nullptr);
}

// Call it before the code under test looks up its functions. A name in `missing` is left out of
// the fake kernel32, so its lookup finds nothing there.
void FakeAudioWindows::install(std::set<std::string> const& missing, Winmm winmm_kind) {
    std::vector<std::pair<std::string, void const*>> exports;
    for (auto const& e : kernel_exports())
        if (!missing.count(e.first)) exports.push_back(e);
    // Kept in members because the loader is given only the base address, which must stay valid for
    // later lookups.
    kernel32_ = std::make_unique<FakeModule>(exports);
    winmm_ = std::make_unique<FakeModule>(std::vector<std::pair<std::string, void const*>>{
        {"mciSendStringW", reinterpret_cast<void const*>(fake_mci_send_string)}});
    loader.add(u"kernel32.dll", kernel32_->base());
    // Loaded makes winmm visible among the loaded modules, ByLoadLibrary only through
    // fake_load_library; with neither, it can be reached in neither way.
    if (winmm_kind == Winmm::Loaded) loader.add(u"winmm.dll", winmm_->base());
    if (winmm_kind == Winmm::ByLoadLibrary) load_result = reinterpret_cast<void*>(winmm_->base());
}

// Searches the full list, so names that install left out are still found here.
void const* FakeAudioWindows::kernel_function(std::string const& name) {
    for (auto const& e : kernel_exports())
        if (name == e.first) return e.second;
    return nullptr;
}

ThreadFunctions FakeAudioWindows::thread_functions() {
    auto kernel = [](char const* name) { return const_cast<void*>(kernel_function(name)); };
    // Starts zeroed and fills four entries straight from the fakes, so it works without install.
    ThreadFunctions threads{};
    threads.create_thread = reinterpret_cast<decltype(threads.create_thread)>(kernel("CreateThread"));
    threads.create_event = reinterpret_cast<decltype(threads.create_event)>(kernel("CreateEventW"));
    threads.set_event = reinterpret_cast<decltype(threads.set_event)>(kernel("SetEvent"));
    threads.wait_for_single_object =
        reinterpret_cast<decltype(threads.wait_for_single_object)>(kernel("WaitForSingleObject"));
    return threads;
}

void FakeAudioWindows::end() {
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so that no waiter can check its condition just before the change and
        // then miss the wake-up.
        ending = true;
    }
    changed.notify_all();
    // Joined without the lock, because the threads need it to leave their waits. The joinable
    // check lets the destructor call end again after a test has done so.
    for (auto& object : objects)
        if (object->thread.joinable()) object->thread.join();
}

FakeAudioWindows::Strings FakeAudioWindows::take_commands() {
    std::lock_guard lock(mutex);
    // Hands over the log and empties it, so the next call returns only commands sent since this
    // one.
    return std::exchange(commands, {});
}

bool FakeAudioWindows::wait_until_asleep(int n, int timeout_ms) {
    std::unique_lock lock(mutex);
    // Threads are numbered from 1 in order of creation.
    std::string const name = "thread" + std::to_string(n);
    // Only an infinite wait counts as asleep, not a timed one. The result is false when the time
    // runs out or no such thread appears.
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (auto& object : objects)
            if (object->name == name) return object->waiting;
        return false;
    });
}

FakeAudioWindows::Object* FakeAudioWindows::thread(int n) {
    std::lock_guard lock(mutex);
    for (auto& object : objects)
        if (object->name == "thread" + std::to_string(n)) return object.get();
    return nullptr;
}

std::optional<u32> FakeAudioWindows::exit_code_of_first_thread() {
    std::unique_lock lock(mutex);
    for (auto& object : objects)
        if (object->is_thread) {
            // Gives the thread up to ten seconds to finish; after that the result is empty, as it
            // is when no thread was created.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return object->exit_code.has_value(); });
            return object->exit_code;
        }
    return std::nullopt;
}

void FakeAudioWindows::fail_open(std::string const& path, u32 error) {
    std::lock_guard lock(mutex);
    // Replies are matched by the whole command text, so both forms of open, with and without a
    // type, need an entry for the path to fail either way.
    replies["open \"" + path + "\" type mpegvideo alias zarvo_velmora wait"] = {error, {}};
    replies["open \"" + path + "\" alias zarvo_velmora wait"] = {error, {}};
}

void FakeAudioWindows::end_track() {
    std::lock_guard lock(mutex);
    // The track stays open, so a status poll answers stopped rather than an invalid device.
    playing_path.clear();
}

std::string FakeAudioWindows::playing() {
    std::lock_guard lock(mutex);
    return playing_path;
}

FakeAudioWindows::Strings FakeAudioWindows::played() {
    std::lock_guard lock(mutex);
    // A copy of every start so far, repeats included; unlike take_commands, reading it does not
    // empty it.
    return played_paths;
}

std::vector<int> FakeAudioWindows::volume_levels() {
    std::lock_guard lock(mutex);
    // The levels in the order they were set; a volume command told to fail is not among them.
    return levels;
}

}  // namespace zarvo::testing

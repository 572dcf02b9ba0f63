// The audio backend's request protocol against fake Windows functions: the
// fakes are exports of fake kernel32/winmm modules, events and threads are
// real (std::thread), mciSendStringW records every command and answers as
// told.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_backend/audio_backend.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_module.h"
#include "win32/loaded_modules.h"
#include "windows/mod_system_functions.h"

using namespace zarvo;
using namespace zarvo::soundtrack;
using zarvo::testing::FakeModule;
using Strings = std::vector<std::string>;
using Reply = zarvo::testing::MciReply;
using Winmm = zarvo::testing::FakeAudioWindows::Winmm;

namespace {

void const* kernel_function(char const* name) { return zarvo::testing::FakeAudioWindows::kernel_function(name); }

// The three commands that silence the device: stop the alias, close it, then close whatever else
// is open. The tests expect them before each open, for a stop or shutdown request, and again after
// a play that failed halfway.
Strings const kFullStop = {"stop zarvo_velmora wait", "close zarvo_velmora wait", "close all wait"};

// The first attempt names the device type. The path is quoted because it may hold spaces, as in
// "Chase one.mp3".
std::string open_first(std::string const& path) {
    return "open \"" + path + "\" type mpegvideo alias zarvo_velmora wait";
}
// The fallback leaves the type out, so MCI chooses the device by the file's extension.
std::string open_second(std::string const& path) { return "open \"" + path + "\" alias zarvo_velmora wait"; }
// The level is on MCI's scale of 0 to 1000, ten times the percentage the backend takes: 80 becomes
// 800.
std::string volume_to(int level) { return "setaudio zarvo_velmora volume to " + std::to_string(level); }
std::string const kPlay = "play zarvo_velmora";
std::string const kStatus = "status zarvo_velmora mode";

// Appends the lists in the order given, so an expected command log can be put together from
// kFullStop and single commands.
Strings join(std::initializer_list<Strings> parts) {
    Strings out;
    for (auto const& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

using Answer = audio_backend::Answer;

std::vector<Answer> answers() {
    std::vector<Answer> out;
    Answer answer{};
    while (audio_backend::take_answer(answer)) out.push_back(answer);
    return out;
}

// A play and, once the worker has carried it out, its answer: 0 played,
// else the error (-1 also for no winmm).
i32 play(std::string const& path, u8 volume) {
    auto result = audio_backend::play_file(StringView(path.data(), path.size()), volume);
    if (result.is_error()) return result.error();
    audio_backend::settle();
    for (Answer const& a : answers())
        if (a.ticket == result.value() && a.kind != Answer::Kind::Status)
            return a.kind == Answer::Kind::Played ? 0 : a.kind == Answer::Kind::PlayFailed ? a.error : -1;
    return -2;  // no answer
}

// The status question and its answer; false when none came.
bool is_playing() {
    audio_backend::ask_status();
    audio_backend::settle();
    bool playing = false;
    for (Answer const& a : answers())
        if (a.kind == Answer::Kind::Status) playing = a.playing;
    return playing;
}
void settled(void (*request)()) {
    request();
    audio_backend::settle();
}

class AudioBackend : public ::testing::Test {
protected:
    void SetUp() override { zarvo::testing::FakeHost::install(); }
    // Runs after tests that leave a worker hanging too, so a test need not release its own hang.
    void TearDown() override { world.end(); }

    // Call this before anything asks for the function table: the table keeps its first outcome, so
    // a function left out or added later changes nothing. The names in missing are the functions
    // the fakes do not offer.
    void install(std::set<std::string> const& missing = {}, Winmm winmm_kind = Winmm::Loaded) {
        world.install(missing, winmm_kind);
    }
    uptr kernel32() const { return world.kernel32_base(); }
    // The lookup is dereferenced unchecked, so use this only in tests whose winmm has the export.
    uptr winmm_export() const { return *find_export(world.winmm_base(), "mciSendStringW"); }

    zarvo::testing::FakeAudioWindows world;
};

// --- The mod's function table -------------------------------------------

TEST_F(AudioBackend, TheTableTakesKernelbaseFirstAndTheLoadedWinmm) {
    install();
    FakeModule kernelbase({{"FindClose", kernel_function("FindClose")}, {"CreateThread", kernel_function("CreateThread")}});
    world.loader.add(u"kernelbase.dll", kernelbase.base());
    ModSystemFunctions const* table = mod_system_functions();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(reinterpret_cast<uptr>(table->find_close), *find_export(kernelbase.base(), "FindClose"));
    EXPECT_EQ(reinterpret_cast<uptr>(table->create_thread), *find_export(kernelbase.base(), "CreateThread"));
    EXPECT_EQ(reinterpret_cast<uptr>(table->find_first_file), *find_export(kernel32(), "FindFirstFileW"));
    EXPECT_EQ(reinterpret_cast<uptr>(table->close_handle), *find_export(kernel32(), "CloseHandle"));
    EXPECT_EQ(reinterpret_cast<uptr>(mci_send_string()), winmm_export());
    EXPECT_TRUE(world.loaded.empty());
    EXPECT_TRUE(audio_backend::available());
    EXPECT_EQ(mod_system_functions(), table);
}

TEST_F(AudioBackend, TheTableLoadsWinmmWhenItIsNotLoaded) {
    install({}, Winmm::ByLoadLibrary);
    ModSystemFunctions const* table = mod_system_functions();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(world.loaded.empty());  // the table alone never loads winmm
    EXPECT_TRUE(audio_backend::available());
    // The worker's first play loads it, off the caller's thread.
    EXPECT_EQ(play("a.mp3", 10), 0);
    EXPECT_EQ(world.loaded, std::vector<std::u16string>{u"winmm.dll"});
    EXPECT_EQ(reinterpret_cast<uptr>(mci_send_string()), winmm_export());
}

TEST_F(AudioBackend, MissingOptionalEntriesAreNullAndWithoutMciNothingIsAvailable) {
    install({"GetModuleFileNameW", "CreateDirectoryW"}, Winmm::Absent);
    ModSystemFunctions const* table = mod_system_functions();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_module_file_name, nullptr);
    EXPECT_EQ(table->create_directory, nullptr);
    EXPECT_NE(table->get_file_attributes, nullptr);
    EXPECT_TRUE(world.loaded.empty());
    // Not known to be missing until the worker has looked for it.
    EXPECT_TRUE(audio_backend::available());
    EXPECT_EQ(play("C:\\a.mp3", 50), -1);
    EXPECT_EQ(world.loaded.size(), 1u);  // tried once
    EXPECT_EQ(mci_send_string(), nullptr);
    EXPECT_FALSE(audio_backend::available());
    EXPECT_TRUE(world.take_commands().empty());
}

TEST_F(AudioBackend, AMissingRequiredEntryFailsTheTableForGood) {
    install({"FindNextFileW"});
    EXPECT_EQ(mod_system_functions(), nullptr);
    // The function that was missing turns up after the first failure. The table must stay null all
    // the same, because the failed outcome is remembered and the search is not run again.
    FakeModule kernelbase({{"FindNextFileW", kernel_function("FindNextFileW")}});
    world.loader.add(u"kernelbase.dll", kernelbase.base());
    EXPECT_EQ(mod_system_functions(), nullptr);
    EXPECT_FALSE(audio_backend::available());
    EXPECT_EQ(play("C:\\a.mp3", 50), -1);
    EXPECT_EQ(world.threads_created, 0);
}

// --- Requests and their commands ----------------------------------------

TEST_F(AudioBackend, EachRequestSendsItsExactCommands) {
    install();
    struct Case {
        char const* what;
        void (*run)();
        Strings commands;
    };
    std::string const path = "C:\\M\xC3\xBAsica\\Chase one.mp3";  // non-ASCII: the text goes out as UTF-16
    Case const cases[] = {
        {"play", [] { EXPECT_EQ(play("C:\\M\xC3\xBAsica\\Chase one.mp3", 80), 0); },
         join({kFullStop, {open_first(path), volume_to(800), kPlay}})},
        {"play above 100", [] { EXPECT_EQ(play("x.wav", 101), 0); },
         join({kFullStop, {open_first("x.wav"), volume_to(1000), kPlay}})},
        {"volume 100", [] { settled([] { audio_backend::set_volume(100); }); }, {volume_to(1000)}},
        {"volume 0", [] { settled([] { audio_backend::set_volume(0); }); }, {volume_to(0)}},
        {"volume 250", [] { settled([] { audio_backend::set_volume(250); }); }, {volume_to(1000)}},
        {"status", [] { is_playing(); }, {kStatus}},
        {"stop", [] { settled(audio_backend::stop); }, kFullStop},
        {"shutdown", [] { audio_backend::shutdown(); }, kFullStop},
    };
    for (auto const& c : cases) {
        c.run();
        EXPECT_EQ(world.take_commands(), c.commands) << c.what;
    }
    EXPECT_EQ(world.mci_bad_calls, 0);
    EXPECT_EQ(world.bad_arguments, 0);
    EXPECT_EQ(world.threads_created, 1);
}

TEST_F(AudioBackend, PlayTriesTheSecondOpenAndReportsTheFirstError) {
    install();
    std::string const path = "C:\\t\\song.wav";
    struct Case {
        char const* what;
        std::map<std::string, Reply> replies;
        i32 result;
        Strings commands;
    };
    // When both opens fail, the first code is reported: 266, not 263. A failed open or play is
    // followed by a second full stop so that nothing stays open. A refused volume, or a stop with
    // nothing to stop, does not fail the play.
    Case const cases[] = {
        {"first open refused", {{open_first(path), {266}}}, 0,
         join({kFullStop, {open_first(path), open_second(path), volume_to(500), kPlay}})},
        {"both opens refused", {{open_first(path), {266}}, {open_second(path), {263}}}, 266,
         join({kFullStop, {open_first(path), open_second(path)}, kFullStop})},
        {"play refused", {{kPlay, {346}}}, 346,
         join({kFullStop, {open_first(path), volume_to(500), kPlay}, kFullStop})},
        {"volume refused", {{volume_to(500), {261}}}, 0, join({kFullStop, {open_first(path), volume_to(500), kPlay}})},
        {"nothing to stop", {{kFullStop[0], {263}}, {kFullStop[1], {263}}}, 0,
         join({kFullStop, {open_first(path), volume_to(500), kPlay}})},
    };
    for (auto const& c : cases) {
        // Replaces the whole map, so a refusal set for one case cannot reach the next.
        world.replies = c.replies;
        EXPECT_EQ(play(path, 50), c.result) << c.what;
        EXPECT_EQ(world.take_commands(), c.commands) << c.what;
    }
}

TEST_F(AudioBackend, OnlyATrimmedCaseInsensitivePlayingIsPlaying) {
    install();
    ASSERT_EQ(play("a.mp3", 10), 0);
    struct Case {
        Reply reply;
        bool playing;
    };
    Case const cases[] = {
        {{0, u"playing"}, true},    {{0, u"  Playing \r\n"}, true}, {{0, u"PLAYING"}, true},
        {{0, u"\tplaying\t"}, true}, {{0, u"paused"}, false},       {{0, u"stopped"}, false},
        {{0, u"playingx"}, false},  {{0, u"play ing"}, false},      {{0, u""}, false},
        {{263, u"playing"}, false},  // an error with text in the buffer
        {{0, std::u16string(121, u' ') + u"playing"}, true},  // fills all 128 characters, no NUL
    };
    for (auto const& c : cases) {
        world.replies[kStatus] = c.reply;
        EXPECT_EQ(is_playing(), c.playing) << zarvo::testing::to_utf8(c.reply.text.c_str());
    }
}

TEST_F(AudioBackend, OnlyPlayStartsTheWorker) {
    install();
    EXPECT_FALSE(is_playing());
    audio_backend::stop();
    audio_backend::set_volume(40);
    audio_backend::shutdown();
    EXPECT_EQ(world.threads_created, 0);
    EXPECT_EQ(world.events_created, 0);
    EXPECT_TRUE(world.take_commands().empty());
    ASSERT_EQ(play("a.mp3", 10), 0);
    EXPECT_EQ(world.threads_created, 1);
}

// --- Failures ---------------------------------------------------------

TEST_F(AudioBackend, AFailedStartClosesWhatItMadeAndTheNextPlayTriesAgain) {
    install();
    struct Case {
        char const* what;
        int fail_event;
        bool fail_thread;
        Strings closed;
    };
    // A failed creation uses up no event number. The first case makes nothing, the second makes
    // event1 and fails at number 2, and the third makes event2 and event3 before the thread fails.
    // What was made is closed newest first.
    Case const cases[] = {
        {"request event", 1, false, {}},
        {"done event", 2, false, {"event1"}},
        {"thread", 0, true, {"event3", "event2"}},
    };
    for (auto const& c : cases) {
        world.fail_event_number = c.fail_event;
        world.fail_thread = c.fail_thread;
        // Emptied for each case, so the list shows only the handles this attempt closed.
        world.closed.clear();
        EXPECT_EQ(play("a.mp3", 10), -1) << c.what;
        EXPECT_EQ(world.closed, c.closed) << c.what;
        EXPECT_EQ(world.threads_created, 0) << c.what;
        EXPECT_TRUE(world.take_commands().empty()) << c.what;
    }
    // The event failure is already off, since the last case set its number to 0. Only the thread
    // failure has to be lifted before the retry.
    world.fail_thread = false;
    EXPECT_EQ(play("a.mp3", 10), 0);
    EXPECT_EQ(world.threads_created, 1);
}

TEST_F(AudioBackend, AWorkerThatDoesNotAnswerBreaksTheBackendForGood) {
    install();
    auto& host = zarvo::testing::FakeHost::get();
    ASSERT_EQ(play("a.mp3", 10), 0);
    world.hang_on = open_first("b.mp3");
    auto const asked = audio_backend::play_file("b.mp3", 10);
    ASSERT_FALSE(asked.is_error());
    EXPECT_FALSE(audio_backend::settle());  // the worker is inside the open
    // The caller never waited: it learns of the hang from the clock.
    host.advance_ms(9'999);
    EXPECT_TRUE(answers().empty());
    EXPECT_FALSE(audio_backend::is_broken());
    host.advance_ms(1);
    std::vector<Answer> const told = answers();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Answer::Kind::PlayFailed);
    EXPECT_EQ(told[0].ticket, asked.value());
    EXPECT_EQ(told[0].error, -1);
    EXPECT_TRUE(audio_backend::is_broken());
    world.take_commands();
    int const set_events = world.set_events;
    // Every later request fails at once: nothing is sent, nothing queued.
    EXPECT_EQ(play("c.mp3", 10), -1);
    EXPECT_FALSE(is_playing());
    audio_backend::set_volume(10);
    audio_backend::stop();
    EXPECT_TRUE(world.take_commands().empty());
    EXPECT_EQ(world.set_events, set_events);
    EXPECT_TRUE(world.closed.empty());
    EXPECT_EQ(world.threads_created, 1);
}

// The worker is still inside MCI: shutdown leaves it the shutdown request
// and its handles, and it counts as running until the hung call returns;
// then it ends, its handles are closed, and the backend stays broken.
TEST_F(AudioBackend, AHungWorkerEndsOnceItsRequestReturnsAndOnlyThenCountsAsEnded) {
    install();
    ASSERT_EQ(play("a.mp3", 10), 0);
    world.hang_on = kStatus;
    EXPECT_FALSE(is_playing());
    world.take_commands();
    int const set_events = world.set_events;
    audio_backend::shutdown();
    // The shutdown request is left in the queue of a worker that is awake
    // (inside MCI): no event is needed.
    EXPECT_EQ(world.set_events, set_events);
    EXPECT_EQ(world.waits.back(), (std::pair<std::string, u32>{"thread1", 3'000}));
    EXPECT_TRUE(audio_backend::worker_running());
    audio_backend::shutdown();  // asked again: not posted twice
    EXPECT_EQ(world.set_events, set_events);
    EXPECT_TRUE(world.closed.empty());

    world.release_hang();
    ASSERT_TRUE(world.thread(1) != nullptr);
    for (int i = 0; i < 500 && audio_backend::worker_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(audio_backend::worker_running());
    EXPECT_EQ(world.thread(1)->exit_code, 0u);
    EXPECT_EQ(world.take_commands(), kFullStop);
    EXPECT_EQ(world.closed, (Strings{"thread1", "event2", "event1"}));
    EXPECT_EQ(play("b.mp3", 10), -1);  // broken for good: no second worker
    EXPECT_EQ(world.threads_created, 1);
}

// The worker sleeps until a sender sets the request event: a request that
// cannot wake it is dropped (here the first, which started it).
TEST_F(AudioBackend, ARequestThatCannotBeSignalledIsDropped) {
    install();
    auto& host = zarvo::testing::FakeHost::get();
    int64_t const blocks = host.live_blocks;
    world.fail_set_event = true;
    EXPECT_EQ(play("dropped.mp3", 10), -1);
    EXPECT_EQ(host.live_blocks, blocks);  // its path is freed
    world.fail_set_event = false;
    EXPECT_EQ(play("c.mp3", 10), 0);
    EXPECT_EQ(world.take_commands(), join({kFullStop, {open_first("c.mp3"), volume_to(100), kPlay}}));
}

// While it has work the worker looks for requests on its own: a sender then
// sets no event.
TEST_F(AudioBackend, AnAwakeWorkerIsNotSignalled) {
    install();
    ASSERT_EQ(play("a.mp3", 10), 0);
    int const set_events = world.set_events;  // the worker's own done events included
    settled([] { audio_backend::set_volume(20); });
    settled(audio_backend::ask_status);
    settled(audio_backend::stop);
    // Only the worker set events: one done event per request it carried out.
    EXPECT_EQ(world.set_events - set_events, 3);
    EXPECT_EQ(world.take_commands(), join({kFullStop, {open_first("a.mp3"), volume_to(100), kPlay, volume_to(200), kStatus}, kFullStop}));
}

// --- Shutdown -----------------------------------------------------------

TEST_F(AudioBackend, ShutdownEndsTheWorkerClosesItsHandlesAndANewOneStarts) {
    install();
    auto& host = zarvo::testing::FakeHost::get();
    int64_t const blocks = host.live_blocks;
    ASSERT_EQ(play("a.mp3", 10), 0);
    world.waits.clear();
    world.take_commands();
    audio_backend::shutdown();
    EXPECT_EQ(world.take_commands(), kFullStop);
    EXPECT_EQ(world.waits, (std::vector<std::pair<std::string, u32>>{{"thread1", 3'000}}));
    EXPECT_EQ(world.closed, (Strings{"thread1", "event2", "event1"}));
    EXPECT_EQ(world.thread(1)->exit_code, 0u);
    EXPECT_EQ(host.live_blocks, blocks);
    EXPECT_FALSE(is_playing());  // not started again: nothing sent
    EXPECT_TRUE(world.take_commands().empty());

    EXPECT_EQ(play("b.mp3", 10), 0);
    EXPECT_EQ(world.threads_created, 2);
    EXPECT_EQ(world.events_created, 4);
    EXPECT_EQ(world.take_commands(), join({kFullStop, {open_first("b.mp3"), volume_to(100), kPlay}}));
    world.replies[kStatus] = {0, u"playing"};
    EXPECT_TRUE(is_playing());
}

TEST_F(AudioBackend, ShutdownLeavesAWorkerThatDoesNotEndAlone) {
    install();
    ASSERT_EQ(play("a.mp3", 10), 0);
    world.waits.clear();
    world.hang_on = kFullStop[0];
    audio_backend::shutdown();
    EXPECT_EQ(world.waits, (std::vector<std::pair<std::string, u32>>{{"thread1", 3'000}}));
    // Its events stay open under it and no second worker joins it.
    EXPECT_TRUE(world.closed.empty());
    EXPECT_EQ(play("b.mp3", 10), -1);
    EXPECT_EQ(world.threads_created, 1);
}

// --- Missing functions -------------------------------------------------------

struct MissingCase {
    char const* missing;
    // Events and threads created in total after two plays. The numbers match a single attempt at
    // most, so the second play must not create more.
    int events;
    int threads;
    // Empty when no worker gets started, in which case there is no exit code to compare.
    std::optional<u32> worker_exit;
};

// GoogleTest finds this by its name and prints the missing function in a failure message instead
// of the raw bytes of the struct.
void PrintTo(MissingCase const& c, std::ostream* out) { *out << "without " << c.missing; }

class AudioBackendWithout : public AudioBackend, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(AudioBackendWithout, EveryPlayFailsWithMinusOne) {
    MissingCase const& c = GetParam();
    install({c.missing});
    for (int i = 0; i < 2; ++i) EXPECT_EQ(play("a.mp3", 10), -1);
    EXPECT_FALSE(is_playing());
    EXPECT_TRUE(world.take_commands().empty());
    EXPECT_EQ(world.events_created, c.events);
    EXPECT_EQ(world.threads_created, c.threads);
    if (c.worker_exit) EXPECT_EQ(world.exit_code_of_first_thread(), c.worker_exit);
}

// Without SetEvent or WaitForSingleObject the worker starts, finds it
// cannot work and ends with 1; the later plays find it running and fail.
INSTANTIATE_TEST_SUITE_P(Functions, AudioBackendWithout,
                         ::testing::Values(MissingCase{"CreateThread", 0, 0, std::nullopt},
                                           MissingCase{"CreateEventW", 0, 0, std::nullopt},
                                           MissingCase{"CloseHandle", 0, 0, std::nullopt},
                                           MissingCase{"SetEvent", 2, 1, 1u},
                                           MissingCase{"WaitForSingleObject", 2, 1, 1u}),
                         [](auto const& info) { return std::string(info.param.missing); });

// --- Concurrency --------------------------------------------------------

// --- The queue ------------------------------------------------------------

// While the worker is busy, a newer play or stop makes queued plays, volume
// steps and status questions moot, and a newer volume step replaces an
// older one; what the worker has begun is finished, and answers name their
// tickets.
TEST_F(AudioBackend, NewerRequestsMakeQueuedOnesMoot) {
    install();
    ASSERT_EQ(play("a.mp3", 10), 0);
    world.take_commands();
    world.hang_on = open_first("b.mp3");
    auto const b = audio_backend::play_file("b.mp3", 10);
    EXPECT_FALSE(audio_backend::settle());  // inside b's open
    audio_backend::set_volume(20);
    audio_backend::set_volume(30);  // replaces 20
    audio_backend::ask_status();
    auto const c = audio_backend::play_file("c.mp3", 40);  // the volume and status are moot now
    audio_backend::set_volume(50);
    auto const d = audio_backend::play_file("d.mp3", 60);  // c and 50 are moot
    audio_backend::set_volume(70);
    ASSERT_FALSE(b.is_error() || c.is_error() || d.is_error());
    EXPECT_LT(b.value(), c.value());
    EXPECT_LT(c.value(), d.value());
    world.release_hang();
    EXPECT_TRUE(audio_backend::settle());
    EXPECT_EQ(world.take_commands(), join({kFullStop,
                                           {open_first("b.mp3"), volume_to(100), kPlay},
                                           kFullStop,
                                           {open_first("d.mp3"), volume_to(600), kPlay, volume_to(700)}}));
    std::vector<Answer> const told = answers();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].ticket, b.value());
    EXPECT_EQ(told[1].ticket, d.value());
    EXPECT_EQ(told[1].kind, Answer::Kind::Played);

    // A stop makes a queued play moot; a status question names the latest play.
    world.hang_on = kFullStop[0];
    audio_backend::stop();
    EXPECT_FALSE(audio_backend::settle());
    auto const e = audio_backend::play_file("e.mp3", 10);
    audio_backend::stop();
    audio_backend::ask_status();
    world.release_hang();
    EXPECT_TRUE(audio_backend::settle());
    EXPECT_EQ(world.take_commands(), join({kFullStop, kFullStop, {kStatus}}));
    std::vector<Answer> const after = answers();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].kind, Answer::Kind::Status);
    EXPECT_EQ(after[0].ticket, e.value());
    EXPECT_FALSE(after[0].playing);
}

}  // namespace

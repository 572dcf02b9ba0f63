/*
 * Drives the log and its clock arithmetic over a fake Windows host, comparing the exact bytes in
 * the file with the copy sent to the debugger. Tests advance the host's clock themselves, so time
 * stamps can be checked to the millisecond. With no thread functions installed, a line is flushed
 * before log_line returns; the second fixture installs them, which moves flushes to a thread of
 * their own, and log_drain and log_close become the points where a test waits for it. Panics do
 * not return, so they run in a child process or on detached threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "log/clock.h"
#include "log/log.h"
#include "support/utf.h"
#include "win32/thread_functions.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeAudioWindows;
using zarvo::testing::FakeHost;

namespace {

// Copies code unit by code unit with no conversion, so an unpaired surrogate reaches the log's
// path unchanged.
WideString wide(std::u16string const& text) {
    WideString out;
    for (char16_t unit : text) out.append(unit);
    return out;
}

class Log : public ::testing::Test {
protected:
    // A newly installed host per test starts with no files, debugger lines or planned failures, so
    // counts and handle indexes begin at zero.
    void SetUp() override { host = &FakeHost::install(); }

    void start_file(char16_t const* path) { log_start(path); }
    FakeHost* host = nullptr;
};

TEST(Clock, ConvertsTicksWithoutOverflow) {
    struct Case {
        i64 counter, frequency;
        u64 micros;
    };
    // The result is rounded down: 15 ticks at 10 MHz are 1.5 microseconds and give 1. The largest
    // counter at that rate is divided by 10, although multiplying it by a million first would not
    // fit. A zero or negative frequency gives 0, not a division fault.
    Case cases[] = {
        {0, 10'000'000, 0},
        {15, 10'000'000, 1},
        {10'000'000, 10'000'000, 1'000'000},
        {9'223'372'036'854'775'807, 10'000'000, 922'337'203'685'477'580},  // would overflow 64 bits
        {1000, 0, 0},
        {1000, -5, 0},
        {9'223'372'036'854'775'807, 1, ~u64(0)},  // saturates instead of wrapping
    };
    for (auto const& c : cases) EXPECT_EQ(ticks_to_micros(c.counter, c.frequency), c.micros) << c.counter;
}

// The later reading comes first: (9, 5) gives 4. With the readings the other way round the
// unsigned difference would wrap to a huge value, so it is held at 0.
TEST(Clock, ElapsedTimeNeverGoesBelowZero) {
    EXPECT_EQ(elapsed_since(5, 9), 0u);
    EXPECT_EQ(elapsed_since(9, 5), 4u);
}

TEST_F(Log, FormatsTheTimeStampOfEachLine) {
    struct Case {
        u64 elapsed_ms;
        std::string prefix;
    };
    // Seconds are padded to six columns and milliseconds to three digits, so 83'007 ms reads
    // 83.007. From a million seconds on the field grows by a digit and nothing is cut.
    Case cases[] = {
        {5, "[     0.005] "},
        {83'007, "[    83.007] "},
        {999'999'999, "[999999.999] "},
        {2'000'000'000, "[2000000.000] "},
    };
    for (auto const& c : cases) {
        StringBuilder line;
        format_log_line(line, c.elapsed_ms, "hello");
        EXPECT_EQ(std::string(line.view().data(), line.view().size()), c.prefix + "hello\r\n");
    }
}

TEST_F(Log, WritesLinesToTheFileAndTheDebuggerCopy) {
    // This second passes before the log starts and must not show in the stamps. The lines are due
    // at 5 ms and at 5 + 83'002 = 83'007 ms after the start.
    host->advance_ms(1'000);
    start_file(u"C:\\Games\\Game\\zarvo.log");
    host->advance_ms(5);
    log_line("first");
    host->advance_ms(83'002);
    // The line break inside the text stays a bare newline; CR LF is added only at the end of the
    // whole line.
    log_format("second {} with\nbreak", 2);
    std::string const file = host->file("C:\\Games\\Game\\zarvo.log");
    EXPECT_EQ(file, "[     0.005] first\r\n[    83.007] second 2 with\nbreak\r\n");
    auto lines = host->debug_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "zarvo: [     0.005] first\r\n");
}

TEST_F(Log, KeepsNulBytesInTheFileButNotInTheDebuggerCopy) {
    start_file(u"C:\\x.log");
    log_line(StringView("a\0b", 3));
    // The length is given because a plain literal would end at the NUL: 13 bytes of stamp, 3 of
    // text and 2 of line end make 18.
    EXPECT_EQ(host->file("C:\\x.log"), std::string("[     0.000] a\0b\r\n", 18));
    EXPECT_EQ(host->debug_lines().at(0), "zarvo: [     0.000] ab\r\n");
}

TEST_F(Log, WritesLongLinesWhole) {
    start_file(u"C:\\x.log");
    std::string text(5000, 'x');
    log_line(StringView(text.data(), text.size()));
    EXPECT_EQ(host->file("C:\\x.log"), "[     0.000] " + text + "\r\n");
}

TEST_F(Log, AFailedWriteClosesTheFileForTheRestOfTheRun) {
    // Both ways a write can go wrong: the call fails, or it succeeds with fewer bytes than asked.
    // Each round installs its own host, so the file and the debugger lines start empty.
    for (bool short_write : {false, true}) {
        host = &FakeHost::install();
        start_file(u"C:\\x.log");
        log_line("kept");
        host->fail_writes = !short_write;
        host->short_writes = short_write;
        log_line("lost");
        // Writes work again before the third line, so its absence from the file shows that the log
        // gave the file up, not that another write failed.
        host->fail_writes = host->short_writes = false;
        log_line("never");
        EXPECT_FALSE(log_file_open());
        std::string file = host->file("C:\\x.log");
        // Compares just the 18 bytes up to the CR of the first line, leaving open what the failed
        // write of the second put behind them.
        EXPECT_EQ(file.substr(0, 18), "[     0.000] kept\r");
        EXPECT_EQ(file.find("never"), std::string::npos);
        EXPECT_EQ(host->debug_lines().size(), 3u);  // the debugger still gets every line
    }
}

// Nothing is said of a flush that fails: the line was written, the file
// stays open and takes the next lines.
TEST_F(Log, AFailedFlushKeepsTheFile) {
    start_file(u"C:\\x.log");
    host->failing_calls.insert({"FlushFileBuffers", 0});
    log_line("first");
    log_line("second");
    EXPECT_TRUE(log_file_open());
    EXPECT_NE(host->file("C:\\x.log").find("] second\r\n"), std::string::npos);
    // The second line is flushed too: one failed flush does not stop later attempts.
    EXPECT_EQ(host->call_counts["FlushFileBuffers"], 2);
}

TEST_F(Log, WithoutAFileLinesReachOnlyTheDebugger) {
    WideString const folder = wide(u"C:\\Games\\");
    LogFileChoice choice{false, folder, 1, 0, "zarvo-velmora"};
    // The folder callback would succeed, so it is the false in the choice that keeps any file from
    // being created.
    open_log_file(choice, [](char16_t const*) { return true; });
    log_line("only here");
    EXPECT_TRUE(host->created_paths.empty());
    EXPECT_EQ(host->debug_lines().at(0), "zarvo: [     0.000] only here\r\n");
}

TEST_F(Log, ChoosesTheFileByModCountIndexAndFolder) {
    // The fake host spells an unpaired surrogate as its three WTF-8 bytes,
    // so a path that went through UTF-8 (U+FFFD, EF BF BD) would not match.
    std::u16string const odd = u"G\xD800\\";
    std::string const odd_bytes = "G\xED\xA0\x80\\";
    struct Case {
        std::u16string folder;
        u16 count, index;
        bool mods_folder_works;
        std::string expected;
    };
    // With fewer than two mods the file is zarvo.log beside the game and the mods folder is not
    // asked for. With two, the log goes into that folder under the mod's name. If that fails,
    // index 0 falls back to zarvo.log and index 1 to a name of its own, so the two do not share a
    // file.
    Case cases[] = {
        {u"G\\", 0, 0, true, "G\\zarvo.log"},
        {u"G\\", 1, 0, true, "G\\zarvo.log"},
        {u"G\\", 2, 1, true, "G\\mods\\zarvo-velmora.log"},
        {u"G\\", 2, 1, false, "G\\zarvo-zarvo-velmora.log"},
        {u"G\\", 2, 0, false, "G\\zarvo.log"},
        {odd, 1, 0, true, odd_bytes + "zarvo.log"},
        {odd, 2, 1, true, odd_bytes + "mods\\zarvo-velmora.log"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        host = &FakeHost::install();
        std::string const folder_bytes = c.folder == odd ? odd_bytes : "G\\";
        // The create inside the folder fails along with the callback, so the fallback is expected
        // whichever of the two the log goes by.
        if (!c.mods_folder_works) host->fail_creates.push_back(folder_bytes + "mods\\zarvo-velmora.log");
        std::u16string folder_asked;
        WideString const folder = wide(c.folder);
        LogFileChoice choice{true, folder, c.count, c.index, "zarvo-velmora"};
        open_log_file(choice, [&](char16_t const* asked) {
            folder_asked = asked;
            return c.mods_folder_works;
        });
        ASSERT_TRUE(log_file_open());
        EXPECT_EQ(host->created_paths.back(), c.expected);
        // The callback gets the folder without a trailing backslash; the string stays empty when
        // the callback was not called.
        EXPECT_TRUE(folder_asked == (c.count >= 2 ? c.folder + u"mods" : u""));
    }
}

TEST_F(Log, RestartingReplacesTheFileAndMovesTheOrigin) {
    start_file(u"C:\\a.log");
    host->advance_ms(2'500);
    start_file(u"C:\\b.log");
    host->advance_ms(7);
    log_line("x");
    EXPECT_EQ(host->file("C:\\a.log"), "");
    EXPECT_EQ(host->file("C:\\b.log"), "[     0.007] x\r\n");
    // The first handle the host gave out belongs to a.log, and the restart must have closed it.
    EXPECT_FALSE(host->handles.at(0).open);
}

TEST_F(Log, AFailedCreateLeavesNoFileOpen) {
    host->fail_creates.push_back("C:\\x.log");
    start_file(u"C:\\x.log");
    EXPECT_FALSE(log_file_open());
}

TEST_F(Log, TheFatalPathCutsAt511BytesAndCallsAbort) {
    // The block runs in a child process, so its checks come back as an exit code and a line on
    // stderr. The 511 bytes include the "zarvo: FATAL: " prefix, and both copies must be cut
    // alike.
    EXPECT_EXIT(
        {
            log_start(u"C:\\x.log");
            std::string text(5000, 'y');
            log_fatal(StringView(text.data(), text.size()));
            auto lines = host->debug_lines();
            std::string file = host->file("C:\\x.log");
            // Report through stderr for the death-test matcher.
            std::fprintf(stderr, "debug=%zu file=%zu same=%d\n", lines.at(0).size(), file.size(),
                         int(lines.at(0) == file));
            std::_Exit(file.rfind("zarvo: FATAL: yyy", 0) == 0 ? 4 : 5);
        },
        ::testing::ExitedWithCode(4), "debug=511 file=511 same=1");
}

TEST_F(Log, PanicsReportWhereAndWhyThenAbort) {
    EXPECT_EXIT(
        {
            log_start(u"C:\\x.log");
            ZARVO_PANIC("state borrowed twice");
        },
        ::testing::ExitedWithCode(3),
        "zarvo: FATAL: panicked at .*log_test.cpp:[0-9]+:[0-9]+:\nstate borrowed twice\r\n");
}

TEST_F(Log, AFatalErrorParksTheThreadWhenTheHostsAbortReturns) {
    // With an abort that returns, the panic handler itself has to keep the thread from running on.
    host->abort_returns = true;
    // The thread never ends, so it is detached instead of joined; the shared pointer keeps the
    // flag alive after the test has returned.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread([returned] {
        ZARVO_PANIC("broken invariant");
        returned->store(true);  // never reached: the handler does not return
    }).detach();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host->abort_calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(host->abort_calls.load(), 1);
    int sleeps_before = host->sleep_calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned->load());
    EXPECT_GT(host->sleep_calls.load(), sleeps_before);  // parked, sleeping 1 ms at a time
}

// Two threads failing at once (the home thread and a mod's worker): one
// fatal line, one abort; the second thread parks without a word.
TEST_F(Log, TwoThreadsFailingAtOnceWriteOneFatalLine) {
    host->abort_returns = true;
    for (int i = 0; i < 2; ++i) std::thread([] { ZARVO_PANIC("out of memory"); }).detach();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for parked sleeps, not for the abort, and then 50 ms more, to give the slower thread
    // time to write a second line if it were going to.
    while (host->sleep_calls.load() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(host->abort_calls.load(), 1);
    int fatal_lines = 0;
    for (auto const& line : host->debug_lines()) fatal_lines += line.rfind("zarvo: FATAL: ", 0) == 0;
    EXPECT_EQ(fatal_lines, 1);
}

// The log with its flusher thread, on the fake Windows' real threads.
class LogFlusher : public Log {
protected:
    void SetUp() override {
        Log::SetUp();
        // Looked up by name in the fake kernel and installed before any log starts. The table is a
        // member, so it stays alive until TearDown takes it back.
        threads = {kernel<decltype(threads.create_thread)>("CreateThread"),
                   kernel<decltype(threads.create_event)>("CreateEventW"),
                   kernel<decltype(threads.set_event)>("SetEvent"),
                   kernel<decltype(threads.wait_for_single_object)>("WaitForSingleObject")};
        use_thread_functions(&threads);
    }
    void TearDown() override {
        // The order matters: a held flush would make log_close fail, and the flusher must have
        // ended before its thread functions and the fake world go away.
        host->hold_flushes = false;
        EXPECT_TRUE(log_close());
        use_thread_functions(nullptr);
        world.end();
    }
    template <typename Fn>
    static Fn kernel(char const* name) {
        return reinterpret_cast<Fn>(const_cast<void*>(FakeAudioWindows::kernel_function(name)));
    }
    // One entry per flush, naming the thread that made it. Copied under the host's lock because
    // the flusher adds to the list while the test reads it.
    std::vector<std::thread::id> flushes() {
        std::lock_guard lock(host->mutex);
        return host->flush_threads;
    }
    bool flush_begun(size_t n) {
        // Polls for about two seconds at least, so a flush that never starts fails the test and
        // does not hang it.
        for (int i = 0; i < 2000 && flushes().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flushes().size() >= n;
    }
    FakeAudioWindows world;
    ThreadFunctions threads{};
};

TEST_F(LogFlusher, LinesAreWrittenAtOnceAndFlushedOnTheFlushersThread) {
    start_file(u"C:\\x.log");
    log_line("first");
    log_format("second {}", 2);
    // Read before the drain: the bytes must already be there without waiting for a flush.
    EXPECT_EQ(host->file("C:\\x.log"), "[     0.000] first\r\n[     0.000] second 2\r\n");
    ASSERT_TRUE(log_drain());
    auto const threads = flushes();
    ASSERT_FALSE(threads.empty());
    EXPECT_LE(threads.size(), 2u);  // a flush covers every line written before it
    for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// A disk that does not answer a flush: later lines are still written at
// once and in order; the drain waits until the flush has come back.
TEST_F(LogFlusher, AFlushThatDoesNotReturnHoldsNoWriter) {
    start_file(u"C:\\x.log");
    host->hold_flushes = true;
    log_line("first");
    // The first flush must be under way before more lines are written; otherwise it could cover
    // them as well and the count of two below would not hold.
    ASSERT_TRUE(flush_begun(1));
    for (char const* text : {"second", "third"}) log_line(StringView::from_c_string(text));
    EXPECT_EQ(host->file("C:\\x.log"), "[     0.000] first\r\n[     0.000] second\r\n[     0.000] third\r\n");
    EXPECT_EQ(host->log_texts(), (std::vector<std::string>{"first", "second", "third"}));
    // log_drain blocks this thread, so another one has to let the flush go.
    std::thread disk([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host->hold_flushes = false;
    });
    EXPECT_TRUE(log_drain());
    disk.join();
    EXPECT_EQ(flushes().size(), 2u);  // the first line's, then one for the two written meanwhile
}

TEST_F(LogFlusher, ClosingFlushesTheLastLineAndEndsTheFlusherFirst) {
    start_file(u"C:\\x.log");
    log_line("unloaded");
    ASSERT_TRUE(log_close());
    ASSERT_NE(world.thread(1), nullptr);
    EXPECT_EQ(world.thread(1)->exit_code, 0u);  // out of the module before the close answered
    EXPECT_EQ(flushes().size(), 1u);
    EXPECT_FALSE(log_file_open());
    log_line("after");
    EXPECT_EQ(host->file("C:\\x.log"), "[     0.000] unloaded\r\n");
    // The line after the close still reaches the debugger, though not the file.
    EXPECT_EQ(host->debug_lines().size(), 2u);
}

// The flusher inside a flush that does not return still runs the module's
// code: the close says so, keeps the file, and a later close finishes.
TEST_F(LogFlusher, AFlusherStuckInAFlushKeepsTheModule) {
    start_file(u"C:\\x.log");
    host->hold_flushes = true;
    log_line("last");
    ASSERT_TRUE(flush_begun(1));
    EXPECT_FALSE(log_close());
    // No exit code yet means the thread is still running.
    EXPECT_FALSE(world.thread(1)->exit_code.has_value());
    host->hold_flushes = false;
    EXPECT_TRUE(log_close());
    EXPECT_EQ(world.thread(1)->exit_code, 0u);
    EXPECT_FALSE(log_file_open());
}

// A write that fails while the flusher flushes the same file: the file is
// given up at once (its handle closed once that flush returns), later lines
// reach only the debugger.
TEST_F(LogFlusher, AFailedWriteDuringAFlushGivesUpTheFile) {
    start_file(u"C:\\x.log");
    host->hold_flushes = true;
    log_line("kept");
    ASSERT_TRUE(flush_begun(1));
    host->fail_writes = true;
    log_line("lost");
    host->fail_writes = false;
    log_line("never");
    EXPECT_FALSE(log_file_open());
    host->hold_flushes = false;
    EXPECT_TRUE(log_drain());
    // The failed write left nothing, and "never" is missing although writes worked again by then.
    EXPECT_EQ(host->file("C:\\x.log"), "[     0.000] kept\r\n");
    EXPECT_EQ(host->debug_lines().size(), 3u);
}

// Replacing the file: the old one's lines are flushed first, the flusher
// goes on with the new one.
TEST_F(LogFlusher, RestartingFlushesTheOldFileAndKeepsTheFlusher) {
    start_file(u"C:\\a.log");
    log_line("old");
    start_file(u"C:\\b.log");
    // Checked without a drain: log_start itself waits for the old file's flush before it returns.
    EXPECT_EQ(flushes().size(), 1u);
    log_line("new");
    ASSERT_TRUE(log_drain());
    EXPECT_EQ(flushes().size(), 2u);
    EXPECT_EQ(host->file("C:\\b.log"), "[     0.000] new\r\n");
    // Both files were served by the one thread, so the restart neither ended the flusher nor
    // started a second.
    EXPECT_EQ(world.threads_created, 1);
}

}  // namespace

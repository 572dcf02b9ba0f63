// The real DLL under Wine: the hook's pass-through, the lifecycle seen
// through the entry points, the log and the game table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "module_fixture.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

// Drives a freshly loaded copy of the DLL through its entry points and judges it by what comes
// back: return codes, the log file, the debugger lines and the host's record of forwarded calls.
// The first hook call normally starts the copy, unload stops it, and a stopped copy does not start
// again, so the order of calls within a test is the thing under test. Host functions are reached
// through cells that a test can swap to stall a lock or fail an allocation. This banner, searched
// for in the log, is the usual evidence that a start took place.
constexpr char kBanner[] = "Zarvo 0.2.24 running zarvo-velmora 0.1.2 (mod 1 of 1); game timestamp 0x6af783d4";

// Each route gets its own copy, because the one taken through Running to Stopped cannot be started
// again for the second route.
TEST(Hook, PassesArgumentsThroughInEveryStateOnBothRoutes) {
    for (Route route : {Route::Mapped, Route::SystemLoader}) {
        ModuleCopy copy({}, route);
        // The call record lives in the host and not in the copy, so the test compares against a
        // starting count instead of expecting exactly 3.
        uint64_t const before = win_host::zarvo_cheat_input_record.calls;
        copy.call_hook();  // NotStarted -> Running
        EXPECT_NE(copy.game_file(L"zarvo.log").find(kBanner), std::string::npos);
        copy.call_hook();  // Running: one frame
        EXPECT_EQ(copy.unload(), 0);
        copy.call_hook();  // Stopped
        EXPECT_EQ(win_host::zarvo_cheat_input_record.calls, before + 3);  // each state forwards once
    }
}

TEST(Hook, TheAssemblyEntriesCarryUnwindData) {
    ModuleCopy copy;
    for (char const* name : {"zarvo_input_hook", "memcpy", "memcmp", "bcmp", "__CxxFrameHandler3"}) {
        DWORD64 image_base = 0;
        auto address = reinterpret_cast<DWORD64>(copy.export_address(name));
        // A null result means no function entry covers the address. x64 unwinding then treats the
        // code as a leaf function, which would misread the stack of an assembly entry that moves
        // the stack pointer or saves registers.
        EXPECT_NE(RtlLookupFunctionEntry(address, &image_base, nullptr), nullptr) << name;
    }
}

TEST(Hook, ALinkThatIsNotReadyStopsTheCopyForGoodButItStillForwards) {
    win_host::HostOptions options;
    options.set_ready = false;
    ModuleCopy copy(options);
    uint64_t before = win_host::zarvo_cheat_input_record.calls;
    copy.call_hook();
    EXPECT_EQ(copy.link()->ready, 0u);
    // Readiness of the link is tested before the state of the copy: the same call on the same
    // stopped copy gives -3 here and -2 at the end, once the link has been published.
    EXPECT_EQ(copy.queue("menu"), -3);  // Stopped, and the link still not ready
    // Publishing late must not revive the copy. The two hook calls that follow forward to the
    // game, yet leave no log file and no debugger line.
    win_host::HostServices::publish_ready(copy.link());
    copy.call_hook();
    copy.call_hook();
    EXPECT_EQ(win_host::zarvo_cheat_input_record.calls, before + 3);
    EXPECT_FALSE(copy.has_game_file(L"zarvo.log"));
    EXPECT_TRUE(copy.host().debug_lines().empty());
    EXPECT_EQ(copy.unload(), 1);        // already Stopped
    EXPECT_EQ(copy.queue("menu"), -2);  // the link is ready now, the copy Stopped
}

// Four threads make 8000 calls in total and race for the start, so some are likely to arrive while
// another thread is still in the start sequence. Those must get the game handler's result too.
TEST(Hook, ConcurrentCallersAllReachTheGameHandlerAndOneStarts) {
    ModuleCopy copy;
    using Handler = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    auto hook = reinterpret_cast<Handler>(copy.hook());
    // Counted in an atomic and checked after the joins, so the workers share a single tally and a
    // failure reports once instead of up to 8000 times.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (hook(1, 2, 3, 4) != win_host::kCheatInputResult) ++wrong;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    std::string log = copy.game_file(L"zarvo.log");
    // Equal first and last positions mean the banner occurs at most once; both searches also agree
    // when it is absent, which the next check rules out.
    EXPECT_EQ(log.find(kBanner), log.rfind(kBanner));
    EXPECT_NE(log.find(kBanner), std::string::npos);
}

TEST(Unload, BeforeAnyStartChangesNothingAndTheNextHookStarts) {
    ModuleCopy copy;
    // 1 means there was nothing running to unload. It must leave the copy startable, unlike an
    // unload that returns 0.
    EXPECT_EQ(copy.unload(), 1);
    EXPECT_EQ(copy.queue("anything"), -3);
    copy.call_hook();
    EXPECT_NE(copy.game_file(L"zarvo.log").find(kBanner), std::string::npos);
    EXPECT_EQ(copy.queue("no_such_action"), -1);
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the name is refused as
    // malformed (-4) before it could count as merely unknown (-1).
    EXPECT_EQ(copy.queue(std::string("\xC3\x28", 2)), -4);
    EXPECT_EQ(copy.unload(), 0);
    EXPECT_EQ(copy.unload(), 1);
    EXPECT_EQ(copy.queue("no_such_action"), -2);
}

// Holds the framework busy: the start sequence takes the log lock, and this
// lock cell makes the first taker wait until released.
std::atomic<bool> g_hold{false};
// Set by the lock cell once a caller is inside it, so that the test calls unload when the start is
// known to be under way and not just likely to be.
std::atomic<bool> g_holding{false};
LockFn g_real_lock = nullptr;
// Stalls before taking the real lock, so the lock word itself stays free during the wait. With
// g_hold false it is a plain pass-through, which lets the rest of the start and the unload go on
// normally.
void WINAPI holding_lock(uint64_t* word) {
    if (g_hold.load()) {
        g_holding = true;
        while (g_hold.load()) Sleep(1);
    }
    g_real_lock(word);
}

TEST(Unload, WaitsForABusyFrameworkAndGivesUpAfter250Waits) {
    for (bool release_early : {true, false}) {
        ModuleCopy copy;
        g_real_lock = copy.host().cells().lock;
        // Swapped in before the game thread exists, since its first hook call is what has to run
        // into the stalled lock.
        copy.host().cells().lock = reinterpret_cast<LockFn>(holding_lock);
        g_hold = true;
        g_holding = false;
        auto hook = reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(copy.hook());
        std::thread game([&] { hook(0, 0, 0, 0); });
        while (!g_holding.load()) Sleep(1);
        // Stays empty in the round that never releases early. It is joined just in the other
        // round, because joining an empty thread throws and destroying a running one ends the
        // process.
        std::thread releaser;
        if (release_early)
            releaser = std::thread([] {
                Sleep(30);
                g_hold = false;
            });
        ULONGLONG start = GetTickCount64();
        int32_t result = copy.unload();
        ULONGLONG waited = GetTickCount64() - start;
        if (release_early) {
            EXPECT_EQ(result, 0);
            releaser.join();
        } else {
            EXPECT_EQ(result, -1);
            // The bound sits below the nominal 250 ms to leave room for sleeps and a tick counter
            // that are coarser than a millisecond.
            EXPECT_GE(waited, 200u);  // 250 sleeps of at least ~1 ms each
            // Without this the game thread would wait in the lock cell for good and the join below
            // would hang.
            g_hold = false;
        }
        // The join comes before the cell is restored, so that the start sequence has finished with
        // the cell when it changes.
        game.join();
        copy.host().cells().lock = g_real_lock;
        if (!release_early) EXPECT_EQ(copy.unload(), 0);  // nothing was touched: a retry works
    }
}

TEST(Log, LinesCarryStampsFromTheHostClockInFileAndDebuggerCopy) {
    ModuleCopy copy;
    // Stamps count from the start of the copy, so this large tick value must still print as 0.000.
    // Advancing by 83,007,000 microseconds then gives 83.007.
    copy.host().set_ticks(123'456'789);  // the origin need not be 0
    copy.call_hook();
    copy.host().advance_micros(83'007'000);
    EXPECT_EQ(copy.unload(), 0);
    std::string log = copy.game_file(L"zarvo.log");
    std::string expected = std::string("[     0.000] ") + kBanner + "\r\n" +
                           "[     0.000] config: embedded 0 bytes, zarvo.toml not found\r\n"
                           "[     0.000] mod: zarvo-velmora 0.1.2 by Velmora authors: Dynamic local MP3/WAV chase "
                           "soundtrack triggered by wanted level with smooth fade-out\r\n"
                           "[     0.000] action `menu` on F10\r\n"
                           "[     0.000] action `toggle_chase_ost` (unbound)\r\n"
                           "[     0.000] action `next_track` (unbound)\r\n"
                           "[     0.000] action `volume_up` (unbound)\r\n"
                           "[     0.000] action `volume_down` (unbound)\r\n"
                           "[     0.000] action `reload_folder` (unbound)\r\n"
                           "[     0.000] running actions on thread " +
                           std::to_string(GetCurrentThreadId()) +
                           " (the thread of the first cheat-input call)\r\n"
                           "[     0.000] bus: not available (NoImports); events and exports stay inside this mod\r\n"
                           "[    83.007] unloading: a hot-reload host stops this copy of the mod\r\n"
                           "[    83.007] unloaded\r\n";
    EXPECT_EQ(log, expected);
    std::string copied;
    for (auto const& line : copy.host().debug_lines()) {
        // The debugger copy carries a 7-character prefix that the file lacks. With it cut off, the
        // joined lines must equal the file byte for byte.
        ASSERT_EQ(line.rfind("zarvo: ", 0), 0u) << line;
        copied += line.substr(7);
    }
    EXPECT_EQ(copied, expected);
}

TEST(Log, EarlyStartSaysActionsWaitForTheFirstHookCall) {
    ModuleCopy copy;
    copy.early_init();
    // A repeated early start must change nothing, and neither may the hook call start the copy
    // anew: the banner check at the end would find a second one.
    copy.early_init();
    copy.call_hook();
    std::string log = copy.game_file(L"zarvo.log");
    EXPECT_NE(log.find("registered early, before the game's UI loads; actions run on the first cheat-input "
                       "call's thread\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("running actions on thread"), std::string::npos);
    EXPECT_EQ(log.find(kBanner), log.rfind(kBanner));
}

TEST(Log, TheEmbeddedConfigurationIsCountedToItsFirstNul) {
    for (size_t length : {size_t(5), size_t(4096)}) {
        win_host::HostOptions options;
        // With 5 bytes the count ends at the first NUL after the text; with 4096 the block is full
        // and the count has to stop at its end.
        options.embedded_config.assign(length, 'x');  // no NUL within 4096 bytes: all of it counts
        ModuleCopy copy(options);
        copy.call_hook();
        EXPECT_NE(copy.game_file(L"zarvo.log").find("config: embedded " + std::to_string(length) + " bytes"),
                  std::string::npos);
    }
}

TEST(Start, ConfigurationWarningsAreLoggedAfterTheSourceLine) {
    ModuleCopy copy;
    copy.write_game_file(L"zarvo.toml", "[zarvo]\nmodel_wait_ms = 60001\n[mods]\nx = 1\n");
    copy.call_hook();
    std::string log = copy.game_file(L"zarvo.log");
    size_t source = log.find("config: embedded 0 bytes, zarvo.toml read\r\n");
    size_t bad = log.find("config: bad value for `zarvo.model_wait_ms`: 60001\r\n");
    size_t section = log.find("config: unknown section `[mods]` (known: [zarvo], [keys], [mod])\r\n");
    ASSERT_NE(source, std::string::npos) << log;
    // A missing warning fails here too: if `bad` is npos this line passes, but the next one
    // cannot, as no position is greater than npos. A missing section line would slip through both,
    // hence the last check.
    EXPECT_LT(source, bad);
    EXPECT_LT(bad, section);
    EXPECT_NE(section, std::string::npos);
}

TEST(Start, DisabledInTheGameFolderStopsWithoutLoggingWarnings) {
    ModuleCopy copy;
    // The third line is malformed on purpose. It would give a warning in an enabled copy, so its
    // absence from the log shows that the disabled check comes before the warnings are written.
    copy.write_game_file(L"zarvo.toml", "[zarvo]\nenabled = false\nthis line is broken\n");
    copy.call_hook();
    copy.call_hook();
    std::string log = copy.game_file(L"zarvo.log");
    EXPECT_NE(log.find(kBanner), std::string::npos);
    EXPECT_NE(log.find("config: embedded 0 bytes, zarvo.toml read\r\n"), std::string::npos);
    EXPECT_NE(log.find("zarvo.enabled = false: not running any actions\r\n"), std::string::npos);
    EXPECT_EQ(log.find("config: line"), std::string::npos);
    EXPECT_EQ(log.find("zarvo.toml line"), std::string::npos);
    EXPECT_EQ(copy.unload(), 1);  // Stopped
}

TEST(Start, WithoutALogFileLinesStillReachTheDebugger) {
    win_host::HostOptions options;
    std::string config = "[zarvo]\nlog_file = false\n";
    // The switch has to come from the embedded configuration here; the game folder holds no
    // zarvo.toml.
    options.embedded_config.assign(config.begin(), config.end());
    ModuleCopy copy(options);
    copy.call_hook();
    EXPECT_FALSE(copy.has_game_file(L"zarvo.log"));
    auto lines = copy.host().debug_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string("zarvo: [     0.000] ") + kBanner + "\r\n");
}

// alloc starts failing once the copy runs: the next line the log builds
// needs memory.
std::atomic<bool> g_fail_alloc{false};
AllocFn g_real_alloc = nullptr;
void* WINAPI failing_alloc(size_t size) { return g_fail_alloc.load() ? nullptr : g_real_alloc(size); }

TEST(Fatal, AnExhaustedAllocatorLogsOneFatalLineAndCallsAbort) {
    ModuleCopy copy;
    copy.call_hook();
    g_real_alloc = copy.host().cells().alloc;
    // Swapped after the hook call, so the start has its memory and the first allocation to fail
    // belongs to the unload.
    copy.host().cells().alloc = reinterpret_cast<AllocFn>(failing_alloc);
    g_fail_alloc = true;
    // Runs on a worker because the abort ends the thread that hits it; the worker's exit code then
    // tells an abort from an unload that returned.
    DWORD exit_code = win_host::run_on_worker_thread([&] { (void)copy.unload(); });
    g_fail_alloc = false;
    copy.host().cells().alloc = g_real_alloc;
    EXPECT_EQ(exit_code, win_host::kAbortExitCode);
    EXPECT_EQ(copy.host().abort_count(), 1u);
    auto lines = copy.host().debug_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("zarvo: FATAL: panicked at ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(":\nout of memory\r\n"), std::string::npos) << lines.back();
    // The file gets the same text, without a time stamp.
    std::string log = copy.game_file(L"zarvo.log");
    // The line break directly before the text proves that no stamp precedes it. Building a stamped
    // line would need the memory that has just run out.
    EXPECT_NE(log.find("\r\n" + lines.back()), std::string::npos);
}

// A game image in host memory whose import cells hold the real functions.
struct FakeGame {
    // Stands in for the image: the offsets in the table are bytes from the start of this array, so
    // offset 8 is cells[1] and offset 16 is cells[2].
    alignas(16) uint64_t cells[4] = {};
    GameTable table{};
    FakeGame(bool good) {
        HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        cells[1] = reinterpret_cast<uint64_t>(GetProcAddress(kernel32, "GetFileAttributesW"));
        cells[2] = reinterpret_cast<uint64_t>(GetProcAddress(kernel32, "CreateDirectoryW"));
        // A magic off by one is the sole difference between the two tables, so a rejection can be
        // put down to it.
        table.magic = good ? kGameTableMagic : kGameTableMagic + 1;
        table.version = 1;
        table.import_offsets[0] = 8;   // GetFileAttributesW
        table.import_offsets[1] = 16;  // CreateDirectoryW
    }
    uint64_t base() const { return reinterpret_cast<uint64_t>(cells); }
};

TEST(GameTable, AnAcceptedTableSuppliesTheFolderFunctionsARejectedOneNothing) {
    for (bool good : {true, false}) {
        // Declared before the copy, so it is destroyed after it: the copy holds pointers to both
        // the cells and the table.
        FakeGame game(good);
        win_host::HostOptions options;
        options.game_base = game.base();
        options.game_timestamp = 0x11111111;  // not the known build: only a table helps
        options.mod_count = 2;
        // The index counts from 0 while the banner counts from 1, so this copy reports itself as
        // mod 2 of 2. With more than one mod the log also takes a name of its own instead of
        // zarvo.log.
        options.mod_index = 1;
        ModuleCopy copy(options);
        copy.set_game_table(&game.table);
        copy.call_hook();
        if (good) {
            EXPECT_TRUE(copy.has_game_file(L"mods\\zarvo-velmora.log"));
            EXPECT_NE(copy.game_file(L"mods\\zarvo-velmora.log").find("(mod 2 of 2)"), std::string::npos);
        } else {
            // Without the folder functions the mods folder cannot be created, so the log falls
            // back to the game folder, under a longer name that still keeps mods apart.
            EXPECT_FALSE(copy.has_game_file(L"mods"));
            EXPECT_NE(copy.game_file(L"zarvo-zarvo-velmora.log").find("(mod 2 of 2)"), std::string::npos);
        }
    }
}

TEST(GameTable, ATableSetAfterLoadingIsExaminedAtTheFirstHookCall) {
    FakeGame game(true);
    win_host::HostOptions options;
    options.game_base = game.base();
    options.game_timestamp = 0x11111111;
    options.mod_count = 2;
    options.mod_index = 1;
    ModuleCopy copy(options);
    // Had this call settled that there is no table, the later one would be ignored and the log
    // would not land in the mods folder.
    EXPECT_EQ(copy.unload(), 1);  // an entry call before the table exists
    copy.set_game_table(&game.table);
    copy.call_hook();
    EXPECT_TRUE(copy.has_game_file(L"mods\\zarvo-velmora.log"));
}

}  // namespace

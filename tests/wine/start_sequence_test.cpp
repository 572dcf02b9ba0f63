// The start sequence's log, line for line, on test modules built from the
// same framework with small test mods.
#include <gtest/gtest.h>

#include <algorithm>

#include "module_fixture.h"
#include "game_layout.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

// These hosts give no game base, so the game has no import cells to find
// the region's functions in.
constexpr char kNoBusLine[] = "bus: not available (NoImports); events and exports stay inside this mod";

// The id is that of the thread that calls this helper, so the expected line matches only when the
// test's own thread made the first hook call.
std::string thread_line() {
    return "running actions on thread " + std::to_string(GetCurrentThreadId()) +
           " (the thread of the first cheat-input call)";
}

// The whole log is compared as one ordered list, so a warning that moves, repeats or goes missing
// fails the test just as a changed word does.
TEST(StartSequence, LogsEverySourcesWarningsInOrderThenTheActions) {
    std::string embedded = "[zarvo]\nprofile_ms = 5\n[keys\n";
    win_host::HostOptions options;
    options.embedded_config.assign(embedded.begin(), embedded.end());
    // A host that gives a count of 0 is still logged as `mod 1 of 1`.
    options.mod_count = 0;
    ModuleCopy copy(options, Route::Mapped, L"zarvo_test_startup.dll");
    copy.write_game_file(L"zarvo.toml",
                         "[zarvo]\nbogus = 1\n[keys]\ntoggle = Ctrl+Banana\ncycle = none\nghost = F1\noops\n");
    // CreateDirectoryW makes one level at a time, so `mods` has to exist before the folder inside
    // it.
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    CreateDirectoryW((copy.game_folder() + L"mods\\zarvo-test").c_str(), nullptr);
    // Two settings are counted as read, although `volume = x` is rejected later when the mod wants
    // a number. `enabled = false` sits in a section this file may not set, so it is neither
    // counted nor obeyed and the mod still starts.
    copy.write_game_file(L"mods\\zarvo-test\\settings.toml", "[mod]\nvolume = x\nshuffle = yes\n[zarvo]\nenabled = false\n");
    copy.call_hook();
    std::vector<std::string> expected = {
        "Zarvo 0.2.24 running zarvo-test 9.9.9 (mod 1 of 1); game timestamp 0x6af783d4",
        "config: embedded " + std::to_string(embedded.size()) + " bytes, zarvo.toml read",
        "config: 2 saved setting(s) read from mods\\zarvo-test\\settings.toml",
        "mod: zarvo-test 9.9.9 by Bench Author (test build): exercises the start sequence",
        "config: embedded config line 3: section header without `]`",
        "config: zarvo.toml line 7: expected `key = value`",
        "config: unknown setting `zarvo.bogus`",
        "config: settings.toml: section `[zarvo]` ignored (only [mod...] and [keys] are read there)",
        "config: `mod.volume` = x is not a number; ignored",
        "config: action name `Next` is not lower-case letters, digits and `_`; not registered",
        "config: action `toggle` registered twice; keeping the first",
        "config: `keys.toggle` = Ctrl+Banana: unknown key name; keeping the default",
        "config: `keys.ghost`: no action has that name",
        "config: `menu` and `menu_2` share a hotkey; both will run",
        "action `toggle` on F5",
        "action `cycle` (unbound)",
        "action `menu` on F10",
        "action `menu_2` on F10",
        thread_line(),
        kNoBusLine,
    };
    EXPECT_EQ(copy.log_lines(), expected);
    // Names are matched by exact case, so `Menu_2` is refused with -1. An action without a hotkey,
    // such as `cycle`, can still be queued.
    EXPECT_EQ(copy.queue("menu_2"), 0);
    EXPECT_EQ(copy.queue("Menu_2"), -1);
    EXPECT_EQ(copy.queue("cycle"), 0);
}

// zarvo.toml is read up to 65,536 bytes: a binding before the cut counts,
// one after it does not.
TEST(StartSequence, ALongZarvoTomlIsReadUpTo65536Bytes) {
    // The head ends inside a comment, so the filler of `x` is one long comment line that runs
    // across the cut and gives no setting of its own.
    std::string const head = "[keys]\nmenu = F9\n# ";
    std::string const tail = "\n[keys]\nvolume_up = F8\n";
    // Head and tail take 19 + 23 bytes, which leaves 69,958 of filler and puts `volume_up` at
    // offset 69,985, well past the limit.
    std::string text = head + std::string(70'000 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(text.size(), 70'000u);
    ASSERT_GT(text.find("volume_up"), 65'536u);
    ModuleCopy copy;
    copy.write_game_file(L"zarvo.toml", text);
    copy.call_hook();
    auto const lines = copy.log_lines();
    auto has = [&](std::string const& line) { return std::count(lines.begin(), lines.end(), line) == 1; };
    EXPECT_TRUE(has("config: embedded 0 bytes, zarvo.toml read")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("action `menu` on F9"));
    // F8 was lost with the cut, so the action shows its default, which is no key.
    EXPECT_TRUE(has("action `volume_up` (unbound)"));
}

// A settings.toml of 10 MB of garbage: its first 20 warnings and one line
// with the count of the rest, the same for the mod's and hotkeys' warnings,
// and the good values among the garbage still read.
TEST(StartSequence, AGarbageSettingsFileLogsTwentyWarningsAndTheCountOfTheRest) {
    ModuleCopy copy({}, Route::Mapped, L"zarvo_test_startup.dll");
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    CreateDirectoryW((copy.game_folder() + L"mods\\zarvo-test").c_str(), nullptr);
    std::string text = "[mod]\nvolume = 7\n";
    size_t garbage_lines = 0;
    // Each garbage line lacks an `=` and so earns one warning. The counter ends as the number of
    // lines written, which the expected remainder is worked out from.
    while (text.size() < 10'000'000) {
        text += "~~ garbage " + std::to_string(garbage_lines++) + " ~~\n";
    }
    // These keys come after the 10 MB, so their warnings also show that the file was read to its
    // end. With `volume` they make the 41 saved settings.
    text += "[keys]\n";
    for (int i = 0; i < 40; ++i) text += "ghost_" + std::to_string(i) + " = F1\n";
    copy.write_game_file(L"mods\\zarvo-test\\settings.toml", text);
    ULONGLONG started = GetTickCount64();
    copy.call_hook();
    // The time is printed for the reader and not checked, since it depends on the machine.
    std::printf("the first frame with a 10 MB settings.toml took %llu ms\n", GetTickCount64() - started);

    auto lines = copy.log_lines();
    auto count = [&lines](std::string const& prefix) {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test.
        for (auto const& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("config: settings.toml line "), 20u);
    EXPECT_EQ(count("config: " + std::to_string(garbage_lines - 20) + " more warning(s) from settings.toml not logged"), 1u);
    EXPECT_EQ(count("config: 41 saved setting(s) read from mods\\zarvo-test\\settings.toml"), 1u);
    // The mod's two, forty unknown hotkey names and one shared hotkey.
    EXPECT_EQ(count("config: `keys.ghost_"), 18u);
    // The 43 warnings share one limit of 20: the mod's two and 18 ghosts are logged, while the
    // other 22 ghosts and the shared hotkey make the 23.
    EXPECT_EQ(count("config: 23 more warning(s) from [mod] and [keys] not logged"), 1u);
    EXPECT_EQ(count("config: `mod.volume`"), 0u);  // 7 was read among the garbage
    // Two groups of 20 warnings plus their count lines make 42, and the ordinary start lines add
    // about ten.
    EXPECT_LT(lines.size(), 60u);
}

TEST(StartSequence, AModWithoutActionsOrOptionalTextsLogsTheBareLines) {
    ModuleCopy copy({}, Route::Mapped, L"zarvo_test_empty.dll");
    copy.call_hook();
    std::vector<std::string> expected = {
        "Zarvo 0.2.24 running zarvo-empty 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4",
        "config: embedded 0 bytes, zarvo.toml not found",
        "mod: zarvo-empty 1.0.0",
        thread_line(),
        kNoBusLine,
    };
    EXPECT_EQ(copy.log_lines(), expected);
}

TEST(StartSequence, TwoModsLogIntoTheModsFolderUnderThePackageName) {
    win_host::HostOptions options;
    options.mod_count = 3;
    // The index counts from 0, so 2 is logged as `mod 3 of 3`.
    options.mod_index = 2;
    ModuleCopy copy(options, Route::Mapped, L"zarvo_test_empty.dll");
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    copy.call_hook();
    auto lines = copy.log_lines(L"mods\\zarvo-empty.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Zarvo 0.2.24 running zarvo-empty 1.0.0 (mod 3 of 3); game timestamp 0x6af783d4");
}

// An early start has no cheat-input call to take a thread from, so the line with the thread id
// gives way to one that says the first call will decide it.
TEST(StartSequence, AnEarlyStartLeavesTheHomeThreadToTheFirstHookCall) {
    ModuleCopy copy({}, Route::Mapped, L"zarvo_test_startup.dll");
    copy.early_init();
    copy.call_hook();
    auto lines = copy.log_lines();
    ASSERT_FALSE(lines.empty());
    // The size is unsigned, so taking 2 from a shorter log would wrap round to a huge index.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    EXPECT_EQ(lines.back(), kNoBusLine);
}

// A game build whose places are not known: said once at the start; the log,
// the settings and the action queue work as usual, the menu says why it
// cannot be shown, and the game itself is never touched.
TEST(UnknownGameBuild, IsSaidOnceAndWhatNeedsNoGamePlaceKeepsWorking) {
    ModuleCopy copy;
    sim::SimulatedGame game;
    game.install(*copy.link());
    copy.link()->game_timestamp = 0x6AF783D5;  // one second after the known build
    // The host describes the build's import cells, so the files work.
    GameTable table{};
    table.magic = kGameTableMagic;
    table.version = 1;
    // Offsets go in by position, and an entry left at 0 means that function is unavailable.
    for (size_t i = 0; i < std::size(sim::kImportCells); ++i) table.import_offsets[i] = sim::kImportCells[i].offset;
    copy.set_game_table(&table);
    // The player's saved settings, read at the start as on any build.
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    CreateDirectoryW((copy.game_folder() + L"mods\\zarvo-velmora").c_str(), nullptr);
    copy.write_game_file(L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"30\"\n");
    game.spawn_player();
    game.set_wanted_level(2);
    // One frame is a hook call followed by 16 ms of host time, so 30 frames pass 480 ms.
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            copy.call_hook();
            copy.host().advance_micros(16'000);
        }
    };
    frames(30);
    ASSERT_EQ(copy.queue("volume_down"), 0);
    frames(2);
    // Queuing succeeds even though the menu can't be shown; the refusal appears in the log. The
    // first try gives the reason and the second only points back to it.
    ASSERT_EQ(copy.queue("menu"), 0);
    frames(5);
    ASSERT_EQ(copy.queue("menu"), 0);
    // The lowered volume gets 37 frames in all, 592 ms of host time, before the settings file is
    // checked.
    frames(30);

    auto const lines = copy.log_lines();
    auto count = [&](std::string const& text) { return std::count(lines.begin(), lines.end(), text); };
    // Whole lines are compared, so the menu line that ends in the same words is not counted here.
    EXPECT_EQ(count("not supported in this build yet: game access"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(count("menu: can't be shown: not supported in this build yet: game access"), 1);
    EXPECT_EQ(count("menu: not opened, it can't be shown (see the earlier `menu:` line)"), 1);
    // The refusal is lasting on this build, so no line may make it sound like a matter of waiting.
    for (auto const& line : lines) EXPECT_EQ(line.find("isn't up yet"), std::string::npos) << line;
    EXPECT_NE(copy.game_file(L"mods\\zarvo-velmora\\settings.toml").find("volume = \"20\"\n"), std::string::npos) << ::testing::PrintToString(lines);
    EXPECT_TRUE(game.notifications().empty());
    EXPECT_TRUE(game.violations().empty());
}

// The known build says nothing of the kind.
TEST(UnknownGameBuild, TheKnownBuildIsNotReported) {
    ModuleCopy copy;
    sim::SimulatedGame game;
    game.install(*copy.link());
    game.spawn_player();
    copy.call_hook();
    copy.host().advance_micros(16'000);
    copy.call_hook();
    auto const lines = copy.log_lines();
    // An empty log would also pass the zero count below.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "not supported in this build yet: game access"), 0);
}

TEST(Unload, RunsEveryUnloadHookOnceEvenAfterOneFails) {
    ModuleCopy copy({}, Route::Mapped, L"zarvo_test_startup.dll");
    copy.call_hook();
    // The start's lines are left out by position, so only what the unloads add is compared.
    size_t before = copy.log_lines().size();
    EXPECT_EQ(copy.unload(), 0);
    // The second call answers 1 and adds nothing to the log, so the hooks ran once.
    EXPECT_EQ(copy.unload(), 1);
    auto lines = copy.log_lines();
    std::vector<std::string> tail(lines.begin() + before, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "unloading: a hot-reload host stops this copy of the mod",
                        "unload hook failed: failed: the first hook",
                        "test mod: second unload hook ran",
                        "unloaded",
                    }));
}

}  // namespace

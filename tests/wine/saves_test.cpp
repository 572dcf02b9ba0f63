// Saves of the real DLL under Wine when the disk is full: the host's file
// cells fail every write into the settings files (and only those, so the log
// goes on). The old settings.toml stays byte for byte, no temporary is left,
// the log says why once per save, and the next save that can write writes
// the changed value.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "module_fixture.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

std::wstring const kSettings = L"mods\\zarvo-velmora\\settings.toml";

SRWLOCK g_lock = SRWLOCK_INIT;
std::set<Handle> g_settings_handles;
bool g_disk_full = false;

bool is_settings_path(Char16 const* path) {
    std::wstring text(reinterpret_cast<wchar_t const*>(path));
    auto ends_with = [&text](std::wstring const& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends_with(L"settings.toml") || ends_with(L"settings.toml.tmp");
}

Handle WINAPI recording_create_file(Char16 const* path, u32 access, u32 share, void* security, u32 disposition,
                                    u32 attributes, Handle templ) {
    HANDLE file = CreateFileW(reinterpret_cast<wchar_t const*>(path), access, share,
                              static_cast<SECURITY_ATTRIBUTES*>(security), disposition, attributes, templ);
    if (file != INVALID_HANDLE_VALUE && (access & GENERIC_WRITE) != 0 && is_settings_path(path)) {
        AcquireSRWLockExclusive(&g_lock);
        g_settings_handles.insert(file);
        ReleaseSRWLockExclusive(&g_lock);
    }
    return file;
}

// While `g_hold` is set, a writing open of a temporary (.tmp) file waits for it
// to be let go.
HANDLE g_hold = nullptr;
LONG volatile g_held = 0;

Handle WINAPI holding_create_file(Char16 const* path, u32 access, u32 share, void* security, u32 disposition,
                                  u32 attributes, Handle templ) {
    std::wstring text(reinterpret_cast<wchar_t const*>(path));
    if (g_hold != nullptr && (access & GENERIC_WRITE) != 0 && text.size() > 4 &&
        text.compare(text.size() - 4, 4, L".tmp") == 0) {
        InterlockedIncrement(&g_held);
        WaitForSingleObject(g_hold, 10'000);
    }
    return CreateFileW(reinterpret_cast<wchar_t const*>(path), access, share,
                       static_cast<SECURITY_ATTRIBUTES*>(security), disposition, attributes, templ);
}

Bool32 WINAPI full_disk_write_file(Handle file, void const* buffer, u32 size, u32* written, void* overlapped) {
    AcquireSRWLockShared(&g_lock);
    bool refused = g_disk_full && g_settings_handles.count(file) != 0;
    ReleaseSRWLockShared(&g_lock);
    if (refused) {
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    DWORD done = 0;
    BOOL ok = WriteFile(file, buffer, size, &done, static_cast<OVERLAPPED*>(overlapped));
    *written = done;
    return ok;
}

TEST(Saves, AFullDiskKeepsTheOldSettingsAndSaysSoOnce) {
    ModuleCopy copy;
    copy.host().cells().create_file = reinterpret_cast<CreateFileFn>(recording_create_file);
    copy.host().cells().write_file = reinterpret_cast<WriteFileFn>(full_disk_write_file);
    sim::SimulatedGame game;
    game.install(*copy.link());
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    CreateDirectoryW((copy.game_folder() + L"mods\\zarvo-velmora").c_str(), nullptr);
    std::string const old_text =
        "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
        "[mod]\nenabled = \"true\"\nvolume = \"35\"\n";
    copy.write_game_file(kSettings, old_text);
    auto frame = [&] {
        copy.call_hook();
        copy.host().advance_micros(16'000);
    };
    frame();
    game.spawn_player();
    for (int i = 0; i < 5; ++i) frame();

    std::string const not_saved =
        "config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't write the file";
    auto count = [&copy](std::string const& line) {
        size_t n = 0;
        for (auto const& l : copy.log_lines()) n += l == line;
        return n;
    };
    // A save is written off the frame: frames go on, as the game's do,
    // until its line or its file is there.
    auto frames_until = [&copy](std::function<bool()> done) { return run_frames_until(copy, std::move(done), 5000); };
    g_disk_full = true;
    ASSERT_EQ(copy.queue("volume_up"), 0);
    frame();
    EXPECT_TRUE(frames_until([&] { return count(not_saved) >= 1; }));
    EXPECT_EQ(copy.game_file(kSettings), old_text);
    EXPECT_FALSE(copy.has_game_file(kSettings + L".tmp"));
    EXPECT_EQ(count(not_saved), 1u);
    ASSERT_EQ(copy.queue("volume_up"), 0);
    frame();
    EXPECT_TRUE(frames_until([&] { return count(not_saved) >= 2; }));
    EXPECT_EQ(copy.game_file(kSettings), old_text);
    EXPECT_EQ(count(not_saved), 2u);  // one line per failed save

    g_disk_full = false;
    ASSERT_EQ(copy.queue("volume_down"), 0);
    frame();
    // 35, up twice in memory, down once: the changes the full disk refused
    // are not lost.
    EXPECT_TRUE(frames_until([&] { return copy.game_file(kSettings).find("volume = \"45\"") != std::string::npos; }))
        << copy.game_file(kSettings);
    EXPECT_EQ(count(not_saved), 2u);
    EXPECT_TRUE(game.violations().empty());
}

// A game folder without `mods`: the first save makes it with the mod's
// folder. When the save cannot be written at all (a file named `mods` in the
// way), the player sees it once in the feed, and the log says it each time.
TEST(Saves, ASaveMakesTheModsFolderAndAFailedOneIsShownOnce) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "a file named mods" : "no mods folder");
        ModuleCopy copy;
        sim::SimulatedGame game;
        game.install(*copy.link());
        if (blocked) copy.write_game_file(L"mods", "not a folder");
        auto frame = [&] {
            copy.call_hook();
            copy.host().advance_micros(16'000);
        };
        frame();
        game.spawn_player();
        for (int i = 0; i < 5; ++i) frame();
        std::string const not_saved =
            "config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't create the mod's folder";
        size_t said = 0;
        size_t shown = 0;
        auto look = [&] {
            said = 0;
            for (auto const& line : copy.log_lines()) said += line == not_saved;
            shown = 0;
            for (auto const& text : game.notifications())
                shown += text == "Zarvo: zarvo-velmora settings not saved: file error: can't create the mod's folder";
        };
        // The saves are written off the frame (a newer one takes the place
        // of one not yet begun), and a failure reaches the feed at a later
        // frame: frames go on until each save has been tried, then until the
        // feed's text or the file is there, then a few more.
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(copy.queue("volume_up"), 0);
            frame();
            if (blocked)
                EXPECT_TRUE(run_frames_until(copy, [&] { return look(), said >= i + 1; }, 5000));
        }
        EXPECT_TRUE(run_frames_until(
            copy,
            [&] {
                look();
                return blocked ? said >= 2 && shown >= 1
                               : copy.game_file(kSettings).find("volume = \"100\"") != std::string::npos;
            },
            5000));
        copy.frames(5);
        look();
        if (blocked) {
            EXPECT_EQ(said, 2u);
            EXPECT_EQ(shown, 1u);
        } else {
            EXPECT_NE(copy.game_file(kSettings).find("volume = \"100\""), std::string::npos) << copy.game_file(kSettings);
            EXPECT_EQ(said + shown, 0u);
        }
        EXPECT_TRUE(game.violations().empty());
    }
}

// The last save, or its failure, is still the writer's when the game's
// memory goes (this test frees it first): the unload writes the save and
// touches nothing of the game's, neither its import cells nor its feed.
TEST(Saves, TheUnloadFinishesTheLastSaveWithoutTheGame) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "a failure waiting for the feed" : "a save the disk holds");
        ModuleCopy copy;
        copy.host().cells().create_file = reinterpret_cast<CreateFileFn>(holding_create_file);
        auto game = std::make_unique<sim::SimulatedGame>();
        game->install(*copy.link());
        if (blocked) copy.write_game_file(L"mods", "not a folder");
        copy.frame();
        game->spawn_player();
        copy.frames(5);
        g_hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_held = 0;
        ASSERT_EQ(copy.queue("volume_up"), 0);
        copy.frame();
        std::string const not_saved =
            "config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't create the mod's folder";
        auto said = [&copy, &not_saved] {
            auto lines = copy.log_lines();
            return std::count(lines.begin(), lines.end(), not_saved);
        };
        // No frame runs from here on: the feed text stays waiting.
        for (int i = 0; i < 5000 && (blocked ? said() == 0 : g_held == 0); ++i) Sleep(1);
        EXPECT_EQ(blocked ? said() : g_held, 1);
        game.reset();
        SetEvent(g_hold);
        EXPECT_EQ(copy.unload(), 0);
        if (blocked)
            EXPECT_EQ(said(), 1);
        else
            EXPECT_NE(copy.game_file(kSettings).find("volume = \"90\""), std::string::npos) << copy.game_file(kSettings);
        CloseHandle(g_hold);
        g_hold = nullptr;
    }
}

// A save the disk holds past the unload's wait: the writer is still inside
// the module, so the answer is the busy one; once the disk lets go, the next
// unload finds the save written and the writer gone.
TEST(Saves, AnUnloadWhileTheDiskHoldsASaveIsBusyUntilItIsWritten) {
    ModuleCopy copy;
    copy.host().cells().create_file = reinterpret_cast<CreateFileFn>(holding_create_file);
    sim::SimulatedGame game;
    game.install(*copy.link());
    copy.frame();
    game.spawn_player();
    copy.frames(5);
    g_hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_held = 0;
    ASSERT_EQ(copy.queue("volume_up"), 0);
    copy.frame();
    for (int i = 0; i < 5000 && g_held == 0; ++i) Sleep(1);
    ASSERT_EQ(g_held, 1);
    EXPECT_EQ(copy.unload(), -1);  // after its 3 s
    EXPECT_FALSE(copy.has_game_file(kSettings));
    SetEvent(g_hold);
    EXPECT_EQ(copy.unload(), 0);
    EXPECT_NE(copy.game_file(kSettings).find("volume = \"90\""), std::string::npos) << copy.game_file(kSettings);
    CloseHandle(g_hold);
    g_hold = nullptr;
}

}  // namespace

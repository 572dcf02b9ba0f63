#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "link/link.h"
#include "shared/mod_context.h"
#include "simulated_game.h"
#include "storage/file_writer.h"
#include "storage/saved_settings.h"
#include "storage/store.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "win32/thread_functions.h"

using namespace zarvo;

namespace {

class SavedSettings : public ::testing::Test {
protected:
    void SetUp() override { zarvo::testing::FakeHost::install(); }

    // The seven values in their fixed order, as the soundtrack saves them.
    void save_defaults(ModContext& context, StringView folder = "mods\\zarvo-velmora\\tracks") {
        // A failed ASSERT returns from this helper alone: the failure is recorded, the later
        // values are skipped and the calling test goes on.
        ASSERT_FALSE(context.write_flag_setting("enabled", true).is_error());
        ASSERT_FALSE(context.write_setting("music_folder", folder).is_error());
        ASSERT_FALSE(context.write_number_setting("volume", 80).is_error());
        ASSERT_FALSE(context.write_number_setting("fade_out_ms", 2500).is_error());
        ASSERT_FALSE(context.write_flag_setting("shuffle", true).is_error());
        ASSERT_FALSE(context.write_flag_setting("heat_tiers", true).is_error());
        ASSERT_FALSE(context.write_flag_setting("toasts", true).is_error());
    }
    // Rendered from memory, so a change shows here before write_saved_settings has run.
    std::string text() { return saved_settings_text(shared.changed_settings).c_str(); }

    // A game folder "G" with the mod's folder in it.
    static zarvo::testing::FakeHost& host_with_mod_folder() {
        auto& host = zarvo::testing::FakeHost::install();
        host.install_game_file_imports();
        host.executable_path = u"G\\game.exe";
        host.add_folder("G");
        host.add_folder("G\\mods");
        host.add_folder("G\\mods\\zarvo-velmora");
        mark_link_active();
        return host;
    }
    // Loads the mod's settings.toml as the start does; whether it was read partly.
    bool start_from_the_file() {
        ConfigLoad load = load_sources("", none);
        load_mod_settings(load, "zarvo-velmora");
        saved_settings_loaded(load.saved_settings_partial);
        shared.changed_settings = std::move(load.saved_settings);
        return load.saved_settings_partial;
    }

    StateGuard guard;
    SharedState shared;
};

TEST_F(SavedSettings, AFirstSaveWritesTheNineLines) {
    ModContext context(guard, shared, 0);
    save_defaults(context);
    // Header, section and seven values make nine lines. Numbers and flags are quoted like text,
    // and a backslash is doubled.
    EXPECT_EQ(text(),
              "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
              "[mod]\n"
              "enabled = \"true\"\n"
              "music_folder = \"mods\\\\zarvo-velmora\\\\tracks\"\n"
              "volume = \"80\"\n"
              "fade_out_ms = \"2500\"\n"
              "shuffle = \"true\"\n"
              "heat_tiers = \"true\"\n"
              "toasts = \"true\"\n");
    // 85 characters and the newline.
    EXPECT_EQ(kSavedSettingsHeader.size(), 86u);
    std::string first = text();
    save_defaults(context);
    EXPECT_EQ(text(), first);  // two saves in a row: the same file
}

TEST_F(SavedSettings, ValuesAreEscapedAndReadBackUnchanged) {
    ModContext context(guard, shared, 0);
    // A quote, backslashes, a backslash right before a real tab, and a CR LF pair: the characters
    // that could break a quoted one-line value.
    std::string folder = "D:\\My \"Chase\" Music\\\tmix\r\nend";
    save_defaults(context, StringView(folder.data(), folder.size()));
    std::string file = text();
    // The line break becomes a backslash and an n, which keeps the value on one line; the carriage
    // return leaves no trace.
    EXPECT_NE(file.find("music_folder = \"D:\\\\My \\\"Chase\\\" Music\\\\\\tmix\\nend\"\n"), std::string::npos) << file;
    Config back = parse_config(StringView(file.data(), file.size()));
    ASSERT_TRUE(back.errors.is_empty());
    Optional<StringView> value = get(back, "mod.music_folder");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(std::string(value->data(), value->size()), "D:\\My \"Chase\" Music\\\tmix\nend");  // \r dropped
}

TEST_F(SavedSettings, EntriesFromTheLoadedFileKeepTheirPlacesAndSections) {
    ConfigLoad load = load_sources("", none);
    // Holds a key the mod doesn't write (extra), one it does (volume) and two further sections, to
    // show what a later save does with each kind.
    std::string loaded = "[mod]\nextra = \"1\"\nvolume = \"10\"\n[mod.sub]\nx = \"y\"\n[keys]\nnext_track = \"F8\"\n";
    Vector<u8> bytes;
    for (char c : loaded) bytes.push(static_cast<u8>(c));
    load_saved_settings(load, Optional<Vector<u8>>(std::move(bytes)));
    shared.changed_settings = std::move(load.saved_settings);
    ModContext context(guard, shared, 0);
    save_defaults(context);
    // extra stays first and volume goes from 10 to 80 without a second line. The new enabled and
    // music_folder land before volume, in the order of a first save, and the other sections follow
    // unchanged.
    EXPECT_EQ(text(),
              std::string(kSavedSettingsHeader.data(), kSavedSettingsHeader.size()) +
                  "[mod]\n"
                  "extra = \"1\"\n"
                  "enabled = \"true\"\n"
                  "music_folder = \"mods\\\\zarvo-velmora\\\\tracks\"\n"
                  "volume = \"80\"\n"
                  "fade_out_ms = \"2500\"\n"
                  "shuffle = \"true\"\n"
                  "heat_tiers = \"true\"\n"
                  "toasts = \"true\"\n"
                  "\n[mod.sub]\n"
                  "x = \"y\"\n"
                  "\n[keys]\n"
                  "next_track = \"F8\"\n");
}

TEST_F(SavedSettings, TheFileGoesToTheModsFolderAndAFailureIsLoggedOnce) {
    auto& host = zarvo::testing::FakeHost::install();
    host.executable_path = u"G\\game.exe";
    host.require_parent_folders = true;
    host.add_folder("G");
    mark_link_active();
    zarvo::sim::SimulatedGame game;  // its feed shows the failure
    game.install(ZARVO_LINK);
    ModContext context(guard, shared, 0);
    save_defaults(context);
    auto lines = [&host] {
        std::vector<std::string> out;
        for (auto const& line : host.debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        host.clear_debug_lines();
        return out;
    };
    host.files["G\\mods"] = {"", false};  // a file where the mods folder would go
    EXPECT_TRUE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_FALSE(host.has_file("G\\mods\\zarvo-velmora\\settings.toml"));
    EXPECT_EQ(lines(),
              std::vector<std::string>{
                  "config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't create the mod's folder"});
    host.add_folder("G\\mods");
    EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_EQ(host.file("G\\mods\\zarvo-velmora\\settings.toml"), text());
    EXPECT_EQ(lines(), std::vector<std::string>{});

    // A full disk: the old file stays, the change waits in memory.
    std::string saved = text();
    host.fail_writes = true;
    ASSERT_FALSE(context.write_number_setting("volume", 5).is_error());
    EXPECT_TRUE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_EQ(host.file("G\\mods\\zarvo-velmora\\settings.toml"), saved);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't write the file"});
    host.fail_writes = false;
    EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_NE(host.file("G\\mods\\zarvo-velmora\\settings.toml").find("volume = \"5\""), std::string::npos);
    // The player saw the first failure of the run, once.
    EXPECT_EQ(
        game.notifications(),
        std::vector<std::string>{"Zarvo: zarvo-velmora settings not saved: file error: can't create the mod's folder"});
}

// A settings.toml the start did not read whole is copied to
// settings.toml.bak by the first save, which says so once.
TEST_F(SavedSettings, AFileNotReadWholeIsKeptBeforeTheFirstSave) {
    auto& host = host_with_mod_folder();
    std::string const path = "G\\mods\\zarvo-velmora\\settings.toml";
    std::string const old = "[mod]\nvolume = \"10\"\nbroken \"" + std::string(1000, 'x') + "\n";
    host.files[path] = {old, false};
    ASSERT_TRUE(start_from_the_file());
    host.clear_debug_lines();
    ModContext context(guard, shared, 0);
    save_defaults(context);
    (void)write_saved_settings("zarvo-velmora", shared.changed_settings);
    (void)write_saved_settings("zarvo-velmora", shared.changed_settings);
    EXPECT_EQ(host.file(path + ".bak"), old);
    EXPECT_EQ(host.file(path), text());
    std::vector<std::string> lines;
    for (auto const& line : host.debug_lines()) lines.push_back(line.substr(20, line.size() - 22));
    EXPECT_EQ(lines, std::vector<std::string>{"config: mods\\zarvo-velmora\\settings.toml was not read whole; the old "
                                              "file is kept as settings.toml.bak"});
}

// A save whose text would pass the read limit (escapes and blank lines
// grow a file read whole near it) would come back cut, with the player's
// settings past the cut lost: it is refused, and the file stays as it was.
TEST_F(SavedSettings, ATextOverTheReadLimitIsNotWritten) {
    auto& host = host_with_mod_folder();
    zarvo::sim::SimulatedGame game;  // its feed shows the failure
    game.install(ZARVO_LINK);
    std::string const path = "G\\mods\\zarvo-velmora\\settings.toml";
    // Nine MiB of backslashes, single-quoted: every one is written escaped.
    std::string const old = "[mod.paths]\nlist = '" + std::string(9 * 1024 * 1024, '\\') + "'\n[mod]\nvolume = \"10\"\n";
    host.files[path] = {old, false};
    ASSERT_FALSE(start_from_the_file());
    host.clear_debug_lines();
    ModContext context(guard, shared, 0);
    ASSERT_FALSE(context.write_number_setting("volume", 30).is_error());
    auto written = write_saved_settings("zarvo-velmora", shared.changed_settings);
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(host.file(path), old);
    EXPECT_FALSE(host.has_file(path + ".bak"));
    std::vector<std::string> lines;
    for (auto const& line : host.debug_lines()) lines.push_back(line.substr(20, line.size() - 22));
    EXPECT_EQ(lines, std::vector<std::string>{"config: mods\\zarvo-velmora\\settings.toml not saved: file error: the "
                                              "file would be over its 16 MiB read limit"});
    EXPECT_EQ(game.notifications(), std::vector<std::string>{"Zarvo: zarvo-velmora settings not saved: file error: "
                                                             "the file would be over its 16 MiB read limit"});
}

// While the file writer runs, the file operations are its: the frame
// hands the text over and goes on.
class SavedSettingsWriter : public SavedSettings {
protected:
    void SetUp() override {
        SavedSettings::SetUp();
        host = &zarvo::testing::FakeHost::install();
        host->install_game_file_imports();
        host->executable_path = u"G\\game.exe";
        for (char const* folder : {"G", "G\\mods", "G\\mods\\zarvo-velmora"}) host->add_folder(folder);
        mark_link_active();
        game.emplace();  // its import cells come from the host just installed
        game->install(ZARVO_LINK);
        use_thread_functions(&threads);
        saved_settings_loaded(false);
        ASSERT_TRUE(start_file_writer());
    }
    void TearDown() override {
        host->hold_moves = false;
        EXPECT_TRUE(end_file_writer());
        show_settings_save_failure();  // nothing waits into the next test
        use_thread_functions(nullptr);
        saved_settings_loaded(false);
        world.end();
    }
    std::vector<std::thread::id> moves() {
        std::lock_guard lock(host->mutex);
        return host->move_threads;
    }
    template <typename Condition>
    static bool within_two_seconds(Condition done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }
    // The first save is inside its move, held, when this returns.
    void hold_the_first_save() {
        host->hold_moves = true;
        EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
        EXPECT_TRUE(within_two_seconds([this] { return moves().size() == 1; }));
    }
    std::string const path = "G\\mods\\zarvo-velmora\\settings.toml";
    zarvo::testing::FakeAudioWindows world;
    zarvo::testing::FakeHost* host = nullptr;
    std::optional<zarvo::sim::SimulatedGame> game;
    ThreadFunctions threads = zarvo::testing::FakeAudioWindows::thread_functions();
};

// Saves made while the writer is inside one: the caller never waits, the
// newest text replaces the one not yet begun, and the file ends with it.
TEST_F(SavedSettingsWriter, SavesRunOnTheWriterInOrderAndTheNewestWins) {
    ModContext context(guard, shared, 0);
    save_defaults(context);
    // A save on the caller would wait for the held move: let it go in time
    // for the test to fail rather than hang.
    std::thread disk([this] {
        for (int i = 0; i < 2000 && host->hold_moves; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host->hold_moves = false;
    });
    auto const began = std::chrono::steady_clock::now();
    hold_the_first_save();
    for (u64 volume : {5, 15}) {
        ASSERT_FALSE(context.write_number_setting("volume", volume).is_error());
        EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    host->hold_moves = false;
    disk.join();
    ASSERT_TRUE(end_file_writer());  // the last save is down before it answers
    EXPECT_EQ(host->file(path), text());
    EXPECT_NE(text().find("volume = \"15\""), std::string::npos);
    auto const threads_of_moves = moves();
    EXPECT_EQ(threads_of_moves.size(), 2u);  // the first text, then the newest; the middle one never written
    for (auto id : threads_of_moves) EXPECT_NE(id, std::this_thread::get_id());
    ASSERT_NE(world.thread(1), nullptr);
    EXPECT_EQ(world.thread(1)->exit_code, 0u);
}

// A failed save is logged by the writer; its feed text waits for the
// game's thread, and the run's first failure is shown once.
TEST_F(SavedSettingsWriter, AFailureIsLoggedByTheWriterAndShownOnceByTheNextFrame) {
    ModContext context(guard, shared, 0);
    save_defaults(context);
    host->fail_writes = true;
    std::string const line = "config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't write the file";
    for (size_t failures : {1, 2}) {
        EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
        EXPECT_TRUE(within_two_seconds([&] { return lines().size() == failures; }));
        EXPECT_EQ(lines(), std::vector<std::string>(failures, line));
        if (failures == 1) EXPECT_TRUE(game->notifications().empty());  // not from the writer's thread
        show_settings_save_failure();
        EXPECT_EQ(game->notifications(),
                  std::vector<std::string>{"Zarvo: zarvo-velmora settings not saved: file error: can't write the file"});
    }
    host->fail_writes = false;
    EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    ASSERT_TRUE(end_file_writer());
    EXPECT_EQ(host->file(path), text());
    EXPECT_EQ(lines().size(), 2u);
}

// Each file has its own slot: a settings save waiting never takes the place
// of a store save waiting, and both are written.
TEST_F(SavedSettingsWriter, SavesOfTwoFilesWaitSideBySide) {
    ModContext context(guard, shared, 0);
    save_defaults(context);
    hold_the_first_save();
    Store store;
    store.folder = String("zarvo-velmora");
    ASSERT_FALSE(store_set(store, "best", "12", 0).is_error());
    store_save_step(store, kStoreSaveDelayMs);
    ASSERT_FALSE(context.write_number_setting("volume", 45).is_error());
    EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_EQ(moves().size(), 1u);  // both wait behind the held one
    host->hold_moves = false;
    ASSERT_TRUE(end_file_writer());
    EXPECT_EQ(host->file("G\\mods\\zarvo-velmora\\store.txt"), "# Zarvo store 1\nbest\t12\n");
    EXPECT_EQ(host->file(path), text());
    auto const threads_of_moves = moves();
    ASSERT_EQ(threads_of_moves.size(), 3u);
    for (auto id : threads_of_moves) EXPECT_NE(id, std::this_thread::get_id());
}

// Unload with a save waiting behind one the disk holds: the answer is the
// busy one while the writer is inside the module, and once the disk lets go
// the waiting save is written before the writer ends.
TEST_F(SavedSettingsWriter, AnUnloadWritesTheWaitingSaveOrSaysTheWriterIsStillInside) {
    ModContext context(guard, shared, 0);
    save_defaults(context);
    hold_the_first_save();
    ASSERT_FALSE(context.write_number_setting("volume", 25).is_error());
    EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_FALSE(end_file_writer());  // after its 3 s
    host->hold_moves = false;
    ASSERT_TRUE(end_file_writer());
    EXPECT_NE(host->file(path).find("volume = \"25\""), std::string::npos) << host->file(path);
    EXPECT_EQ(moves().size(), 2u);
    // Ended: a later save is its caller's again.
    ASSERT_FALSE(context.write_number_setting("volume", 35).is_error());
    EXPECT_FALSE(write_saved_settings("zarvo-velmora", shared.changed_settings).is_error());
    EXPECT_EQ(moves().back(), std::this_thread::get_id());
    EXPECT_EQ(host->file(path), text());
}

}  // namespace

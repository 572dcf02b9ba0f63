// The file writer under ThreadSanitizer: a home thread hands over settings
// and store saves frame after frame, some of them failing, and takes the
// failures' feed texts, while the writer writes; each round ends from
// another thread with saves still waiting. Fake kernel32 and files, real
// threads. A data race fails the run.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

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

TEST(FileWriter, SavesFailuresAndEndsRaceTheWriterCleanly) {
    auto& host = zarvo::testing::FakeHost::install();
    host.install_game_file_imports();
    host.executable_path = u"G\\game.exe";
    for (char const* folder : {"G", "G\\mods", "G\\mods\\zarvo-velmora"}) host.add_folder(folder);
    mark_link_active();
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    zarvo::testing::FakeAudioWindows world;
    ThreadFunctions threads = zarvo::testing::FakeAudioWindows::thread_functions();
    use_thread_functions(&threads);
    saved_settings_loaded(false);
    auto fail_writes = [&host](bool fail) {
        std::lock_guard lock(host.mutex);
        host.fail_writes = fail;
    };

    auto failure_logged = [&host] {
        for (int i = 0; i < 2000; ++i) {
            for (auto const& line : host.debug_lines())
                if (line.find("settings.toml not saved") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(start_file_writer());
        StateGuard guard;
        SharedState shared;
        ModContext context(guard, shared, 0);
        Store store;
        store.folder = String("zarvo-velmora");
        u64 now = 0;
        for (int frame = 0; frame < 150; ++frame, now += 16) {
            fail_writes(frame >= 30 && frame < 60);  // a full disk for a while
            if (frame % 3 == 0) {
                ASSERT_FALSE(context.write_number_setting("volume", u64(frame)).is_error());
                (void)write_saved_settings("zarvo-velmora", shared.changed_settings);
            }
            // One failure for certain before the disk empties.
            if (frame == 30) EXPECT_TRUE(failure_logged());
            std::string const value = std::to_string(frame);
            if (frame % 5 == 0)
                ASSERT_FALSE(store_set(store, "frame", StringView(value.data(), value.size()), now).is_error());
            store_save_step(store, now);
            show_settings_save_failure();
            std::this_thread::sleep_for(std::chrono::microseconds(300));  // the rest of a frame
        }
        fail_writes(false);
        ASSERT_FALSE(context.write_number_setting("volume", 999).is_error());
        (void)write_saved_settings("zarvo-velmora", shared.changed_settings);
        // The unload, from its own thread, with the last save just handed over.
        std::thread unloader([] { EXPECT_TRUE(end_file_writer()); });
        unloader.join();
        EXPECT_EQ(host.file("G\\mods\\zarvo-velmora\\settings.toml"),
                  saved_settings_text(shared.changed_settings).c_str());
        show_settings_save_failure();
    }
    // The run's first failure, once, on the home thread.
    EXPECT_EQ(game.notifications(),
              std::vector<std::string>{"Zarvo: zarvo-velmora settings not saved: file error: can't write the file"});
    use_thread_functions(nullptr);
    world.end();
}

}  // namespace

// The audio backend's queue and its published answers under
// ThreadSanitizer: a home thread asks for plays, fade steps, status
// questions and stops and takes the answers while the worker carries them
// out; unloads come from another thread while requests are still queued and
// the worker is inside MCI; the clock moves on from a third. Beside it the
// log's flusher, with two threads writing lines, files replaced and the log
// closed. Fake kernel32 and winmm, real threads. A data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio_backend/audio_backend.h"
#include "log/log.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "win32/thread_functions.h"

using namespace zarvo;
namespace backend = zarvo::soundtrack::audio_backend;

namespace {

TEST(AudioQueue, RequestsAnswersFadesAndUnloadsRaceTheWorkerCleanly) {
    auto& host = zarvo::testing::FakeHost::install();
    zarvo::testing::FakeAudioWindows world;
    world.install();
    std::atomic<bool> stop{false};
    std::thread clock([&] {
        while (!stop.load()) {
            host.advance_ms(1);  // about as fast as real time: nothing counts as hung
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    int plays_answered = 0, statuses = 0, wrong = 0;
    for (int round = 0; round < 40; ++round) {
        std::string const path = "C:\\t\\" + std::to_string(round % 5) + ".mp3";
        auto ticket = backend::play_file(StringView(path.data(), path.size()), 80);
        if (ticket.is_error()) ++wrong;
        for (int step = 0; step < 20; ++step) {
            backend::set_volume(static_cast<u8>(80 - step * 4));  // a fade, one step at a time
            if (step % 5 == 0) backend::ask_status();
            backend::Answer answer{};
            while (backend::take_answer(answer)) {
                if (answer.kind == backend::Answer::Kind::Status) ++statuses;
                else if (answer.kind == backend::Answer::Kind::Played) ++plays_answered;
                else ++wrong;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // the rest of a frame
        }
        if (round % 4 == 3) {
            // The unload, from its own thread, while the home thread is
            // quiet: requests queued, the worker possibly inside MCI.
            backend::set_volume(10);
            backend::stop();
            std::thread unloader([] { backend::shutdown(); });
            unloader.join();
            for (int i = 0; i < 1000 && backend::worker_running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_FALSE(backend::worker_running()) << round;
        } else {
            backend::stop();
        }
    }
    backend::shutdown();
    stop.store(true);
    clock.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(plays_answered, 0);
    EXPECT_GT(statuses, 0);
    EXPECT_FALSE(backend::is_broken());
    EXPECT_EQ(world.mci_bad_calls, 0);
}

TEST(LogFlusher, TwoWritersAFlusherRestartsAndACloseRaceCleanly) {
    auto& host = zarvo::testing::FakeHost::install();
    zarvo::testing::FakeAudioWindows world;
    ThreadFunctions threads = zarvo::testing::FakeAudioWindows::thread_functions();
    use_thread_functions(&threads);
    for (int round = 0; round < 5; ++round) {
        log_start(round % 2 == 0 ? u"C:\\a.log" : u"C:\\b.log");
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w)
            writers.emplace_back([w] {
                for (int i = 0; i < 200; ++i) {
                    log_format("writer {} line {}", w, i);
                    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        for (auto& writer : writers) writer.join();
        EXPECT_TRUE(log_drain()) << round;
        if (round % 2 == 1) EXPECT_TRUE(log_close()) << round;
    }
    EXPECT_TRUE(log_close());
    use_thread_functions(nullptr);
    world.end();
    EXPECT_EQ(host.debug_lines().size(), 5u * 400u);
}

}  // namespace

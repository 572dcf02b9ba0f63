// The audio backend against real winmm MCI under Wine, playing real files
// into a Pulse null sink whose monitor testing/audio/with-pulse.sh records:
// what the tests hear is what the backend played.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_backend/audio_backend.h"
#include "testing/audio/capture_file.h"
#include "testing/audio/tone.h"
#include "windows_host.h"

using namespace zarvo;
namespace backend = zarvo::soundtrack::audio_backend;

namespace {

constexpr double kFramesPerMs = 44.1;  // the capture: s16le, 44100 Hz, 2 channels
constexpr double kSilenceDb = -70.0;
constexpr double kSilent = -200.0;  // what a window of zeros measures
constexpr double kToleranceDb = 0.5;
constexpr DWORD kWindowMs = 400;

std::wstring windows_path_of(char const* unix_path) {
    std::wstring out = L"Z:";
    for (char const* c = unix_path; *c != 0; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

std::string narrow(std::wstring const& wide) {
    std::string out;
    for (wchar_t c : wide) out += static_cast<char>(c);  // our paths are ASCII
    return out;
}

struct Level {
    double db;
    size_t frames;
};

// The recording grows while the sink plays; a level is measured over what
// arrives in a window of time.
class Capture {
public:
    explicit Capture(std::wstring path) : file_(std::move(path)) {}

    Level over(DWORD ms) const {
        uint64_t from = file_.frames();
        Sleep(ms);
        uint64_t to = file_.frames();
        std::vector<int16_t> recorded = file_.read(from, to);
        // The level of what was played: the sink's dropouts would lower it.
        std::vector<int16_t> samples = zarvo::testing::without_dropouts(recorded);
        double sum = 0;
        for (int16_t s : samples) sum += double(s) * s;
        double rms = samples.empty() ? 0 : std::sqrt(sum / samples.size()) / 32768.0;
        return {rms > 0 ? 20.0 * std::log10(rms) : kSilent, recorded.size() / 2};
    }

private:
    zarvo::testing::CaptureFile file_;
};

class AudioBackend : public ::testing::Test {
protected:
    void SetUp() override {
        winunit::windows_host();
        char const* capture = std::getenv("ZARVO_PULSE_CAPTURE");
        ASSERT_NE(capture, nullptr) << "run through testing/audio/with-pulse.sh with ZARVO_PULSE_CAPTURE set";
        capture_ = std::make_unique<Capture>(windows_path_of(capture));
        folder_.write(L"tone.wav", zarvo::testing::tone_wav(tone_));
    }
    void TearDown() override {
        backend::stop();
        backend::settle();
    }

    std::string path(wchar_t const* name) const { return narrow(folder_.path() + name); }
    // The play and, once the worker carried it out, its answer: 0 played,
    // else the error (-1 for no winmm too).
    i32 play(std::string const& file, u8 volume) {
        auto result = backend::play_file(StringView(file.data(), file.size()), volume);
        if (result.is_error()) return result.error();
        backend::settle();
        i32 outcome = -2;  // no answer
        backend::Answer answer{};
        while (backend::take_answer(answer))
            if (answer.ticket == result.value() && answer.kind != backend::Answer::Kind::Status)
                outcome = answer.kind == backend::Answer::Kind::Played     ? 0
                          : answer.kind == backend::Answer::Kind::PlayFailed ? answer.error
                                                                            : -1;
        return outcome;
    }
    static bool is_playing() {
        backend::ask_status();
        backend::settle();
        bool playing = false;
        backend::Answer answer{};
        while (backend::take_answer(answer))
            if (answer.kind == backend::Answer::Kind::Status) playing = answer.playing;
        return playing;
    }
    static void set_volume(u8 volume) {
        backend::set_volume(volume);
        backend::settle();
    }
    static void stop() {
        backend::stop();
        backend::settle();
    }
    // Windows of sound until two in a row are near `db` (or silent, for
    // kSilent) and agree with each other: the sound reaches the sink a little
    // after a change, later for a file that must be decoded first. The last
    // window.
    Level heard(double db) const {
        auto fits = [db](Level const& level) {
            return db == kSilent ? level.db < kSilenceDb : std::fabs(level.db - db) <= kToleranceDb;
        };
        Level last = capture_->over(kWindowMs);
        for (int i = 0; i < 20; ++i) {
            Level next = capture_->over(kWindowMs);
            if (fits(last) && fits(next) && std::fabs(next.db - last.db) < 0.2) return next;
            last = next;
        }
        return last;
    }
    void expect_heard(double db, char const* what) const {
        Level level = heard(db);
        EXPECT_GT(level.frames, 0.8 * kWindowMs * kFramesPerMs) << what << ": the recording did not grow";
        if (db == kSilent)
            EXPECT_LT(level.db, kSilenceDb) << what;
        else
            EXPECT_NEAR(level.db, db, kToleranceDb) << what;
        std::printf("%s: %.2f dB\n", what, level.db);
    }

    zarvo::testing::Tone tone_;
    winunit::TempFolder folder_;
    std::unique_ptr<Capture> capture_;
};

using MciSendString = MCIERROR(WINAPI*)(wchar_t const*, wchar_t*, UINT, HWND);

// Wine's mpegvideo device scales the amplitude by volume / 100.
double expected_db(zarvo::testing::Tone const& tone, int volume) {
    return zarvo::testing::tone_level_db(tone) + 20.0 * std::log10(volume / 100.0);
}

TEST_F(AudioBackend, AToneIsHeardAtItsVolumeUntilStopped) {
    // First use: winmm is not in the process until the worker's first play
    // loads it.
    EXPECT_EQ(GetModuleHandleW(L"winmm.dll"), nullptr);
    ASSERT_TRUE(backend::available());
    EXPECT_EQ(GetModuleHandleW(L"winmm.dll"), nullptr);

    ASSERT_EQ(play(path(L"tone.wav"), 50), 0);
    EXPECT_NE(GetModuleHandleW(L"winmm.dll"), nullptr);
    EXPECT_TRUE(is_playing());
    expect_heard(expected_db(tone_, 50), "played at 50");
    struct Step {
        int volume;
        double db;
        char const* what;
    };
    Step const steps[] = {{100, expected_db(tone_, 100), "volume 100"},
                          {10, expected_db(tone_, 10), "volume 10"},
                          {0, kSilent, "volume 0"}};
    for (auto const& step : steps) {
        set_volume(u8(step.volume));
        expect_heard(step.db, step.what);
    }
    set_volume(100);
    stop();
    EXPECT_FALSE(is_playing());
    expect_heard(kSilent, "stopped");
}

TEST_F(AudioBackend, AnMp3PlaysAtItsLevel) {
    char const* mp3 = std::getenv("ZARVO_TEST_MP3");
    if (mp3 == nullptr) GTEST_SKIP() << "no test MP3: lame was not there when the tests were built";
    ASSERT_EQ(play(narrow(windows_path_of(mp3)), 100), 0);
    EXPECT_TRUE(is_playing());
    expect_heard(expected_db(tone_, 100), "mp3 at 100");
    set_volume(50);
    expect_heard(expected_db(tone_, 50), "mp3 at 50");
}

TEST_F(AudioBackend, AFileMciCannotPlayFailsWithItsErrorAndLeavesNothingOpen) {
    folder_.write(L"not-audio.mp3", std::string(4096, 'x'));
    auto mci = reinterpret_cast<MciSendString>(GetProcAddress(LoadLibraryW(L"winmm.dll"), "mciSendStringW"));
    ASSERT_NE(mci, nullptr);
    for (wchar_t const* name : {L"not-audio.mp3", L"missing.wav"}) {
        i32 error = play(path(name), 80);
        EXPECT_NE(error, 0) << narrow(name);
        EXPECT_NE(error, backend::kNotAnswered) << narrow(name);
        std::printf("%s: MCI error %d\n", narrow(name).c_str(), error);
        EXPECT_FALSE(is_playing());
        wchar_t answer[128] = {};
        EXPECT_NE(mci(L"status zarvo_velmora mode", answer, 128, nullptr), 0u) << "the device is still open";
    }
    // The same worker goes on with a file that plays.
    ASSERT_EQ(play(path(L"tone.wav"), 100), 0);
    EXPECT_TRUE(is_playing());
    expect_heard(expected_db(tone_, 100), "after the failures");
}

TEST_F(AudioBackend, AfterShutdownTheNextPlayStartsAgain) {
    ASSERT_EQ(play(path(L"tone.wav"), 100), 0);
    backend::shutdown();
    EXPECT_FALSE(is_playing());
    expect_heard(kSilent, "after shutdown");
    ASSERT_EQ(play(path(L"tone.wav"), 100), 0);
    EXPECT_TRUE(is_playing());
    expect_heard(expected_db(tone_, 100), "after a new start");
    backend::shutdown();
}

}  // namespace

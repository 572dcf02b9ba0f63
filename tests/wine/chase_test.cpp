// Whole chases with the real DLL in the simulated game: real winmm MCI
// playing real WAV files into the Pulse null sink that
// testing/audio/with-pulse.sh records. Every track is a tone of its own, so
// the capture tells which track played, at what level, and when it stopped;
// the module's log and the game's feed must tell the same story.
//
// MCI plays in real time, so the frames run on the real clock, about 60 a
// second. Sound reaches the capture some 300 ms after the command that made
// it; every check allows for that.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "game_folder.h"
#include "module_fixture.h"
#include "simulated_game.h"
#include "testing/audio/capture_file.h"
#include "testing/audio/tone.h"
#include "testing/audio/tone_analysis.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

constexpr int kWindowMs = 100;
constexpr uint64_t kArrivalMs = 1000;     // from a command to its sound in the capture, at most
constexpr uint64_t kFadeOutMs = 2500;

struct TrackTone {
    char const* name;
    wchar_t const* file;  // in the music folder
    double hz;
};
constexpr TrackTone kCalm{"calm", L"calm.wav", 440};
constexpr TrackTone kLowA{"low-a", L"low\\low-a.wav", 330};
constexpr TrackTone kLowB{"low-b", L"low\\low-b.wav", 495};
constexpr TrackTone kMid{"mid", L"mid\\mid.wav", 550};
constexpr TrackTone kHigh{"high", L"high\\high.wav", 660};
constexpr TrackTone const* kAllTones[] = {&kCalm, &kLowA, &kLowB, &kMid, &kHigh};

std::wstring const kTracks = L"mods\\zarvo-velmora\\tracks\\";

// The RMS level of a tone played at a volume: Wine's mpegvideo device scales
// the amplitude by volume / 100.
double rms_at(int volume) { return zarvo::testing::Tone{}.amplitude / std::sqrt(2.0) * volume / 100.0; }
double db(double rms) { return rms > 0 ? 20.0 * std::log10(rms) : -200.0; }

std::string settings_file(char const* enabled, int volume) {
    return std::string("# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
                       "[mod]\n"
                       "enabled = \"") +
           enabled + "\"\n" + R"(music_folder = "mods\\zarvo-velmora\\tracks")" + "\n" +
           "volume = \"" + std::to_string(volume) + "\"\n" +
           "fade_out_ms = \"2500\"\n"
           "shuffle = \"true\"\n"
           "heat_tiers = \"true\"\n"
           "toasts = \"true\"\n";
}

// The chase's own plays; none of these tests starts test playback.
std::string playing_line(TrackTone const& track, int volume, char const* tier) {
    return "velmora: playing \"" + std::string(track.name) + "\" (vol=" + std::to_string(volume) +
           "%, tier=" + tier + ", test=false)";
}

// The windows as a line for failure messages: "330@-11.0 - ..." per window.
std::string describe(std::vector<Heard> const& windows) {
    std::ostringstream out;
    out.precision(3);
    for (Heard const& h : windows) {
        if (h.rms < kSilentRms)
            out << "- ";
        else
            out << (h.hz > 0 ? std::to_string(int(h.hz)) : std::string("?")) << "@" << db(h.rms) << " ";
    }
    return out.str();
}

// First window at or after `from` whose tone is hz; windows.size() if none.
size_t first_of(std::vector<Heard> const& windows, double hz, size_t from = 0) {
    for (size_t i = from; i < windows.size(); ++i)
        if (windows[i].hz == hz) return i;
    return windows.size();
}

double median_rms(std::vector<Heard> const& windows, size_t from, size_t to) {
    std::vector<double> levels;
    for (size_t i = from; i < to && i < windows.size(); ++i) levels.push_back(windows[i].rms);
    if (levels.empty()) return 0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// Median of the window and its neighbours: one chunk of sound that the sink
// lost lowers one window a little.
double smoothed(std::vector<Heard> const& windows, size_t i) {
    return median_rms(windows, i == 0 ? 0 : i - 1, std::min(i + 2, windows.size()));
}

// The window after the last one in from..to that is not silent (a window
// may go silent on its own when the player falls far behind).
size_t silent_after(std::vector<Heard> const& windows, size_t from, size_t to) {
    size_t end = std::min(to, windows.size());
    while (end > from && windows[end - 1].rms < kSilentRms) --end;
    return end;
}

// Whether windows from..to hold only the tone. A window may hold no clear
// tone, or none at all, when the player fell behind in it (it does, now and
// then, under load); another tone in it is the module's doing, and so are
// many unclear windows.
::testing::AssertionResult only(std::vector<Heard> const& windows, double hz, size_t from, size_t to) {
    size_t tone = 0, unclear = 0;
    for (size_t i = from; i < to && i < windows.size(); ++i) {
        Heard const& h = windows[i];
        if (h.hz != 0 && h.hz != hz) return ::testing::AssertionFailure() << h.hz << " Hz in window " << i;
        (h.hz == hz ? tone : unclear)++;
    }
    if (tone == 0 || unclear * 5 > tone + unclear)
        return ::testing::AssertionFailure() << tone << " windows of " << hz << " Hz, " << unclear << " unclear";
    return ::testing::AssertionSuccess();
}

std::string narrow(std::wstring const& wide) { return std::string(wide.begin(), wide.end()); }  // ASCII paths

win_host::HostOptions real_clock() {
    win_host::HostOptions options;
    options.real_clock = true;
    return options;
}

class Chase : public ::testing::Test {
protected:
    Chase() : copy(real_clock()) { game.install(*copy.link()); }

    void SetUp() override {
        char const* capture = std::getenv("ZARVO_PULSE_CAPTURE");
        ASSERT_NE(capture, nullptr) << "run through testing/audio/with-pulse.sh with ZARVO_PULSE_CAPTURE set";
        std::vector<double> tones;
        for (TrackTone const* tone : kAllTones) tones.push_back(tone->hz);
        capture_ = std::make_unique<Capture>(windows_path_of(capture), tones);
        for (wchar_t const* folder : {L"mods", L"mods\\zarvo-velmora", L"mods\\zarvo-velmora\\tracks"})
            CreateDirectoryW((copy.game_folder() + folder).c_str(), nullptr);
        for (TrackTone const* track : {&kCalm, &kLowA, &kLowB, &kHigh}) add_track(*track);
    }
    void TearDown() override {
        (void)copy.unload();  // a test that stopped early leaves no worker playing into the next one
        EXPECT_TRUE(game.violations().empty()) << game.violations().front();
    }

    void add_track(TrackTone const& track) {
        std::wstring file = track.file;
        size_t slash = file.find(L'\\');
        if (slash != std::wstring::npos)
            CreateDirectoryW((copy.game_folder() + kTracks + file.substr(0, slash)).c_str(), nullptr);
        zarvo::testing::Tone tone;
        tone.frequency = track.hz;
        tone.seconds = 20;  // outlasts every stretch a track plays here
        copy.write_game_file(kTracks + file, zarvo::testing::tone_wav(tone));
    }

    // Frames on the real clock, on this (the home) thread.
    void run_for(int ms, ModuleCopy& module) { run_until([] { return false; }, ms, module); }
    void run_for(int ms) { run_for(ms, copy); }
    bool run_until(std::function<bool()> done, int limit_ms, ModuleCopy& module) {
        return run_frames_until(module, std::move(done), limit_ms);
    }
    // Frames until the log has one more "velmora: playing" line; that line.
    std::string run_until_played(ModuleCopy& module, ModuleCopy const& log_of, int limit_ms = 5000) {
        size_t before = playing_lines(log_of).size();
        run_until([&] { return playing_lines(log_of).size() > before; }, limit_ms, module);
        auto lines = playing_lines(log_of);
        return lines.size() > before ? lines.back() : std::string("(nothing played)");
    }
    std::string run_until_played() { return run_until_played(copy, copy); }

    static std::vector<std::string> playing_lines(ModuleCopy const& log_of) {
        std::vector<std::string> out;
        for (auto const& line : log_of.log_lines())
            if (line.rfind("velmora: playing ", 0) == 0) out.push_back(line);
        return out;
    }
    // The track a playing line names.
    static TrackTone const& track_of(std::string const& line) {
        for (TrackTone const* track : kAllTones)
            if (line.find("\"" + std::string(track->name) + "\"") != std::string::npos) return *track;
        ADD_FAILURE() << "no known track in: " << line;
        return kCalm;
    }
    // Window index of a frame mark counted from `origin`.
    static size_t at(uint64_t origin, uint64_t mark) { return size_t((mark - origin) / kWindowFrames); }
    static size_t ms(uint64_t milliseconds) { return size_t(milliseconds / kWindowMs); }
    std::string settings() const { return copy.game_file(L"mods\\zarvo-velmora\\settings.toml"); }
    std::vector<std::string> notifications_since(size_t from) const {
        auto all = game.notifications();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }
    int32_t queue(char const* action) { return copy.queue(action); }

    ModuleCopy copy;
    sim::SimulatedGame game;
    std::unique_ptr<Capture> capture_;
};

TEST_F(Chase, LowThenHighRightAwayThenAFadeOverFadeOutMsThenSilence) {
    run_for(300);  // the module starts; no player yet
    game.spawn_player();
    run_for(300);
    std::string folder = narrow(copy.game_folder()) + "mods\\zarvo-velmora\\tracks";
    auto lines = copy.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "velmora v0.1.2: loaded 4 track(s) from " + folder + " (root=1, low=2, mid=0, high=1)"),
              lines.end());

    uint64_t origin = capture_->now();
    game.set_wanted_level(2);
    std::string low_line = run_until_played();  // the first open of the process may take a second or more
    TrackTone const& low = track_of(low_line);
    EXPECT_TRUE(&low == &kLowA || &low == &kLowB) << low_line;
    EXPECT_EQ(low_line, playing_line(low, 80, "Low (1-2*)"));
    uint64_t low_started = capture_->now();
    run_for(2000);

    uint64_t to_high = capture_->now();
    game.set_wanted_level(4);
    run_for(2000);
    uint64_t escape = capture_->now();
    game.set_wanted_level(0);
    run_for(int(kFadeOutMs) + 1200);
    uint64_t end = capture_->now();

    EXPECT_EQ(playing_lines(copy), (std::vector<std::string>{low_line, playing_line(kHigh, 80, "High (4+*)")}));
    EXPECT_EQ(game.notifications(), (std::vector<std::string>{"Velmora: " + std::string(low.name), "Velmora: high"}));

    std::vector<Heard> w = capture_->windows(origin, end);
    std::string trace = describe(w);
    // Low: heard soon after its start, at volume 80, until the switch.
    size_t low_from = first_of(w, low.hz);
    ASSERT_LT(low_from, at(origin, low_started) + ms(kArrivalMs)) << trace;
    size_t switch_at = at(origin, to_high);
    EXPECT_TRUE(only(w, low.hz, low_from + 1, switch_at)) << trace;
    EXPECT_NEAR(db(median_rms(w, low_from + 1, switch_at)), db(rms_at(80)), 0.5) << trace;

    // High: right away after the switch (the low track had 18 s left), with
    // no more than a short gap between the two.
    size_t high_from = first_of(w, kHigh.hz, switch_at);
    ASSERT_LT(high_from, switch_at + ms(kArrivalMs)) << trace;
    size_t last_low = high_from;
    while (last_low > 0 && w[last_low - 1].hz != low.hz) --last_low;
    EXPECT_LE(high_from - last_low, ms(kArrivalMs)) << "gap between low and high: " << trace;
    size_t escape_at = at(origin, escape);
    EXPECT_TRUE(only(w, kHigh.hz, high_from + 1, escape_at)) << trace;
    double full = median_rms(w, high_from + 1, escape_at);
    EXPECT_NEAR(db(full), db(rms_at(80)), 0.5) << trace;

    // The fade: the high tone falling linearly over fade_out_ms to silence.
    size_t fade_from = escape_at;
    while (fade_from < w.size() && smoothed(w, fade_from) > 0.97 * full) ++fade_from;
    ASSERT_LT(fade_from, escape_at + ms(kArrivalMs)) << trace;
    size_t silent_from = silent_after(w, fade_from, w.size());
    EXPECT_NEAR(double(silent_from - fade_from), double(ms(kFadeOutMs)), double(ms(400))) << trace;
    EXPECT_TRUE(only(w, kHigh.hz, fade_from, silent_from - 1)) << trace;
    for (size_t i = fade_from; i + 2 < silent_from; ++i)
        EXPECT_LE(smoothed(w, i + 1), smoothed(w, i) + 0.02 * full) << "rose in window " << i + 1 << ": " << trace;
    double halfway = median_rms(w, fade_from + ms(kFadeOutMs / 2) - 1, fade_from + ms(kFadeOutMs / 2) + 2);
    EXPECT_NEAR(halfway / full, 0.5, 0.15) << trace;
    EXPECT_GE(w.size() - silent_from, ms(500)) << "not silent at the end: " << trace;

    EXPECT_EQ(copy.unload(), 0);
}

TEST_F(Chase, ActionsChangeWhatIsHeardAndANewCopyReadsTheSavedSettings) {
    run_for(200);
    game.spawn_player();
    run_for(300);
    game.set_wanted_level(2);
    TrackTone const& first = track_of(run_until_played());
    run_for(500);
    uint64_t origin = capture_->now();
    run_for(1000);
    uint64_t at_80 = capture_->now();
    size_t seen = game.notifications().size();

    // Volume 80 -> 70, then 90: the level follows, the file follows.
    ASSERT_EQ(queue("volume_down"), 0);
    run_for(1400);
    uint64_t at_70 = capture_->now();
    EXPECT_EQ(settings(), settings_file("true", 70));
    ASSERT_EQ(queue("volume_up"), 0);
    run_for(100);  // one drain runs a name once however often it was queued
    ASSERT_EQ(queue("volume_up"), 0);
    run_for(1300);
    uint64_t at_90 = capture_->now();
    EXPECT_EQ(settings(), settings_file("true", 90));
    EXPECT_EQ(notifications_since(seen), (std::vector<std::string>{"Velmora Volume: 70%", "Velmora Volume: 80%",
                                                                   "Velmora Volume: 90%"}));

    // next_track: the other low track, at 90.
    seen = game.notifications().size();
    ASSERT_EQ(queue("next_track"), 0);
    std::string next_line = run_until_played();
    TrackTone const& second = &first == &kLowA ? kLowB : kLowA;
    EXPECT_EQ(next_line, playing_line(second, 90, "Low (1-2*)"));
    uint64_t next_started = capture_->now();
    run_for(1500);
    uint64_t before_off = capture_->now();
    EXPECT_EQ(notifications_since(seen), (std::vector<std::string>{"Velmora: " + std::string(second.name)}));

    // Off: the music fades out though the player is still wanted; on again:
    // it comes back.
    seen = game.notifications().size();
    ASSERT_EQ(queue("toggle_chase_ost"), 0);
    run_for(int(kFadeOutMs) + 1000);
    uint64_t off_end = capture_->now();
    EXPECT_EQ(settings(), settings_file("false", 90));
    size_t plays_while_off = playing_lines(copy).size();
    ASSERT_EQ(queue("toggle_chase_ost"), 0);
    std::string again_line = run_until_played();
    EXPECT_EQ(playing_lines(copy).size(), plays_while_off + 1);
    uint64_t on_started = capture_->now();
    TrackTone const& again = track_of(again_line);
    EXPECT_EQ(again_line, playing_line(again, 90, "Low (1-2*)"));
    run_for(1500);
    uint64_t before_reload = capture_->now();
    EXPECT_EQ(settings(), settings_file("true", 90));
    EXPECT_EQ(notifications_since(seen),
              (std::vector<std::string>{"Velmora: OFF", "Velmora: ON", "Velmora: " + std::string(again.name)}));

    // A mid track added while playing counts only after reload_folder; then
    // three stars switch to it. Without the reload the mid list is empty and
    // the low track would go on.
    add_track(kMid);
    seen = game.notifications().size();
    ASSERT_EQ(queue("reload_folder"), 0);
    run_for(300);
    EXPECT_EQ(notifications_since(seen),
              (std::vector<std::string>{"Velmora: 5 track(s) in <game>\\mods\\zarvo-velmora\\tracks"}));
    game.set_wanted_level(3);
    EXPECT_EQ(run_until_played(), playing_line(kMid, 90, "Mid (3*)"));
    uint64_t mid_started = capture_->now();
    run_for(1500);
    uint64_t before_unload = capture_->now();
    EXPECT_EQ(settings(), settings_file("true", 90));  // a rescan saves nothing

    EXPECT_EQ(copy.unload(), 0);
    Sleep(800);
    uint64_t end = capture_->now();

    std::vector<Heard> w = capture_->windows(origin, end);
    std::string trace = describe(w);
    // Levels on the first track, each step's last 800 ms.
    double level_80 = median_rms(w, at(origin, at_80) - ms(800), at(origin, at_80));
    EXPECT_TRUE(only(w, first.hz, 0, at(origin, at_90))) << trace;
    EXPECT_NEAR(db(level_80), db(rms_at(80)), 0.5) << trace;
    EXPECT_NEAR(db(median_rms(w, at(origin, at_70) - ms(800), at(origin, at_70))) - db(level_80),
                db(70.0 / 80.0), 0.3)
        << trace;
    EXPECT_NEAR(db(median_rms(w, at(origin, at_90) - ms(800), at(origin, at_90))) - db(level_80),
                db(90.0 / 80.0), 0.3)
        << trace;
    // The second track, at 90.
    size_t second_from = first_of(w, second.hz, at(origin, at_90));
    ASSERT_LT(second_from, at(origin, next_started) + ms(kArrivalMs)) << trace;
    EXPECT_TRUE(only(w, second.hz, second_from + 1, at(origin, before_off))) << trace;
    EXPECT_NEAR(db(median_rms(w, second_from + 1, at(origin, before_off))), db(rms_at(90)), 0.5) << trace;
    // Off: falling to silence within fade_out_ms and the sound's delay.
    size_t off_at = at(origin, before_off);
    size_t silent_from = silent_after(w, off_at, at(origin, off_end));
    EXPECT_GE(silent_from, off_at + ms(kFadeOutMs) - ms(400)) << "stopped instead of fading: " << trace;
    EXPECT_LE(silent_from, off_at + ms(kFadeOutMs) + ms(kArrivalMs)) << trace;
    EXPECT_GE(at(origin, off_end) - silent_from, ms(300)) << "not silent before the switch went on: " << trace;
    // On: the chosen low track at 90.
    size_t again_from = first_of(w, again.hz, at(origin, off_end));
    ASSERT_LT(again_from, at(origin, on_started) + ms(kArrivalMs)) << trace;
    EXPECT_TRUE(only(w, again.hz, again_from + 1, at(origin, before_reload))) << trace;
    EXPECT_NEAR(db(median_rms(w, again_from + 1, at(origin, before_reload))), db(rms_at(90)), 0.5) << trace;
    // Mid, then silence after the unload.
    size_t mid_from = first_of(w, kMid.hz, at(origin, before_reload));
    ASSERT_LT(mid_from, at(origin, mid_started) + ms(kArrivalMs)) << trace;
    EXPECT_TRUE(only(w, kMid.hz, mid_from + 1, at(origin, before_unload))) << trace;
    for (size_t i = at(origin, before_unload) + ms(500); i < w.size(); ++i)
        EXPECT_LT(w[i].rms, kSilentRms) << "after the unload, window " << i << ": " << trace;

    // A new copy in the same game folder starts from the saved file: the
    // player is still wanted (three stars), so it plays mid at 90 at once.
    // It starts its own log there; the old one is moved aside.
    EXPECT_TRUE(MoveFileW((copy.game_folder() + L"zarvo.log").c_str(), (copy.game_folder() + L"first.log").c_str()));
    ModuleCopy reloaded(real_clock());
    win_host::set_game_executable(copy.game_folder() + L"game.exe");  // its cell answers with the first folder
    game.install(*reloaded.link());
    uint64_t reload_origin = capture_->now();
    EXPECT_EQ(run_until_played(reloaded, copy), playing_line(kMid, 90, "Mid (3*)"));
    run_for(1500, reloaded);
    uint64_t reload_end = capture_->now();
    EXPECT_EQ(reloaded.unload(), 0);
    EXPECT_EQ(settings(), settings_file("true", 90));  // read, not rewritten
    std::vector<Heard> r = capture_->windows(reload_origin, reload_end);
    size_t reload_from = first_of(r, kMid.hz);
    ASSERT_LT(reload_from, r.size()) << describe(r);
    EXPECT_TRUE(only(r, kMid.hz, reload_from + 1, r.size())) << describe(r);
    EXPECT_NEAR(db(median_rms(r, reload_from + 1, r.size())), db(rms_at(90)), 0.5) << describe(r);
}

}  // namespace

namespace {

// Names that need care on the way to MCI: non-ASCII text (UTF-16 in the
// command), and quotes, brackets and a semicolon inside the quoted path.
// Test playback walks the root list in order (shuffle off): calm, then these.
TEST_F(Chase, NonAsciiAndOddTrackNamesPlayThroughRealMci) {
    struct Odd {
        wchar_t const* file;
        char const* name;
        double hz;
    } const odd[] = {
        {L"it's a (track); alias x.mp3", "it's a (track); alias x", 550},
        {L"\u00DCn\u00EFc\u00F8d\u00E9 \u66F2 \u2606.wav", "\u00DCn\u00EFc\u00F8d\u00E9 \u66F2 \u2606", 330},
    };
    for (Odd const& track : odd) {
        zarvo::testing::Tone tone;
        tone.frequency = track.hz;
        tone.seconds = 20;
        copy.write_game_file(kTracks + track.file, zarvo::testing::tone_wav(tone));  // WAV bytes; MCI sniffs them
    }
    copy.write_game_file(L"mods\\zarvo-velmora\\settings.toml", "[mod]\nshuffle = \"false\"\n");
    run_for(300);
    game.spawn_player();
    run_for(300);
    ASSERT_EQ(queue("next_track"), 0);  // calm
    EXPECT_NE(run_until_played().find("\"calm\""), std::string::npos);
    for (Odd const& track : odd) {
        SCOPED_TRACE(track.hz);
        uint64_t origin = capture_->now();
        ASSERT_EQ(queue("next_track"), 0);
        EXPECT_EQ(run_until_played(), "velmora: playing \"" + std::string(track.name) +
                                          "\" (vol=80%, tier=All, test=true)");
        run_for(1500);  // past the first status poll
        std::vector<Heard> heard = capture_->windows(origin, capture_->now());
        EXPECT_LT(first_of(heard, track.hz), heard.size()) << describe(heard);
    }
    for (auto const& line : copy.log_lines()) {
        EXPECT_EQ(line.find("mciSendStringW failed"), std::string::npos) << line;
        EXPECT_EQ(line.find("was not playing"), std::string::npos) << line;
    }
    auto notes = game.notifications();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "Velmora (Test): " + std::string(odd[1].name)), notes.end());
}

// A random-bytes MP3 as the tier's only track: real MCI may open it and
// call it "playing" for a moment while nothing is heard. Each round (a
// rescan forgets what failed) starts it at most twice and tells of it at
// most twice, then passes it over for the root track.
TEST_F(Chase, ARandomBytesMp3IsStartedAtMostTwicePerRescan) {
    DeleteFileW((copy.game_folder() + kTracks + L"low\\low-a.wav").c_str());
    DeleteFileW((copy.game_folder() + kTracks + L"low\\low-b.wav").c_str());
    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 20 * 1024; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    copy.write_game_file(kTracks + L"low\\broken.mp3", bytes);
    run_for(300);
    game.spawn_player();
    run_for(300);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        size_t const lines_before = copy.log_lines().size();
        size_t const notes_before = game.notifications().size();
        ASSERT_EQ(queue("reload_folder"), 0);
        run_for(200);
        game.set_wanted_level(2);
        run_for(6000);
        game.set_wanted_level(0);
        run_for(3000);  // faded out
        auto lines = copy.log_lines();
        int starts = 0, skipped = 0;
        for (size_t i = lines_before; i < lines.size(); ++i) {
            starts += lines[i] == "velmora: playing \"broken\" (vol=80%, tier=Low (1-2*), test=false)";
            skipped += lines[i].find("broken.mp3") != std::string::npos &&
                       (lines[i].find("skipped until the folder is reloaded") != std::string::npos ||
                        lines[i].find("mciSendStringW failed") != std::string::npos);
        }
        auto notes = notifications_since(notes_before);
        EXPECT_LE(starts, 2);
        EXPECT_LE(std::count(notes.begin(), notes.end(), "Velmora: broken"), 2);
        EXPECT_EQ(skipped, 1);
        EXPECT_NE(std::find(notes.begin(), notes.end(), "Velmora: calm"), notes.end());  // the root track instead
    }
}

}  // namespace

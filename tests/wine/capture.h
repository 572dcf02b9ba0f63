// What the Pulse null sink recorded (testing/audio/with-pulse.sh writes it
// as s16le, 44100 Hz, stereo), read in 100 ms windows: each window's level
// and the tone that fills it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/audio/capture_file.h"
#include "testing/audio/tone_analysis.h"

namespace zarvo::wine_tests {

constexpr uint64_t kWindowFrames = 4410;  // 100 ms of the capture (s16le, 44100 Hz, stereo)
constexpr double kSilentRms = 0.001;      // -60 dBFS
constexpr double kToneShare = 0.6;        // of a window's energy, for "this tone plays"
constexpr size_t kGapFrames = 8;          // zeros in both channels: no tone of ours holds so many

// One 100 ms window of the capture: its level and the tone that fills it
// (0 when none does, or when it is silent).
struct Heard {
    double rms;
    double hz;
};

class Capture {
public:
    // `tones`: the frequencies a window may be told to hold.
    Capture(std::wstring path, std::vector<double> tones) : file_(std::move(path)), tones_(std::move(tones)) {}

    // Stereo frames recorded so far.
    uint64_t now() const { return file_.frames(); }

    // The 100 ms windows from frame `from` to frame `to`. When the player
    // falls behind (it does under load) the sink fills in a few milliseconds
    // of digital silence and the stream goes on where it was: such runs of
    // zeros are left out, so that a window measures what was played in it.
    // A window that is all zeros stays silent.
    std::vector<Heard> windows(uint64_t from, uint64_t to) const {
        std::vector<Heard> out;
        std::vector<int16_t> samples = file_.read(from, to);
        for (size_t at = 0; (at + kWindowFrames) * 2 <= samples.size(); at += kWindowFrames) {
            std::vector<double> mono;
            double sum = 0;
            for (size_t i = 0; i < kWindowFrames; ++i) {
                size_t run = 0;  // frames of zeros from here on
                while (i + run < kWindowFrames && samples[2 * (at + i + run)] == 0 &&
                       samples[2 * (at + i + run) + 1] == 0)
                    ++run;
                if (run >= kGapFrames) {
                    i += run - 1;
                    continue;
                }
                double l = samples[2 * (at + i)] / 32768.0, r = samples[2 * (at + i) + 1] / 32768.0;
                mono.push_back((l + r) / 2);
                sum += l * l + r * r;
            }
            Heard h{mono.size() < kWindowFrames / 4 ? 0 : std::sqrt(sum / (2.0 * mono.size())), 0};
            if (h.rms >= kSilentRms)
                for (double hz : tones_)
                    if (zarvo::testing::tone_share(mono, hz) > kToneShare) h.hz = hz;
            out.push_back(h);
        }
        return out;
    }

private:
    zarvo::testing::CaptureFile file_;
    std::vector<double> tones_;
};

inline std::wstring windows_path_of(char const* unix_path) {
    std::wstring out = L"Z:";
    for (char const* c = unix_path; *c != 0; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

}  // namespace zarvo::wine_tests

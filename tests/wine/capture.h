// What the Pulse null sink recorded (testing/audio/with-pulse.sh writes it
// as s16le, 44100 Hz, stereo), read in 100 ms windows: each window's level
// and the tone that fills it.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

// Share of the samples' energy at hz (1 for a pure tone there): Goertzel
// over 20 ms pieces, whose powers add up. Where the sink lost sound the
// phase jumps, which spoils the one piece it falls in, not the window; 20 ms
// still keeps our closest tones (55 Hz apart) from leaking into each other.
inline double share_at(std::vector<double> const& x, double hz) {
    constexpr size_t kPiece = 882;
    double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / 44100.0);
    double power = 0, energy = 0;
    for (size_t at = 0; at + kPiece <= x.size(); at += kPiece) {
        double s1 = 0, s2 = 0;
        for (size_t i = at; i < at + kPiece; ++i) {
            double s0 = x[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
            energy += x[i] * x[i];
        }
        power += 2.0 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / kPiece;
    }
    return energy > 0 ? power / energy : 0;
}

class Capture {
public:
    // `tones`: the frequencies a window may be told to hold.
    Capture(std::wstring path, std::vector<double> tones) : path_(std::move(path)), tones_(std::move(tones)) {}

    // Stereo frames recorded so far. An idle null sink records nothing: the
    // count keeps time from the process's first sound on.
    uint64_t now() const {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return 0;
        return ((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 4;
    }

    // The 100 ms windows from frame `from` to frame `to`. When the player
    // falls behind (it does under load) the sink fills in a few milliseconds
    // of digital silence and the stream goes on where it was: such runs of
    // zeros are left out, so that a window measures what was played in it.
    // A window that is all zeros stays silent.
    std::vector<Heard> windows(uint64_t from, uint64_t to) const {
        std::vector<Heard> out;
        std::vector<int16_t> samples = read(from, to);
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
                    if (share_at(mono, hz) > kToneShare) h.hz = hz;
            out.push_back(h);
        }
        return out;
    }

private:
    std::vector<int16_t> read(uint64_t from, uint64_t to) const {
        if (to <= from) return {};
        std::vector<int16_t> samples((to - from) * 2);
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(from * 4);
        DWORD got = 0;
        if (file == INVALID_HANDLE_VALUE || !SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
            !ReadFile(file, samples.data(), DWORD(samples.size() * 2), &got, nullptr))
            got = 0;
        CloseHandle(file);
        samples.resize(got / 2);
        return samples;
    }

    std::wstring path_;
    std::vector<double> tones_;
};

inline std::wstring windows_path_of(char const* unix_path) {
    std::wstring out = L"Z:";
    for (char const* c = unix_path; *c != 0; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

}  // namespace zarvo::wine_tests

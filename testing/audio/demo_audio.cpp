// demo_audio: the sound side of `make demo`, on the Linux side.
//
//   demo_audio tones <tracks folder>
//       writes the demo's tracks: calm.wav in the folder, low/low.wav and
//       high/high.wav; each tier has a tone of its own so that the capture
//       tells which one played.
//   demo_audio render <capture.raw> <timeline> <out.wav> <out.tsv>
//       turns the Pulse capture (s16le, 44100 Hz, stereo) into a WAV file and
//       the figures of the demo's chart (testing/audio/chase_chart.py): the
//       RMS level per 50 ms and the tone heard in it, as "<seconds> <rms>
//       <tone>" lines on the clock of the demo host's timeline ("<capture
//       frame> <ms> <what>" per line).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testing/audio/tone.h"
#include "testing/audio/tone_analysis.h"

namespace {

constexpr int kRate = zarvo::testing::kCaptureRate;
constexpr int kWindowFrames = kRate / 20;  // 50 ms
constexpr double kSilentRms = 1e-4;

struct DemoTone {
    char const* file;  // relative to the tracks folder
    char const* name;
    double hz;
};
constexpr DemoTone kTones[] = {
    {"calm.wav", "calm", 440},
    {"low/low.wav", "low", 330},
    {"high/high.wav", "high", 660},
};
constexpr char const* kOther = "other";

bool write_file(std::string const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

int write_tones(std::string const& folder) {
    for (char const* sub : {"/low", "/high"}) mkdir((folder + sub).c_str(), 0755);
    for (DemoTone const& t : kTones) {
        zarvo::testing::Tone tone;
        tone.frequency = t.hz;
        tone.seconds = 8.0;
        std::string path = folder + "/" + t.file;
        if (!write_file(path, zarvo::testing::tone_wav(tone))) {
            std::fprintf(stderr, "demo_audio: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

struct Window {
    double rms;
    char const* tone;
};

std::vector<Window> analyse(std::vector<std::int16_t> const& samples) {
    std::vector<Window> windows;
    size_t frames = samples.size() / 2;
    for (size_t at = 0; at + kWindowFrames <= frames; at += kWindowFrames) {
        std::vector<double> mono(kWindowFrames);
        double sum = 0;
        for (int i = 0; i < kWindowFrames; ++i) {
            double l = samples[2 * (at + i)] / 32768.0, r = samples[2 * (at + i) + 1] / 32768.0;
            mono[i] = (l + r) / 2;
            sum += l * l + r * r;
        }
        Window w{std::sqrt(sum / (2.0 * kWindowFrames)), kOther};
        double best = 0.5;  // below half the energy at one tone: a mix or noise
        for (DemoTone const& t : kTones) {
            double share = zarvo::testing::tone_share(mono, t.hz);
            if (share > best) best = share, w.tone = t.name;
        }
        windows.push_back(w);
    }
    return windows;
}

struct Event {
    double frame;  // in the capture
    int ms;        // on the host's clock
    std::string what;
};

std::string wav_of(std::string const& raw) {
    std::string out;
    auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    std::uint32_t size = std::uint32_t(raw.size() / 4 * 4);
    out += "RIFF";
    put(36 + size, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(2, 2);
    put(kRate, 4);
    put(kRate * 4, 4);
    put(4, 2);
    put(16, 2);
    out += "data";
    put(size, 4);
    return out + raw.substr(0, size);
}

int render(std::string const& capture, std::string const& timeline, std::string const& wav,
           std::string const& figures) {
    std::ifstream in(capture, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Event> events;
    std::ifstream lines(timeline);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Event e;
        if (!(fields >> e.frame >> e.ms && std::getline(fields >> std::ws, e.what))) continue;
        if (!e.what.empty() && e.what.back() == '\r') e.what.pop_back();  // written in Windows text mode
        events.push_back(e);
    }
    if (raw.size() < 4 * kWindowFrames || events.empty()) {
        std::fprintf(stderr, "demo_audio: nothing to chart (capture %zu bytes, %zu timeline lines)\n", raw.size(),
                     events.size());
        return 1;
    }
    if (!write_file(wav, wav_of(raw))) return 1;

    std::vector<std::int16_t> samples(raw.size() / 2);
    std::copy_n(raw.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    std::vector<Window> windows = analyse(samples);

    // The chart runs on the host's clock from its time 0. An idle null sink
    // records nothing, so the capture keeps time only from the first sound
    // on: the last step, taken while it did, ties the two clocks.
    double origin = (events.back().frame - events.back().ms * (kRate / 1000.0)) / kWindowFrames;  // in windows
    std::ostringstream out;
    out << "seconds\trms\ttone\n";
    for (size_t i = 0; i < windows.size(); ++i) {
        if (i < origin) continue;
        Window const& w = windows[i];
        char line[64];
        std::snprintf(line, sizeof line, "%.2f\t%.5f\t%s\n", (i - origin) * kWindowFrames / double(kRate), w.rms,
                      w.rms < kSilentRms ? "silent" : w.tone);
        out << line;
    }
    if (!write_file(figures, out.str())) return 1;
    std::printf("demo_audio: %s (%.1f s) and %s (%d x 50 ms)\n", wav.c_str(), raw.size() / 4.0 / kRate,
                figures.c_str(), int(windows.size() - origin));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "tones" && argc == 3) return write_tones(argv[2]);
    if (command == "render" && argc == 6) return render(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: demo_audio tones <tracks folder>\n"
                 "       demo_audio render <capture.raw> <timeline> <out.wav> <out.tsv>\n");
    return 2;
}

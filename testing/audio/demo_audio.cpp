// demo_audio: the sound side of `make demo`, on the Linux side.
//
//   demo_audio tones <tracks folder>
//       writes the demo's tracks: calm.wav in the folder, low/low.wav and
//       high/high.wav; each tier has a tone of its own so that the capture
//       tells which one played.
//   demo_audio render <capture.raw> <timeline> <out.wav> <out.png>
//       turns the Pulse capture (s16le, 44100 Hz, stereo) into a WAV file and
//       a picture: the RMS level per 50 ms coloured by the tone heard, with
//       the wanted level and the queued actions of the demo host's timeline
//       ("<capture frame> <ms> <what>" per line) under and above it.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testing/audio/tone.h"

namespace {

constexpr int kRate = 44100;
constexpr int kWindowFrames = kRate / 20;  // 50 ms
constexpr double kSilentRms = 1e-4;

using Rgb = std::array<std::uint8_t, 3>;

struct DemoTone {
    char const* file;  // relative to the tracks folder
    char const* label;
    double hz;
    Rgb colour;
};
constexpr DemoTone kTones[] = {
    {"calm.wav", "CALM 440 HZ", 440, {50, 100, 210}},
    {"low/low.wav", "LOW 330 HZ", 330, {30, 150, 60}},
    {"high/high.wav", "HIGH 660 HZ", 660, {210, 45, 35}},
};
constexpr Rgb kOther{150, 150, 150};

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

// Share of the samples' energy at `hz` (1 for a pure tone there): Goertzel
// over 10 ms pieces whose powers add up, so that a few milliseconds the sink
// lost spoil one piece, not the window.
double share_at(std::vector<float> const& x, double hz) {
    constexpr size_t kPiece = kRate / 100;
    double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / kRate);
    double power = 0, energy = 0;
    for (size_t at = 0; at + kPiece <= x.size(); at += kPiece) {
        double s1 = 0, s2 = 0;
        for (size_t i = at; i < at + kPiece; ++i) {
            double s0 = x[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
            energy += double(x[i]) * x[i];
        }
        power += 2.0 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / kPiece;
    }
    return energy > 0 ? power / energy : 0;
}

struct Window {
    double rms;
    Rgb colour;
};

std::vector<Window> analyse(std::vector<std::int16_t> const& samples) {
    std::vector<Window> windows;
    size_t frames = samples.size() / 2;
    for (size_t at = 0; at + kWindowFrames <= frames; at += kWindowFrames) {
        std::vector<float> mono(kWindowFrames);
        double sum = 0;
        for (int i = 0; i < kWindowFrames; ++i) {
            float l = samples[2 * (at + i)] / 32768.0f, r = samples[2 * (at + i) + 1] / 32768.0f;
            mono[i] = (l + r) / 2;
            sum += double(l) * l + double(r) * r;
        }
        Window w{std::sqrt(sum / (2.0 * kWindowFrames)), kOther};
        double best = 0.5;  // below half the energy at one tone: a mix or noise
        for (DemoTone const& t : kTones) {
            double share = share_at(mono, t.hz);
            if (share > best) best = share, w.colour = t.colour;
        }
        windows.push_back(w);
    }
    return windows;
}

// 3x5 capitals, digits and a few signs, row by row from the top.
char const* glyph(char c) {
    static char const* const letters[] = {
        "010101111101101", "110101110101110", "011100100100011", "110101101101110", "111100110100111",
        "111100110100100", "011100101101011", "101101111101101", "111010010010111", "001001001101010",
        "101101110101101", "100100100100111", "101111111101101", "110101101101101", "010101101101010",
        "110101110100100", "010101101110011", "110101110101101", "011100010001110", "111010010010010",
        "101101101101111", "101101101101010", "101101111111101", "101101010101101", "101101010010010",
        "111001010100111"};
    static char const* const digits[] = {"111101101101111", "010110010010111", "110001010100111", "110001010001110",
                                         "101101111001001", "111100110001110", "011100111101111", "111001010010010",
                                         "111101111101111", "111101111001110"};
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c >= '0' && c <= '9') return digits[c - '0'];
    switch (c) {
        case '_': return "000000000000111";
        case '-': return "000000111000000";
        case '.': return "000000000000010";
        case ':': return "000010000010000";
        case '(': return "001010010010001";
        case ')': return "100010010010100";
        case '*': return "000101010101000";
        case '%': return "101001010100101";
        default: return "000000000000000";
    }
}

class Image {
public:
    Image(int width, int height) : w_(width), h_(height), pixels_(size_t(width) * height, Rgb{255, 255, 255}) {}
    int width() const { return w_; }
    void put(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) pixels_[size_t(y) * w_ + x] = c;
    }
    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, c);
    }
    // Text at scale 2: 8 px a character, 10 px tall.
    void text(int x, int y, std::string const& s, Rgb c = {0, 0, 0}) {
        for (char ch : s) {
            char const* g = glyph(char(std::toupper(static_cast<unsigned char>(ch))));
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g[row * 3 + col] == '1') fill(x + col * 2, y + row * 2, x + col * 2 + 2, y + row * 2 + 2, c);
            x += 8;
        }
    }
    std::string png() const {
        std::string raw;
        for (int y = 0; y < h_; ++y) {
            raw += '\0';  // no filter
            for (int x = 0; x < w_; ++x)
                for (std::uint8_t v : pixels_[size_t(y) * w_ + x]) raw += char(v);
        }
        uLongf packed_size = compressBound(uLong(raw.size()));
        std::string packed(packed_size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<Bytef const*>(raw.data()),
                  uLong(raw.size()), 9);
        packed.resize(packed_size);

        std::string out("\x89PNG\r\n\x1a\n", 8);
        auto chunk = [&out](char const* type, std::string const& data) {
            auto be32 = [&out](std::uint32_t v) {
                for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
            };
            be32(std::uint32_t(data.size()));
            std::string body = std::string(type, 4) + data;
            out += body;
            be32(std::uint32_t(crc32(0, reinterpret_cast<Bytef const*>(body.data()), uInt(body.size()))));
        };
        std::string header;
        for (std::uint32_t v : {std::uint32_t(w_), std::uint32_t(h_)})
            for (int s = 24; s >= 0; s -= 8) header += char((v >> s) & 0xFF);
        header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
        chunk("IHDR", header);
        chunk("IDAT", packed);
        chunk("IEND", "");
        return out;
    }

private:
    int w_, h_;
    std::vector<Rgb> pixels_;
};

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

int render(std::string const& capture, std::string const& timeline, std::string const& wav, std::string const& png) {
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
        std::fprintf(stderr, "demo_audio: nothing to draw (capture %zu bytes, %zu timeline lines)\n", raw.size(),
                     events.size());
        return 1;
    }
    if (!write_file(wav, wav_of(raw))) return 1;

    std::vector<std::int16_t> samples(raw.size() / 2);
    std::copy_n(raw.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    std::vector<Window> windows = analyse(samples);

    // The picture runs on the host's clock from its time 0. An idle null
    // sink records nothing, so the capture keeps time only from the first
    // sound on: the last step, taken while it did, ties the two clocks.
    double origin = (events.back().frame - events.back().ms * (kRate / 1000.0)) / kWindowFrames;  // in windows
    int count = int(windows.size() - origin);
    constexpr int kStep = 3, kLeft = 70, kRight = 20;
    constexpr int kLevelTop = 90, kLevelHeight = 200, kWantedTop = 320, kStar = 15, kWantedHeight = 6 * kStar;
    constexpr double kFullRms = 0.4;
    Image image(kLeft + count * kStep + kRight, kWantedTop + kWantedHeight + 30);
    auto x_of_ms = [&](int ms) { return kLeft + ms * kStep * 20 / 1000; };
    Rgb const grid{225, 225, 225}, axis{120, 120, 120}, wanted_colour{235, 140, 20}, marker{130, 60, 170};

    image.text(kLeft, 8, "VELMORA CHASE: CAPTURED LEVEL (RMS PER 50 MS) AND WANTED LEVEL");
    int lx = kLeft;
    for (DemoTone const& t : kTones) {
        image.fill(lx, 28, lx + 10, 38, t.colour);
        image.text(lx + 16, 28, t.label);
        lx += 16 + 8 * int(std::string(t.label).size()) + 24;
    }
    image.fill(lx, 28, lx + 10, 38, kOther);
    image.text(lx + 16, 28, "OTHER");

    // Level panel: grid every 0.1 of full scale.
    for (int i = 0; i <= 4; ++i) {
        int y = kLevelTop + kLevelHeight - i * kLevelHeight / 4;
        image.fill(kLeft, y, image.width() - kRight, y + 1, i == 0 ? axis : grid);
        image.text(8, y - 5, "0." + std::to_string(i));
    }
    image.text(8, kLevelTop - 16, "RMS");
    for (size_t i = 0; i < windows.size(); ++i) {
        Window const& w = windows[i];
        if (w.rms < kSilentRms || i < origin) continue;
        int bar = std::min(kLevelHeight, int(std::lround(w.rms / kFullRms * kLevelHeight)));
        int x = kLeft + int((i - origin) * kStep);
        image.fill(x, kLevelTop + kLevelHeight - bar, x + kStep, kLevelTop + kLevelHeight, w.colour);
    }

    // Wanted panel: a step line of the level, one row per star.
    for (int s = 0; s <= 5; ++s) {
        int y = kWantedTop + kWantedHeight - s * kStar;
        image.fill(kLeft, y, image.width() - kRight, y + 1, s == 0 ? axis : grid);
        image.text(kLeft - 14, y - 5, std::to_string(s));
    }
    image.text(8, kWantedTop + 2, "WANTED");
    int level = 0;
    size_t next = 0;
    for (int x = kLeft; x < image.width() - kRight; ++x) {
        while (next < events.size() && x_of_ms(events[next].ms) <= x) {
            if (events[next].what.rfind("wanted ", 0) == 0) level = std::stoi(events[next].what.substr(7));
            ++next;
        }
        int y = kWantedTop + kWantedHeight - level * kStar;
        image.fill(x, y - 1, x + 1, kWantedTop + kWantedHeight, wanted_colour);
    }

    // Seconds on the host's clock.
    for (int s = 0; kLeft + s * 20 * kStep < image.width() - kRight; ++s) {
        int x = kLeft + s * 20 * kStep;
        image.fill(x, kWantedTop + kWantedHeight, x + 1, kWantedTop + kWantedHeight + 5, axis);
        if (s % 2 == 0) image.text(x - 4, kWantedTop + kWantedHeight + 8, std::to_string(s));
    }
    image.text(0, kWantedTop + kWantedHeight + 8, "SECONDS");

    // Actions, the spawn and the unload: dashed lines through both panels,
    // names above.
    int row = 0;
    for (Event const& e : events) {
        bool action = e.what.rfind("action ", 0) == 0;
        if (!action && e.what != "spawn" && e.what != "end") continue;
        int x = x_of_ms(e.ms);
        for (int y = kLevelTop - 4; y < kWantedTop + kWantedHeight; y += 6) image.fill(x, y, x + 1, y + 3, marker);
        std::string name = action ? e.what.substr(7) : e.what == "end" ? "unload" : e.what;
        image.text(x + 3, kLevelTop - 36 + 14 * (row++ % 2), name.substr(0, name.find(' ')), marker);
    }

    if (!write_file(png, image.png())) return 1;
    std::printf("demo_audio: %s (%.1f s) and %s (%d x 50 ms)\n", wav.c_str(), raw.size() / 4.0 / kRate, png.c_str(),
                count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "tones" && argc == 3) return write_tones(argv[2]);
    if (command == "render" && argc == 6) return render(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: demo_audio tones <tracks folder>\n"
                 "       demo_audio render <capture.raw> <timeline> <out.wav> <out.png>\n");
    return 2;
}

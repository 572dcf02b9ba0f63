// A sine tone as a 16-bit PCM WAV file, for audio tests: written by the
// Windows tests themselves and, natively, as the source of the test MP3.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace zarvo::testing {

struct Tone {
    int sample_rate = 44100;
    int channels = 2;
    double frequency = 440.0;
    double amplitude = 0.5;  // of full scale
    double seconds = 60.0;  // outlasts every test that plays it: silence means stopped
};

// The tone's RMS level in dB of full scale.
inline double tone_level_db(Tone const& tone) { return 20.0 * std::log10(tone.amplitude / std::sqrt(2.0)); }

inline std::string tone_wav(Tone const& tone) {
    auto frames = static_cast<uint32_t>(tone.seconds * tone.sample_rate);
    uint32_t data_size = frames * static_cast<uint32_t>(tone.channels) * 2;
    std::string out;
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "RIFF";
    put(36 + data_size, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(static_cast<uint32_t>(tone.channels), 2);
    put(static_cast<uint32_t>(tone.sample_rate), 4);
    put(static_cast<uint32_t>(tone.sample_rate * tone.channels * 2), 4);
    put(static_cast<uint32_t>(tone.channels * 2), 2);
    put(16, 2);
    out += "data";
    put(data_size, 4);
    double const step = 2.0 * 3.14159265358979323846 * tone.frequency / tone.sample_rate;
    for (uint32_t i = 0; i < frames; ++i) {
        auto sample = static_cast<int16_t>(std::lround(tone.amplitude * 32767.0 * std::sin(step * i)));
        for (int c = 0; c < tone.channels; ++c) put(static_cast<uint16_t>(sample), 2);
    }
    return out;
}

}  // namespace zarvo::testing

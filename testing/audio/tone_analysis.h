// Telling which tone a piece of the capture holds, for the audio tests and
// the demo: both builds (natively and under Wine) read their captures with it.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace zarvo::testing {

constexpr int kCaptureRate = 44100;  // the capture: s16le, 44100 Hz, stereo

// Share of the samples' energy at hz (1 for a pure tone there): Goertzel
// over 20 ms pieces, whose powers add up. Where the sink lost sound the
// phase jumps, which spoils the one piece it falls in, not the window; 20 ms
// still keeps tones 55 Hz apart from leaking into each other.
inline double tone_share(std::vector<double> const& x, double hz) {
    constexpr size_t kPiece = kCaptureRate / 50;
    double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / kCaptureRate);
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

}  // namespace zarvo::testing

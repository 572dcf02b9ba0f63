// The Pulse capture that testing/audio/with-pulse.sh records (s16le, 44100
// Hz, stereo), read while it grows, for the audio tests under Wine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::testing {

class CaptureFile {
public:
    explicit CaptureFile(std::wstring path) : path_(std::move(path)) {}

    // Stereo frames recorded so far. An idle null sink records nothing: the
    // count keeps time from the process's first sound on.
    uint64_t frames() const {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return 0;
        return ((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 4;
    }

    // The samples of frames `from` to `to`, left and right in turn; fewer
    // when the file does not hold them all.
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
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        samples.resize(got / 2);
        return samples;
    }

private:
    std::wstring path_;
};

// The samples without the sink's dropouts: when the player falls behind (it
// does on a loaded machine) the sink fills in a few milliseconds of digital
// silence and the stream goes on where it was. Runs of at least `min_frames`
// frames of zeros in both channels are left out; no tone of ours holds so
// many. A recording of nothing but zeros comes back empty.
inline std::vector<int16_t> without_dropouts(std::vector<int16_t> const& samples, size_t min_frames = 8) {
    std::vector<int16_t> out;
    out.reserve(samples.size());
    size_t frames = samples.size() / 2;
    for (size_t i = 0; i < frames;) {
        size_t run = 0;
        while (i + run < frames && samples[2 * (i + run)] == 0 && samples[2 * (i + run) + 1] == 0) ++run;
        if (run >= min_frames) {
            i += run;
            continue;
        }
        for (size_t k = 0; k < (run == 0 ? 1 : run); ++k) {
            out.push_back(samples[2 * (i + k)]);
            out.push_back(samples[2 * (i + k) + 1]);
        }
        i += run == 0 ? 1 : run;
    }
    return out;
}

}  // namespace zarvo::testing

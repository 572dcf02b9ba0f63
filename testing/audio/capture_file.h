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

}  // namespace zarvo::testing

/*
 * Loads a whole file into memory with one read and converts text between UTF-8 and UTF-16; the
 * reader's error messages use the same conversion to show the path.
 */
#include "file_bytes.h"

#include <windows.h>

namespace zarvo::win_host {

pe::Result<std::vector<std::uint8_t>> read_file_bytes(std::wstring const& path) {
    // Shared for writing too: tests read logs that a live host still appends to.
    HANDLE const file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return pe::Error{"cannot open " + narrow(path) + ", error " + std::to_string(GetLastError())};
    LARGE_INTEGER size{};
    std::vector<std::uint8_t> bytes;
    // The cap of 1 GiB keeps the size within the DWORD that a single ReadFile call takes.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 30);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        // A file that shrinks after its size was taken gives a short read, which counts as a
        // failure.
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    // Saved before CloseHandle, which may overwrite the thread's last error.
    DWORD const error = GetLastError();
    CloseHandle(file);
    if (!ok) return pe::Error{"cannot read " + narrow(path) + ", error " + std::to_string(error)};
    return bytes;
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures, the second fills: the two bytes C3 A9 need one wide character.
    // The API rejects a zero length, hence the early return for empty text.
    int const count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int const count =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

}  // namespace zarvo::win_host

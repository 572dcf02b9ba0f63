#include "music_check.h"

#include <windows.h>

#include <algorithm>

namespace zarvo::doctor {

namespace {

std::wstring wide(std::string const& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring const& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string extension_of(std::string const& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}

struct Entry {
    std::string name;
    bool folder;
};

std::vector<Entry> entries_of(std::string const& folder) {
    std::vector<Entry> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        found.push_back({narrow(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

// The reason a file is not a track, or empty for a track.
std::string file_reason(std::string const& name) {
    std::string extension = extension_of(name);
    if (extension == "mp3" || extension == "wav")
        return name.find('"') == std::string::npos ? std::string() : "a double quote in its name";
    if (extension == "lnk") return "a shortcut: the library does not follow it; put the file itself here";
    if (extension.empty()) return "not MP3 or WAV";
    return "not MP3 or WAV (." + extension + ")";
}

void skipped_files(std::string const& folder, std::vector<Entry> const& entries, std::vector<Skipped>& out) {
    for (Entry const& entry : entries) {
        if (entry.folder) continue;
        std::string reason = file_reason(entry.name);
        if (!reason.empty()) out.push_back({folder + "\\" + entry.name, reason});
    }
}

// The length of the MPEG audio frame whose header starts at b, or 0 when
// the four bytes are no frame header (free-format frames count as none).
unsigned frame_length(unsigned char const* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return 0;
    unsigned version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3, bitrate = b[2] >> 4, rate = (b[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3) return 0;
    static constexpr unsigned short kKbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
    };
    static constexpr unsigned kRates[3] = {44100, 48000, 32000};
    bool mpeg1 = version == 3;
    unsigned row = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    unsigned bits_per_second = kKbps[row][bitrate] * 1000u;
    unsigned samples_per_second = kRates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    unsigned padding = (b[2] >> 1) & 1;
    if (layer == 3) return (12 * bits_per_second / samples_per_second + padding) * 4;
    unsigned factor = layer == 1 && !mpeg1 ? 72 : 144;
    return factor * bits_per_second / samples_per_second + padding;
}

}  // namespace

std::vector<Skipped> skipped_in(std::string const& music_folder, std::vector<std::string> const& tier_names) {
    std::vector<Skipped> out;
    std::vector<Entry> root = entries_of(music_folder);
    skipped_files(music_folder, root, out);
    for (Entry const& entry : root) {
        if (!entry.folder) continue;
        std::string path = music_folder + "\\" + entry.name;
        bool tier = std::find(tier_names.begin(), tier_names.end(), lower(entry.name)) != tier_names.end();
        if (!tier) {
            out.push_back({path + "\\", "a folder the library does not read (only the heat-tier folders)"});
            continue;
        }
        std::vector<Entry> inner = entries_of(path);
        skipped_files(path, inner, out);
        for (Entry const& deeper : inner)
            if (deeper.folder) out.push_back({path + "\\" + deeper.name + "\\", "deeper than the library reads"});
    }
    std::sort(out.begin(), out.end(), [](Skipped const& a, Skipped const& b) { return lower(a.path) < lower(b.path); });
    return out;
}

std::string first_bytes_problem(std::string const& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "can't be read";
    unsigned char head[8192];
    DWORD read = 0;
    BOOL ok = ReadFile(file, head, sizeof head, &read, nullptr);
    CloseHandle(file);
    if (!ok) return "can't be read";
    if (read == 0) return "empty file";
    if (extension_of(path) == "wav") {
        bool riff = read >= 12 && std::equal(head, head + 4, "RIFF") && std::equal(head + 8, head + 12, "WAVE");
        return riff ? std::string() : "no RIFF/WAVE header: not a WAV file";
    }
    if (read >= 3 && std::equal(head, head + 3, "ID3")) return {};
    // A frame header whose next frame starts where its length says: a lone
    // sync pattern turns up in any few kilobytes of noise.
    for (DWORD i = 0; i + 3 < read; ++i)
        if (unsigned length = frame_length(head + i); length > 4 && i + length + 3 < read && frame_length(head + i + length))
            return {};
    return "no ID3 header or MP3 frame: not an MP3 file";
}

}  // namespace zarvo::doctor

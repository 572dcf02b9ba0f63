// A zip archive whose bytes depend only on the entries given: their order,
// names and contents. Every entry gets the same time stamp and fixed
// permissions, whatever the files on disk carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::dist {

struct ZipEntry {
    std::string name;                // '/'-separated; a folder's name ends with '/'
    std::vector<std::uint8_t> bytes;  // empty for a folder
};

// Seconds since 1970 (UTC) as the DOS date and time zip keeps, clamped to the
// years the format can hold (1980 to 2107).
struct DosTime {
    std::uint16_t time;
    std::uint16_t date;
};
DosTime dos_time(std::int64_t unix_seconds);

// The whole archive: files deflated when that makes them smaller, stored
// otherwise; names flagged UTF-8; Unix permissions 0644 for files and 0755
// for folders.
std::vector<std::uint8_t> build_zip(std::vector<ZipEntry> const& entries, std::int64_t unix_seconds);

}  // namespace zarvo::dist

// The doctor's own look at the music folder, beside the library's scan: what
// the scan leaves out and why, and tracks whose first bytes cannot be audio.
#pragma once

#include <string>
#include <vector>

namespace zarvo::doctor {

struct Skipped {
    std::string path;    // UTF-8; a folder ends with a separator
    std::string reason;
};

// Files and folders in the music folder and its heat-tier folders that the
// library does not play, sorted by path. `tier_names` are the tier folders'
// names the library reads.
std::vector<Skipped> skipped_in(std::string const& music_folder, std::vector<std::string> const& tier_names);

// Why the file will not play, judged from its first bytes ("empty file", no
// RIFF/WAVE header, no ID3 header or MP3 frame); empty when it may be audio.
std::string first_bytes_problem(std::string const& path);

}  // namespace zarvo::doctor

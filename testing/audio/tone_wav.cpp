// tone_wav <file>: writes the default test tone as a WAV file (the source of
// the test MP3).
#include <cstdio>

#include "testing/audio/tone.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tone_wav <file>\n");
        return 2;
    }
    std::string bytes = zarvo::testing::tone_wav({});
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

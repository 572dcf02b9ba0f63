// libFuzzer target: arbitrary bytes as a value list. A list either fails as
// a whole or decodes to values that encode back to the same bytes (bool
// bytes other than 0 read as true and come back as 1).
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bus/values.h"
#include "link/host_link.h"
#include "fuzz/fuzz_host.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// The input with every bool's byte made 0 or 1, walking it as the format
// lays it out (only called for lists that decoded).
std::vector<uint8_t> normalised(uint8_t const* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    for (size_t at = 0; at < size;) {
        switch (out[at]) {
            case 1:
            case 2: at += 9; break;
            case 3:
                out[at + 1] = out[at + 1] != 0;
                at += 2;
                break;
            case 4: at += 3 + (out[at + 1] | (size_t(out[at + 2]) << 8)); break;
            default: at += 13; break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    // Its own block, so that ASan sees any read past the end.
    std::vector<uint8_t> bytes(data, data + size);
    Optional<ValueList> values = decode_values({bytes.data(), bytes.size()});
    if (!values) return 0;
    Vector<u8> encoded = encode_values({values->data(), values->size()});
    std::vector<uint8_t> expected = normalised(data, size);
    if (encoded.size() != expected.size() ||
        (!expected.empty() && std::memcmp(encoded.data(), expected.data(), expected.size()) != 0)) {
        std::fprintf(stderr, "a decoded list of %zu values encodes to %zu bytes, not the %zu it came from\n",
                     values->size(), encoded.size(), size);
        std::abort();
    }
    return 0;
}

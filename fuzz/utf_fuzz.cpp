// libFuzzer target: any bytes through the UTF-8 / UTF-16 conversions,
// checked against a decoder written here from the Unicode tables (well-formed
// byte sequences, replacement of each maximal subpart by U+FFFD): validation,
// the lossy repair, the code-point count and both round trips. The same
// bytes read as UTF-16 units convert to UTF-8 and back to themselves, each
// unpaired surrogate replaced.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "support/panic.h"
#include "support/utf.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// The well-formed second byte ranges by lead byte (Unicode Table 3-7).
bool second_byte_fits(uint8_t lead, uint8_t b) {
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
    return b >= 0x80 && b <= 0xBF;
}

int sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

struct Decoded {
    std::string repaired;
    size_t code_points = 0;
    bool valid = true;
};

Decoded reference_decode(uint8_t const* p, size_t n) {
    Decoded d;
    for (size_t i = 0; i < n;) {
        int length = sequence_length(p[i]);
        uint32_t c = 0;
        int taken = 1;
        bool ok = length != 0;
        if (length == 1) {
            c = p[i];
        } else if (ok) {
            c = p[i] & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                bool fits = i + k < n && (k == 1 ? second_byte_fits(p[i], p[i + k]) : (p[i + k] & 0xC0) == 0x80);
                if (!fits) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (p[i + k] & 0x3F);
                taken = k + 1;
            }
        }
        if (!ok) {
            c = 0xFFFD;
            d.valid = false;
        }
        put_utf8(d.repaired, c);
        ++d.code_points;
        i += taken;
    }
    return d;
}

std::string str(StringView v) { return std::string(v.data(), v.size()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    StringView bytes(reinterpret_cast<char const*>(data), size);
    Decoded expected = reference_decode(data, size);

    ZARVO_VERIFY(is_valid_utf8(bytes) == expected.valid);
    String repaired = utf8_lossy(bytes);
    ZARVO_VERIFY(str(repaired.view()) == expected.repaired);
    ZARVO_VERIFY(is_valid_utf8(repaired.view()));
    ZARVO_VERIFY(count_code_points(repaired.view()) == expected.code_points);

    // Stepping through the raw bytes meets the same code points.
    std::string stepped;
    for (usize i = 0; i < bytes.size();) {
        usize before = i;
        put_utf8(stepped, next_code_point(bytes, i));
        ZARVO_VERIFY(i > before && i <= bytes.size());
    }
    ZARVO_VERIFY(stepped == expected.repaired);

    // UTF-8 to UTF-16 and back is the repair.
    WideString wide = to_utf16(bytes);
    ZARVO_VERIFY(wide.c_str()[wide.size()] == 0);
    ZARVO_VERIFY(str(from_utf16({wide.c_str(), wide.size()}).view()) == expected.repaired);

    // The bytes as UTF-16 units: to UTF-8 and back gives the units, each
    // unpaired surrogate turned into '?'.
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units += char16_t(data[i] | (data[i + 1] << 8));
    std::u16string fixed = units;
    for (size_t i = 0; i < fixed.size(); ++i) {
        bool high = fixed[i] >= 0xD800 && fixed[i] <= 0xDBFF;
        bool low = fixed[i] >= 0xDC00 && fixed[i] <= 0xDFFF;
        if (high && i + 1 < fixed.size() && fixed[i + 1] >= 0xDC00 && fixed[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            fixed[i] = u'?';
        }
    }
    String narrow = from_utf16({units.data(), units.size()}, '?');
    ZARVO_VERIFY(is_valid_utf8(narrow.view()));
    WideString back = to_utf16(narrow.view());
    ZARVO_VERIFY(std::u16string(back.c_str(), back.size()) == fixed);
    return 0;
}

// libFuzzer target: any bytes through the UTF-8 / UTF-16 conversions,
// checked against a decoder written here from the Unicode tables (well-formed
// byte sequences, replacement of each maximal subpart by U+FFFD): validation,
// the lossy repair, the code-point count and both round trips. The same
// bytes read as UTF-16 units convert to UTF-8 and back to themselves, each
// unpaired surrogate replaced. Trimming white space gives the bytes between
// the first and the last code point that is not White_Space.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "support/panic.h"
#include "support/utf.h"
#include "support/white_space.h"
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

// One append per code point: the sanitized string costs per call.
void put_utf8(std::string& out, uint32_t c) {
    char bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = char(0xE0 | (c >> 12));
        bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (c >> 18));
        bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(bytes, n);
}

// The White_Space property's 25 code points (Unicode 15), listed apart from
// the framework's own test.
bool reference_white_space(uint32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006: case 0x2007:
        case 0x2008: case 0x2009: case 0x200A: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return false;
    }
}

struct Decoded {
    std::string repaired;
    size_t code_points = 0;
    bool valid = true;
    // The bytes from the first code point that is not white space to the
    // end of the last: what trimming must give.
    size_t trim_start = 0, trim_end = 0;
};

Decoded reference_decode(uint8_t const* p, size_t n) {
    Decoded d;
    d.repaired.reserve(3 * n);
    bool kept_any = false;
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
        if (!reference_white_space(c)) {
            if (!kept_any) d.trim_start = i;
            kept_any = true;
            d.trim_end = i + taken;
        }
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
    ZARVO_VERIFY(str(trim_white_space(bytes)) ==
                 std::string(bytes.data() + expected.trim_start, expected.trim_end - expected.trim_start));

    // Stepping through the raw bytes meets the same code points.
    std::string stepped;
    stepped.reserve(expected.repaired.size());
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
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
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

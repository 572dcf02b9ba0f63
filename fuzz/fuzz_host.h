// What the fuzz targets share: the native host under the target, with the
// module's heap and services from the fake host and a broken invariant in
// the module as a crash libFuzzer keeps (the module's last lines in front),
// and a reader that takes the input byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/host_link.h"
#include "support/string_view.h"
#include "testing/native_host/fake_host.h"

namespace zarvo::fuzz {

inline void ZARVO_WINAPI crash_on_abort() {
    for (auto const& line : testing::FakeHost::get().debug_lines()) std::fputs(line.c_str(), stderr);
    std::abort();
}
inline constinit AbortFn g_crash_on_abort = crash_on_abort;

// For LLVMFuzzerInitialize.
inline void install_host() {
    testing::FakeHost::install();
    ZARVO_LINK.abort.cell = &g_crash_on_abort;
}

[[noreturn]] inline void broken(char const* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The same, with the text the invariant was checked on.
[[noreturn]] inline void broken(char const* what, StringView text) {
    std::fprintf(stderr, "invariant broken: %s\ntext: \"%.*s\"\n", what, int(text.size()), text.data());
    std::abort();
}

#define FUZZ_CHECK(condition, text)                                     \
    do {                                                                \
        if (!(condition)) ::zarvo::fuzz::broken(#condition, text);      \
    } while (0)

// The text with each line feed turned into CR LF, copied a line at a time.
inline std::string with_crlf(StringView text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (usize start = 0; start < text.size();) {
        usize end = text.find('\n', start);
        if (end == StringView::npos) end = text.size();
        crlf.append(text.data() + start, end - start);
        if (end < text.size()) crlf += "\r\n";
        start = end + 1;
    }
    return crlf;
}

// The input front to back; past its end every byte reads as 0.
class ByteReader {
public:
    ByteReader(uint8_t const* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ == size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }

private:
    uint8_t const* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace zarvo::fuzz

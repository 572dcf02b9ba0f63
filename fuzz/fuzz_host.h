// What the fuzz targets share: the fake host with an abort cell that traps,
// so that a broken invariant in the module crashes where libFuzzer sees it,
// and a reader that takes the input byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/host_link.h"
#include "testing/native_host/fake_host.h"

namespace zarvo::fuzzing {

inline void ZARVO_WINAPI trap() { __builtin_trap(); }
inline constinit AbortFn const kTrap = trap;

// For LLVMFuzzerInitialize.
inline void install_trapping_host() {
    testing::FakeHost::install();
    ZARVO_LINK.abort.cell = &kTrap;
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

}  // namespace zarvo::fuzzing

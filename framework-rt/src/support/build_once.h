// A process-wide result built once, by the first caller, behind a one-byte
// state: 0 not tried, 1 being built, 2 ready, 3 failed for good. A caller
// that finds it being built spins with a pause until it is published; the
// result is published with release ordering before the state says ready.
#pragma once

#include <atomic>

#include "support/platform.h"

namespace zarvo {

class BuildOnce {
public:
    constexpr BuildOnce() = default;

    // Runs `build` (returning whether it succeeded) at most once per
    // process; tells whether the result is ready.
    template <typename Build>
    bool ensure(Build build) {
        u8 state = state_.load(std::memory_order_acquire);
        if (state == kNotTried) {
            u8 expected = kNotTried;
            if (state_.compare_exchange_strong(expected, kBuilding, std::memory_order_acq_rel))
                state_.store(build() ? kReady : kFailed, std::memory_order_release);
            state = state_.load(std::memory_order_acquire);
        }
        while (state == kBuilding) {
            __builtin_ia32_pause();
            state = state_.load(std::memory_order_acquire);
        }
        return state == kReady;
    }

private:
    enum : u8 { kNotTried = 0, kBuilding = 1, kReady = 2, kFailed = 3 };
    std::atomic<u8> state_{kNotTried};
};

}  // namespace zarvo

/*
 * Reads the host's performance counter and its frequency on each call and turns the pair into
 * microseconds.
 */
#include "log/clock.h"

#include "link/host_link.h"

namespace zarvo {

u64 ticks_to_micros(i64 counter, i64 frequency) {
    if (frequency <= 0) return 0;
    // A 64-bit product would overflow once the counter passes about 9.2e12 ticks.
    __int128 product = static_cast<__int128>(counter) * 1000000;
    __int128 micros = product / frequency;
    if (micros < 0) return 0;
    if (micros > static_cast<__int128>(~u64(0))) return ~u64(0);
    return static_cast<u64>(micros);
}

u64 now_micros() {
    i64 counter = 0, frequency = 0;
    ZARVO_LINK.perf_counter.get()(&counter);
    ZARVO_LINK.perf_frequency.get()(&frequency);
    return ticks_to_micros(counter, frequency);
}

}  // namespace zarvo

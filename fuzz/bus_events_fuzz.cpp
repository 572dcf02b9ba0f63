// libFuzzer target: a mod's bus-events step over a region another module
// has written into, the lock word included, optionally while a writer
// thread keeps changing it under the reader. The region is one heap block of
// exactly the region's size, so ASan reports any read outside it; a "*"
// subscription receives whatever decodes. The step must return (a lock it
// cannot have is skipped), never deliver more than the ring holds, and move
// the reader exactly as far as the lock allowed.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
//
// The region is zeroed once; each input writes only what it says, and only
// that is cleared afterwards. Input:
//   flags byte: bit 0 a writer thread changes the region while the step
//     reads; bit 1 the mod has no subscriptions, only game handlers
//   own slot byte (mod 64)
//   8 bytes `next_event`, 2 bytes how far behind the reader is (or, with the
//     top bit set, 8 raw bytes of its position), 8 bytes of the lock word
//   then chunks, each led by a kind byte:
//     below 0x80: ring entry (reader's position + kind): a length byte (x 2),
//       a flag byte (bit 0: give it the sequence number it is looked up by),
//       the bytes
//     0x80-0xBF: slot (kind & 63): a length byte, the bytes
//     0xC0 and above: 8 bytes into the header at (kind & 7) x 8
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bus/region.h"
#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "link/link.h"
#include "runtime/bus_events.h"
#include "shared/runtime.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

namespace layout = bus_layout;

constexpr uint8_t kWithWriter = 1, kHandlersOnly = 2;

uint8_t* g_region = nullptr;
Runtime* g_subscribed = nullptr;
Runtime* g_handlers_only = nullptr;
size_t g_delivered = 0;

// What an input wrote, cleared after it.
struct Span {
    size_t offset, size;
};
std::vector<Span> g_written;

void put(size_t offset, uint8_t const* bytes, size_t size) {
    if (offset >= kBusSize) return;
    if (size > kBusSize - offset) size = kBusSize - offset;
    std::memcpy(g_region + offset, bytes, size);
    g_written.push_back({offset, size});
}
void put_u64(size_t offset, uint64_t value) { put(offset, reinterpret_cast<uint8_t const*>(&value), 8); }

// The writer: between `go` and `stop` it writes what a careless peer would:
// the lock word (taken, random, free), `next_event`, and ring entries.
std::atomic<int> g_phase{0};  // 0 idle, 1 writing, 2 asked to stop, 3 stopped
std::atomic<uint64_t> g_seed{0};

void writer_loop() {
    for (;;) {
        // The step may be over before this thread saw it begin.
        int phase;
        while ((phase = g_phase.load(std::memory_order_acquire)) != 1 && phase != 2) std::this_thread::yield();
        uint64_t state = g_seed.load() | 1;
        while (g_phase.load(std::memory_order_acquire) == 1) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            auto word = [&](size_t offset) { return reinterpret_cast<std::atomic<uint64_t>*>(g_region + offset); };
            switch (state % 6) {
                case 0: word(layout::kLock)->store(state >> 8 & 1 ? 0 : state, std::memory_order_relaxed); break;
                case 1: word(layout::kLock)->store(1, std::memory_order_relaxed); break;
                case 2: word(layout::kNextEvent)->fetch_add(state >> 60, std::memory_order_relaxed); break;
                case 3: word(layout::kNextEvent)->store(state, std::memory_order_relaxed); break;
                default: {
                    size_t entry = layout::event_entry(state >> 16) + (state >> 32) % (layout::kEventSize / 8) * 8;
                    word(entry)->store(state, std::memory_order_relaxed);
                }
            }
        }
        g_phase.store(3, std::memory_order_release);
    }
}

// A clock that moves 50 us at every read: a lock that cannot be had costs a
// few dozen tries, not the whole budget of a frozen clock's pause count.
std::atomic<int64_t> g_clock{0};
Bool32 ZARVO_WINAPI moving_clock(i64* value) {
    *value = g_clock.fetch_add(500, std::memory_order_relaxed);  // ticks of 100 ns
    return 1;
}
constinit PerfFn g_moving_clock = moving_clock;

Runtime* make_runtime(bool subscribed) {
    auto* runtime = new Runtime;
    runtime->shared.mod_id = String("fuzz");
    if (subscribed)
        runtime->bus_subscriptions.push(EventSubscription{
            String("*"), EventHandler::from([](ModContext&, BusEvent const& event) -> ErrorOr<void> {
                ++g_delivered;
                if (event.name.size() > layout::kEventNameSize || event.publisher.size() > layout::kSlotNameSize)
                    fuzz::broken("texts within their fields");
                return {};
            })});
    return runtime;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    ZARVO_LINK.perf_counter.cell = &g_moving_clock;
    mark_link_active();
    g_region = new uint8_t[kBusSize]();
    g_subscribed = make_runtime(true);
    g_handlers_only = make_runtime(false);
    std::thread(writer_loop).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz::ByteReader in(data, size);
    uint8_t flags = in.byte();
    uint16_t own_slot = in.byte() % layout::kSlotCount;
    auto little = [&](size_t bytes) {
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) value |= uint64_t(in.byte()) << (8 * i);
        return value;
    };
    uint64_t next = little(8);
    uint64_t behind = little(2);
    uint64_t read = (behind & 0x8000) ? little(8) : next - (behind & 0x7FFF);
    put_u64(layout::kNextEvent, next);
    put_u64(layout::kLock, little(8));
    while (!in.empty()) {
        uint8_t kind = in.byte();
        if (kind < 0x80) {
            uint64_t s = read + kind;
            size_t length = size_t(in.byte()) * 2;
            uint8_t entry_flags = in.byte();
            uint8_t bytes[layout::kEventSize];
            size_t n = 0;
            for (; n < length && n < layout::kEventSize && !in.empty(); ++n) bytes[n] = in.byte();
            put(layout::event_entry(s), bytes, n);
            if (entry_flags & 1) put_u64(layout::event_entry(s) + layout::kEventSequence, s);
        } else if (kind < 0xC0) {
            size_t length = in.byte();
            uint8_t bytes[layout::kSlotSize];
            size_t n = 0;
            for (; n < length && n < layout::kSlotSize && !in.empty(); ++n) bytes[n] = in.byte();
            put(layout::slot(kind & 63), bytes, n);
        } else {
            put_u64(size_t(kind & 7) * 8, little(8));
        }
    }
    uint64_t lock_word, next_event;
    std::memcpy(&lock_word, g_region + layout::kLock, 8);
    std::memcpy(&next_event, g_region + layout::kNextEvent, 8);

    Runtime& runtime = (flags & kHandlersOnly) ? *g_handlers_only : *g_subscribed;
    BusState& bus = runtime.shared.bus;
    bus.attachment = BusAttachment{g_region, own_slot, 1};
    bus.read_sequence = read;
    bus.lost_unlogged = 0;
    bus.lost_logged_ms = none;
    g_delivered = 0;

    bool writer = flags & kWithWriter;
    if (writer) {
        uint64_t seed = 0xCBF29CE484222325ULL;
        for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3ULL;
        g_seed.store(seed);
        g_phase.store(1, std::memory_order_release);
    }
    bus_events(runtime, 1000, (flags & kHandlersOnly) != 0);
    if (writer) {
        g_phase.store(2, std::memory_order_release);
        while (g_phase.load(std::memory_order_acquire) != 3) std::this_thread::yield();
        g_phase.store(0, std::memory_order_release);
    }

    if (g_delivered > layout::kEventCount) fuzz::broken("at most the ring's 256 events per pass");
    if (!writer) {
        bool catch_up = (flags & kHandlersOnly) != 0;
        bool readable = lock_word == 0 || next_event == read;
        if ((catch_up || readable) && bus.read_sequence != next_event)
            fuzz::broken("the reader caught up with next_event");
        if (!catch_up && !readable && (bus.read_sequence != read || g_delivered != 0))
            fuzz::broken("with the lock taken, nothing read and the reader not moved");
        if (std::memcmp(g_region + layout::kLock, &lock_word, 8) != 0) fuzz::broken("the lock word left as found");
    }

    if (writer) {
        std::memset(g_region, 0, kBusSize);
    } else {
        for (Span const& s : g_written) std::memset(g_region + s.offset, 0, s.size);
    }
    g_written.clear();
    testing::FakeHost::get().clear_debug_lines();
    return 0;
}

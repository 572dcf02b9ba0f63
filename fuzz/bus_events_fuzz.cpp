// libFuzzer target: a mod's bus-events step over a region of random bytes.
// The region is its own heap block of exactly the region's size, so ASan
// reports any read outside it; a "*" subscription receives whatever
// decodes, and a corrupt region must neither crash the step nor make it
// deliver more than the ring holds.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
//
// Input: 8 bytes seeding the fill of the whole region, 8 bytes of
// `next_event`, 2 bytes for how far behind the reader is (or, with the top
// bit set, 8 raw bytes of its position), then chunks written into the ring
// entries from the reader's position on: a length byte, a flag byte (bit 0:
// give the entry the sequence number it is looked up by) and the bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bus/region.h"
#include "link/host_link.h"
#include "link/link.h"
#include "runtime/bus_events.h"
#include "runtime/runtime.h"
#include "fuzz/fuzz_host.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

struct Reader {
    uint8_t const* data;
    size_t size;
    size_t at = 0;
    uint64_t take(size_t bytes) {
        uint64_t value = 0;
        for (size_t i = 0; i < bytes && at < size; ++i) value |= uint64_t(data[at++]) << (8 * i);
        return value;
    }
    bool done() const { return at >= size; }
};

size_t g_delivered = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    mark_link_active();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    namespace layout = bus_layout;
    Reader in{data, size};
    std::unique_ptr<uint8_t[]> region(new uint8_t[kBusSize]);
    uint64_t state = in.take(8) | 1;
    for (size_t i = 0; i < kBusSize; i += 8) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::memcpy(region.get() + i, &state, 8);
    }
    // The lock word is the one thing another module would never leave held.
    std::memset(region.get() + layout::kLock, 0, 8);
    uint64_t next = in.take(8);
    std::memcpy(region.get() + layout::kNextEvent, &next, 8);
    uint64_t behind = in.take(2);
    uint64_t read = (behind & 0x8000) ? in.take(8) : next - (behind & 0x7FFF);
    for (uint64_t s = read; !in.done(); ++s) {
        size_t length = size_t(in.take(1)) * 2;
        uint8_t flags = uint8_t(in.take(1));
        uint8_t* entry = region.get() + layout::event_entry(s);
        for (size_t i = 0; i < length && i < layout::kEventSize && !in.done(); ++i) entry[i] = uint8_t(in.take(1));
        if (flags & 1) std::memcpy(entry + layout::kEventSequence, &s, 8);
    }

    Runtime runtime;
    runtime.shared.mod_id = String("fuzz");
    runtime.shared.bus.attachment = BusAttachment{region.get(), uint16_t(size > 0 ? data[0] % 64 : 0)};
    runtime.shared.bus.read_sequence = read;
    g_delivered = 0;
    runtime.bus_subscriptions.push(EventSubscription{
        String("*"), EventHandler::from([](ModContext&, BusEvent const& event) -> ErrorOr<void> {
            ++g_delivered;
            if (event.name.size() > layout::kEventNameSize || event.publisher.size() > layout::kSlotNameSize)
                fuzz::broken("texts within their fields");
            return {};
        })});
    bus_events(runtime, 1000, false);
    if (g_delivered > layout::kEventCount) fuzz::broken("at most the ring's 256 events per pass");
    if (runtime.shared.bus.read_sequence != next) fuzz::broken("the reader caught up with next_event");
    testing::FakeHost::get().clear_debug_lines();
    return 0;
}

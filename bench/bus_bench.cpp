// The bus's per-call costs, for callgrind (`make bench` prints instructions
// per operation from the difference of two run lengths):
//   call N    N incoming calls of an export summing two integers
//   events N  N bus-events passes, each over 256 new events of one integer
//             (written into the ring first)
//   write N   the same writes without the passes, to subtract
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bus/region.h"
#include "link/link.h"
#include "runtime/bus_events.h"
#include "runtime/exports.h"
#include "runtime/lifecycle.h"
#include "shared/runtime.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// Counts values rather than events; the two agree here because each event carries one integer.
long g_received = 0;

// Arguments are encoded once before the loop, so a longer run adds only the calls themselves and
// the setup cancels out when two run lengths are subtracted.
int run_calls(long count) {
    Vector<Export> table;
    table.push(Export{String("add"), String(""), 0,
                      ExportHandler::from([](ModContext&, ValueList const& args) -> ErrorOr<ValueList> {
                          ValueList out;
                          out.push(Value::integer(args[0].as_integer() + args[1].as_integer()));
                          return out;
                      })});
    install_exports(std::move(table));
    auto* runtime = make<Runtime>();
    install_runtime(runtime);
    set_lifecycle(Lifecycle::Running);
    ValueList args;
    args.push(Value::integer(40));
    args.push(Value::integer(2));
    Vector<u8> encoded = encode_values({args.data(), args.size()});
    u8 output[256];
    long failures = 0;
    for (long i = 0; i < count; ++i) {
        // Reset for each call, so a length left by the previous call cannot pass the check below.
        u64 length = 0;
        i32 code = zarvo_incoming_call(nullptr, reinterpret_cast<u8 const*>("add"), 3, encoded.data(), encoded.size(),
                                       output, sizeof output, &length);
        // Adds at most one per call. The sum, 40 + 2 = 42, goes back as a single integer, which
        // takes nine encoded bytes; the value itself is not compared.
        failures += code != 0 || length != 9;
    }
    std::printf("bus_bench: %ld incoming calls, %ld failed\n", count, failures);
    return failures == 0 ? 0 : 1;
}

// Both modes share this setup and the same writes, so subtracting a write run from an events run
// of equal length leaves the cost of the passes.
int run_events(long passes, bool read) {
    // The trailing parentheses zero the region, so only the non-zero fields need filling in by
    // hand.
    std::unique_ptr<u8[]> region(new u8[kBusSize]());
    std::memcpy(region.get() + bus_layout::kMagic, "ZRVOBUS1", 8);
    u64 first = 1;
    std::memcpy(region.get() + bus_layout::kNextEvent, &first, 8);
    BusAttachment reader{region.get(), 0};
    BusAttachment writer{region.get(), 1};
    std::memcpy(region.get() + bus_layout::slot(1), "writer", 6);

    auto* runtime = make<Runtime>();
    runtime->shared.mod_id = String("reader");
    runtime->shared.bus.attachment = reader;
    // Matches the first sequence number stored in the region above, so reading begins at the first
    // event written.
    runtime->shared.bus.read_sequence = 1;
    runtime->bus_subscriptions.push(EventSubscription{
        String("*"), EventHandler::from([](ModContext&, BusEvent const& event) -> ErrorOr<void> {
            g_received += event.values.size();
            return {};
        })});
    Value tick = Value::integer(7);
    Vector<u8> payload = encode_values({&tick, 1});
    u64 now = 0;
    for (long p = 0; p < passes; ++p) {
        for (int i = 0; i < 256; ++i) write_bus_event(writer, "tick", {payload.data(), payload.size()});
        // Without a pass, the read position is moved by hand past the 256 events just written.
        if (read) bus_events(*runtime, now += 16, false);
        else runtime->shared.bus.read_sequence += 256;
    }
    // For example, 3 passes must deliver 768 values when reading and none when only writing.
    long expected = read ? passes * 256 : 0;
    std::printf("bus_bench: %ld passes of 256 events, %ld received\n", passes, g_received);
    return g_received == expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    char const* mode = argc > 1 ? argv[1] : "call";
    // Text that is not a number becomes 0, which runs no iterations and still reports success.
    long count = argc > 2 ? std::atol(argv[2]) : 1000;
    zarvo::testing::FakeHost::install();
    mark_link_active();
    if (std::strcmp(mode, "call") == 0) return run_calls(count);
    if (std::strcmp(mode, "events") == 0) return run_events(count, true);
    if (std::strcmp(mode, "write") == 0) return run_events(count, false);
    std::fprintf(stderr, "usage: bus_bench call|events|write [count]\n");
    return 2;
}

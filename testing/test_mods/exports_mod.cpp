// A test mod that serves cross-mod commands and reads bus events: exports
// for every kind of answer, an action that keeps its frame busy, a
// subscription to every event and one that fails. `mod.extra_exports` adds
// that many more exports (for filling the region's export table).
#include <atomic>

#include "bus/region.h"
#include "link/host_link.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

// Answers calls from other mods and keeps count of the tick events it receives. answer wraps plain
// functions as export handlers, and define_mod registers them under the names that callers use.
// Two module-wide counters join the halves: the "*" subscription updates them on ticks, and the
// ticks_seen export reads them back. Bad arguments and planned failures go back to the caller as
// errors and are not logged here.
ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-exports", "2.0.0"};
    return package;
}

namespace {

// constinit makes the compiler reject a start value that would need code to run at load time. Both
// counters are plain integers, so the handler that writes them and the export that reads them must
// not overlap.
constinit u64 g_ticks_seen = 0;
// Stays -1 until a tick with exactly one value arrives. The caller mod numbers its ticks from 0,
// so -1 cannot be mistaken for one of them.
constinit i64 g_last_tick = -1;

// Takes a plain function pointer, so functions and lambdas without captures fit. The handler
// copies the pointer and holds no other state.
ExportHandler answer(ErrorOr<ValueList> (*run)(ModContext&, ValueList const&)) {
    return ExportHandler::from([run](ModContext& context, ValueList const& arguments) { return run(context, arguments); });
}

ValueList one(Value value) {
    ValueList list;
    list.push(std::move(value));
    return list;
}

// No arguments give 0, and 40 and 2 give 42. The kind is checked before each read, and the first
// value that is not an integer ends the call with an error and discards the partial sum.
ErrorOr<ValueList> add(ModContext&, ValueList const& arguments) {
    i64 sum = 0;
    for (Value const& value : arguments) {
        if (value.kind() != Value::Kind::Integer) return Error::invalid_argument("integers only");
        sum += value.as_integer();
    }
    return one(Value::integer(sum));
}

// The arguments are only lent by const reference, so the answer needs a copy of its own.
ErrorOr<ValueList> echo(ModContext&, ValueList const& arguments) { return arguments.clone(); }

ErrorOr<ValueList> fail(ModContext&, ValueList const&) { return Error::failed("broken on purpose"); }

ErrorOr<ValueList> ten_bytes(ModContext&, ValueList const&) { return one(Value::text("abcdefg")); }

// Through the bus into this very module, whose busy flag the call holds.
ErrorOr<ValueList> call_self(ModContext& context, ValueList const&) {
    return context.call_export("zarvo-exports", "echo", {});
}

// (event name, values...): publishes the rest under that name.
ErrorOr<ValueList> publish(ModContext& context, ValueList const& arguments) {
    // The empty check has to come first, as there is no arguments[0] in an empty list. It also
    // keeps size() - 1 below from wrapping around.
    if (arguments.is_empty() || arguments[0].kind() != Value::Kind::Text)
        return Error::invalid_argument("an event name first");
    // The span skips the name: from ("x", 1, 2) it holds the 2 values after it, and from a name
    // alone it is empty. TRY hands a publish error straight back to the caller.
    TRY(context.publish_event(arguments[0].as_text(),
                              std::span<Value const>(arguments.data() + 1, arguments.size() - 1)));
    return ValueList{};
}

ErrorOr<ValueList> block_until(ModContext&, ValueList const&) {
    u8* region = find_region();
    // Without a region the answer is 0, which looks the same as a stored 0. The load is atomic
    // because the region is shared, and atomic_ref needs the address to be aligned for a u64.
    u64 until = region == nullptr
                    ? 0
                    : std::atomic_ref<u64>(*reinterpret_cast<u64*>(region + bus_layout::kInputBlockUntil)).load();
    return one(Value::integer(static_cast<i64>(until)));
}

ErrorOr<ValueList> ticks_seen(ModContext&, ValueList const&) {
    ValueList list;
    // Callers tell the two integers apart by position: the count first, then the last tick. Before
    // any tick the answer is 0, -1.
    list.push(Value::integer(static_cast<i64>(g_ticks_seen)));
    list.push(Value::integer(g_last_tick));
    return list;
}

// Since every character takes two bytes, cutting this text at an odd byte count would split one.
String long_description() {
    StringBuilder text;
    for (int i = 0; i < 100; ++i) text.append("\xC3\xA9");  // 200 bytes of two-byte characters
    return std::move(text).to_string();
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    mod.add_export("add", 1, "sums integers", answer(add));
    // The String is a temporary that lives until the end of this statement, so the view is valid
    // only during add_export.
    mod.add_export("echo", 2, long_description().view(), answer(echo));
    mod.add_export("fail", 3, "always fails", answer(fail));
    mod.add_export("ten_bytes", 4, "a result of ten bytes", answer(ten_bytes));
    mod.add_export("call_self", 5, "calls back into this mod", answer(call_self));
    mod.add_export("publish", 6, "publishes an event", answer(publish));
    mod.add_export("block_until", 7, "the shared input-block time", answer(block_until));
    mod.add_export("ticks_seen", 8, "tick events received", answer(ticks_seen));
    u64 extra = mod.read_number("extra_exports").value_or(0);
    // A setting of 3 adds extra_0, extra_1 and extra_2, all answered by echo. Without a readable
    // setting the loop does not run.
    for (u64 i = 0; i < extra; ++i) mod.add_export(format("extra_{}", i).view(), 9, "", answer(echo));

    (void)mod.register_action("hold", {}, ActionHandler::from([](ModContext&) -> ErrorOr<void> {
                            // Keeps this frame step busy for about 300 ms.
                            for (int i = 0; i < 300; ++i) ZARVO_LINK.sleep.get()(1);
                            // Logged after the sleeps, so the line marks the end of the busy time
                            // and not its start.
                            log_line("exports mod: held");
                            return {};
                        }));
    mod.subscribe("*", EventHandler::from([](ModContext&, BusEvent const& event) -> ErrorOr<void> {
                      // Ticks are counted and return early, so a burst like the caller mod's 300
                      // does not flood the log.
                      if (event.name.view() == "tick") {
                          ++g_ticks_seen;
                          // A tick with no value or several still counts above but leaves
                          // g_last_tick as it was.
                          if (event.values.size() == 1) g_last_tick = event.values[0].as_integer();
                          return {};
                      }
                      log_format("exports mod: event `{}` from {} with {} value(s)", event.name.view(),
                                 event.publisher.view(), event.values.size());
                      return {};
                  }));
    // An event of this name also falls under "*", whose handler logs it; only this one fails.
    mod.subscribe("fail_me", EventHandler::from([](ModContext&, BusEvent const&) -> ErrorOr<void> {
                      return Error::failed("the handler refuses");
                  }));
}

}  // namespace zarvo

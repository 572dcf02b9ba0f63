// A test mod that calls another mod's exports and publishes events, from
// actions queued by the test; it subscribes to "hello" only.
#include "log/log.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

// Gives the mod its identity and registers actions, with no keys bound, that call exports of
// zarvo-exports or publish bus events. The outcome of an export call, values or error, goes
// through log_call, which uses describe to turn it into one log line. The "hello" handler uses the
// same describe for the values an event carries. A failed call or publish is logged and the action
// itself still succeeds, so the log is where results have to be read.
ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-caller", "1.0.0"};
    return package;
}

namespace {

// Appends to out and adds no separator, which is left to the caller. The switch has no default, so
// a new kind would append nothing until it gets a case here.
void describe(StringBuilder& out, Value const& value) {
    switch (value.kind()) {
        case Value::Kind::Integer: format_into(out, "int {}", value.as_integer()); break;
        // Logs the bit pattern in hex, so decimal rounding cannot hide a changed bit.
        case Value::Kind::Number: format_into(out, "bits {:#x}", value.bits()); break;
        case Value::Kind::Bool: format_into(out, "bool {}", value.as_bool() ? "true" : "false"); break;
        case Value::Kind::Text: format_into(out, "text \"{}\"", value.as_text()); break;
        case Value::Kind::Vector: {
            Vec3 v = value.as_vector();
            // The casts drop the fraction: a component of 1.5 would log as 1. That suits whole
            // numbers such as the 1, 2, 3 that call_echo sends.
            format_into(out, "vector {} {} {}", i64(v.x), i64(v.y), i64(v.z));
            break;
        }
    }
}

void log_call(StringView what, ErrorOr<ValueList> const& result) {
    StringBuilder line;
    format_into(line, "caller: {} ", what);
    if (result.is_error()) {
        format_into(line, "failed: {}", result.error());
    } else {
        line.append("gave [");
        for (usize i = 0; i < result.value().size(); ++i) {
            // The separator goes before every value but the first: integers 40 and 2 log as [int
            // 40, int 2], and an empty list as [].
            if (i > 0) line.append(", ");
            describe(line, result.value()[i]);
        }
        line.append("]");
    }
    log_line(line.view());
}

template <typename F>
ActionHandler action(F run) {
    // run is captured by value because the parameter is gone by the time the handler is called.
    // What run does with its errors is its own affair, as the wrapper reports success either way.
    return ActionHandler::from([run](ModContext& context) -> ErrorOr<void> {
        run(context);
        return {};
    });
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    (void)mod.register_action("call_add", {}, action([](ModContext& context) {
                            ValueList arguments;
                            arguments.push(Value::integer(40));
                            arguments.push(Value::integer(2));
                            // The braces make a pointer-and-length view of arguments, so the list
                            // has to live until call_export returns. When the add export answers,
                            // the line reads: caller: add gave [int 42].
                            log_call("add", context.call_export("zarvo-exports", "add", {arguments.data(), arguments.size()}));
                        }));
    (void)mod.register_action("call_echo", {}, action([](ModContext& context) {
                            ValueList arguments;
                            // C3 A9 is one two-byte UTF-8 character, so this text has 5 characters
                            // in 6 bytes. The hex escape ends at the l; a following letter from a
                            // to f would be read as part of it.
                            arguments.push(Value::text("h\xC3\xA9llo"));
                            arguments.push(Value::boolean(true));
                            arguments.push(Value::vector(Vec3{1, 2, 3}));
                            arguments.push(Value::number(0.5));
                            log_call("echo", context.call_export("zarvo-exports", "echo", {arguments.data(), arguments.size()}));
                        }));
    (void)mod.register_action("call_fail", {}, action([](ModContext& context) {
                            log_call("fail", context.call_export("zarvo-exports", "fail", {}));
                        }));
    (void)mod.register_action("call_missing", {}, action([](ModContext& context) {
                            // The exports mod registers nothing under this name, so no handler
                            // there can answer.
                            log_call("nope", context.call_export("zarvo-exports", "nope", {}));
                        }));
    (void)mod.register_action("call_self", {}, action([](ModContext& context) {
                            log_call("call_self", context.call_export("zarvo-exports", "call_self", {}));
                        }));
    (void)mod.register_action("publish_ticks", {}, action([](ModContext& context) {
                            // More than the ring holds, in one frame.
                            for (i64 i = 0; i < 300; ++i) {
                                // Each tick carries its index, 0 to 299, so a subscriber that
                                // misses some can still tell which one came last.
                                Value tick = Value::integer(i);
                                ErrorOr<void> done = context.publish_event("tick", {&tick, 1});
                                // A failed publish does not end the loop: the remaining ticks are
                                // still tried, and each failure gets its own line.
                                if (done.is_error()) log_format("caller: publish failed: {}", done.error());
                            }
                        }));
    (void)mod.register_action("publish_hello", {}, action([](ModContext& context) {
                            Value text = Value::text("from the caller");
                            ErrorOr<void> done = context.publish_event("hello", {&text, 1});
                            if (done.is_error()) log_format("caller: publish failed: {}", done.error());
                        }));
    mod.subscribe("hello", EventHandler::from([](ModContext&, BusEvent const& event) -> ErrorOr<void> {
                      StringBuilder line;
                      format_into(line, "caller: hello from {}: ", event.publisher.view());
                      for (Value const& value : event.values) describe(line, value);
                      log_line(line.view());
                      return {};
                  }));
}

}  // namespace zarvo

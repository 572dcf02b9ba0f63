// libFuzzer target: any name, argument bytes and output capacity through
// the incoming-call function of a running module with a few exports. The
// answer is always one of the codes a free, running module gives, the
// output length never exceeds the capacity, only codes 0 and -3 write
// anything, nothing is written past the output, and a result decodes.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
//
// Input: capacity byte (x 3), name byte (0-3 pick a known export, 0xC0 and
// above pass a null pointer with a non-zero length: for the name, the
// arguments or the output by its low two bits, which must answer -6 with
// nothing read; else that many & 63 raw bytes follow as the name), then the
// argument bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bus/values.h"
#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "link/link.h"
#include "runtime/exports.h"
#include "runtime/lifecycle.h"
#include "shared/runtime.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

[[noreturn]] void fail(char const* what, int code) {
    std::fprintf(stderr, "invariant broken: %s (code %d)\n", what, code);
    std::abort();
}

char const* const kNames[] = {"echo", "fail", "count", "echo_twice"};

Runtime* g_runtime = nullptr;

template <typename F>
void add(Vector<Export>& table, char const* name, F f) {
    table.push(Export{String(StringView::from_c_string(name)), String(""), 0, ExportHandler::from(f)});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    mark_link_active();
    Vector<Export> table;
    add(table, "echo", [](ModContext&, ValueList const& args) -> ErrorOr<ValueList> { return args.clone(); });
    // Fails with its first text argument, so the failure's length varies.
    add(table, "fail", [](ModContext&, ValueList const& args) -> ErrorOr<ValueList> {
        if (!args.is_empty() && args[0].kind() == Value::Kind::Text) return Error::failed(args[0].as_text());
        return Error::failed("");
    });
    add(table, "count", [](ModContext&, ValueList const& args) -> ErrorOr<ValueList> {
        ValueList out;
        out.push(Value::integer(i64(args.size())));
        return out;
    });
    add(table, "echo_twice", [](ModContext&, ValueList const& args) -> ErrorOr<ValueList> {
        ValueList out = args.clone();
        for (Value const& v : args) out.push(v.clone());
        return out;
    });
    install_exports(std::move(table));
    g_runtime = new Runtime;
    g_runtime->settings.profile_actions = true;
    install_runtime(g_runtime);
    set_lifecycle(Lifecycle::Running);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 2) return 0;
    size_t capacity = size_t(data[0]) * 3;
    if (data[1] >= 0xC0) {
        int which = data[1] & 3;
        uint8_t buffer[8];
        u64 length = 0xDEAD;
        auto* name = reinterpret_cast<u8 const*>("echo");
        i32 code = zarvo_incoming_call(nullptr, which == 0 ? nullptr : name, which == 0 ? 4 + size : 4,
                                       which == 1 ? nullptr : data,
                                       which == 1 ? size : 0, which == 2 ? nullptr : buffer,
                                       which == 2 ? capacity + 1 : sizeof buffer, &length);
        if (which < 3 && (code != -6 || length != 0)) fail("a length without its bytes is an argument error", code);
        return 0;
    }
    std::string name;
    size_t at = 2;
    if (data[1] < 4) {
        name = kNames[data[1]];
    } else {
        size_t length = data[1] & 63;
        if (size - at < length) return 0;
        name.assign(reinterpret_cast<char const*>(data + at), length);
        at += length;
    }
    // Exact-size blocks: ASan reports any access past either.
    std::unique_ptr<uint8_t[]> name_bytes(new uint8_t[name.size() + 1]);
    std::memcpy(name_bytes.get(), name.data(), name.size());
    std::unique_ptr<uint8_t[]> arguments(new uint8_t[size - at + 1]);
    std::memcpy(arguments.get(), data + at, size - at);
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity + 1]);
    std::memset(output.get(), 0xAA, capacity + 1);

    u64 length = 0xDEAD;
    i32 code = zarvo_incoming_call(nullptr, name_bytes.get(), name.size(), arguments.get(), size - at, output.get(),
                                   capacity, &length);
    if (code != 0 && code != -1 && code != -3 && code != -5 && code != -6) fail("a free, running module's codes", code);
    if (length > capacity) fail("output length within the capacity", code);
    if (code != 0 && code != -3 && length != 0) fail("nothing written for this code", code);
    for (size_t i = size_t(length); i <= capacity; ++i)
        if (output[i] != 0xAA) fail("nothing written past the output", code);
    if (code == 0 && !decode_values({output.get(), size_t(length)})) fail("a result that decodes", code);
    if (!g_runtime->shared.profiler.scopes.is_empty() && g_runtime->shared.profiler.scopes.size() > 4)
        fail("one profiler scope per export at most", code);
    return 0;
}

/*
 * Carries a call from one mod to another as bytes and turns the answer back into values or an
 * error. On the calling side, call_through encodes the arguments, lends the callee a buffer and
 * maps its code to a result. deliver_output applies the answering side's rule for what is copied
 * into such a buffer.
 */
#include "bus/commands.h"

#include "support/memory.h"
#include "support/utf.h"

namespace zarvo {

i32 deliver_output(i32 code, std::span<u8 const> output, u8* buffer, u64 capacity, u64* output_length) {
    if (code != call_result::kDone && code != call_result::kFailed) return code;
    usize copied = output.size();
    // With 300 bytes and room for 200, a finished call becomes kResultTooLarge and leaves
    // output_length untouched, since part of a list is of no use. A failure keeps its code and
    // delivers the first 200 bytes of its text.
    if (copied > capacity) {
        if (code == call_result::kDone) return call_result::kResultTooLarge;
        copied = static_cast<usize>(capacity);
    }
    if (copied > 0) mem_copy(buffer, output.data(), copied);
    if (output_length != nullptr) *output_length = copied;
    return code;
}

ErrorOr<ValueList> call_through(uptr call_entry, StringView export_name, std::span<Value const> arguments) {
    Vector<u8> encoded = encode_values(arguments);
    auto* buffer = static_cast<u8*>(mem_alloc(kCallResultCapacity));
    u64 written = 0;
    i32 code = reinterpret_cast<CallEntryFn>(call_entry)(
        nullptr, reinterpret_cast<u8 const*>(export_name.data()), export_name.size(), encoded.data(), encoded.size(),
        buffer, kCallResultCapacity, &written);
    // The span below is built from this length, so a value above the capacity would let decoding
    // read past the buffer.
    if (written > kCallResultCapacity) written = 0;  // a callee that lies about it
    std::span<u8 const> output(buffer, static_cast<usize>(written));
    ErrorOr<ValueList> result = Error::failed("");
    switch (code) {
        case call_result::kDone:
            if (Optional<ValueList> values = decode_values(output))
                result = std::move(*values);
            else
                result = Error::failed("the other mod's result list does not decode");
            break;
        case call_result::kNoSuchExport:
        case call_result::kNotRunning: result = Error::no_such_export(); break;
        case call_result::kBusy: result = Error::busy(); break;
        case call_result::kFailed:
            result = Error::failed(utf8_lossy(StringView(reinterpret_cast<char const*>(buffer), output.size())).view());
            break;
        case call_result::kResultTooLarge: result = Error::failed("the other mod's result list is too large"); break;
        case call_result::kBadArguments: result = Error::invalid_argument("the argument list does not decode"); break;
        default: result = Error::failed("the other mod answered with an unknown code"); break;
    }
    // Freed only after the switch, because both the result list and the failure text are read from
    // it.
    mem_free(buffer);
    return result;
}

}  // namespace zarvo

// libFuzzer target: argument lists made from the input (every kind, texts
// with NUL bytes, up to 64 values) turned into the game's 48-byte value
// records. Each record, read back once all are built, must carry its marker,
// zero words, type and payload, and a string's payload must point at the text
// without its NUL bytes, still valid while later texts were added; nothing
// stays on the heap afterwards.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "support/panic.h"
#include "sys/movie_values.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz::ByteReader in(data, size);
    std::vector<std::string> texts;  // stable storage for the args' views
    texts.reserve(64);
    std::vector<MovieArg> args;
    while (!in.empty() && args.size() < 64) {
        switch (in.byte() % 6) {
            case 0: args.push_back(MovieArg::null()); break;
            case 1: args.push_back(MovieArg::boolean((in.byte() & 1) != 0)); break;
            case 2: args.push_back(MovieArg::integer(int32_t(uint32_t(in.u64())))); break;
            case 3: args.push_back(MovieArg::unsigned_int(uint32_t(in.u64()))); break;
            case 4: {
                uint64_t bits = in.u64();
                double number;
                std::memcpy(&number, &bits, 8);
                args.push_back(MovieArg::real(number));
                break;
            }
            default: {
                std::string& text = texts.emplace_back();
                for (size_t n = in.byte(); n > 0 && !in.empty(); --n) text += char(in.byte());
                args.push_back(MovieArg::string(StringView(text.data(), text.size())));
                break;
            }
        }
    }

    int64_t const blocks = testing::FakeHost::get().live_blocks.load();
    {
        GameValues values(std::span<MovieArg const>(args.data(), args.size()));
        ZARVO_VERIFY(values.count() == args.size());
        ZARVO_VERIFY((values.data() == nullptr) == args.empty());
        for (size_t i = 0; i < args.size(); ++i) {
            GameValue const& record = values.data()[i];
            MovieArg const& arg = args[i];
            ZARVO_VERIFY(record.marker[0] == ~uint64_t(0) && record.marker[1] == ~uint64_t(0));
            ZARVO_VERIFY(record.zero0 == 0 && record.zero1 == 0 && record.zero2 == 0);
            switch (arg.kind) {
                case MovieArg::Kind::Null: ZARVO_VERIFY(record.type == 1 && record.payload == 0); break;
                case MovieArg::Kind::Bool: ZARVO_VERIFY(record.type == 2 && record.payload == (arg.flag ? 1u : 0u)); break;
                case MovieArg::Kind::Int:
                    ZARVO_VERIFY(record.type == 3 && record.payload == uint64_t(uint32_t(arg.int_value)));
                    break;
                case MovieArg::Kind::Unsigned: ZARVO_VERIFY(record.type == 4 && record.payload == arg.unsigned_value); break;
                case MovieArg::Kind::Number: {
                    uint64_t bits;
                    std::memcpy(&bits, &arg.number, 8);
                    ZARVO_VERIFY(record.type == 5 && record.payload == bits);
                    break;
                }
                case MovieArg::Kind::String: {
                    ZARVO_VERIFY(record.type == 6 && record.payload != 0);
                    std::string without;
                    for (char c : arg.text) if (c != '\0') without += c;
                    char const* seen = reinterpret_cast<char const*>(record.payload);
                    ZARVO_VERIFY(std::strlen(seen) == without.size() && without == seen);
                    break;
                }
            }
        }
    }
    ZARVO_VERIFY(testing::FakeHost::get().live_blocks.load() == blocks);
    return 0;
}

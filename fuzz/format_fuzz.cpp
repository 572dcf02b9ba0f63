// libFuzzer target: the formatter on well-formed patterns built from the
// input (literal text with doubled braces, fields with any fill, alignment,
// alternate form, zero padding, width and type of the field grammar) and
// matching arguments of every kind, checked against a formatter written
// here from the grammar; the fixed-buffer form keeps a prefix of the same
// text. Malformed patterns are invariant breaks by design, not inputs.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "support/format.h"
#include "support/panic.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

struct Field {
    char fill = ' ';
    char align = 0;  // 0, '<', '>', '^'
    bool alternate = false, zero = false;
    size_t width = 0;
    char type = 0;  // 0, 'd', 'x', 'X'
};

// The fuzz target casts two input bits straight to this type, so there must be an enumerator for
// each value from 0 to 3.
enum class Kind { Signed, Unsigned, Text, Bool };
// Only the member that kind selects is filled from the input and read back; the others keep their
// defaults.
struct Value {
    Kind kind;
    int64_t s = 0;
    uint64_t u = 0;
    std::string text;
    bool flag = false;
};

std::string pad(char fill, size_t n) { return std::string(n, fill); }

// Pads prefix and body to the field's width; longer text is never cut. Zero padding applies only
// to numbers without an explicit alignment and goes between prefix and digits: width 8 with "0x"
// and "ff" gives "0x0000ff". Otherwise the fill goes outside both, with numbers to the right and
// text to the left by default. Centring puts the odd fill character last: a padding of 3 splits
// into 1 before and 2 after.
std::string place(Field const& f, std::string const& prefix, std::string const& body, bool numeric) {
    size_t length = prefix.size() + body.size();
    size_t padding = f.width > length ? f.width - length : 0;
    if (numeric && f.zero && f.align == 0) return prefix + pad('0', padding) + body;
    char align = f.align != 0 ? f.align : (numeric ? '>' : '<');
    size_t before = align == '>' ? padding : align == '^' ? padding / 2 : 0;
    return pad(f.fill, before) + prefix + body + pad(f.fill, padding - before);
}

// Builds the digits from the lowest up, inserting each at the front. The loop body runs before the
// test so that zero yields "0" and not an empty string.
std::string digits(uint64_t v, bool hex, bool upper) {
    std::string out;
    do {
        out.insert(out.begin(), (upper ? "0123456789ABCDEF" : "0123456789abcdef")[v % (hex ? 16 : 10)]);
        v /= hex ? 16 : 10;
    } while (v != 0);
    return out;
}

std::string reference(Field const& f, Value const& v) {
    bool hex = f.type == 'x' || f.type == 'X';
    std::string hex_prefix = hex && f.alternate ? (f.type == 'X' ? "0X" : "0x") : "";
    switch (v.kind) {
        case Kind::Signed:
            // Negative numbers in hex show their 64-bit two's complement pattern without a minus
            // sign, so -1 becomes sixteen f digits.
            if (v.s < 0 && hex) return place(f, hex_prefix, digits(uint64_t(v.s), true, f.type == 'X'), true);
            // Subtracting from zero in unsigned arithmetic gives the magnitude even for the
            // smallest int64_t, whose signed negation would overflow.
            return place(f, (v.s < 0 ? "-" : "") + hex_prefix,
                         digits(v.s < 0 ? 0 - uint64_t(v.s) : uint64_t(v.s), hex, f.type == 'X'), true);
        case Kind::Unsigned: return place(f, hex_prefix, digits(v.u, hex, f.type == 'X'), true);
        // Text and booleans pass numeric as false, so the zero flag has no effect on them, and the
        // type and alternate form are ignored.
        case Kind::Text: return place(f, "", v.text, false);
        case Kind::Bool: return place(f, "", v.flag ? "true" : "false", false);
    }
    return "";
}

// Writes the parts in the order fill, alignment, #, 0, width, type. Fill '*', alignment '>',
// alternate form, width 8 and type x give ":*>#8x". Fill is written only with an alignment, which
// agrees with the reference because Field keeps a space as fill when none is chosen. A field with
// nothing set gives no colon, so the pattern holds "{}".
std::string spec_text(Field const& f) {
    std::string s;
    if (f.align != 0) {
        s += f.fill;
        s += f.align;
    }
    if (f.alternate) s += '#';
    if (f.zero) s += '0';
    if (f.width != 0) s += std::to_string(f.width);
    if (f.type != 0) s += f.type;
    return s.empty() ? "" : ":" + s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz::ByteReader in(data, size);
    std::string pattern, expected;
    std::vector<Value> values;
    while (!in.empty() && values.size() < 16) {
        uint8_t op = in.byte();
        if (op < 0x80) {  // a literal byte; braces are written doubled
            char c = char(in.byte());
            pattern += c;
            // The second brace goes into the pattern only; the expected text holds the single
            // brace it stands for.
            if (c == '{' || c == '}') pattern += c;
            expected += c;
            continue;
        }
        Field f;
        uint8_t bits = in.byte();
        static constexpr char kAligns[] = {0, '<', '>', '^'};
        static constexpr char kTypes[] = {0, 'd', 'x', 'X'};
        f.align = kAligns[bits & 3];
        if (f.align != 0) {
            f.fill = char(in.byte());
            // A fill of '}' would end the field early; the grammar cannot hold it.
            if (f.fill == '}') f.fill = '*';
        }
        f.alternate = (bits & 4) != 0;
        f.zero = (bits & 8) != 0;
        f.type = kTypes[(bits >> 4) & 3];
        f.width = in.byte() % 64;
        if (f.zero && f.width == 0 && f.align == 0) f.zero = false;  // "{:0}" reads as width 0 anyway
        Value v;
        // Bits 4 and 5 of the opcode choose the kind: 0x90 gives 1, an unsigned value.
        v.kind = Kind((op >> 4) & 3);
        if (v.kind == Kind::Signed) v.s = int64_t(in.u64());
        if (v.kind == Kind::Unsigned) v.u = in.u64();
        if (v.kind == Kind::Bool) v.flag = (in.byte() & 1) != 0;
        if (v.kind == Kind::Text)
            for (size_t n = in.byte() % 24; n > 0 && !in.empty(); --n) v.text += char(in.byte());
        pattern += "{" + spec_text(f) + "}";
        expected += reference(f, v);
        values.push_back(std::move(v));
    }

    // The arguments are built only once values has stopped growing, because text arguments point
    // into its strings and a reallocation could move them.
    std::vector<FormatArg> args;
    args.reserve(values.size());
    for (Value const& v : values) {
        switch (v.kind) {
            case Kind::Signed: args.emplace_back(v.s); break;
            case Kind::Unsigned: args.emplace_back(v.u); break;
            case Kind::Text: args.emplace_back(StringView(v.text.data(), v.text.size())); break;
            case Kind::Bool: args.emplace_back(v.flag); break;
        }
    }
    StringBuilder out;
    vformat_into(out, StringView(pattern.data(), pattern.size()), std::span<FormatArg const>(args.data(), args.size()));
    ZARVO_VERIFY(std::string(out.view().data(), out.view().size()) == expected);

    char fixed[64];
    // Capacities run from 0 to 64, so the runs cover an empty buffer, a cut text and one that
    // fits: an input of 75 bytes gives 10.
    size_t capacity = size % (sizeof fixed + 1);
    usize kept = vformat_fixed(fixed, capacity, StringView(pattern.data(), pattern.size()),
                               std::span<FormatArg const>(args.data(), args.size()));
    // The returned count is what was kept, not the full length: 25 expected bytes at capacity 10
    // must give 10. The comparison below then covers just those bytes, so no terminator is
    // expected.
    ZARVO_VERIFY(kept == std::min(capacity, expected.size()));
    ZARVO_VERIFY(std::memcmp(fixed, expected.data(), kept) == 0);
    return 0;
}

/*
 * Renders a brace pattern and its arguments as bytes pushed to a FormatOutput, a write callback
 * with a context pointer. vformat scans the pattern once, sends literal runs straight out and
 * passes each field with the next argument to emit_arg, which turns the value into a prefix and a
 * body that emit pads. The two entry points after it differ only in their sink: one appends to a
 * StringBuilder, the other fills a caller's buffer. A malformed field or a wrong argument count
 * ends in the fatal path.
 */
#include "support/format.h"

#include "support/panic.h"

namespace zarvo {

namespace {

// A field from a pattern known only at run time; a checked pattern never fails here.
FormatField parse_field(StringView text) {
    FormatField field;
    ZARVO_VERIFY_MSG(parse_format_field(text.data(), text.size(), field), "bad format field");
    return field;
}

// Writes the fill in runs of up to 16 bytes, so a count of 40 makes writes of 16, 16 and 8, and
// zero makes none.
void pad(FormatOutput& out, char fill, usize count) {
    char run[16];
    for (char& c : run) c = fill;
    while (count > 0) {
        usize n = count < sizeof run ? count : sizeof run;
        out.write(out.context, run, n);
        count -= n;
    }
}

// Writes `body` (with an optional sign/prefix kept in front of zero padding)
// into the field the format field describes.
void emit(FormatOutput& out, FormatField const& field, StringView prefix, StringView body, bool numeric) {
    usize length = prefix.size() + body.size();
    // Width is a minimum: longer text is never cut, and the test keeps the unsigned subtraction
    // from wrapping.
    usize padding = field.width > length ? field.width - length : 0;
    // An explicit alignment overrides zero padding: -42 gives "-0042" under ":05" but "-42" and
    // two spaces under ":<05".
    if (numeric && field.zero_pad && field.align == 0) {
        out.put(prefix);
        pad(out, '0', padding);
        out.put(body);
        return;
    }
    char align = field.align != 0 ? field.align : (numeric ? '>' : '<');
    // Centring puts the odd fill character on the right: padding 5 splits into 2 before and 3
    // after.
    usize before = align == '>' ? padding : align == '^' ? padding / 2 : 0;
    pad(out, field.fill, before);
    out.put(prefix);
    out.put(body);
    pad(out, field.fill, padding - before);
}

void emit_number(FormatOutput& out, FormatField const& field, bool negative, u64 magnitude) {
    // The longest case, a 64-bit value in decimal, takes 20 digits.
    char digits[24];
    usize n = 0;
    bool hex = field.type == 'x' || field.type == 'X';
    char const* alphabet = field.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    u64 base = hex ? 16 : 10;
    // Digits fill the buffer from its end, lowest first; testing after the first pass makes zero
    // print as "0".
    do {
        digits[sizeof digits - 1 - n++] = alphabet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char prefix[3];
    usize p = 0;
    if (negative) prefix[p++] = '-';
    if (hex && field.alternate) {
        prefix[p++] = '0';
        prefix[p++] = field.type == 'X' ? 'X' : 'x';
    }
    emit(out, field, StringView(prefix, p), StringView(digits + sizeof digits - n, n), true);
}

void emit_arg(FormatOutput& out, FormatField const& field, FormatArg const& arg) {
    switch (arg.kind()) {
        case FormatArg::Kind::Signed: {
            i64 v = arg.signed_value();
            // Negating in unsigned arithmetic also works for the lowest i64, whose magnitude does
            // not fit in an i64.
            u64 magnitude = v < 0 ? ~static_cast<u64>(v) + 1 : static_cast<u64>(v);
            // Hexadecimal shows the bits without a minus sign, so an 8-bit -1 prints as "ff".
            if (v < 0 && (field.type == 'x' || field.type == 'X'))
                emit_number(out, field, false, arg.signed_bits());
            else
                emit_number(out, field, v < 0, magnitude);
            break;
        }
        case FormatArg::Kind::Unsigned: emit_number(out, field, false, arg.unsigned_value()); break;
        case FormatArg::Kind::Text: emit(out, field, {}, arg.text(), false); break;
        case FormatArg::Kind::Custom: {
            // The text is built in full first, because emit needs its length to work out the
            // padding.
            StringBuilder text;
            arg.format_custom(text);
            emit(out, field, {}, text.view(), false);
            break;
        }
    }
}

}  // namespace

void vformat(FormatOutput& out, StringView pattern, std::span<FormatArg const> args) {
    usize next_arg = 0;
    usize literal_start = 0;
    for (usize i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '{' && c != '}') continue;
        out.put(pattern.substr(literal_start, i - literal_start));
        if (i + 1 < pattern.size() && pattern[i + 1] == c) {
            // One brace stands for the pair, and the next literal run starts after the second. In
            // "a{{b" the pair is at 1 and 2, so literal_start becomes 3.
            out.put(StringView(&pattern.data()[i], 1));
            literal_start = ++i + 1;
            continue;
        }
        ZARVO_VERIFY_MSG(c == '{', "unmatched '}' in format string");
        usize close = pattern.find('}', i);
        ZARVO_VERIFY_MSG(close != StringView::npos, "unmatched '{' in format string");
        StringView inside = pattern.substr(i + 1, close - i - 1);
        FormatField field;
        if (!inside.is_empty()) {
            ZARVO_VERIFY_MSG(inside[0] == ':', "positional format arguments are not supported");
            field = parse_field(inside.substr(1));
        }
        // Must come before the indexing below, as a run-time pattern may have more fields than
        // arguments.
        ZARVO_VERIFY_MSG(next_arg < args.size(), "too few format arguments");
        emit_arg(out, field, args[next_arg++]);
        i = close;
        literal_start = close + 1;
    }
    out.put(pattern.substr(literal_start));
    ZARVO_VERIFY_MSG(next_arg == args.size(), "too many format arguments");
}

void vformat_into(StringBuilder& out, StringView pattern, std::span<FormatArg const> args) {
    FormatOutput sink{&out, [](void* context, char const* data, usize size) {
                          static_cast<StringBuilder*>(context)->append(StringView(data, size));
                      }};
    vformat(sink, pattern, args);
}

namespace {
struct FixedBuffer {
    char* data;
    usize capacity;
    usize used;
};
}  // namespace

// Once the buffer is full, further bytes are dropped but the scan goes on, so the pattern checks
// still run. No terminating zero is added.
usize vformat_fixed(char* buffer, usize capacity, StringView pattern, std::span<FormatArg const> args) {
    FixedBuffer fixed{buffer, capacity, 0};
    FormatOutput sink{&fixed, [](void* context, char const* data, usize size) {
                          auto* b = static_cast<FixedBuffer*>(context);
                          for (usize i = 0; i < size && b->used < b->capacity; ++i) b->data[b->used++] = data[i];
                      }};
    vformat(sink, pattern, args);
    return fixed.used;
}

}  // namespace zarvo

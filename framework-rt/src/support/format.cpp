#include "support/format.h"

#include "support/panic.h"

namespace zarvo {

namespace {

struct Spec {
    char fill = ' ';
    char align = 0;
    bool alternate = false;
    bool zero_pad = false;
    usize width = 0;
    char type = 0;
};

bool is_align(char c) { return c == '<' || c == '>' || c == '^'; }

Spec parse_spec(StringView text) {
    Spec spec;
    usize i = 0;
    if (text.size() >= 2 && is_align(text[1])) {
        spec.fill = text[0];
        spec.align = text[1];
        i = 2;
    } else if (!text.is_empty() && is_align(text[0])) {
        spec.align = text[0];
        i = 1;
    }
    if (i < text.size() && text[i] == '#') {
        spec.alternate = true;
        ++i;
    }
    if (i < text.size() && text[i] == '0') {
        spec.zero_pad = true;
        ++i;
    }
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') spec.width = spec.width * 10 + usize(text[i++] - '0');
    if (i < text.size()) spec.type = text[i++];
    ZARVO_VERIFY_MSG(i == text.size() && (spec.type == 0 || spec.type == 'd' || spec.type == 'x' || spec.type == 'X'),
                     "bad format field");
    return spec;
}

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
void emit(FormatOutput& out, Spec const& spec, StringView prefix, StringView body, bool numeric) {
    usize length = prefix.size() + body.size();
    usize padding = spec.width > length ? spec.width - length : 0;
    if (numeric && spec.zero_pad && spec.align == 0) {
        out.put(prefix);
        pad(out, '0', padding);
        out.put(body);
        return;
    }
    char align = spec.align != 0 ? spec.align : (numeric ? '>' : '<');
    usize before = align == '>' ? padding : align == '^' ? padding / 2 : 0;
    pad(out, spec.fill, before);
    out.put(prefix);
    out.put(body);
    pad(out, spec.fill, padding - before);
}

void emit_number(FormatOutput& out, Spec const& spec, bool negative, u64 magnitude) {
    char digits[24];
    usize n = 0;
    bool hex = spec.type == 'x' || spec.type == 'X';
    char const* alphabet = spec.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    u64 base = hex ? 16 : 10;
    do {
        digits[sizeof digits - 1 - n++] = alphabet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char prefix[3];
    usize p = 0;
    if (negative) prefix[p++] = '-';
    if (hex && spec.alternate) {
        prefix[p++] = '0';
        prefix[p++] = spec.type == 'X' ? 'X' : 'x';
    }
    emit(out, spec, StringView(prefix, p), StringView(digits + sizeof digits - n, n), true);
}

void emit_arg(FormatOutput& out, Spec const& spec, FormatArg const& arg) {
    switch (arg.kind()) {
        case FormatArg::Kind::Signed: {
            i64 v = arg.signed_value();
            u64 magnitude = v < 0 ? ~static_cast<u64>(v) + 1 : static_cast<u64>(v);
            if (v < 0 && (spec.type == 'x' || spec.type == 'X'))
                emit_number(out, spec, false, arg.signed_bits());
            else
                emit_number(out, spec, v < 0, magnitude);
            break;
        }
        case FormatArg::Kind::Unsigned: emit_number(out, spec, false, arg.unsigned_value()); break;
        case FormatArg::Kind::Text: emit(out, spec, {}, arg.text(), false); break;
        case FormatArg::Kind::Custom: {
            StringBuilder text;
            arg.format_custom(text);
            emit(out, spec, {}, text.view(), false);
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
            out.put(StringView(&pattern.data()[i], 1));
            literal_start = ++i + 1;
            continue;
        }
        ZARVO_VERIFY_MSG(c == '{', "unmatched '}' in format string");
        usize close = pattern.find('}', i);
        ZARVO_VERIFY_MSG(close != StringView::npos, "unmatched '{' in format string");
        StringView inside = pattern.substr(i + 1, close - i - 1);
        Spec spec;
        if (!inside.is_empty()) {
            ZARVO_VERIFY_MSG(inside[0] == ':', "positional format arguments are not supported");
            spec = parse_spec(inside.substr(1));
        }
        ZARVO_VERIFY_MSG(next_arg < args.size(), "too few format arguments");
        emit_arg(out, spec, args[next_arg++]);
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

#include "sys/movie_values.h"

namespace zarvo {

namespace {

// The movie takes C strings: a NUL inside would cut the text short, so the
// bytes after it still arrive.
String without_nul_bytes(StringView text) {
    StringBuilder out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\0') out.append(c);
    return std::move(out).to_string();
}

}  // namespace

GameValue game_value(u32 type, u64 payload) { return GameValue{{~u64(0), ~u64(0)}, 0, type, 0, payload, 0}; }

GameValues::GameValues(std::span<MovieArg const> args) {
    records_.reserve(args.size());
    for (MovieArg const& arg : args) {
        switch (arg.kind) {
        case MovieArg::Kind::Null:
            records_.push(game_value(game_value_type::null, 0));
            break;
        case MovieArg::Kind::Bool:
            records_.push(game_value(game_value_type::boolean, arg.flag ? 1 : 0));
            break;
        case MovieArg::Kind::Int:
            records_.push(game_value(game_value_type::integer, u32(arg.int_value)));
            break;
        case MovieArg::Kind::Unsigned:
            records_.push(game_value(game_value_type::unsigned_int, arg.unsigned_value));
            break;
        case MovieArg::Kind::Number:
            records_.push(game_value(game_value_type::number, __builtin_bit_cast(u64, arg.number)));
            break;
        case MovieArg::Kind::String:
            // The copy's bytes stay where they are when texts_ grows.
            texts_.push(without_nul_bytes(arg.text));
            records_.push(game_value(game_value_type::string, u64(uptr(texts_.last().c_str()))));
            break;
        }
    }
}

}  // namespace zarvo

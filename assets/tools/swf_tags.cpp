/*
 * Decodes and builds the bodies of single tags, without the code and length in front, which
 * read_swf and write_tag handle. Each reader runs a ByteReader labelled with the tag's name over
 * the body, and each writer puts the fields down in the order its reader takes them. Readers that
 * decode a complete layout finish with expect_end, so leftover bytes are an error. DefineFont3 has
 * no writer: with_font_id patches a copy of the original body instead.
 */
#include "swf_tags.h"

namespace zarvo::gfx {
namespace {

void expect_end(const ByteReader& in, const char* what) {
    if (!in.at_end())
        throw FormatError(std::string(what) + ": " + std::to_string(in.remaining()) + " unexpected trailing bytes");
}

// One length byte and then that many characters, with no terminator needed.
std::string short_string(ByteReader& in) {
    std::uint8_t len = in.u8();
    Bytes b = in.bytes(len);
    return std::string(b.begin(), b.end());
}

void write_short_string(ByteWriter& out, const std::string& s, const char* what) {
    // The length has to fit the single byte in front; a cut length would make the reader take the
    // remaining characters for the next field.
    if (s.size() > 255) throw FormatError(std::string(what) + " longer than 255 bytes");
    out.u8(static_cast<std::uint8_t>(s.size()));
    out.bytes(Bytes(s.begin(), s.end()));
}

}  // namespace

// Skips the glyph shapes by jumping from the offset table straight to the code table. The layout
// fields follow the codes directly, so the codes have to be read first.
Font3 read_font3(const Bytes& body) {
    ByteReader in(body, "DefineFont3");
    Font3 f;
    f.id = in.u16();
    f.flags = in.u8();
    in.u8();  // language code
    f.name = short_string(in);
    // Names may carry the terminating NUL inside their length.
    while (!f.name.empty() && f.name.back() == '\0') f.name.pop_back();
    std::uint16_t glyphs = in.u16();
    bool wide_offsets = f.flags & Font3::kWideOffsets;
    // Glyph and code table offsets count from here, not from the start of the body. With two
    // glyphs and narrow offsets, the table and the code table offset take 4 + 2 = 6 bytes.
    std::size_t table_start = in.position();
    std::vector<std::uint32_t> offsets(glyphs);
    for (auto& o : offsets) o = wide_offsets ? in.u32() : in.u16();
    std::uint32_t code_table = 0;
    // A font with neither glyphs nor layout may end without this field, so it is not read then.
    if (glyphs > 0 || f.flags & Font3::kHasLayout) code_table = wide_offsets ? in.u32() : in.u16();
    // The offsets are only checked for order against the code table and then dropped; Font3 does
    // not keep them.
    for (std::uint32_t o : offsets)
        if (o > code_table) throw FormatError("DefineFont3: glyph offset past the code table");
    if (glyphs > 0 || f.flags & Font3::kHasLayout) {
        in.seek(table_start + code_table);
        for (std::uint16_t i = 0; i < glyphs; ++i)
            f.codes.push_back((f.flags & Font3::kWideCodes) ? in.u16() : in.u8());
    }
    f.has_layout = f.flags & Font3::kHasLayout;
    if (f.has_layout) {
        f.ascent = in.u16();
        f.descent = in.u16();
        f.leading = in.s16();
        for (std::uint16_t i = 0; i < glyphs; ++i) f.advances.push_back(in.s16());
        // The bounds table and kerning records follow; nothing here needs them.
    }
    return f;
}

Bytes with_font_id(const Bytes& body, std::uint16_t id) {
    if (body.size() < 2) throw FormatError("DefineFont3: body too short for a font id");
    Bytes out = body;
    // The id is the first field of the body, low byte first: 0x0102 becomes 02 01.
    out[0] = static_cast<std::uint8_t>(id);
    out[1] = static_cast<std::uint8_t>(id >> 8);
    return out;
}

// A 16-bit count, then that many pairs of id and NUL-terminated name.
std::vector<Symbol> read_symbol_class(const Bytes& body) {
    ByteReader in(body, "SymbolClass");
    std::vector<Symbol> symbols(in.u16());
    for (auto& s : symbols) {
        s.id = in.u16();
        s.name = in.cstring();
    }
    expect_end(in, "SymbolClass");
    return symbols;
}

Bytes write_symbol_class(const std::vector<Symbol>& symbols) {
    ByteWriter out;
    out.u16(static_cast<std::uint16_t>(symbols.size()));
    for (const auto& s : symbols) {
        out.u16(s.id);
        out.cstring(s.name);
    }
    return out.take();
}

DoAbc read_do_abc(const Bytes& body) {
    ByteReader in(body, "DoABC");
    DoAbc d;
    d.flags = in.u32();
    d.name = in.cstring();
    // The bytecode has no length field of its own and runs to the end of the tag, so there is no
    // trailing data to check for.
    d.abc = in.bytes(in.remaining());
    return d;
}

Bytes write_do_abc(const DoAbc& d) {
    ByteWriter out;
    out.u32(d.flags);
    out.cstring(d.name);
    out.bytes(d.abc);
    return out.take();
}

std::uint32_t read_file_attributes(const Bytes& body) {
    ByteReader in(body, "FileAttributes");
    std::uint32_t flags = in.u32();
    expect_end(in, "FileAttributes");
    return flags;
}

Bytes write_file_attributes(std::uint32_t flags) {
    ByteWriter out;
    out.u32(flags);
    return out.take();
}

SceneLabels read_scene_labels(const Bytes& body) {
    ByteReader in(body, "DefineSceneAndFrameLabelData");
    SceneLabels l;
    // Both lists have the same layout, scenes first; write_scene_labels relies on the same order.
    for (auto* list : {&l.scenes, &l.frame_labels}) {
        std::uint32_t n = in.encoded_u32();
        // An entry takes at least two bytes, an offset and the name's NUL, so a count above the
        // bytes left cannot be true.
        if (n > in.remaining()) throw FormatError("DefineSceneAndFrameLabelData: count exceeds tag size");
        for (std::uint32_t i = 0; i < n; ++i) {
            // Read in its own statement because the order in which function arguments are
            // evaluated is unspecified, and the offset must come before the name.
            std::uint32_t offset = in.encoded_u32();
            list->emplace_back(offset, in.cstring());
        }
    }
    expect_end(in, "DefineSceneAndFrameLabelData");
    return l;
}

Bytes write_scene_labels(const SceneLabels& l) {
    ByteWriter out;
    for (const auto* list : {&l.scenes, &l.frame_labels}) {
        out.encoded_u32(static_cast<std::uint32_t>(list->size()));
        for (const auto& [offset, name] : *list) {
            out.encoded_u32(offset);
            out.cstring(name);
        }
    }
    return out.take();
}

ScriptLimits read_script_limits(const Bytes& body) {
    ByteReader in(body, "ScriptLimits");
    ScriptLimits s;
    s.max_recursion_depth = in.u16();
    s.timeout_seconds = in.u16();
    expect_end(in, "ScriptLimits");
    return s;
}

Bytes write_script_limits(const ScriptLimits& s) {
    ByteWriter out;
    out.u16(s.max_recursion_depth);
    out.u16(s.timeout_seconds);
    return out.take();
}

ExporterInfo read_exporter_info(const Bytes& body) {
    ByteReader in(body, "ExporterInfo");
    ExporterInfo e;
    e.version = in.u16();
    // Versions below 0x010A have no flags field; reading it anyway would shift the fields after
    // it. The flags then stay 0.
    if (e.version >= 0x010A) e.flags = in.u32();
    e.bitmap_format = in.u16();
    e.prefix = short_string(in);
    e.swf_name = short_string(in);
    // Older exporters may append code offsets; they are not ours to check.
    return e;
}

Bytes write_exporter_info(const ExporterInfo& e) {
    ByteWriter out;
    out.u16(e.version);
    // Must match the condition in read_exporter_info; for version 0x0109 the flags are left out
    // even if set.
    if (e.version >= 0x010A) out.u32(e.flags);
    out.u16(e.bitmap_format);
    write_short_string(out, e.prefix, "exporter prefix");
    write_short_string(out, e.swf_name, "exporter file name");
    return out.take();
}

}  // namespace zarvo::gfx

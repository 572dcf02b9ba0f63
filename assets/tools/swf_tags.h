// Bodies of the tags the menu movie is made of: readers for what the converter checks
// and rewrites, writers for the tags it supplies itself.
#pragma once

#include "byte_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::gfx {

namespace file_attributes {
inline constexpr std::uint32_t kActionScript3 = 0x08;
}

// DefineFont3. Glyph shapes are kept as raw bytes; only the fields the movie relies on are decoded.
struct Font3 {
    std::uint16_t id = 0;
    std::uint8_t flags = 0;
    std::string name;
    std::vector<std::uint16_t> codes;  // one per glyph, in glyph order
    bool has_layout = false;
    std::uint16_t ascent = 0;
    std::uint16_t descent = 0;
    std::int16_t leading = 0;
    std::vector<std::int16_t> advances;  // one per glyph; in 1/20 of a 1024-unit em

    static constexpr std::uint8_t kHasLayout = 0x80;
    static constexpr std::uint8_t kWideOffsets = 0x08;
    static constexpr std::uint8_t kWideCodes = 0x04;
};

Font3 read_font3(const Bytes& body);
// The same body with another character id; nothing else in the tag refers to the id.
Bytes with_font_id(const Bytes& body, std::uint16_t id);

struct Symbol {
    std::uint16_t id = 0;
    std::string name;
};
std::vector<Symbol> read_symbol_class(const Bytes& body);
Bytes write_symbol_class(const std::vector<Symbol>& symbols);

struct DoAbc {
    std::uint32_t flags = 0;
    std::string name;
    Bytes abc;  // the ActionScript bytecode, starting with minor and major version
    static constexpr std::uint32_t kLazyInitialize = 1;
};
DoAbc read_do_abc(const Bytes& body);
Bytes write_do_abc(const DoAbc& abc);

std::uint32_t read_file_attributes(const Bytes& body);
Bytes write_file_attributes(std::uint32_t flags);

struct SceneLabels {
    std::vector<std::pair<std::uint32_t, std::string>> scenes;  // frame offset, name
    std::vector<std::pair<std::uint32_t, std::string>> frame_labels;
};
SceneLabels read_scene_labels(const Bytes& body);
Bytes write_scene_labels(const SceneLabels& labels);

struct ScriptLimits {
    std::uint16_t max_recursion_depth = 0;
    std::uint16_t timeout_seconds = 0;
};
ScriptLimits read_script_limits(const Bytes& body);
Bytes write_script_limits(const ScriptLimits& limits);

// GFx exporter information, in the layout of exporter version 0x010A and later.
struct ExporterInfo {
    std::uint16_t version = 0;
    std::uint32_t flags = 0;
    std::uint16_t bitmap_format = 0;
    std::string prefix;
    std::string swf_name;
};
ExporterInfo read_exporter_info(const Bytes& body);
Bytes write_exporter_info(const ExporterInfo& info);

}  // namespace zarvo::gfx

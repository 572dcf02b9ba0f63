// The SWF container: header, stage rectangle, frame rate and count, and the tag list.
// Reads the plain and zlib-compressed SWF signatures and their GFx counterparts;
// writes uncompressed files with the signature asked for.
#pragma once

#include "byte_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::gfx {

namespace tag {
inline constexpr std::uint16_t kEnd = 0;
inline constexpr std::uint16_t kShowFrame = 1;
inline constexpr std::uint16_t kSetBackgroundColor = 9;
inline constexpr std::uint16_t kProductInfo = 41;
inline constexpr std::uint16_t kDebugId = 63;
inline constexpr std::uint16_t kEnableDebugger2 = 64;
inline constexpr std::uint16_t kScriptLimits = 65;
inline constexpr std::uint16_t kFileAttributes = 69;
inline constexpr std::uint16_t kDefineFontAlignZones = 73;
inline constexpr std::uint16_t kCsmTextSettings = 74;
inline constexpr std::uint16_t kDefineFont3 = 75;
inline constexpr std::uint16_t kSymbolClass = 76;
inline constexpr std::uint16_t kMetadata = 77;
inline constexpr std::uint16_t kDoAbc = 82;
inline constexpr std::uint16_t kDefineSceneAndFrameLabelData = 86;
inline constexpr std::uint16_t kDefineFontName = 88;
inline constexpr std::uint16_t kExporterInfo = 1000;  // GFx extension
}  // namespace tag

struct Tag {
    std::uint16_t code = 0;
    Bytes body;
};

// Stage rectangle in twips (1/20 pixel).
struct Rect {
    std::int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

struct SwfFile {
    std::string signature;  // "FWS", "CWS", "GFX" or "CFX" as read
    std::uint8_t version = 0;
    Rect stage;
    std::uint16_t frame_rate = 0;  // 8.8 fixed point
    std::uint16_t frame_count = 0;
    std::vector<Tag> tags;  // up to and including the End tag
};

// Parses a whole file; throws FormatError naming the first problem found.
SwfFile read_swf(const Bytes& file);

// Writes an uncompressed file with the given three-letter signature ("FWS" or "GFX").
Bytes write_swf(const SwfFile& swf, const std::string& signature);

void write_tag(ByteWriter& out, std::uint16_t code, const Bytes& body);

}  // namespace zarvo::gfx

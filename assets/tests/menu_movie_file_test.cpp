// The menu movie as built: the file on disk, the bytes the generated header embeds, and
// the layout the module and the game's movie store rely on.
#include "swf_file.h"
#include "swf_tags.h"
#include "zarvo_menu_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace zarvo::gfx {
namespace {

Bytes built_file() {
    std::ifstream in(ZARVO_MENU_GFX, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << ZARVO_MENU_GFX;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes& embedded() {
    static const Bytes bytes(assets::kMenuMovie, assets::kMenuMovie + assets::kMenuMovieSize);
    return bytes;
}

const SwfFile& movie() {
    static const SwfFile swf = read_swf(embedded());
    return swf;
}

// The bytecode's string constants: the ABC constant pool holds integers,
// unsigned integers and doubles first (each list's count is one more than
// its entries, 0 meaning none), then the strings, each a length and its bytes.
std::set<std::string> abc_strings(const Bytes& abc) {
    std::size_t at = 4;  // minor and major version
    auto u30 = [&]() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (at >= abc.size()) throw std::runtime_error("bytecode ends inside a number");
            std::uint8_t byte = abc[at++];
            value |= std::uint32_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        return value;
    };
    auto entries = [&]() {
        std::uint32_t count = u30();
        return count == 0 ? 0u : count - 1;
    };
    for (std::uint32_t i = entries(); i > 0; --i) u30();  // ints, same encoding
    for (std::uint32_t i = entries(); i > 0; --i) u30();  // uints
    at += 8 * std::size_t(entries());                      // doubles
    std::set<std::string> strings;
    for (std::uint32_t i = entries(); i > 0; --i) {
        std::uint32_t size = u30();
        if (size > abc.size() - at) throw std::runtime_error("a string runs past the bytecode");
        strings.emplace(abc.begin() + at, abc.begin() + at + size);
        at += size;
    }
    return strings;
}

std::vector<std::uint16_t> expected_codes() {
    std::vector<std::uint16_t> codes{0, 1, 2};  // placeholder glyphs Haxe adds
    for (std::uint16_t c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
    for (std::uint16_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
    codes.push_back(0x2026);  // ellipsis
    codes.push_back(0x203A);  // select-row arrow
    return codes;
}

TEST(MenuMovieFile, HeaderEmbedsTheBuiltFileByteForByte) {
    Bytes file = built_file();
    EXPECT_EQ(assets::kMenuMovieSize, file.size());
    EXPECT_TRUE(file == embedded()) << "zarvo_menu_movie.h is stale or corrupt";
}

TEST(MenuMovieFile, HeaderFields) {
    const Bytes& b = embedded();
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "GFX");
    EXPECT_EQ(b[3], 10);
    std::uint32_t length = b[4] | b[5] << 8 | b[6] << 16 | static_cast<std::uint32_t>(b[7]) << 24;
    EXPECT_EQ(length, b.size());

    const SwfFile& swf = movie();  // parses the body as uncompressed tags
    EXPECT_EQ(swf.stage.x_min, 0);
    EXPECT_EQ(swf.stage.x_max, 1920 * 20);
    EXPECT_EQ(swf.stage.y_min, 0);
    EXPECT_EQ(swf.stage.y_max, 1080 * 20);
    EXPECT_EQ(swf.frame_rate, 30 << 8);
    EXPECT_EQ(swf.frame_count, 1);
}

TEST(MenuMovieFile, TagsInOrder) {
    std::vector<std::uint16_t> codes;
    for (const Tag& t : movie().tags) codes.push_back(t.code);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{tag::kExporterInfo, tag::kFileAttributes,
                                                 tag::kDefineSceneAndFrameLabelData, tag::kScriptLimits,
                                                 tag::kDefineFont3, tag::kDefineFont3, tag::kDoAbc,
                                                 tag::kSymbolClass, tag::kShowFrame, tag::kEnd}));
}

TEST(MenuMovieFile, ControlTags) {
    const auto& tags = movie().tags;
    ASSERT_EQ(tags.size(), 10u);

    ExporterInfo info = read_exporter_info(tags[0].body);
    EXPECT_EQ(info.version, 0x010A);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.prefix, "");
    EXPECT_EQ(info.swf_name, "");
    EXPECT_EQ(tags[0].body.size(), 10u) << "nothing may follow the name";

    EXPECT_EQ(read_file_attributes(tags[1].body), file_attributes::kActionScript3);

    SceneLabels labels = read_scene_labels(tags[2].body);
    ASSERT_EQ(labels.scenes.size(), 1u);
    EXPECT_EQ(labels.scenes[0].first, 0u);
    EXPECT_EQ(labels.scenes[0].second, "Scene1");
    EXPECT_TRUE(labels.frame_labels.empty());

    ScriptLimits limits = read_script_limits(tags[3].body);
    EXPECT_EQ(limits.max_recursion_depth, 256);
    EXPECT_EQ(limits.timeout_seconds, 5);

    EXPECT_TRUE(tags[8].body.empty());
    EXPECT_TRUE(tags[9].body.empty());
}

TEST(MenuMovieFile, FontsBoldFirstWithTheMenuGlyphSetAndLayout) {
    const auto& tags = movie().tags;
    ASSERT_EQ(tags.size(), 10u);
    struct Expected {
        std::uint16_t id;
        const char* name;
    };
    const Expected expected[] = {{2, "DejaVu Sans Bold"}, {1, "DejaVu Sans"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        Font3 f = read_font3(tags[4 + i].body);
        EXPECT_EQ(f.id, expected[i].id);
        EXPECT_EQ(f.name, expected[i].name);
        EXPECT_TRUE(f.has_layout);
        EXPECT_EQ(f.codes.size(), 196u);
        EXPECT_EQ(f.codes, expected_codes());
        EXPECT_EQ(f.ascent, 19010);
        EXPECT_EQ(f.descent, 4830);
        EXPECT_EQ(f.leading, 3360);
        ASSERT_EQ(f.advances.size(), 196u);
        // Every printable character advances; a font without real outlines would not.
        for (std::size_t g = 3; g < f.codes.size(); ++g) EXPECT_GT(f.advances[g], 0) << "glyph " << f.codes[g];
    }
}

TEST(MenuMovieFile, BytecodeIsAbc46_16WithLazyInitialisation) {
    DoAbc abc = read_do_abc(movie().tags[6].body);
    EXPECT_EQ(abc.flags, DoAbc::kLazyInitialize);
    ASSERT_GE(abc.abc.size(), 4u);
    EXPECT_EQ(abc.abc[0] | abc.abc[1] << 8, 16);  // minor
    EXPECT_EQ(abc.abc[2] | abc.abc[3] << 8, 46);  // major
}

TEST(MenuMovieFile, SymbolClassBindsDocumentClassAndFonts) {
    std::vector<Symbol> symbols = read_symbol_class(movie().tags[7].body);
    ASSERT_EQ(symbols.size(), 3u);
    EXPECT_EQ(symbols[0].id, 0);
    EXPECT_EQ(symbols[1].id, 1);
    EXPECT_EQ(symbols[1].name, "MenuFont");
    EXPECT_EQ(symbols[2].id, 2);
    EXPECT_EQ(symbols[2].name, "MenuFontBold");

    // The document class must be one the bytecode names.
    const std::string& doc = symbols[0].name;
    EXPECT_FALSE(doc.empty());
    EXPECT_EQ(abc_strings(read_do_abc(movie().tags[6].body).abc).count(doc), 1u) << doc;
}

// The host and other mods reach the movie by these names: root functions, classes and the
// MenuView constants. A name that Haxe inlined or dropped is missing from the string pool.
TEST(MenuMovieFile, BytecodeDeclaresThePublishedNames) {
    const std::set<std::string> pool = abc_strings(read_do_abc(movie().tags[6].body).abc);
    ASSERT_EQ(pool.count("zarvo_set"), 1u);  // the pool was read, not guessed
    EXPECT_EQ(pool.count("not_a_name_of_ours"), 0u);
    const char* names[] = {"zarvo_set", "zarvo_hide", "zarvo_images", "MenuView", "ImageLayer", "MenuFont",
                           "MenuFontBold", "X", "Y", "W", "BANNER_H", "SUB_H", "ROW_H", "PAD", "MAX_ROWS",
                           "SCALE", "BANNER", "SUB_BG", "ROW_BG", "HIGHLIGHT", "TEXT", "TEXT_DARK", "SUB_TEXT",
                           "shown"};
    for (const char* name : names) EXPECT_EQ(pool.count(name), 1u) << name;
}

}  // namespace
}  // namespace zarvo::gfx

// The SWF-to-GFx conversion on small hand-made movies: what it rewrites, and what it refuses.
#include "gfx_pack.h"
#include "movie_header.h"
#include "swf_file.h"
#include "swf_tags.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

namespace zarvo::gfx {
namespace {

// A DefineFont3 with one glyph ('A') and, unless told otherwise, layout information.
Bytes font3(std::uint16_t id, const std::string& name, bool layout = true) {
    ByteWriter w;
    w.u16(id);
    w.u8(static_cast<std::uint8_t>((layout ? Font3::kHasLayout : 0) | Font3::kWideOffsets | Font3::kWideCodes));
    w.u8(0);  // language
    // The length counts the NUL that cstring appends: "Bold Face" has 9 characters and is stored
    // as 10.
    w.u8(static_cast<std::uint8_t>(name.size() + 1));
    w.cstring(name);
    w.u16(1);   // glyphs
    // Both offsets count from the start of the offset table and hold for one glyph only: a 4-byte
    // entry plus the 4-byte code table offset make 8, and the 2-byte shape brings the code table
    // to 10.
    w.u32(8);   // glyph 0 starts after the offset table and the code table offset
    w.u32(10);  // code table after the 2-byte glyph shape
    w.u8(0);    // shape: no fill or line bits
    w.u8(0);    // end of shape
    w.u16('A');
    if (layout) {
        w.u16(19010);
        w.u16(4830);
        w.u16(3360);
        w.u16(1400);  // advance
        w.u8(0);      // bounds: empty rectangle
        w.u16(0);     // no kerning
    }
    return w.take();
}

// Overwrites the header's length field, bytes 4 to 7, lowest byte first, so 300 becomes 2C 01 00
// 00. The buffer must already hold those 8 header bytes.
void put_length(Bytes& b, std::size_t len) {
    for (std::size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(len >> (8 * i));
}

// A movie shaped like Haxe's output, with the fonts in the other order and other ids.
struct Fixture {
    std::uint16_t frame_count = 1;
    std::vector<Tag> tags;
    Bytes trailing;  // bytes after the End tag

    Fixture() {
        // The bad-input cases reach into this list by position: tags[5] must stay the font with id
        // 9, and index 6 the DoABC tag. The SymbolClass ids must match the font ids. End is left
        // out because fws() adds it.
        tags = {
            {tag::kFileAttributes, write_file_attributes(file_attributes::kActionScript3)},
            {tag::kSetBackgroundColor, {0, 0, 0}},
            {tag::kScriptLimits, write_script_limits({1000, 60})},
            {tag::kDefineSceneAndFrameLabelData, write_scene_labels({{{0, "Other"}}, {{0, "label"}}})},
            {tag::kDefineFont3, font3(5, "Regular Face")},
            {tag::kDefineFont3, font3(9, "Bold Face")},
            {tag::kDoAbc, write_do_abc({0, "frame1", {16, 0, 46, 0, 0xAB, 0xCD}})},
            {tag::kSymbolClass, write_symbol_class({{0, "boot_1234"}, {5, "MenuFont"}, {9, "MenuFontBold"}})},
            {tag::kShowFrame, {}},
        };
    }

    // Points into tags, so an insert or erase can leave the result dangling. Null when no tag has
    // the code.
    Tag* find(std::uint16_t code) {
        for (Tag& t : tags)
            if (t.code == code) return &t;
        return nullptr;
    }
    void remove(std::uint16_t code) {
        tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.code == code; }), tags.end());
    }

    // Serialises whatever a case has left in tags. End goes onto the copy in swf, so a tag pushed
    // onto tags lands after ShowFrame but still before End.
    Bytes fws() const {
        SwfFile swf;
        swf.version = 10;
        // The stage is in twips, 20 to a pixel, and the frame rate in 8.8 fixed point, so 30
        // frames a second is 7680.
        swf.stage = {0, 1920 * 20, 0, 1080 * 20};
        swf.frame_rate = 30 << 8;
        swf.frame_count = frame_count;
        swf.tags = tags;
        swf.tags.push_back({tag::kEnd, {}});
        Bytes out = write_swf(swf, "FWS");
        // These bytes come after write_swf has finished, so the length field is set again to cover
        // them.
        out.insert(out.end(), trailing.begin(), trailing.end());
        put_length(out, out.size());
        return out;
    }
};

// A compressed movie keeps its first 8 bytes plain and its length field still gives the
// uncompressed size, so only the first signature letter and the body change. With fewer than 8
// input bytes the subtraction would wrap.
Bytes compress_to_cws(const Bytes& fws) {
    // This is the worst case; compress lowers size to the bytes really written, which the final
    // resize uses.
    uLongf size = compressBound(static_cast<uLong>(fws.size() - 8));
    Bytes out(8 + size);
    std::copy(fws.begin(), fws.begin() + 8, out.begin());
    out[0] = 'C';
    EXPECT_EQ(compress(out.data() + 8, &size, fws.data() + 8, static_cast<uLong>(fws.size() - 8)), Z_OK);
    out.resize(8 + size);
    return out;
}

TEST(GfxPack, RewritesControlTagsAndRenumbersFonts) {
    SwfFile out = read_swf(pack_menu_movie(Fixture().fws()));
    EXPECT_EQ(out.signature, "GFX");
    EXPECT_EQ(out.version, 10);
    EXPECT_EQ(out.stage.x_max, 1920 * 20);
    EXPECT_EQ(out.stage.y_max, 1080 * 20);
    EXPECT_EQ(out.frame_rate, 30 << 8);
    // Ten again: the fixture's nine tags and End lose the background colour and gain ExporterInfo.
    ASSERT_EQ(out.tags.size(), 10u);

    // Background colour dropped; limits and scene replaced.
    EXPECT_EQ(out.tags[0].code, tag::kExporterInfo);
    EXPECT_EQ(out.tags[2].code, tag::kDefineSceneAndFrameLabelData);
    SceneLabels labels = read_scene_labels(out.tags[2].body);
    ASSERT_EQ(labels.scenes.size(), 1u);
    EXPECT_EQ(labels.scenes[0].second, "Scene1");
    EXPECT_TRUE(labels.frame_labels.empty());
    ASSERT_EQ(out.tags[3].code, tag::kScriptLimits);
    EXPECT_EQ(read_script_limits(out.tags[3].body).max_recursion_depth, 256);
    EXPECT_EQ(read_script_limits(out.tags[3].body).timeout_seconds, 5);

    // Bold font first as id 2, regular second as id 1, bodies otherwise unchanged.
    Font3 first = read_font3(out.tags[4].body), second = read_font3(out.tags[5].body);
    EXPECT_EQ(first.id, kBoldFontId);
    EXPECT_EQ(first.name, "Bold Face");
    EXPECT_EQ(second.id, kRegularFontId);
    EXPECT_EQ(second.name, "Regular Face");
    // Putting the input id 5 back lets one comparison cover every other byte of the font body.
    EXPECT_EQ(with_font_id(out.tags[5].body, 5), font3(5, "Regular Face"));

    DoAbc abc = read_do_abc(out.tags[6].body);
    EXPECT_EQ(abc.flags, DoAbc::kLazyInitialize);
    EXPECT_EQ(abc.name, "frame1");
    EXPECT_EQ(abc.abc, (Bytes{16, 0, 46, 0, 0xAB, 0xCD}));

    std::vector<Symbol> symbols = read_symbol_class(out.tags[7].body);
    ASSERT_EQ(symbols.size(), 3u);
    EXPECT_EQ(symbols[0].name, "boot_1234");
    EXPECT_EQ(symbols[1].id, 1);
    EXPECT_EQ(symbols[1].name, "MenuFont");
    EXPECT_EQ(symbols[2].id, 2);
    EXPECT_EQ(symbols[2].name, "MenuFontBold");
}

// Packing twice must change nothing: the fonts of a packed file already have ids 1 and 2, and its
// ExporterInfo, limits and scene are dropped and written again with the same values.
TEST(GfxPack, CompressedAndPackedInputGiveTheSameFile) {
    Bytes fws = Fixture().fws();
    Bytes expected = pack_menu_movie(fws);
    EXPECT_EQ(pack_menu_movie(compress_to_cws(fws)), expected);
    EXPECT_EQ(pack_menu_movie(expected), expected) << "packing a packed movie changes it";
}

struct BadInput {
    const char* name;
    // Called inside the test loop, not when the table is built, so the gtest check in
    // compress_to_cws runs within a test and under the case's trace.
    std::function<Bytes()> make;
    const char* message;  // part of the error
};

Bytes with_fixture(const std::function<void(Fixture&)>& change) {
    Fixture f;
    change(f);
    return f.fws();
}

// The first failing check decides the message, so each entry has to satisfy the checks that run
// before the one it aims at. In the corrupt case, bytes 12 and 20 lie past the plain header and
// the two zlib header bytes. Setting byte 7, the top of the length, to 0x7F declares about 2 GB.
const BadInput kBadInputs[] = {
    {"empty", [] { return Bytes{}; }, "too short for a movie header"},
    {"not a movie", [] { Bytes b = Fixture().fws(); b[0] = 'X'; return b; }, "not a movie"},
    {"LZMA", [] { Bytes b = Fixture().fws(); b[0] = 'Z'; return b; }, "LZMA"},
    {"length field larger than file", [] { Bytes b = Fixture().fws(); put_length(b, b.size() + 1); return b; }, "file has"},
    {"length field absurd", [] { Bytes b = Fixture().fws(); b[7] = 0x7F; return b; }, "implausible length"},
    {"corrupt compressed body",
     [] { Bytes b = compress_to_cws(Fixture().fws()); b[12] ^= 0xFF; b[20] ^= 0xFF; return b; }, "inflate"},
    {"compressed body shorter than header says",
     [] { Bytes b = compress_to_cws(Fixture().fws()); put_length(b, Fixture().fws().size() + 3); return b; }, "inflates to"},
    {"tag longer than the file",
     [] {
         Bytes b = Fixture().fws();
         b.resize(b.size() - 6);  // End, ShowFrame and the last two bytes of the SymbolClass
         // The length is made to agree with the shortened file, so that reading the tag is what
         // fails and not the length check.
         put_length(b, b.size());
         return b;
     },
     "remain"},
    {"no End tag",
     [] {
         Bytes b = Fixture().fws();
         // An empty tag is just its 2-byte record header, so this removes End and nothing else.
         b.resize(b.size() - 2);
         put_length(b, b.size());
         return b;
     },
     "without an End tag"},
    {"bytes after End", [] { return with_fixture([](Fixture& f) { f.trailing = {1, 2}; }); }, "follow the End tag"},
    {"two frames", [] { return with_fixture([](Fixture& f) { f.frame_count = 2; }); }, "2 frames"},
    {"not ActionScript 3",
     [] { return with_fixture([](Fixture& f) { f.find(tag::kFileAttributes)->body = write_file_attributes(0); }); },
     "ActionScript 3"},
    {"no bytecode", [] { return with_fixture([](Fixture& f) { f.remove(tag::kDoAbc); }); },
     "no ActionScript bytecode"},
    {"two bytecode blocks",
     [] {
         return with_fixture([](Fixture& f) {
             // Copied first, because insert may reallocate the vector that find points into.
             Tag copy = *f.find(tag::kDoAbc);
             // Index 6 is the original's place, so both blocks stand before ShowFrame; behind it,
             // the packer would complain about the order instead.
             f.tags.insert(f.tags.begin() + 6, copy);
         });
     },
     "more than one ActionScript bytecode"},
    {"no symbol class", [] { return with_fixture([](Fixture& f) { f.remove(tag::kSymbolClass); }); },
     "no SymbolClass"},
    {"no document class",
     [] {
         return with_fixture([](Fixture& f) {
             f.find(tag::kSymbolClass)->body = write_symbol_class({{5, "MenuFont"}, {9, "MenuFontBold"}});
         });
     },
     "no document class"},
    {"bold font class missing",
     [] {
         return with_fixture([](Fixture& f) {
             f.find(tag::kSymbolClass)->body = write_symbol_class({{0, "boot"}, {5, "MenuFont"}});
         });
     },
     "does not bind font class MenuFontBold"},
    {"font class bound to no font",
     [] {
         return with_fixture([](Fixture& f) {
             // The fixture defines fonts 5 and 9 only, so id 7 is bound but leads to no font.
             f.find(tag::kSymbolClass)->body =
                 write_symbol_class({{0, "boot"}, {5, "MenuFont"}, {7, "MenuFontBold"}});
         });
     },
     "which is no font"},
    {"unknown symbol",
     [] {
         return with_fixture([](Fixture& f) {
             f.find(tag::kSymbolClass)->body =
                 write_symbol_class({{0, "boot"}, {5, "MenuFont"}, {9, "MenuFontBold"}, {12, "Picture"}});
         });
     },
     "symbol 12 (Picture) has no place"},
    {"font without layout",
     [] { return with_fixture([](Fixture& f) { f.tags[5].body = font3(9, "Bold Face", false); }); },
     "has no layout"},
    {"font defined twice",
     [] { return with_fixture([](Fixture& f) { f.tags[5].body = font3(5, "Bold Face"); }); },
     "defined twice"},
    {"content the movie does not expect",
     [] { return with_fixture([](Fixture& f) { f.tags.insert(f.tags.begin() + 1, Tag{2, {1, 0, 0}}); }); },
     "tag 2 has no place"},
    {"tag after the frame",
     [] { return with_fixture([](Fixture& f) { f.tags.push_back({tag::kSetBackgroundColor, {0, 0, 0}}); }); },
     "follows the frame's ShowFrame"},
};

// The checks are EXPECTs, so one failing case does not stop the rest. Only FormatError is caught;
// an exception of another type ends the test as a failure.
TEST(GfxPack, RejectsMalformedInputWithAClearError) {
    for (const BadInput& c : kBadInputs) {
        SCOPED_TRACE(c.name);
        try {
            pack_menu_movie(c.make());
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << "message: " << e.what();
        }
    }
}

TEST(MovieHeader, DeclaresTheBytesAndRefusesWhatIsNotAGfxFile) {
    Bytes gfx = pack_menu_movie(Fixture().fws());
    std::string header = make_movie_header(gfx);
    // The semicolon pins the whole number: a size of 512 would otherwise also match 5120.
    EXPECT_NE(header.find("kMenuMovieSize = " + std::to_string(gfx.size()) + ";"), std::string::npos);
    EXPECT_NE(header.find("namespace zarvo::assets"), std::string::npos);
    EXPECT_NE(header.find("    0x47, 0x46, 0x58, 0x0a,"), std::string::npos) << "starts with GFX, version 10";
    EXPECT_EQ(make_movie_header(gfx), header) << "same bytes, same header";

    EXPECT_THROW(make_movie_header(Fixture().fws()), FormatError);
    Bytes cut = gfx;
    // The length field in the header still counts the byte removed here.
    cut.pop_back();
    EXPECT_THROW(make_movie_header(cut), FormatError);
}

}  // namespace
}  // namespace zarvo::gfx

/*
 * Rebuilds the movie from scratch rather than editing the input's tag list. pack_menu_movie goes
 * over the parsed tags once, keeping the attributes, font bodies, bytecode and symbols and
 * refusing what it neither keeps nor finds in droppable. It then checks that the symbols bind a
 * document class and two distinct fonts, and only after that fills a fresh tag list with fixed
 * control tags and renumbered fonts. A failed check throws, so no partial result is returned.
 */
#include "gfx_pack.h"

#include "swf_file.h"
#include "swf_tags.h"

#include <map>
#include <optional>

namespace zarvo::gfx {
namespace {

// menu_movie_file_test.cpp expects these three values in the built movie, so they must change
// together.
constexpr std::uint16_t kExporterVersion = 0x010A;
constexpr ScriptLimits kScriptLimits{256, 5};
constexpr const char* kSceneName = "Scene1";

// Consulted only for codes that the switch in pack_menu_movie does not handle; a code missing from
// both is refused.
bool droppable(std::uint16_t code) {
    switch (code) {
        case tag::kSetBackgroundColor:
        case tag::kProductInfo:
        case tag::kDebugId:
        case tag::kEnableDebugger2:
        case tag::kMetadata:
        case tag::kDefineFontAlignZones:
        case tag::kCsmTextSettings:
        case tag::kDefineFontName:
        // Supplied anew below.
        case tag::kScriptLimits:
        case tag::kDefineSceneAndFrameLabelData:
        // Present in a file that was already packed; dropping it lets such a file be packed again.
        case tag::kExporterInfo:
            return true;
        default:
            return false;
    }
}

std::string tag_name(std::uint16_t code) { return "tag " + std::to_string(code); }

}  // namespace

Bytes pack_menu_movie(const Bytes& input) {
    SwfFile swf = read_swf(input);
    if (swf.frame_count != 1)
        throw FormatError("movie has " + std::to_string(swf.frame_count) + " frames; the menu movie has one");

    // An empty optional means the tag has not been seen, which serves both the duplicate checks in
    // the loop and the checks for missing tags after it.
    std::optional<std::uint32_t> attributes;
    std::map<std::uint16_t, Bytes> fonts;  // by input character id
    std::optional<DoAbc> abc;
    std::optional<std::vector<Symbol>> symbols;
    int show_frames = 0;

    for (const Tag& t : swf.tags) {
        // Applies to droppable tags too. A second ShowFrame gets past here and is reported by the
        // count after the loop.
        if (t.code != tag::kEnd && t.code != tag::kShowFrame && show_frames > 0)
            throw FormatError(tag_name(t.code) + " follows the frame's ShowFrame");
        switch (t.code) {
            case tag::kEnd:
                break;
            case tag::kShowFrame:
                ++show_frames;
                break;
            case tag::kFileAttributes:
                if (attributes) throw FormatError("more than one FileAttributes tag");
                attributes = read_file_attributes(t.body);
                break;
            case tag::kDefineFont3: {
                Font3 f = read_font3(t.body);
                if (!f.has_layout) throw FormatError("font " + std::to_string(f.id) + " (" + f.name + ") has no layout");
                // emplace leaves the map alone when the id is taken. The raw body is stored and
                // the parsed font serves only for checks, so glyph data is not written anew from
                // parsed fields.
                if (!fonts.emplace(f.id, t.body).second)
                    throw FormatError("font id " + std::to_string(f.id) + " is defined twice");
                break;
            }
            case tag::kDoAbc:
                if (abc) throw FormatError("more than one ActionScript bytecode (DoABC) tag");
                abc = read_do_abc(t.body);
                break;
            case tag::kSymbolClass:
                if (symbols) throw FormatError("more than one SymbolClass tag");
                symbols = read_symbol_class(t.body);
                break;
            default:
                if (!droppable(t.code)) throw FormatError(tag_name(t.code) + " has no place in the menu movie");
        }
    }
    if (show_frames != 1) throw FormatError("movie has " + std::to_string(show_frames) + " ShowFrame tags; needs one");
    if (!attributes || !(*attributes & file_attributes::kActionScript3))
        throw FormatError("movie is not marked as ActionScript 3 (FileAttributes)");
    if (!abc) throw FormatError("no ActionScript bytecode (DoABC) tag");
    if (!symbols) throw FormatError("no SymbolClass tag");

    std::optional<std::string> document_class;
    std::optional<std::uint16_t> regular_id, bold_id;
    for (const Symbol& s : *symbols) {
        // Id 0 marks the document class whatever its name.
        if (s.id == 0)
            document_class = s.name;
        else if (s.name == kRegularFontClass)
            regular_id = s.id;
        else if (s.name == kBoldFontClass)
            bold_id = s.id;
        else
            throw FormatError("symbol " + std::to_string(s.id) + " (" + s.name + ") has no place in the menu movie");
    }
    if (!document_class) throw FormatError("SymbolClass names no document class (symbol 0)");
    for (auto [cls, id] : {std::pair{kRegularFontClass, regular_id}, std::pair{kBoldFontClass, bold_id}}) {
        if (!id) throw FormatError(std::string("SymbolClass does not bind font class ") + cls);
        if (!fonts.count(*id))
            throw FormatError(std::string("font class ") + cls + " is bound to symbol " + std::to_string(*id) +
                              ", which is no font");
    }
    if (*regular_id == *bold_id) throw FormatError("both font classes are bound to font " + std::to_string(*bold_id));
    // Two distinct, defined fonts are certain by now, so another count means a further font that
    // no class uses.
    if (fonts.size() != 2)
        throw FormatError("movie defines " + std::to_string(fonts.size()) + " fonts; the menu movie has two");

    // Only the flags are replaced; the block's name and bytecode stay as read.
    abc->flags = DoAbc::kLazyInitialize;

    SwfFile out;
    out.version = swf.version;
    out.stage = swf.stage;
    out.frame_rate = swf.frame_rate;
    out.frame_count = 1;
    auto add = [&](std::uint16_t code, Bytes body) { out.tags.push_back(Tag{code, std::move(body)}); };
    add(tag::kExporterInfo, write_exporter_info(ExporterInfo{kExporterVersion, 0, 0, "", ""}));
    add(tag::kFileAttributes, write_file_attributes(file_attributes::kActionScript3));
    add(tag::kDefineSceneAndFrameLabelData, write_scene_labels(SceneLabels{{{0, kSceneName}}, {}}));
    add(tag::kScriptLimits, write_script_limits(kScriptLimits));
    // With the bold font at 9 and the regular one at 5, as in the tests, they come out as 2 and 1.
    // The SymbolClass below must use the same constants, or a class would bind the wrong font.
    add(tag::kDefineFont3, with_font_id(fonts.at(*bold_id), kBoldFontId));
    add(tag::kDefineFont3, with_font_id(fonts.at(*regular_id), kRegularFontId));
    add(tag::kDoAbc, write_do_abc(*abc));
    add(tag::kSymbolClass, write_symbol_class({{0, *document_class},
                                               {kRegularFontId, kRegularFontClass},
                                               {kBoldFontId, kBoldFontClass}}));
    add(tag::kShowFrame, {});
    add(tag::kEnd, {});
    return write_swf(out, "GFX");
}

}  // namespace zarvo::gfx

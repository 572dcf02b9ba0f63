// Turns the SWF that Haxe writes for the menu movie into the GFx file the module embeds.
#pragma once

#include "byte_io.h"

namespace zarvo::gfx {

// Font classes of the menu movie and the character ids the GFx file gives their fonts.
inline constexpr const char* kRegularFontClass = "MenuFont";
inline constexpr const char* kBoldFontClass = "MenuFontBold";
inline constexpr std::uint16_t kRegularFontId = 1;
inline constexpr std::uint16_t kBoldFontId = 2;

// Output: signature "GFX", uncompressed, with exactly these tags in this order:
// ExporterInfo, FileAttributes, DefineSceneAndFrameLabelData, ScriptLimits, the bold font,
// the regular font, DoABC, SymbolClass, ShowFrame, End.
// Input tags with no place in the menu movie are dropped when they are harmless (background
// colour, metadata, font names and hinting) and rejected otherwise, so that a change to the
// source that adds content fails here instead of vanishing from the file.
// Throws FormatError with a message naming the problem.
Bytes pack_menu_movie(const Bytes& swf);

}  // namespace zarvo::gfx

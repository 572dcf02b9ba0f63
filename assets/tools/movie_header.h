// C++ header that carries the menu movie's bytes into the module.
#pragma once

#include "byte_io.h"

#include <string>

namespace zarvo::gfx {

// The header text for a GFx file. It depends on the bytes alone (no paths, no dates),
// so every build that has the same movie gets the same header.
// Throws FormatError unless the bytes are an uncompressed GFx file of the length its header gives.
std::string make_movie_header(const Bytes& gfx);

}  // namespace zarvo::gfx

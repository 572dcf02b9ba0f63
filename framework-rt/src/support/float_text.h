// f32 numbers as the shortest decimal text that reads back as the same
// number, always without an exponent ("1", "0.25", "0.000001").
#pragma once

#include "support/string.h"

namespace zarvo {

// Infinities and NaN, which have no decimal form, are written "Infinity",
// "-Infinity" and "NaN", the words a movie's number parser takes.
void append_shortest_f32(StringBuilder& out, float value);

}  // namespace zarvo

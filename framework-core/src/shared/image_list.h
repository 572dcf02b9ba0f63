// A mod's image list and what the frame keeps of the layer that draws it.
#pragma once

#include "support/optional.h"
#include "support/string.h"
#include "support/vector.h"
#include "sys/movie_scene.h"

namespace zarvo {

struct Image {
    String source;  // what the movie loads
    String name;    // the mod's own mark for the image; never sent
    float x = 0, y = 0, width = 0, height = 0;  // sent in this order
};

// The image list with a count of its changes, so that an unchanged list
// costs the frame nothing.
struct ImageList {
    Vector<Image> items;  // in drawing order
    u64 revision = 0;     // raised by every change
};

struct ImageLayer {
    String last_sent;  // what the movie holds
    Optional<MovieScene> scene;
    bool cannot_show = false;  // creating or showing the scene failed: for good
    // The list's text as last built, the revision it was built from, and
    // whether it still has to go to the movie (a UI still coming up leaves
    // it for the next change).
    String text;
    u64 built_revision = 0;
    bool to_send = false;
    bool told_coming_up = false;  // that reason was logged
};

// Sources are sent as one field of a line: a tab, line feed or carriage
// return in one is an InvalidArgument.

}  // namespace zarvo

// A mod's pictures on screen: the runtime's image list, turned into one text
// each frame and handed to the embedded movie's image layer, in a scene of
// its own, only when the text changed.
#pragma once

#include "shared/image_list.h"
#include "support/result.h"

namespace zarvo {

ErrorOr<void> check_image_source(StringView source);

// One "source\tx\ty\twidth\theight" line per image, joined by line feeds.
String images_text(Vector<Image> const& images);
String image_scene_name(u16 mod_index);
u32 image_scene_ordering(u16 mod_index);

// Sends the text unless the movie already holds it.
void push_images(ImageLayer& layer, StringView text);
// Tick step: the list's text to the movie, rebuilt only when the list
// changed. With no images and none shown there is nothing to build.
void images_update(ImageLayer& layer, ImageList const& images);
// Takes the images off the screen (the unload's).
void images_off(ImageLayer& layer);

}  // namespace zarvo

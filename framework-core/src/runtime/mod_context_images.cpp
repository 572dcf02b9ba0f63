// The mod-interface operations on the image list; the first image brings in
// the image layer's frame step.
#include "menu/image_layer.h"
#include "shared/mod_context.h"

namespace zarvo {

// The source is checked before the guard is taken, so a refused one changes nothing. Names need
// not be unique: a second image of the same name is added beside the first.
ErrorOr<void> ModContext::add_image(StringView source, StringView name, float x, float y, float width, float height) {
    TRY(check_image_source(source));
    Exclusive<SharedState> state(guard_, state_);
    state->images.items.push(Image{String(source), String(name), x, y, width, height});
    state->steps.images_update = &images_update;
    state->steps.images_off = &images_off;
    ++state->images.revision;
    return {};
}

// Takes out every image of that name and keeps the others in order. With names a, b, a, c,
// removing a moves b to slot 0 and c to slot 1, truncates to 2 and returns 2.
usize ModContext::remove_images(StringView name) {
    Exclusive<SharedState> state(guard_, state_);
    Vector<Image>& images = state->images.items;
    usize kept = 0;
    for (usize i = 0; i < images.size(); ++i)
        if (images[i].name != name) {
            if (kept != i) images[kept] = std::move(images[i]);
            ++kept;
        }
    usize const removed = images.size() - kept;
    images.truncate(kept);
    // The revision moves only when the list did; clear_images keeps the same rule by returning
    // early on an empty list.
    if (removed > 0) ++state->images.revision;
    return removed;
}

void ModContext::clear_images() {
    Exclusive<SharedState> state(guard_, state_);
    if (state->images.items.is_empty()) return;
    state->images.items.clear();
    ++state->images.revision;
}

}  // namespace zarvo

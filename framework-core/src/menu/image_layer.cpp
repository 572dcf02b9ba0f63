/*
 * Serialises a mod's image list to text and hands it to a movie scene of its own. images_update is
 * the frame step: a new list revision rebuilds the text and sets to_send, and push_images then
 * creates the scene, waits for it to load, puts it on screen and calls the movie. That can take
 * several frames, so ImageLayer keeps the progress between calls, and to_send stays set until the
 * text has gone out or the layer gives up.
 */
#include "menu/image_layer.h"

#include "link/host_link.h"
#include "log/log.h"
#include "support/float_text.h"

namespace zarvo {

namespace {

// Image scenes sit above every menu scene of the same mod.
constexpr u32 kImageOrderingBase = 256;

// A UI still coming up is tried again at the next change of the list (and
// logged once); any other failure silences the layer for good.
void give_up(ImageLayer& layer, StringView reason) {
    if (!ui_coming_up(reason)) {
        log_format("images: can't be shown: {}", reason);
        layer.cannot_show = true;
        return;
    }
    if (!layer.told_coming_up) log_format("images: can't be shown: {}", reason);
    layer.told_coming_up = true;
    layer.to_send = false;
}

}  // namespace

// These characters separate fields and lines in images_text, which doesn't escape them; one inside
// a source would shift the fields after it.
ErrorOr<void> check_image_source(StringView source) {
    for (char c : source)
        if (c == '\t' || c == '\n' || c == '\r')
            return Error::invalid_argument("an image source (without tabs or line breaks)");
    return {};
}

// Two images give two lines of five fields with one line feed between them; an empty list gives
// the empty text, which stands for no images.
String images_text(Vector<Image> const& images) {
    StringBuilder out;
    for (usize i = 0; i < images.size(); ++i) {
        Image const& image = images[i];
        if (i > 0) out.append('\n');
        out.append(image.source.view());
        for (float number : {image.x, image.y, image.width, image.height}) {
            out.append('\t');
            append_shortest_f32(out, number);
        }
    }
    return std::move(out).to_string();
}

String image_scene_name(u16 mod_index) { return format("zarvo_images_{}", mod_index); }

u32 image_scene_ordering(u16 mod_index) { return kImageOrderingBase + mod_index; }

void push_images(ImageLayer& layer, StringView text) {
    // Equal text returns before a scene is made, so clearing a layer that last sent nothing
    // creates none.
    if (layer.last_sent == text || layer.cannot_show) return;
    if (!layer.scene) {
        String name = image_scene_name(ZARVO_LINK.mod_index);
        ErrorOr<MovieScene, StringView> created = create_scene(name.view(), image_scene_ordering(ZARVO_LINK.mod_index));
        if (created.is_error()) return give_up(layer, created.error());
        layer.scene = created.release_value();
        layer.told_coming_up = false;
    }
    MovieScene& scene = *layer.scene;
    if (!scene.on_screen) {
        if (!is_loaded(scene)) return;  // tried again next frame
        ErrorOr<void, StringView> shown = put_on_screen(scene);
        if (shown.is_error()) return give_up(layer, shown.error());
    }
    MovieArg const args[] = {MovieArg::string(text)};
    switch (call_root(scene, "root.zarvo_images", args)) {
        case CallResult::Busy: return;  // the same text goes again next frame
        case CallResult::Refused: log_line("images: the movie didn't take the update"); break;
        case CallResult::Done: break;
    }
    // Refused text is recorded as sent too, otherwise the same call and log line would come back
    // in the next frame.
    layer.last_sent = String(text);
}

void images_update(ImageLayer& layer, ImageList const& images) {
    if (images.revision != layer.built_revision) {
        layer.text = images_text(images.items);
        layer.built_revision = images.revision;
        layer.to_send = true;
    }
    if (!layer.to_send) return;
    push_images(layer, layer.text.view());
    // Still loading or busy leaves last_sent different, so to_send stays set and the next frame
    // tries again.
    if (layer.cannot_show || layer.last_sent == layer.text.view()) layer.to_send = false;
}

void images_off(ImageLayer& layer) { push_images(layer, ""); }

}  // namespace zarvo

#include "engine/notification.h"

#include "engine/game_memory.h"

namespace zarvo {

namespace {

using PostNotificationFn = void(ZARVO_WINAPI*)(u64 feed, char const* text);

bool is_continuation(u8 byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool notify(StringView text) {
    Optional<u64> feed = read_place<u64>(places::notification_feed);
    if (!feed || *feed == 0) return false;
    char copy[kNotificationBytes + 1];
    usize kept = 0;
    usize next = 0;  // the first byte of text not taken
    for (; next < text.size() && kept < kNotificationBytes; ++next)
        if (text[next] != '\0') copy[kept++] = text[next];
    while (next < text.size() && text[next] == '\0') ++next;
    // A cut inside a multi-byte character would leave a broken one at the
    // end of what the player reads: drop its first bytes too.
    if (next < text.size() && is_continuation(text.byte(next))) {
        usize back = kept;
        while (back > 0 && kept - back < 3 && is_continuation(u8(copy[back - 1]))) --back;
        if (back > 0 && u8(copy[back - 1]) >= 0xC0) kept = back - 1;
    }
    copy[kept] = '\0';
    game_function<PostNotificationFn>(places::post_notification)(*feed, copy);
    return true;
}

}  // namespace zarvo

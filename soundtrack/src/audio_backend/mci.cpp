/*
 * Turns each playback operation into MCI command strings that go through one sender. A single
 * alias names the open file, so play, volume and status commands act on whatever play opened last.
 */
#include "audio_backend/mci.h"

#include "support/ascii.h"
#include "support/format.h"
#include "support/utf.h"
#include "windows/mod_system_functions.h"

namespace zarvo::soundtrack::mci {

u32 send(StringView command, String* answer) {
    MciSendString mci_send_string = soundtrack::mci_send_string();
    if (mci_send_string == nullptr) return kNoMci;
    WideString wide = to_utf16(command);
    Char16 buffer[kReturnChars] = {};
    u32 error = mci_send_string(wide.c_str(), buffer, kReturnChars, nullptr);
    if (error != 0) return error;
    // The answer is written only on success; a failed command leaves the caller's string
    // untouched.
    if (answer != nullptr) {
        usize length = 0;
        while (length < kReturnChars && buffer[length] != 0) ++length;
        *answer = from_utf16({buffer, length});
    }
    return 0;
}

void full_stop() {
    // Results are ignored because nothing may be open, as before the first play.
    send(format("stop {} wait", kAlias));
    send(format("close {} wait", kAlias));
    send("close all wait");
}

u32 set_volume(u8 volume) {
    // Percent becomes tenths of a percent: 55 gives 550, and 130 is capped to 1000.
    u32 level = (volume > 100 ? 100u : volume) * 10u;
    return send(format("setaudio {} volume to {}", kAlias, level));
}

u32 play(StringView path, u8 volume) {
    full_stop();
    // If the retry without a type fails too, the caller gets this first error.
    if (u32 first = send(format("open \"{}\" type mpegvideo alias {} wait", path, kAlias)); first != 0) {
        if (send(format("open \"{}\" alias {} wait", path, kAlias)) != 0) {
            full_stop();
            return first;
        }
    }
    set_volume(volume);
    // No "wait" here, so the command returns while the sound plays on.
    if (u32 error = send(format("play {}", kAlias)); error != 0) {
        full_stop();
        return error;
    }
    return 0;
}

bool mode_is_playing(StringView mode) { return equals_ignoring_ascii_case(mode.trim_ascii_whitespace(), "playing"); }

bool is_playing() {
    String mode;
    return send(format("status {} mode", kAlias), &mode) == 0 && mode_is_playing(mode);
}

}  // namespace zarvo::soundtrack::mci

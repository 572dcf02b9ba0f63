// The MCI command strings the audio worker sends, one device under one
// alias. Errors are MCI's own codes; 0 is success.
#pragma once

#include "support/string.h"

namespace zarvo::soundtrack::mci {

inline constexpr StringView kAlias = "zarvo_velmora";
inline constexpr usize kReturnChars = 128;
// What a command "fails" with when there is no mciSendStringW.
inline constexpr u32 kNoMci = 0xFFFFFFFF;

// Sends one command with a zeroed 128-character return buffer and no
// callback window; on success stores the device's answer when asked.
u32 send(StringView command, String* answer = nullptr);

// "stop", "close" and "close all", results ignored: nothing of ours (or
// anyone else's in this process) stays open afterwards.
void full_stop();

// Full stop, open (as mpegvideo, then by the file's own type), set the
// volume, play. On failure the device is closed again and the error is the
// first open's when neither open worked.
u32 play(StringView path, u8 volume);

u32 set_volume(u8 volume);

bool is_playing();
// The "status … mode" answer, trimmed and compared without ASCII case.
bool mode_is_playing(StringView mode);

}  // namespace zarvo::soundtrack::mci

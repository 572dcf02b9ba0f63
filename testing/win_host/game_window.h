// A visible window of the test process brought to the foreground, so that
// the module counts the game as focused. Headless Wine makes windows only
// with its null display driver (HKCU\Software\Wine\Drivers: Graphics = null,
// which run-wine.sh sets).
#pragma once

#include <windows.h>

namespace zarvo::win_host {

// The window, or null when none could be made; check the focus with
// process_has_foreground().
HWND show_game_window(wchar_t const* class_name);
// Whether the foreground window belongs to this process.
bool process_has_foreground();

}  // namespace zarvo::win_host

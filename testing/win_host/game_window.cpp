/*
 * Shows a small top-level window and asks for the foreground; the request can be refused, so the
 * second function compares the foreground window's process with the current one.
 */
#include "game_window.h"

namespace zarvo::win_host {

HWND show_game_window(wchar_t const* class_name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, class_name, L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    if (window == nullptr) return nullptr;
    SetForegroundWindow(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return window;
}

bool process_has_foreground() {
    DWORD process = 0;
    // With no foreground window the id stays 0, and the answer is false.
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process == GetCurrentProcessId();
}

}  // namespace zarvo::win_host

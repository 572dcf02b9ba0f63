// A stand-in for xinput1_4.dll in the Wine tests: XInputGetState reports what
// the test last set with standin_set_pad; pads never set are not connected.
#include <windows.h>

namespace {

struct Gamepad {
    WORD buttons;
    BYTE left_trigger;
    BYTE right_trigger;
    SHORT left_x;
    SHORT left_y;
    SHORT right_x;
    SHORT right_y;
};
struct State {
    DWORD packet;
    Gamepad pad;
};
// The packet number takes 4 bytes and Gamepad 2 + 1 + 1 + 4 * 2 = 12, so 16 in total with no
// padding. The caller passes its own buffer, so a changed field would shift what it reads.
static_assert(sizeof(State) == 16);

struct Pad {
    bool connected;
    DWORD packet;
    Gamepad pad;
};
Pad g_pads[4];
CRITICAL_SECTION g_lock;
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK init_lock(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&g_lock);
    return TRUE;
}
// Whichever thread comes first creates the critical section, so no start-up call is needed. The
// section is still held on return: the caller must leave it itself.
void lock() {
    InitOnceExecuteOnce(&g_once, init_lock, nullptr, nullptr);
    EnterCriticalSection(&g_lock);
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI XInputGetState(DWORD pad, State* state) {
    if (pad >= 4 || state == nullptr) return ERROR_BAD_ARGUMENTS;
    lock();
    bool connected = g_pads[pad].connected;
    if (connected) {
        state->packet = g_pads[pad].packet;
        state->pad = g_pads[pad].pad;
    }
    LeaveCriticalSection(&g_lock);
    return connected ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

__declspec(dllexport) void WINAPI standin_set_pad(DWORD pad, WORD buttons, SHORT lx, SHORT ly, BOOL connected) {
    if (pad >= 4) return;
    lock();
    Pad& p = g_pads[pad];
    p.connected = connected != FALSE;
    // Counted up on each set, even with equal values or a disconnect, so a reader comparing packet
    // numbers notices it.
    p.packet += 1;
    p.pad = Gamepad{buttons, 0, 0, lx, ly, 0, 0};
    LeaveCriticalSection(&g_lock);
}

}

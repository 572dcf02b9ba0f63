// A stand-in for winmm.dll in the Wine tests: mciSendStringW whose "open"
// does not return for ZARVO_STANDIN_OPEN_MS milliseconds (20,000 unless
// set), like an MCI driver that hangs; every other command succeeds at once
// and "status ... mode" answers "playing". The commands are kept for the
// test (standin_command_count, standin_command), with when the latest open
// began and on which thread (standin_open).
// Keeps mmsystem.h, and its declaration of mciSendStringW, out.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

CRITICAL_SECTION g_lock;
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
std::vector<std::wstring>* g_commands = nullptr;
ULONGLONG g_open_started = 0;  // GetTickCount64 when the latest open began
DWORD g_open_thread = 0;

BOOL CALLBACK init(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&g_lock);
    g_commands = new std::vector<std::wstring>();
    return TRUE;
}

// From the process's environment block, which the test may set at run time.
DWORD open_delay_ms() {
    char text[32];
    DWORD n = GetEnvironmentVariableA("ZARVO_STANDIN_OPEN_MS", text, sizeof text);
    return n > 0 && n < sizeof text ? DWORD(std::strtoul(text, nullptr, 10)) : 20'000;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI mciSendStringW(LPCWSTR command, LPWSTR answer, UINT size, HWND) {
    InitOnceExecuteOnce(&g_once, init, nullptr, nullptr);
    std::wstring text = command != nullptr ? command : L"";
    EnterCriticalSection(&g_lock);
    g_commands->push_back(text);
    LeaveCriticalSection(&g_lock);
    if (text.rfind(L"open ", 0) == 0) {
        EnterCriticalSection(&g_lock);
        g_open_started = GetTickCount64();
        g_open_thread = GetCurrentThreadId();
        LeaveCriticalSection(&g_lock);
        Sleep(open_delay_ms());
    }
    if (answer != nullptr && size > 0) {
        std::wstring reply = text.rfind(L"status ", 0) == 0 ? L"playing" : L"";
        lstrcpynW(answer, reply.c_str(), int(size));
    }
    return 0;
}

extern "C" __declspec(dllexport) int WINAPI standin_command_count() {
    InitOnceExecuteOnce(&g_once, init, nullptr, nullptr);
    EnterCriticalSection(&g_lock);
    int n = int(g_commands->size());
    LeaveCriticalSection(&g_lock);
    return n;
}

// Copies command `index` (0-based) into `out`; FALSE when there is none.
extern "C" __declspec(dllexport) BOOL WINAPI standin_command(int index, wchar_t* out, int size) {
    InitOnceExecuteOnce(&g_once, init, nullptr, nullptr);
    EnterCriticalSection(&g_lock);
    bool found = index >= 0 && size_t(index) < g_commands->size();
    if (found) lstrcpynW(out, (*g_commands)[size_t(index)].c_str(), size);
    LeaveCriticalSection(&g_lock);
    return found;
}

// When the latest open began (GetTickCount64) and its thread; 0 before any.
extern "C" __declspec(dllexport) ULONGLONG WINAPI standin_open(DWORD* thread) {
    InitOnceExecuteOnce(&g_once, init, nullptr, nullptr);
    EnterCriticalSection(&g_lock);
    ULONGLONG started = g_open_started;
    if (thread != nullptr) *thread = g_open_thread;
    LeaveCriticalSection(&g_lock);
    return started;
}

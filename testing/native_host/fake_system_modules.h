// A kernel32 and a user32 whose focus, process and keyboard functions the
// test gives (the rest answer nothing), registered in a fake loader: enough
// for the module's table of system functions.
#pragma once

#include "support/platform.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_module.h"

namespace zarvo::testing {

struct WindowFunctions {
    void const* current_process_id;        // GetCurrentProcessId
    void const* async_key_state;           // GetAsyncKeyState
    void const* foreground_window;         // GetForegroundWindow
    void const* window_thread_process_id;  // GetWindowThreadProcessId
};

class FakeSystemModules {
public:
    FakeSystemModules(FakeLoader& loader, WindowFunctions const& f)
        : kernel32_({{"VirtualAlloc", nothing()},
                     {"VirtualFree", nothing()},
                     {"VirtualProtect", nothing()},
                     {"FlushInstructionCache", nothing()},
                     {"GetCurrentProcess", nothing()},
                     {"GetCurrentProcessId", f.current_process_id},
                     {"GetEnvironmentVariableW", nothing()}}),
          user32_({{"GetAsyncKeyState", f.async_key_state},
                   {"GetForegroundWindow", f.foreground_window},
                   {"GetWindowThreadProcessId", f.window_thread_process_id},
                   {"GetWindowLongPtrW", nothing()},
                   {"SetWindowLongPtrW", nothing()},
                   {"CallWindowProcW", nothing()}}) {
        loader.add(u"kernel32.dll", kernel32_.base());
        loader.add(u"user32.dll", user32_.base());
    }

private:
    static void* ZARVO_WINAPI answer_nothing() { return nullptr; }
    static void const* nothing() { return reinterpret_cast<void const*>(&answer_nothing); }

    FakeModule kernel32_;
    FakeModule user32_;
};

}  // namespace zarvo::testing

// The loaded-module walk and the export reader against the real system
// modules: every answer must equal what the system loader reports.
#include <gtest/gtest.h>

#include "windows_host.h"
#include "win32/game_imports.h"
#include "win32/loaded_modules.h"
#include "win32/system_functions.h"

using namespace zarvo;

namespace {

// Gives 0 when the module has no such export, which the kernelbase test below relies on.
uptr loader_address(wchar_t const* module, char const* name) {
    return reinterpret_cast<uptr>(GetProcAddress(GetModuleHandleW(module), name));
}

// The narrow names differ in case from the wide ones on purpose: the lookup ignores case.
TEST(Resolver, FindsTheSystemModulesTheLoaderHas) {
    winunit::windows_host();
    // A console program need not have user32.dll loaded, and the lookup finds only what is loaded.
    LoadLibraryW(L"user32.dll");
    for (auto [wide, narrow] : {std::pair{L"kernel32.dll", "KERNEL32.DLL"}, std::pair{L"ntdll.dll", "ntdll.dll"},
                                std::pair{L"user32.dll", "User32.Dll"}}) {
        Optional<uptr> found = find_loaded_module(StringView::from_c_string(narrow));
        ASSERT_TRUE(found.has_value()) << narrow;
        EXPECT_EQ(*found, reinterpret_cast<uptr>(GetModuleHandleW(wide))) << narrow;
    }
    // The whole file name has to match, so a name without its extension finds nothing.
    EXPECT_FALSE(find_loaded_module("kernel32").has_value());
    EXPECT_FALSE(find_loaded_module("xinput1_4.dll").has_value());  // never loaded by a lookup
    // GetModuleHandleW doesn't load anything either, so null here shows that the lookup above left
    // the module unloaded.
    EXPECT_EQ(GetModuleHandleW(L"xinput1_4.dll"), nullptr);
}

// GetProcAddress follows forwarded exports to their target, so the export reader has to reach the
// same final address. VirtualAlloc is asked of two modules, and each answer must match the
// loader's for that module.
TEST(Resolver, ExportsEqualTheLoadersAnswersModuleByModule) {
    winunit::windows_host();
    LoadLibraryW(L"user32.dll");
    struct Case {
        wchar_t const* module;
        char const* name;
    };
    Case cases[] = {{L"kernel32.dll", "CreateFileW"},      {L"kernel32.dll", "VirtualAlloc"},
                    {L"kernel32.dll", "LoadLibraryW"},     {L"kernelbase.dll", "VirtualAlloc"},
                    {L"kernelbase.dll", "GetTickCount64"}, {L"ntdll.dll", "RtlAddFunctionTable"},
                    {L"user32.dll", "GetAsyncKeyState"},   {L"user32.dll", "CallWindowProcW"}};
    for (auto const& c : cases) {
        // A module handle is the address where the module's image starts, which is what the export
        // reader takes.
        Optional<uptr> found = find_export(reinterpret_cast<uptr>(GetModuleHandleW(c.module)),
                                           StringView::from_c_string(c.name));
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(*found, loader_address(c.module, c.name)) << c.name;
    }
}

TEST(Resolver, KernelFunctionsComeFromKernelbaseWhenItHasThem) {
    winunit::windows_host();
    char const* names[] = {"VirtualAlloc",     "VirtualFree",          "VirtualProtect",  "FlushInstructionCache",
                           "GetCurrentProcess", "GetCurrentProcessId", "GetEnvironmentVariableW",
                           "CreateFileW",      "LoadLibraryW",         "GetTickCount64",  "Sleep",
                           "AcquireSRWLockExclusive"};
    for (char const* name : names) {
        Optional<uptr> found = find_kernel_function(StringView::from_c_string(name));
        ASSERT_TRUE(found.has_value()) << name;
        uptr from_kernelbase = loader_address(L"kernelbase.dll", name);
        // The expected address is kernelbase's when it exports the name, and kernel32's only when
        // loader_address gave 0 for kernelbase.
        EXPECT_EQ(*found, from_kernelbase != 0 ? from_kernelbase : loader_address(L"kernel32.dll", name)) << name;
    }
    EXPECT_FALSE(find_kernel_function("NoSuchFunctionAnywhere").has_value());
}

TEST(Resolver, TheSystemTableHoldsWhatTheLoaderReports) {
    winunit::windows_host();
    // user32.dll must be loaded before the first system_functions() call of the process, because
    // that call settles the table for good.
    ASSERT_NE(LoadLibraryW(L"user32.dll"), nullptr);
    SystemFunctions const* table = system_functions();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(reinterpret_cast<uptr>(table->virtual_alloc), *find_kernel_function("VirtualAlloc"));
    EXPECT_EQ(reinterpret_cast<uptr>(table->get_environment_variable), *find_kernel_function("GetEnvironmentVariableW"));
    EXPECT_EQ(reinterpret_cast<uptr>(table->get_async_key_state), loader_address(L"user32.dll", "GetAsyncKeyState"));
    EXPECT_EQ(reinterpret_cast<uptr>(table->call_window_proc), loader_address(L"user32.dll", "CallWindowProcW"));
    // Calls through the table, which shows that the entry works as a function and not only that
    // its address matches.
    EXPECT_EQ(table->get_current_process_id(), GetCurrentProcessId());
}

// Run in a process of its own: the table is settled once per process.
TEST(NoUser32, TheSystemTableFailsAsAWhole) {
    winunit::windows_host();
    // Other tests here load user32.dll, and in the same process the failure could no longer be
    // provoked, so the test skips itself.
    if (GetModuleHandleW(L"user32.dll") != nullptr) GTEST_SKIP() << "user32.dll is already loaded here";
    // One missing module gives no table at all, even though the kernel functions could be found.
    EXPECT_EQ(system_functions(), nullptr);
    ASSERT_NE(LoadLibraryW(L"user32.dll"), nullptr);
    EXPECT_EQ(system_functions(), nullptr);  // a failure is final
}

}  // namespace

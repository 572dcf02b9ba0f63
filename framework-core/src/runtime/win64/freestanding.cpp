// What the compiler expects from a C++ runtime in a module that has none.
// Only the shipped DLL links this; native builds use the platform's.
#include "support/memory.h"
#include "support/panic.h"

void operator delete(void* block) noexcept { zarvo::mem_free(block); }
void operator delete(void* block, zarvo::usize) noexcept { zarvo::mem_free(block); }

extern "C" void __cxa_pure_virtual() { ZARVO_PANIC("pure virtual function called"); }

extern "C" zarvo::usize strlen(char const* text) {
    zarvo::usize n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

extern "C" void* memchr(void const* block, int value, zarvo::usize n) {
    auto const* bytes = static_cast<unsigned char const*>(block);
    for (zarvo::usize i = 0; i < n; ++i)
        if (bytes[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(bytes + i);
    return nullptr;
}

/*
 * Maps the region at an address the system picks and hands out memory inside it by offset. Writes,
 * stubs and at() go through back(), which checks the bounds, walks the touched pages and records
 * them in two sets, so a later call skips what is already done. A stub's page stays readable and
 * writable as well as executable, so data can share it.
 */
#include "game_image.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace zarvo::sim {

namespace {

constexpr std::uint64_t kPage = 0x1000;

[[noreturn]] void fail(char const* what) {
    std::fprintf(stderr, "simulated game: %s\n", what);
    std::abort();
}

}  // namespace

GameImage::GameImage(std::uint64_t size) : size_(size) {
#if defined(_WIN32)
    base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    if (base_ == nullptr) fail("can't reserve the image");
#else
    void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) fail("can't reserve the image");
    base_ = static_cast<std::uint8_t*>(region);
#endif
}

GameImage::~GameImage() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_);
#endif
}

std::uint8_t* GameImage::at(std::uint32_t offset, std::size_t size) {
    back(offset, size, false);
    return base_ + offset;
}

void GameImage::put_stub(std::uint32_t offset, void const* target) {
    // Twelve bytes: a two-byte opcode, the eight-byte target at code + 2, and a two-byte jump. The
    // jump overwrites rax. A stub that crosses a page boundary gets both pages made executable.
    back(offset, 12, true);
    // movabs rax, target; jmp rax
    std::uint8_t code[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
    auto address = reinterpret_cast<std::uint64_t>(target);
    std::memcpy(code + 2, &address, 8);
    std::memcpy(base_ + offset, code, sizeof code);
#if defined(_WIN32)
    FlushInstructionCache(GetCurrentProcess(), base_ + offset, sizeof code);
#endif
}

void GameImage::back(std::uint64_t offset, std::size_t size, bool executable) {
    if (offset + size > size_) fail("a place beyond the image");
    // Rounds down to the first touched page: offset 0x1FFC with size 8 covers pages 0x1000 and
    // 0x2000.
    for (std::uint64_t page = offset / kPage * kPage; page < offset + size; page += kPage) {
        bool backed = backed_pages_.count(page) != 0;
        bool runs = executable_pages_.count(page) != 0;
        // A data write to a stub's page also ends here, so the page keeps its execute right.
        if (backed && (runs || !executable)) continue;
#if defined(_WIN32)
        DWORD protection = executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
        if (!backed) {
            if (VirtualAlloc(base_ + page, kPage, MEM_COMMIT, protection) == nullptr) fail("can't commit a page");
        } else {
            DWORD old = 0;
            if (!VirtualProtect(base_ + page, kPage, protection, &old)) fail("can't make a page executable");
        }
#else
        // Natively every page is backed on first touch; only stubs need more.
        if (executable && mprotect(base_ + page, kPage, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
            fail("can't make a page executable");
#endif
        backed_pages_.insert(page);
        if (executable) executable_pages_.insert(page);
    }
}

}  // namespace zarvo::sim

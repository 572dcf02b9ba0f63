#include "support/memory.h"

#include "link/host_link.h"
#include "support/panic.h"

namespace zarvo {

void* mem_alloc(usize size) {
    void* block = ZARVO_LINK.alloc.get()(size == 0 ? 1 : size);
    ZARVO_VERIFY_MSG(block != nullptr, "out of memory");
    return block;
}

void* mem_realloc(void* block, usize size) {
    if (block == nullptr) return mem_alloc(size);
    void* moved = ZARVO_LINK.realloc.get()(block, size == 0 ? 1 : size);
    ZARVO_VERIFY_MSG(moved != nullptr, "out of memory");
    return moved;
}

void mem_free(void* block) {
    if (block != nullptr) ZARVO_LINK.free.get()(block);
}

// In the DLL these calls land on the module's own forwarders, which jump
// through the link's memcpy/memmove/memset/memcmp cells.
void mem_copy(void* dst, const void* src, usize n) { __builtin_memcpy(dst, src, n); }
void mem_move(void* dst, const void* src, usize n) { __builtin_memmove(dst, src, n); }
void mem_fill(void* dst, u8 value, usize n) { __builtin_memset(dst, value, n); }
int mem_compare(const void* a, const void* b, usize n) { return __builtin_memcmp(a, b, n); }

}  // namespace zarvo

// Heap memory, all of it from the host link's alloc/free/realloc cells.
#pragma once

#include <new>
#include <utility>

#include "support/platform.h"

namespace zarvo {

// Never returns null: running out of memory is an invariant failure.
void* mem_alloc(usize size);
void* mem_realloc(void* block, usize size);
void mem_free(void* block);

void mem_copy(void* dst, const void* src, usize n);
void mem_move(void* dst, const void* src, usize n);
void mem_fill(void* dst, u8 value, usize n);
int mem_compare(const void* a, const void* b, usize n);

template <typename T, typename... Args>
T* make(Args&&... args) {
    static_assert(alignof(T) <= 16, "over-aligned objects need their own allocation");
    return new (mem_alloc(sizeof(T))) T(std::forward<Args>(args)...);
}

template <typename T>
void destroy(T* object) {
    if (object == nullptr) return;
    object->~T();
    mem_free(object);
}

}  // namespace zarvo

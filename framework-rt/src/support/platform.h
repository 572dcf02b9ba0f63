// Basic types and the calling convention shared with Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvo {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using usize = std::size_t;
using uptr = std::uintptr_t;

}  // namespace zarvo

// Every function pointer that crosses the module boundary uses the Windows
// x64 convention. On Windows that is the default; natively it must be spelled
// out so that fakes and callers agree.
#if defined(_WIN32)
#define ZARVO_WINAPI
#else
#define ZARVO_WINAPI __attribute__((ms_abi))
#endif

#if defined(_WIN32)
#define ZARVO_EXPORT extern "C" __attribute__((used))
#else
#define ZARVO_EXPORT extern "C" __attribute__((used, visibility("default")))
#endif

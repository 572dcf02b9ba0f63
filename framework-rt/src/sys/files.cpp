#include "sys/files.h"

#include "link/host_link.h"
#include "support/utf.h"

namespace zarvo {

namespace {
constexpr u32 kGenericRead = 0x80000000;
constexpr u32 kShareAll = 0x1 | 0x2 | 0x4;
constexpr u32 kOpenExisting = 3;
constexpr u32 kNormalAttributes = 0x80;
constexpr u32 kChunk = 1024;
}  // namespace

WideString path_under(WideString const& base, StringView relative) {
    WideString path = base.clone();
    path.append(relative);
    return path;
}

Optional<Vector<u8>> read_file(char16_t const* path, usize limit) {
    Handle file = ZARVO_LINK.create_file.get()(path, kGenericRead, kShareAll, nullptr, kOpenExisting,
                                               kNormalAttributes, nullptr);
    if (file == nullptr || file == reinterpret_cast<Handle>(~uptr(0))) return none;
    Vector<u8> bytes;
    u8 chunk[kChunk];
    while (bytes.size() < limit) {
        u32 got = 0;
        if (ZARVO_LINK.read_file.get()(file, chunk, kChunk, &got, nullptr) == 0 || got == 0) break;
        if (got > kChunk) got = kChunk;
        for (u32 i = 0; i < got && bytes.size() < limit; ++i) bytes.push(chunk[i]);
    }
    ZARVO_LINK.close_handle.get()(file);
    return bytes;
}

}  // namespace zarvo

// libFuzzer target: any bytes as a loaded image, looked up through its export
// table. The image gets exactly the memory the reader may touch (the header
// page, or SizeOfImage bytes once the headers parse) and nothing around it,
// so ASan reports any read outside the image. A lookup must also never
// answer with an address outside the image. The image is in the loader list
// as self.dll, so forwarders to "self.<name>" lead back into it.
//
// Seeds are images laid out as testing::FakeImage lays them out (headers at
// 0x80, export directory, then functions, names, ordinals and strings),
// trimmed after their last non-zero byte: the harness pads with zeros.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/host_link.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_loader.h"
#include "win32/loaded_modules.h"

using namespace zarvo;

namespace {

constexpr size_t kHeaderPage = 0x1000;
// Larger claims are skipped: the name-table scan grows with the image, and
// with 1 MiB images the runs were over ten times slower.
constexpr size_t kMaxImage = 0x10000;
constexpr size_t kMaxOwnNames = 8;
constexpr size_t kMaxNameLength = 300;  // past the reader's forwarder limit

// A broken invariant in the module must crash where libFuzzer sees it.
void ZARVO_WINAPI trap() { __builtin_trap(); }
constinit AbortFn const kTrap = trap;

struct Bytes {
    uint8_t const* data;
    size_t size;

    bool u32_at(uint64_t offset, uint32_t& out) const {
        if (offset > size || size - offset < 4) return false;
        std::memcpy(&out, data + offset, 4);
        return true;
    }
    bool u16_at(uint64_t offset, uint16_t& out) const {
        if (offset > size || size - offset < 2) return false;
        std::memcpy(&out, data + offset, 2);
        return true;
    }
};

// SizeOfImage when the headers are what the reader accepts before trusting
// it (signatures and the field itself inside the first page); 0 otherwise.
uint64_t claimed_image_size(Bytes page) {
    uint16_t mz = 0, magic = 0;
    uint32_t headers = 0, pe = 0, size = 0;
    if (!page.u16_at(0, mz) || mz != 0x5A4D || !page.u32_at(0x3C, headers)) return 0;
    if (!page.u32_at(headers, pe) || pe != 0x00004550) return 0;
    if (!page.u16_at(uint64_t(headers) + 24, magic) || magic != 0x20B) return 0;
    if (!page.u32_at(uint64_t(headers) + 24 + 56, size)) return 0;
    return size;
}

// The first few names of the image's own name table, read loosely (any
// bound the buffer allows), so lookups hit the entries the input holds.
void add_own_names(Bytes image, std::vector<std::string>& names) {
    uint32_t headers = 0, directory = 0, count = 0, table = 0;
    if (!image.u32_at(0x3C, headers) || !image.u32_at(uint64_t(headers) + 24 + 112, directory)) return;
    if (!image.u32_at(uint64_t(directory) + 24, count) || !image.u32_at(uint64_t(directory) + 32, table)) return;
    size_t const limit = names.size() + kMaxOwnNames;
    for (uint32_t i = 0; i < count && names.size() < limit; ++i) {
        uint32_t at = 0;
        if (!image.u32_at(uint64_t(table) + 4 * uint64_t(i), at)) return;
        if (at >= image.size) continue;
        size_t length = 0;
        while (at + length < image.size && length < kMaxNameLength && image.data[at + length] != 0) ++length;
        names.emplace_back(reinterpret_cast<char const*>(image.data + at), length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::FakeHost::install();
    ZARVO_LINK.abort.cell = &kTrap;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    uint8_t page[kHeaderPage] = {};
    std::memcpy(page, data, size < kHeaderPage ? size : kHeaderPage);
    uint64_t claimed = claimed_image_size({page, kHeaderPage});
    if (claimed > kMaxImage) return 0;
    size_t image_size = claimed > kHeaderPage ? size_t(claimed) : kHeaderPage;

    // Its own heap block, so ASan's red zones sit right at both ends.
    std::unique_ptr<uint8_t[]> image(new uint8_t[image_size]());
    std::memcpy(image.get(), data, size < image_size ? size : image_size);
    uptr base = reinterpret_cast<uptr>(image.get());

    testing::FakeLoader loader;
    loader.add(u"self.dll", base);

    std::vector<std::string> names = {"Alpha", "Beta", "", std::string(kMaxNameLength, 'A')};
    add_own_names({image.get(), image_size}, names);
    for (std::string const& name : names) {
        Optional<uptr> found = find_export(base, StringView(name.data(), name.size()));
        if (found && (*found < base || *found - base >= image_size)) {
            std::fprintf(stderr, "export \"%s\" found at image offset %#llx, outside the image of %#zx bytes\n",
                         name.c_str(), static_cast<unsigned long long>(*found - base), image_size);
            std::abort();
        }
    }
    return 0;
}

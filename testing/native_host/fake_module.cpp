/*
 * Makes a set of functions callable as the exports of an in-memory module. A FakeImage supplies
 * the headers and export table, which are copied into executable memory, and a jump stub is
 * written at each exported address.
 */
#include "testing/native_host/fake_module.h"

#include <sys/mman.h>

#include <cstring>

#include "testing/native_host/fake_loader.h"

namespace zarvo::testing {

namespace {
constexpr size_t kImageSize = 0x10000;
// Stubs fill the upper half of the image, leaving room for 2048 of 16 bytes; the export tables and
// strings must end below this offset.
constexpr uint32_t kStubs = 0x8000;
constexpr uint32_t kStubSize = 16;
}  // namespace

FakeModule::FakeModule(std::vector<std::pair<std::string, void const*>> const& functions) {
    std::vector<FakeExport> exports;
    for (size_t i = 0; i < functions.size(); ++i)
        exports.push_back({functions[i].first, kStubs + static_cast<uint32_t>(i) * kStubSize});
    FakeImage layout(exports);
    void* mapped = mmap(nullptr, kImageSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // After a failed mapping image_ stays null, so base() is 0 and the destructor unmaps nothing.
    if (mapped == MAP_FAILED) return;
    image_ = static_cast<uint8_t*>(mapped);
    std::memcpy(image_, layout.bytes().data(), layout.bytes().size());
    for (size_t i = 0; i < functions.size(); ++i) {
        uint8_t* stub = image_ + kStubs + i * kStubSize;
        // movabs rax, target; jmp rax
        stub[0] = 0x48;
        stub[1] = 0xB8;
        auto target = reinterpret_cast<uint64_t>(functions[i].second);
        std::memcpy(stub + 2, &target, 8);
        stub[10] = 0xFF;
        stub[11] = 0xE0;
    }
}

FakeModule::~FakeModule() {
    if (image_ != nullptr) munmap(image_, kImageSize);
}

}  // namespace zarvo::testing

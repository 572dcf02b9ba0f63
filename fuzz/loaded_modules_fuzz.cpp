// libFuzzer target: a loaded-module list shaped by the input (up to 40
// entries whose links lead anywhere in the list, back to the head, to null
// or round in circles; bases, some zero; base names of any UTF-16 units)
// and a name asked for. The walk must end, read nothing outside the list,
// and answer exactly what a walk written here from the list's rules answers:
// the first entry on the way, at most 4096 steps, with a base and a base
// name equal to the wanted one under ASCII case folding.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "support/panic.h"
#include "testing/native_host/fake_host.h"
#include "win32/loaded_modules.h"
#include "win32/process_block.h"

using namespace zarvo;

namespace {

constexpr size_t kEntrySize = 0x60;

template <typename T>
void put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

uint32_t fold(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz::ByteReader in(data, size);
    std::string wanted;
    for (size_t n = in.byte() % 16; n > 0 && !in.empty(); --n) wanted += char(in.byte());

    size_t const count = in.byte() % 41;
    // Each entry and each name is a block of its own, so ASan sees any read
    // past one.
    std::vector<std::unique_ptr<uint8_t[]>> entries;
    std::vector<std::u16string> names(count);
    std::vector<std::unique_ptr<char16_t[]>> buffers;
    std::vector<uint64_t> bases(count);
    std::vector<int> next(count);  // -1 head, -2 null, else an entry
    auto block = std::make_unique<uint8_t[]>(0x100);
    auto loader = std::make_unique<uint8_t[]>(0x40);
    std::memset(block.get(), 0, 0x100);
    std::memset(loader.get(), 0, 0x40);
    uintptr_t const head = reinterpret_cast<uintptr_t>(loader.get()) + 0x20;
    for (size_t i = 0; i < count; ++i) {
        entries.push_back(std::make_unique<uint8_t[]>(kEntrySize));
        std::memset(entries[i].get(), 0, kEntrySize);
        uint8_t shape = in.byte();
        bases[i] = (shape & 0x80) ? 0 : 0x10000 * (i + 1);
        next[i] = (shape & 0x40) ? -1 : (shape & 0x20) ? -2 : int(in.byte() % count);
        size_t length = in.byte() % 12;
        // Names borrow the wanted text often, so matches are found, with
        // its case changed and units beyond ASCII mixed in.
        for (size_t k = 0; k < length; ++k) {
            uint8_t how = in.byte();
            char16_t unit = (how & 0xC0) == 0 && k < wanted.size()
                                ? char16_t(uint8_t(wanted[k]) ^ ((how & 1) ? 0x20 : 0))
                                : char16_t(how | ((how & 0x80) ? (in.byte() << 8) : 0));
            names[i] += unit;
        }
        buffers.push_back(std::make_unique<char16_t[]>(names[i].size() + 1));
        std::memcpy(buffers[i].get(), names[i].data(), names[i].size() * 2);
    }
    auto address = [&](int link) -> uintptr_t {
        return link == -1 ? head : link == -2 ? 0 : reinterpret_cast<uintptr_t>(entries[size_t(link)].get());
    };
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = entries[i].get();
        put<uintptr_t>(e, address(next[i]));
        put<uint64_t>(e + 0x20, bases[i]);
        put<uint16_t>(e + 0x48, uint16_t(names[i].size() * 2));
        put<uintptr_t>(e + 0x50, names[i].empty() ? 0 : reinterpret_cast<uintptr_t>(buffers[i].get()));
    }
    put<uintptr_t>(loader.get() + 0x20, count == 0 ? head : address(in.byte() % 2 ? -2 : 0));
    put<uintptr_t>(block.get() + 0x18, reinterpret_cast<uintptr_t>(loader.get()));

    // The walk, as the list's rules give it.
    std::optional<uint64_t> expected;
    int link = count == 0 ? -1 : (*reinterpret_cast<uintptr_t*>(loader.get() + 0x20) == 0 ? -2 : 0);
    for (size_t steps = 0; steps < 4096 && link >= 0 && !expected; ++steps) {
        size_t i = size_t(link);
        bool same = bases[i] != 0 && !names[i].empty() && names[i].size() == wanted.size();
        for (size_t k = 0; same && k < wanted.size(); ++k)
            same = names[i][k] < 0x80 && uint8_t(wanted[k]) < 0x80 && fold(names[i][k]) == fold(uint8_t(wanted[k]));
        if (same) expected = bases[i];
        link = next[i];
    }

    set_fake_process_environment_block(block.get());
    Optional<uptr> found = find_loaded_module(StringView(wanted.data(), wanted.size()));
    set_fake_process_environment_block(nullptr);
    ZARVO_VERIFY(found.has_value() == expected.has_value());
    if (expected) ZARVO_VERIFY(*found == *expected);
    return 0;
}

/*
 * Builds, in plain byte vectors, the structures that a walk over loaded Windows modules reads.
 * FakeImage writes PE headers and an export directory into a zeroed image. FakeLoader builds a
 * process environment block whose loader data heads a circular list of module entries, hands it
 * over on construction and withdraws it on destruction. Image and list meet only in add(), which
 * records a base address without owning the image, so the image must outlive its use through the
 * list.
 */
#include "testing/native_host/fake_loader.h"

#include <cstring>

#include "win32/process_block.h"

namespace zarvo::testing {

namespace {
template <typename T>
void put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    // Copying bytes allows unaligned offsets. There is no bounds check, so the caller must keep
    // the whole value inside the vector.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}
}  // namespace

FakeImage::FakeImage(std::vector<FakeExport> const& exports) : bytes_(0x10000, 0) {
    put<uint16_t>(bytes_, 0, 0x5A4D);
    put<uint32_t>(bytes_, 0x3C, kHeaders);
    put<uint32_t>(bytes_, kHeaders, 0x00004550);
    put<uint16_t>(bytes_, kOptionalHeader, 0x20B);
    put<uint32_t>(bytes_, kOptionalHeader + 56, static_cast<uint32_t>(bytes_.size()));  // SizeOfImage
    put<uint32_t>(bytes_, kOptionalHeader + 108, 16);

    // Layout inside the export directory: header, functions, names,
    // ordinals, then strings (names and forwarder texts).
    size_t const n = exports.size();
    // The tables follow one another without gaps. For two exports, functions start at 0x1028,
    // names at 0x1030, ordinals at 0x1038 and strings at 0x103C.
    size_t functions = kExportDirectory + 40;
    size_t names = functions + 4 * n;
    size_t ordinals = names + 4 * n;
    size_t strings = ordinals + 2 * n;
    for (size_t i = 0; i < n; ++i) {
        auto const& e = exports[i];
        put<uint32_t>(bytes_, names + 4 * i, e.name.empty() ? 0 : static_cast<uint32_t>(strings));
        std::memcpy(bytes_.data() + strings, e.name.data(), e.name.size());
        // The extra byte is the terminating NUL, already there because the image starts out
        // zeroed.
        strings += e.name.size() + 1;
        // With a zero offset, name i selects function i. With three exports, an offset of 5 on the
        // second gives 6, beyond the function table.
        put<uint16_t>(bytes_, ordinals + 2 * i, static_cast<uint16_t>(i + e.ordinal_offset));
        uint32_t address = e.rva;
        if (!e.forward_to.empty()) {
            // In the PE format an export address inside the export directory's range marks a
            // forwarder. The text therefore sits in the string area, and the size computed after
            // the loop covers it.
            address = static_cast<uint32_t>(strings);
            std::memcpy(bytes_.data() + strings, e.forward_to.data(), e.forward_to.size());
            strings += e.forward_to.size() + 1;
        }
        put<uint32_t>(bytes_, functions + 4 * i, address);
    }
    uint32_t size = static_cast<uint32_t>(strings - kExportDirectory);
    put<uint32_t>(bytes_, kOptionalHeader + 112, kExportDirectory);
    put<uint32_t>(bytes_, kOptionalHeader + 116, size);
    put<uint32_t>(bytes_, kExportDirectory + 20, static_cast<uint32_t>(n));
    put<uint32_t>(bytes_, kExportDirectory + 24, static_cast<uint32_t>(n));
    put<uint32_t>(bytes_, kExportDirectory + 28, static_cast<uint32_t>(functions));
    put<uint32_t>(bytes_, kExportDirectory + 32, static_cast<uint32_t>(names));
    put<uint32_t>(bytes_, kExportDirectory + 36, static_cast<uint32_t>(ordinals));
}

// One loader entry as the walk reads it: the in-memory-order link at 0,
// the base at 0x20, the base name's byte length at 0x48 and buffer at 0x50.
struct FakeLoader::Entry {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x60, 0);
    // The entry's buffer field points into this string. Short text may be stored inside the string
    // object itself, so the entry must not move; holding it by unique_ptr keeps it in place while
    // entries_ grows.
    std::u16string name;
    uintptr_t address() { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

FakeLoader::FakeLoader() : block_(0x100, 0), loader_(0x40, 0) {
    uintptr_t head = reinterpret_cast<uintptr_t>(loader_.data()) + 0x20;
    // An empty circular list has a head that points to itself.
    put<uintptr_t>(loader_, 0x20, head);
    put<uintptr_t>(block_, 0x18, reinterpret_cast<uintptr_t>(loader_.data()));
    set_fake_process_environment_block(block_.data());
}

FakeLoader::~FakeLoader() { set_fake_process_environment_block(nullptr); }

void FakeLoader::add(std::u16string const& base_name, uintptr_t base) {
    auto entry = std::make_unique<Entry>();
    entry->name = base_name;
    put<uintptr_t>(entry->bytes, 0x20, base);
    // The length is in bytes without a terminator: "kernel32.dll" has 12 units and stores 24.
    put<uint16_t>(entry->bytes, 0x48, static_cast<uint16_t>(base_name.size() * 2));
    put<uintptr_t>(entry->bytes, 0x50, base_name.empty() ? 0 : reinterpret_cast<uintptr_t>(entry->name.data()));
    uintptr_t head = reinterpret_cast<uintptr_t>(loader_.data()) + 0x20;
    put<uintptr_t>(entry->bytes, 0, head);  // last entry links back to the head
    if (entries_.empty())
        put<uintptr_t>(loader_, 0x20, entry->address());
    else
        put<uintptr_t>(entries_.back()->bytes, 0, entry->address());
    entries_.push_back(std::move(entry));
}

// Needs at least two entries. With A and B, the walk goes head, A, B, A, B and so on.
void FakeLoader::make_endless() {
    size_t n = entries_.size();
    put<uintptr_t>(entries_[n - 1]->bytes, 0, entries_[n - 2]->address());
}

}  // namespace zarvo::testing

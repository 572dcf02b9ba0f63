// In-memory stand-ins for loaded Windows modules: a process environment
// block with its in-memory-order module list, and small PE images with
// export tables, for native tests of the loaded-module walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::testing {

struct FakeExport {
    std::string name;
    uint32_t rva = 0;         // the function's address in the image; 0 = none
    std::string forward_to;   // set: a forwarder text instead of an address
    int ordinal_offset = 0;   // added to the ordinal, to make it invalid
};

class FakeImage {
public:
    explicit FakeImage(std::vector<FakeExport> const& exports);
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(bytes_.data()); }
    std::vector<uint8_t>& bytes() { return bytes_; }

    // Offsets of header fields tests break on purpose.
    static constexpr size_t kHeaders = 0x80;
    static constexpr size_t kOptionalHeader = kHeaders + 24;
    static constexpr size_t kExportDirectory = 0x1000;

private:
    std::vector<uint8_t> bytes_;
};

class FakeLoader {
public:
    FakeLoader();
    ~FakeLoader();
    // Appends a module entry; `base_name` is stored as UTF-16 as given.
    void add(std::u16string const& base_name, uintptr_t base);
    // Makes the last entry point at the one before it instead of the head,
    // so the list never returns to its head.
    void make_endless();

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<uint8_t> block_;   // the process environment block
    std::vector<uint8_t> loader_;  // its loader data, with the list head at 0x20
};

}  // namespace zarvo::testing

/*
 * Turns ordinal base 0 into base 1 by moving the pointer to the address table on by one entry, so
 * no table data has to be shifted. Image wraps the caller's bytes: read_headers finds the section
 * table, offset_of then maps addresses through it, so read_headers has to come first.
 * rebase_exports_to_one makes every check before its first write, which is how a refusal leaves
 * the bytes as they were.
 */
#include "export_base.h"

namespace zarvo::pe_exports {

namespace {

// PE32+ layout: e_lfanew in the DOS header, then "PE\0\0", the 20-byte file
// header and the optional header with the data directories at 112.
constexpr std::size_t kLfanewAt = 0x3C;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionCountAt = 2;         // in the file header
constexpr std::size_t kOptionalSizeAt = 16;        // in the file header
constexpr std::size_t kDirectoryCountAt = 108;     // in the optional header
constexpr std::size_t kDirectoriesAt = 112;        // in the optional header
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kSectionHeaderSize = 40;
// Export directory fields.
constexpr std::size_t kBaseAt = 16, kFunctionCountAt = 20, kNameCountAt = 24, kFunctionsAt = 28,
                      kNameOrdinalsAt = 36, kExportDirectorySize = 40;

// Holds a reference to the caller's vector, so puts change that vector directly and it must
// outlive the Image. The reads and puts do no bounds check: a caller first proves the range with
// has or offset_of.
class Image {
public:
    explicit Image(std::vector<std::uint8_t>& file) : file_(file) {}

    // Subtracts only once at is known to be within the file, so a huge at or size can't wrap
    // round. In a 100-byte file, 4 bytes at 96 pass and 4 bytes at 97 don't.
    bool has(std::size_t at, std::size_t size) const { return at <= file_.size() && size <= file_.size() - at; }
    std::uint32_t u16_at(std::size_t at) const { return file_[at] | file_[at + 1] << 8; }
    std::uint32_t u32_at(std::size_t at) const {
        return static_cast<std::uint32_t>(file_[at]) | static_cast<std::uint32_t>(file_[at + 1]) << 8 |
               static_cast<std::uint32_t>(file_[at + 2]) << 16 | static_cast<std::uint32_t>(file_[at + 3]) << 24;
    }
    void put16(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 2; ++i) file_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    // The file offset of `size` bytes at rva, all inside one section's raw data.
    std::optional<std::size_t> offset_of(std::uint32_t rva, std::size_t size) const {
        // A section at rva 0x2000 with raw data at 0x1000 maps rva 0x2010 to offset 0x1010.
        for (std::size_t i = 0; i < section_count_; ++i) {
            std::size_t const header = sections_at_ + kSectionHeaderSize * i;
            std::uint32_t const start = u32_at(header + 12), raw_size = u32_at(header + 16),
                                raw_at = u32_at(header + 20);
            // The first test keeps the unsigned subtraction from wrapping. Comparing with the raw
            // size leaves out addresses that exist only in memory and have no bytes in the file.
            if (rva < start || rva - start >= raw_size) continue;
            std::size_t const into = rva - start;
            // A range that starts in this section but runs past its raw data fails at once; later
            // sections are not tried.
            if (size > raw_size - into || !has(std::size_t{raw_at} + into, size)) return std::nullopt;
            return std::size_t{raw_at} + into;
        }
        return std::nullopt;
    }

    // Finds the sections and the export directory entry; a reason on failure.
    std::optional<std::string> read_headers() {
        // Each has call guards the reads after it, since every offset from here on comes from the
        // file itself. Here nullopt means success, the opposite of offset_of.
        if (!has(kLfanewAt, 4)) return "too small for a DOS header";
        std::size_t const nt = u32_at(kLfanewAt);
        if (!has(nt, 4 + kFileHeaderSize) || u32_at(nt) != 0x00004550) return "no PE signature";
        std::size_t const file_header = nt + 4;
        std::size_t const optional = file_header + kFileHeaderSize;
        std::size_t const optional_size = u16_at(file_header + kOptionalSizeAt);
        // The optional header must reach at least byte 120, the end of the first directory entry,
        // which is the export one.
        if (optional_size < kDirectoriesAt + 8 || !has(optional, optional_size) || u16_at(optional) != kPe32PlusMagic)
            return "not a PE32+ optional header";
        section_count_ = u16_at(file_header + kSectionCountAt);
        sections_at_ = optional + optional_size;
        if (!has(sections_at_, kSectionHeaderSize * section_count_)) return "section table past end of file";
        // With no directories the export fields stay 0, which the caller takes as nothing to do,
        // not as an error.
        if (u32_at(optional + kDirectoryCountAt) == 0) return std::nullopt;
        export_rva_ = u32_at(optional + kDirectoriesAt);
        export_size_ = u32_at(optional + kDirectoriesAt + 4);
        return std::nullopt;
    }

    std::uint32_t export_rva() const { return export_rva_; }
    std::uint32_t export_size() const { return export_size_; }

private:
    std::vector<std::uint8_t>& file_;
    std::size_t section_count_ = 0;
    std::size_t sections_at_ = 0;
    std::uint32_t export_rva_ = 0;
    std::uint32_t export_size_ = 0;
};

}  // namespace

std::optional<std::string> rebase_exports_to_one(std::vector<std::uint8_t>& file) {
    Image image(file);
    if (auto failed = image.read_headers()) return failed;
    if (image.export_rva() == 0 || image.export_size() == 0) return std::nullopt;
    if (image.export_size() < kExportDirectorySize) return "export directory too small";
    auto const directory = image.offset_of(image.export_rva(), kExportDirectorySize);
    if (!directory) return "export directory outside the sections' raw data";
    std::uint32_t const base = image.u32_at(*directory + kBaseAt);
    if (base == 1) return std::nullopt;
    if (base != 0) return "export ordinal base is " + std::to_string(base) + ", neither 0 nor 1";

    std::uint32_t const function_count = image.u32_at(*directory + kFunctionCountAt);
    std::uint32_t const name_count = image.u32_at(*directory + kNameCountAt);
    std::uint32_t const functions_rva = image.u32_at(*directory + kFunctionsAt);
    std::uint32_t const ordinals_rva = image.u32_at(*directory + kNameOrdinalsAt);
    if (function_count == 0) return "export address table is empty";
    // The products are computed in size_t, so a large 32-bit count isn't cut before the range
    // check.
    auto const functions = image.offset_of(functions_rva, std::size_t{4} * function_count);
    auto const ordinals = image.offset_of(ordinals_rva, std::size_t{2} * name_count);
    if (!functions || !ordinals) return "export tables outside the sections' raw data";
    // Entry 0 is about to drop out of the table, so an address in it would be lost.
    if (image.u32_at(*functions) != 0) return "export ordinal 0 is in use; it cannot move";
    // A name index of 0 would also wrap to 0xFFFF when it is lowered below.
    for (std::uint32_t i = 0; i < name_count; ++i)
        if (image.u16_at(*ordinals + 2 * i) == 0) return "export name " + std::to_string(i) + " names the empty entry 0";

    // Real ordinals stay the same, because the base goes up as the index goes down: index 2 with
    // base 0 is ordinal 2, and so is index 1 with base 1. A table of 4 entries at 0x3028 becomes
    // one of 3 at 0x302C.
    image.put32(*directory + kBaseAt, 1);
    image.put32(*directory + kFunctionCountAt, function_count - 1);
    image.put32(*directory + kFunctionsAt, functions_rva + 4);
    for (std::uint32_t i = 0; i < name_count; ++i)
        image.put16(*ordinals + 2 * i, image.u16_at(*ordinals + 2 * i) - 1);
    return std::nullopt;
}

}  // namespace zarvo::pe_exports

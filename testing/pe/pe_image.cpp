/*
 * Turns the bytes of a PE32+ file into checked header fields, data directories and sections, then
 * answers address queries and lists exports from them. parse() comes first and checks sizes before
 * it reads, and the other methods lean on what it established: the headers and each section's raw
 * data lie inside the file, and sections ascend without overlap. read() and file_offset()
 * translate image addresses through section_at() and region_end(). read_string() builds on read(),
 * and exports() builds on both, passing a failure up with a prefix that says which table or entry
 * it concerns.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstring>

namespace zarvo::pe {

namespace {

constexpr u32 kDosHeaderSize = 64;
constexpr u32 kFileHeaderSize = 20;
constexpr u32 kSectionHeaderSize = 40;
constexpr u32 kExportDirectorySize = 40;
// Optional header bytes up to and including NumberOfRvaAndSizes (PE32+).
constexpr u32 kOptionalFixedSize = 112;
// Ordinals are 16 bits wide, so no export table can have more entries.
constexpr u32 kMaxExportEntries = 0x10000;

// Little-endian reads at offsets the caller has already bounds-checked.
u16 load_u16(u8 const* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
// Bytes 78 56 34 12 give 0x12345678. The cast comes before the shift so that a high half of 0x8000
// or more is not shifted into the sign bit of an int.
u32 load_u32(u8 const* p) { return load_u16(p) | (static_cast<u32>(load_u16(p + 2)) << 16); }
u64 load_u64(u8 const* p) { return load_u32(p) | (static_cast<u64>(load_u32(p + 4)) << 32); }

// Subtracts rather than adds, so no sum can wrap. With a total of 100, offset 96 admits size 4 but
// not 5, and offset 101 fails before the subtraction could underflow.
bool fits(u64 offset, u64 size, u64 total) { return offset <= total && size <= total - offset; }

Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace

// Digits come out lowest first and go in at the front: 0x2A yields "a", then "2a". The loop body
// runs before the test, so zero gives "0x0" and not a bare prefix.
std::string hex(u64 value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Copies the bytes, so the caller's buffer need not outlive the image.
Result<PeImage> PeImage::parse(std::span<u8 const> file) {
    return parse(std::vector<u8>(file.begin(), file.end()));
}

Result<PeImage> PeImage::parse(std::vector<u8> file) {
    u64 const size = file.size();
    u8 const* const data = file.data();
    // 64 bytes are just enough for the four-byte read at 0x3C below.
    if (size < kDosHeaderSize) return fail("file too small for a DOS header (" + std::to_string(size) + " bytes)");
    if (load_u16(data) != 0x5A4D) return fail("no MZ signature");

    u32 const nt = load_u32(data + 0x3C);
    // Covers the four signature bytes and the whole file header, so the reads up to header + 18
    // need no check of their own.
    if (!fits(nt, 4 + kFileHeaderSize, size)) return fail("e_lfanew " + hex(nt) + " points past end of file");
    if (load_u32(data + nt) != 0x00004550) return fail("no PE signature at e_lfanew " + hex(nt));

    PeImage image;
    u8 const* const header = data + nt + 4;
    image.machine_ = load_u16(header + 0);
    u16 const section_count = load_u16(header + 2);
    image.timestamp_ = load_u32(header + 4);
    u16 const optional_size = load_u16(header + 16);
    image.characteristics_ = load_u16(header + 18);

    u64 const optional_offset = u64{nt} + 4 + kFileHeaderSize;
    // The fixed part must be there before the reads below, the last of which takes the four bytes
    // at 108 to 111.
    if (optional_size < kOptionalFixedSize) return fail("optional header too small (" + std::to_string(optional_size) + " bytes)");
    if (!fits(optional_offset, optional_size, size)) return fail("optional header past end of file");
    u8 const* const opt = data + optional_offset;
    u16 const magic = load_u16(opt);
    if (magic != kOptionalMagicPe32Plus) return fail("not a PE32+ image (optional header magic " + hex(magic) + ")");

    image.entry_point_ = load_u32(opt + 16);
    image.image_base_ = load_u64(opt + 24);
    image.section_alignment_ = load_u32(opt + 32);
    image.file_alignment_ = load_u32(opt + 36);
    image.size_of_image_ = load_u32(opt + 56);
    image.size_of_headers_ = load_u32(opt + 60);
    image.dll_characteristics_ = load_u16(opt + 70);
    u32 const directory_count = load_u32(opt + 108);
    // An optional header of 240 bytes leaves 240 - 112 = 128 bytes, room for 16 entries of 8. The
    // product is 64-bit, so a huge count cannot wrap to a small one.
    if (u64{directory_count} * 8 > optional_size - kOptionalFixedSize)
        return fail(std::to_string(directory_count) + " data directories do not fit the optional header");
    // Entries past the sixteenth are ignored. A smaller count leaves the vector shorter, which
    // directory() answers with an empty entry.
    for (u32 i = 0; i < std::min(directory_count, kDirectoryCount); ++i) {
        u8 const* entry = opt + kOptionalFixedSize + 8 * i;
        image.directories_.push_back({load_u32(entry), load_u32(entry + 4)});
    }

    // read() copies header bytes straight from the file with no further check, so this bound must
    // hold for each image that parse() returns.
    if (image.size_of_headers_ > size) return fail("SizeOfHeaders " + hex(image.size_of_headers_) + " past end of file");
    if (image.size_of_headers_ > image.size_of_image_) return fail("SizeOfHeaders exceeds SizeOfImage");

    u64 const table_offset = optional_offset + optional_size;
    if (!fits(table_offset, u64{section_count} * kSectionHeaderSize, size)) return fail("section table past end of file");
    if (table_offset + u64{section_count} * kSectionHeaderSize > image.size_of_headers_)
        return fail("section table extends past SizeOfHeaders");

    // Lowest address the next section may start at. A section at 0x1000 with 0x234 mapped bytes
    // moves it to 0x1234.
    u64 previous_end = image.size_of_headers_;
    for (u16 i = 0; i < section_count; ++i) {
        u8 const* entry = data + table_offset + u64{i} * kSectionHeaderSize;
        Section section;
        char const* name = reinterpret_cast<char const*>(entry);
        // An eight-character name fills its field and has no NUL, hence the bounded length.
        section.name.assign(name, strnlen(name, 8));
        section.virtual_size = load_u32(entry + 8);
        section.virtual_address = load_u32(entry + 12);
        section.raw_size = load_u32(entry + 16);
        section.raw_offset = load_u32(entry + 20);
        section.characteristics = load_u32(entry + 36);

        std::string const what = "section " + std::to_string(i) + " '" + section.name + "'";
        // A section with no raw data may carry any raw offset, as read() then copies nothing from
        // the file.
        if (section.raw_size != 0 && !fits(section.raw_offset, section.raw_size, size))
            return fail(what + " raw data [" + hex(section.raw_offset) + ", " +
                        hex(u64{section.raw_offset} + section.raw_size) + ") past end of file (" + hex(size) + ")");
        // 64-bit, so an address near 4 GiB plus a size cannot wrap and slip under SizeOfImage.
        u64 const end = u64{section.virtual_address} + section.mapped_size();
        if (end > image.size_of_image_) return fail(what + " ends past SizeOfImage");
        // The loader requires ascending, non-overlapping sections after the headers.
        if (section.virtual_address < previous_end) return fail(what + " overlaps the headers or the previous section");
        previous_end = end;
        image.sections_.push_back(std::move(section));
    }
    // data, opt and the other raw pointers point into this buffer, so the move waits until the
    // last field has been read.
    image.file_ = std::move(file);
    return image;
}

DataDirectory PeImage::directory(Directory which) const {
    auto const index = static_cast<u32>(which);
    return index < directories_.size() ? directories_[index] : DataDirectory{};
}

Section const* PeImage::section_at(u32 rva) const {
    for (Section const& section : sections_)
        if (section.contains(rva)) return &section;
    return nullptr;
}

// Zero is free to mean "none": a section that contains rva has at least one byte, so its end is
// above zero.
u64 PeImage::region_end(u32 rva) const {
    if (rva < size_of_headers_) return size_of_headers_;
    Section const* section = section_at(rva);
    return section ? u64{section->virtual_address} + section->mapped_size() : 0;
}

std::optional<u32> PeImage::file_offset(u32 rva) const {
    if (rva < size_of_headers_) return rva;
    Section const* section = section_at(rva);
    if (!section) return std::nullopt;
    u32 const delta = rva - section->virtual_address;
    // With 0x200 raw and 0x1000 virtual bytes, delta 0x1FF has a file offset and 0x200 is
    // zero-fill.
    if (delta >= std::min(section->raw_size, section->mapped_size())) return std::nullopt;
    return section->raw_offset + delta;
}

Result<std::vector<u8>> PeImage::read(u32 rva, u32 size) const {
    std::vector<u8> bytes(size, 0);
    if (size == 0) return bytes;
    u64 const end = u64{rva} + size;
    // An unmapped rva has region end 0, so it fails here too. That is why section_at() below
    // cannot return null.
    if (end > region_end(rva))
        return fail("range [" + hex(rva) + ", " + hex(end) + ") is not inside the headers or one section");
    if (rva < size_of_headers_) {
        std::memcpy(bytes.data(), file_.data() + rva, size);
        return bytes;
    }
    Section const& section = *section_at(rva);
    u32 const delta = rva - section.virtual_address;
    u32 const backed = std::min(section.raw_size, section.mapped_size());
    if (delta < backed) {
        // A range may straddle the end of the raw data: the copy stops there and the remaining
        // bytes keep the zeros they were created with.
        u32 const count = std::min(size, backed - delta);
        std::memcpy(bytes.data(), file_.data() + section.raw_offset + delta, count);
    }
    return bytes;
}

Result<std::string> PeImage::read_string(u32 rva, u32 max_length) const {
    u64 const end = region_end(rva);
    if (end == 0) return fail("string at " + hex(rva) + " is outside the image");
    // The extra byte leaves room for the NUL after max_length characters. Stopping at the region
    // end lets a short string near the end of a section be read without failing the range check.
    u32 const available = static_cast<u32>(std::min<u64>(end - rva, u64{max_length} + 1));
    auto bytes = read(rva, available);
    if (!bytes) return Error{bytes.error()};
    auto nul = std::find(bytes->begin(), bytes->end(), u8{0});
    if (nul == bytes->end()) return fail("string at " + hex(rva) + " is not terminated");
    return std::string(bytes->begin(), nul);
}

Result<std::vector<Export>> PeImage::exports() const {
    std::vector<Export> result;
    DataDirectory const dir = directory(Directory::Export);
    if (!dir.present()) return result;
    if (dir.size < kExportDirectorySize) return fail("export directory too small (" + std::to_string(dir.size) + " bytes)");
    auto header = read(dir.rva, kExportDirectorySize);
    if (!header) return Error{"export directory: " + header.error()};
    u8 const* h = header->data();
    u32 const base = load_u32(h + 16);
    u32 const function_count = load_u32(h + 20);
    u32 const name_count = load_u32(h + 24);
    u32 const functions_rva = load_u32(h + 28);
    u32 const names_rva = load_u32(h + 32);
    u32 const ordinals_rva = load_u32(h + 36);
    // Checked before the multiplications below, which then stay at or under 0x40000 bytes.
    if (function_count > kMaxExportEntries || name_count > kMaxExportEntries)
        return fail("export directory claims " + std::to_string(function_count) + " functions and " +
                    std::to_string(name_count) + " names");

    auto functions = read(functions_rva, function_count * 4);
    if (!functions) return Error{"export address table: " + functions.error()};
    auto names = read(names_rva, name_count * 4);
    if (!names) return Error{"export name table: " + names.error()};
    auto ordinals = read(ordinals_rva, name_count * 2);
    if (!ordinals) return Error{"export ordinal table: " + ordinals.error()};

    auto make_export = [&](u32 index) -> Result<Export> {
        Export entry;
        entry.ordinal = base + index;
        entry.rva = load_u32(functions->data() + 4 * index);
        // With the directory at 0x2000 and size 0x100, 0x20FF is a forwarder and 0x2100 is an
        // ordinary address.
        if (entry.rva >= dir.rva && entry.rva - dir.rva < dir.size) {
            auto target = read_string(entry.rva);
            if (!target) return Error{"forwarder of ordinal " + std::to_string(entry.ordinal) + ": " + target.error()};
            entry.forwarder = std::move(*target);
        }
        return entry;
    };

    std::vector<bool> named(function_count, false);
    for (u32 i = 0; i < name_count; ++i) {
        // The ordinal table holds indices into the address table, without the base. Index 4 with
        // base 1 is ordinal 5. Two names may share an index, and each gets its own entry.
        u32 const index = load_u16(ordinals->data() + 2 * i);
        if (index >= function_count)
            return fail("export name " + std::to_string(i) + " refers to function " + std::to_string(index) + " of " +
                        std::to_string(function_count));
        auto name = read_string(load_u32(names->data() + 4 * i));
        if (!name) return Error{"export name " + std::to_string(i) + ": " + name.error()};
        auto entry = make_export(index);
        if (!entry) return Error{entry.error()};
        entry->name = std::move(*name);
        result.push_back(std::move(*entry));
        named[index] = true;
    }
    for (u32 index = 0; index < function_count; ++index) {
        // A zero address marks a gap in the ordinal range, so it yields no entry unless a name
        // refers to it.
        if (named[index] || load_u32(functions->data() + 4 * index) == 0) continue;
        auto entry = make_export(index);
        if (!entry) return Error{entry.error()};
        result.push_back(std::move(*entry));
    }
    return result;
}

}  // namespace zarvo::pe

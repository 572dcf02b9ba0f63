#include "win32/loaded_modules.h"

#include "support/utf.h"
#include "win32/process_block.h"

namespace zarvo {

namespace {

// Ends the walk even if the links never lead back to the head.
constexpr usize kMaxModules = 4096;
// The first lookup has depth 0, so five forwarders in a row are followed and a sixth gives none.
// This also stops modules that forward to each other in a circle.
constexpr usize kMaxForwarderLevels = 5;
constexpr usize kMaxForwarderText = 256;

// The loader's records, as far as the walk reads them. The module list runs
// through each entry's in-memory-order link, so an entry's fields are read
// relative to that link.
struct ProcessBlock {
    u8 unused[0x18];
    uptr loader;  // the loader's data
};
static_assert(__builtin_offsetof(ProcessBlock, loader) == 0x18);

struct LoaderData {
    u8 unused[0x20];
    uptr in_memory_order_head[2];  // the list head: first and last link
};
static_assert(__builtin_offsetof(LoaderData, in_memory_order_head) == 0x20);

struct CountedWideText {
    u16 length_bytes;
    u16 capacity_bytes;
    u32 padding;
    uptr buffer;
};
static_assert(sizeof(CountedWideText) == 16 && __builtin_offsetof(CountedWideText, buffer) == 8);

// A loaded-module entry, seen from its in-memory-order link.
struct ModuleLink {
    uptr next;
    uptr previous;
    u8 unused[0x10];
    uptr base;  // where the image is mapped
    u8 unused2[0x20];
    CountedWideText base_name;  // file name without the folder
};
// Counted from the link, which lies 0x10 bytes into the entry: the base at 0x30 of the entry is at
// 0x20 here.
static_assert(__builtin_offsetof(ModuleLink, base) == 0x20);
static_assert(__builtin_offsetof(ModuleLink, base_name) == 0x48);
static_assert(__builtin_offsetof(ModuleLink, base_name) + __builtin_offsetof(CountedWideText, buffer) == 0x50);

// The PE32+ headers, as far as the export lookup reads them.
constexpr u16 kDosSignature = 0x5A4D;      // "MZ"
constexpr u32 kPeSignature = 0x00004550;   // "PE\0\0"
constexpr u16 kPe32PlusMagic = 0x20B;
constexpr u64 kNewHeaderOffsetField = 0x3C;  // in the DOS header: where the PE headers start

struct FileHeader {
    u16 machine;
    u16 section_count;
    u32 time_stamp;
    u32 symbol_table;
    u32 symbol_count;
    u16 optional_header_size;
    u16 characteristics;
};
static_assert(sizeof(FileHeader) == 20);

struct PeHeaders {
    u32 signature;
    FileHeader file;
    // The optional header follows here.
};
constexpr u64 kOptionalHeaderOffset = sizeof(PeHeaders);
static_assert(kOptionalHeaderOffset == 24);

struct DataDirectoryEntry {
    u32 rva;
    u32 size;
};

struct OptionalHeader64 {
    u16 magic;
    u8 unused[54];
    u32 image_size;
    u8 unused2[48];
    u32 directory_count;
    DataDirectoryEntry export_directory;  // the first data directory
};
static_assert(__builtin_offsetof(OptionalHeader64, image_size) == 56);
static_assert(__builtin_offsetof(OptionalHeader64, directory_count) == 108);
static_assert(__builtin_offsetof(OptionalHeader64, export_directory) == 112);

struct ExportDirectoryHeader {
    u32 characteristics;
    u32 time_stamp;
    u16 major_version;
    u16 minor_version;
    u32 name;
    u32 ordinal_base;
    u32 function_count;
    u32 name_count;
    u32 functions;
    u32 names;
    u32 ordinals;
};
static_assert(__builtin_offsetof(ExportDirectoryHeader, function_count) == 20);
static_assert(__builtin_offsetof(ExportDirectoryHeader, ordinals) == 36);

#define ZARVO_FIELD(record, field) u64(__builtin_offsetof(record, field))

// Copies the bytes, so the address needs no particular alignment. Nothing is checked: the caller
// must know that the memory is mapped.
template <typename T>
T read_at(uptr address) {
    T value;
    __builtin_memcpy(&value, reinterpret_cast<void const*>(address), sizeof value);
    return value;
}

bool base_name_matches(uptr link, StringView wanted) {
    constexpr u64 kName = ZARVO_FIELD(ModuleLink, base_name);
    u16 length_bytes = read_at<u16>(link + kName + ZARVO_FIELD(CountedWideText, length_bytes));
    uptr buffer = read_at<uptr>(link + kName + ZARVO_FIELD(CountedWideText, buffer));
    // The length counts bytes of UTF-16 text, so 24 bytes are the 12 characters of "kernel32.dll".
    usize length = length_bytes / 2;
    if (buffer == 0 || length < 1 || length != wanted.size()) return false;
    for (usize i = 0; i < length; ++i) {
        u16 unit = read_at<u16>(buffer + 2 * i);
        u8 c = wanted.byte(i);
        // Only ASCII letters are folded, so a name with any other character never matches, even
        // when both sides are equal.
        if (unit >= 0x80 || c >= 0x80) return false;
        auto fold = [](u32 ch) { return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch; };
        if (fold(unit) != fold(c)) return false;
    }
    return true;
}

// Reads inside one mapped image. The first page always holds the headers;
// after them every read is bounded by the image's own SizeOfImage, so a
// corrupt table can make a lookup fail but never read outside the image.
class ImageView {
public:
    static constexpr u64 kHeaderPage = 0x1000;

    explicit ImageView(uptr base) : base_(base), size_(kHeaderPage) {}
    uptr base() const { return base_; }
    u64 size() const { return size_; }
    void set_size(u64 size) { size_ = size; }

    template <typename T>
    Optional<T> read(u64 offset) const {
        // Subtracting from the size avoids a sum that could wrap. With a size of 0x1000, a u32 at
        // 0xFFC fits and one at 0xFFD does not.
        if (offset > size_ || size_ - offset < sizeof(T)) return none;
        return read_at<T>(base_ + offset);
    }
    // The NUL-terminated text at `offset`, at most `limit` bytes before it.
    Optional<StringView> text(u64 offset, usize limit) const {
        // Includes n == limit, so a text of exactly `limit` bytes is accepted when its NUL follows
        // there; a longer one gives none.
        for (usize n = 0; n <= limit; ++n) {
            Optional<u8> c = read<u8>(offset + n);
            if (!c) return none;
            if (*c == 0) return StringView(reinterpret_cast<char const*>(base_ + offset), n);
        }
        return none;
    }

private:
    uptr base_;
    u64 size_;
};

struct ExportDirectory {
    u32 rva;
    u32 size;
    u32 function_count;
    u32 name_count;
    u32 functions;
    u32 names;
    u32 ordinals;
};

// Where the optional header starts, when the signatures are right.
Optional<u64> optional_header_at(ImageView const& image) {
    if (image.read<u16>(0).value_or(0) != kDosSignature) return none;
    u64 headers = image.read<u32>(kNewHeaderOffsetField).value_or(0);
    if (image.read<u32>(headers + ZARVO_FIELD(PeHeaders, signature)).value_or(0) != kPeSignature) return none;
    u64 optional_header = headers + kOptionalHeaderOffset;
    if (image.read<u16>(optional_header + ZARVO_FIELD(OptionalHeader64, magic)).value_or(0) != kPe32PlusMagic)
        return none;
    return optional_header;
}

Optional<ExportDirectory> export_directory(ImageView& image) {
    Optional<u64> header = optional_header_at(image);
    if (!header) return none;
    u64 optional_header = *header;
    Optional<u32> image_size = image.read<u32>(optional_header + ZARVO_FIELD(OptionalHeader64, image_size));
    Optional<u32> directory_count = image.read<u32>(optional_header + ZARVO_FIELD(OptionalHeader64, directory_count));
    u64 exports = optional_header + ZARVO_FIELD(OptionalHeader64, export_directory);
    Optional<u32> rva = image.read<u32>(exports + ZARVO_FIELD(DataDirectoryEntry, rva));
    Optional<u32> size = image.read<u32>(exports + ZARVO_FIELD(DataDirectoryEntry, size));
    if (!image_size || !directory_count || !rva || !size) return none;
    if (*directory_count == 0 || *rva == 0 || *size == 0) return none;
    image.set_size(*image_size);
    ExportDirectory dir{};
    dir.rva = *rva;
    dir.size = *size;
    // The five consecutive fields from the function count to the ordinal table.
    static_assert(ZARVO_FIELD(ExportDirectoryHeader, ordinals) - ZARVO_FIELD(ExportDirectoryHeader, function_count) ==
                  4 * sizeof(u32));
    Optional<u32> fields[5];
    for (u32 i = 0; i < 5; ++i)
        fields[i] = image.read<u32>(u64(dir.rva) + ZARVO_FIELD(ExportDirectoryHeader, function_count) + 4 * i);
    for (auto const& f : fields)
        if (!f || *f == 0) return none;
    dir.function_count = *fields[0];
    dir.name_count = *fields[1];
    dir.functions = *fields[2];
    dir.names = *fields[3];
    dir.ordinals = *fields[4];
    return dir;
}

// Declared ahead because it and follow_forwarder call each other.
Optional<uptr> find_export_at_depth(uptr base, StringView function, usize depth);

Optional<uptr> follow_forwarder(StringView forward, usize depth) {
    if (depth >= kMaxForwarderLevels) return none;
    if (!is_valid_utf8(forward)) return none;
    // The last dot splits the text, so the module part may contain dots: "a.b.Func" gives "a.b"
    // and "Func".
    usize dot = forward.rfind('.');
    if (dot == StringView::npos) return none;
    StringView module_part = forward.prefix(dot);
    StringView function_part = forward.substr(dot + 1);
    // A function part starting with '#' is an ordinal, which this lookup by name does not resolve.
    if (module_part.is_empty() || function_part.is_empty() || function_part[0] == '#') return none;
    // Holds the text and an added ".dll". The copy below has no check of its own: it relies on the
    // caller's limit of kMaxForwarderText - 1 bytes.
    char name[kMaxForwarderText + 4];
    __builtin_memcpy(name, module_part.data(), module_part.size());
    usize name_length = module_part.size();
    // The loader list holds file names with their extension, so the module part "NTDLL" becomes
    // "NTDLL.dll"; the name comparison ignores case.
    if (!module_part.ends_with(".dll") && !module_part.ends_with(".DLL")) {
        __builtin_memcpy(name + name_length, ".dll", 4);
        name_length += 4;
    }
    Optional<uptr> target = find_loaded_module(StringView(name, name_length));
    if (!target) return none;
    return find_export_at_depth(*target, function_part, depth + 1);
}

Optional<uptr> find_export_at_depth(uptr base, StringView function, usize depth) {
    if (base == 0) return none;
    ImageView image(base);
    Optional<ExportDirectory> found = export_directory(image);
    if (!found) return none;
    ExportDirectory const& dir = *found;
    // Tries the names one by one and so does not depend on their being sorted.
    for (u32 i = 0; i < dir.name_count; ++i) {
        Optional<u32> name_rva = image.read<u32>(u64(dir.names) + 4 * u64(i));
        if (!name_rva) return none;
        if (*name_rva == 0) continue;
        // Limited to the wanted length, so a longer name is given up after one extra byte.
        Optional<StringView> name = image.text(*name_rva, function.size());
        if (!name || !(*name == function)) continue;
        // The entry is an index into the function table, without the ordinal base. If name 3 has
        // the value 7, the address is read at functions + 28.
        Optional<u16> ordinal = image.read<u16>(u64(dir.ordinals) + 2 * u64(i));
        if (!ordinal || *ordinal >= dir.function_count) return none;
        Optional<u32> address = image.read<u32>(u64(dir.functions) + 4 * u64(*ordinal));
        if (!address || *address == 0) return none;
        // By the PE format, an address inside the export directory is not code but the text of a
        // forwarder, such as "NTDLL.Func".
        if (*address >= dir.rva && *address < u64(dir.rva) + dir.size) {
            Optional<StringView> forward = image.text(*address, kMaxForwarderText - 1);
            if (!forward) return none;
            return follow_forwarder(*forward, depth);
        }
        // An address outside the image is no function of this module.
        if (*address >= image.size()) return none;
        return base + *address;
    }
    return none;
}

}  // namespace

Optional<u64> mapped_image_size(uptr base) {
    ImageView image(base);
    Optional<u64> header = optional_header_at(image);
    if (!header) return none;
    Optional<u32> size = image.read<u32>(*header + ZARVO_FIELD(OptionalHeader64, image_size));
    if (!size) return none;
    return u64(*size);
}

Optional<uptr> find_loaded_module(StringView name) {
    u8 const* block = process_environment_block();
    if (block == nullptr) return none;
    uptr loader = read_at<uptr>(uptr(block) + ZARVO_FIELD(ProcessBlock, loader));
    if (loader == 0) return none;
    uptr head = loader + ZARVO_FIELD(LoaderData, in_memory_order_head);
    uptr link = read_at<uptr>(head);
    // The list is circular: coming back to the head means every entry was seen, and an empty
    // list's head points to itself.
    for (usize n = 0; n < kMaxModules && link != 0 && link != head; ++n) {
        uptr base = read_at<uptr>(link + ZARVO_FIELD(ModuleLink, base));
        if (base != 0 && base_name_matches(link, name)) return base;
        link = read_at<uptr>(link + ZARVO_FIELD(ModuleLink, next));
    }
    return none;
}

Optional<uptr> find_export(uptr module_base, StringView function) {
    return find_export_at_depth(module_base, function, 0);
}

Optional<uptr> find_kernel_function(StringView function) {
    // kernel32 is asked only if kernelbase is not loaded or the lookup there fails.
    if (Optional<uptr> kernelbase = find_loaded_module("kernelbase.dll"))
        if (Optional<uptr> found = find_export(*kernelbase, function)) return found;
    if (Optional<uptr> kernel32 = find_loaded_module("kernel32.dll")) return find_export(*kernel32, function);
    return none;
}

}  // namespace zarvo

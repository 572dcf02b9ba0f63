#include "win32/loaded_modules.h"

#include "support/utf.h"
#include "win32/process_block.h"

namespace zarvo {

namespace {

constexpr usize kMaxModules = 4096;
constexpr usize kMaxForwarderLevels = 5;
constexpr usize kMaxForwarderText = 256;

template <typename T>
T read_at(uptr address) {
    T value;
    __builtin_memcpy(&value, reinterpret_cast<void const*>(address), sizeof value);
    return value;
}

bool base_name_matches(uptr link, StringView wanted) {
    u16 length_bytes = read_at<u16>(link + 0x48);
    uptr buffer = read_at<uptr>(link + 0x50);
    usize length = length_bytes / 2;
    if (buffer == 0 || length < 1 || length != wanted.size()) return false;
    for (usize i = 0; i < length; ++i) {
        u16 unit = read_at<u16>(buffer + 2 * i);
        u8 c = wanted.byte(i);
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
        if (offset > size_ || size_ - offset < sizeof(T)) return none;
        return read_at<T>(base_ + offset);
    }
    // The NUL-terminated text at `offset`, at most `limit` bytes before it.
    Optional<StringView> text(u64 offset, usize limit) const {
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

Optional<ExportDirectory> export_directory(ImageView& image) {
    if (image.read<u16>(0).value_or(0) != 0x5A4D) return none;  // "MZ"
    u64 headers = image.read<u32>(0x3C).value_or(0);
    if (image.read<u32>(headers).value_or(0) != 0x00004550) return none;  // "PE\0\0"
    u64 optional_header = headers + 24;
    if (image.read<u16>(optional_header).value_or(0) != 0x20B) return none;
    Optional<u32> image_size = image.read<u32>(optional_header + 56);
    Optional<u32> directory_count = image.read<u32>(optional_header + 108);
    Optional<u32> rva = image.read<u32>(optional_header + 112);
    Optional<u32> size = image.read<u32>(optional_header + 116);
    if (!image_size || !directory_count || !rva || !size) return none;
    if (*directory_count == 0 || *rva == 0 || *size == 0) return none;
    image.set_size(*image_size);
    ExportDirectory dir{};
    dir.rva = *rva;
    dir.size = *size;
    Optional<u32> fields[5];
    for (u32 i = 0; i < 5; ++i) fields[i] = image.read<u32>(u64(dir.rva) + 20 + 4 * i);
    for (auto const& f : fields)
        if (!f || *f == 0) return none;
    dir.function_count = *fields[0];
    dir.name_count = *fields[1];
    dir.functions = *fields[2];
    dir.names = *fields[3];
    dir.ordinals = *fields[4];
    return dir;
}

Optional<uptr> find_export_at_depth(uptr base, StringView function, usize depth);

Optional<uptr> follow_forwarder(StringView forward, usize depth) {
    if (depth >= kMaxForwarderLevels) return none;
    if (!is_valid_utf8(forward)) return none;
    usize dot = forward.rfind('.');
    if (dot == StringView::npos) return none;
    StringView module_part = forward.prefix(dot);
    StringView function_part = forward.substr(dot + 1);
    if (module_part.is_empty() || function_part.is_empty() || function_part[0] == '#') return none;
    char name[kMaxForwarderText + 4];
    __builtin_memcpy(name, module_part.data(), module_part.size());
    usize name_length = module_part.size();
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
    for (u32 i = 0; i < dir.name_count; ++i) {
        Optional<u32> name_rva = image.read<u32>(u64(dir.names) + 4 * u64(i));
        if (!name_rva) return none;
        if (*name_rva == 0) continue;
        Optional<StringView> name = image.text(*name_rva, function.size());
        if (!name || !(*name == function)) continue;
        Optional<u16> ordinal = image.read<u16>(u64(dir.ordinals) + 2 * u64(i));
        if (!ordinal || *ordinal >= dir.function_count) return none;
        Optional<u32> address = image.read<u32>(u64(dir.functions) + 4 * u64(*ordinal));
        if (!address || *address == 0) return none;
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

Optional<uptr> find_loaded_module(StringView name) {
    u8 const* block = process_environment_block();
    if (block == nullptr) return none;
    uptr loader = read_at<uptr>(uptr(block) + 0x18);
    if (loader == 0) return none;
    uptr head = loader + 0x20;
    uptr link = read_at<uptr>(head);
    for (usize n = 0; n < kMaxModules && link != 0 && link != head; ++n) {
        uptr base = read_at<uptr>(link + 0x20);
        if (base != 0 && base_name_matches(link, name)) return base;
        link = read_at<uptr>(link);
    }
    return none;
}

Optional<uptr> find_export(uptr module_base, StringView function) {
    return find_export_at_depth(module_base, function, 0);
}

Optional<uptr> find_kernel_function(StringView function) {
    if (Optional<uptr> kernelbase = find_loaded_module("kernelbase.dll"))
        if (Optional<uptr> found = find_export(*kernelbase, function)) return found;
    if (Optional<uptr> kernel32 = find_loaded_module("kernel32.dll")) return find_export(*kernel32, function);
    return none;
}

}  // namespace zarvo

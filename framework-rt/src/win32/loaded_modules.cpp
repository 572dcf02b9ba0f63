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

struct ExportDirectory {
    u32 rva;
    u32 size;
    u32 function_count;
    u32 name_count;
    u32 functions;
    u32 names;
    u32 ordinals;
};

Optional<ExportDirectory> export_directory(uptr base) {
    if (read_at<u16>(base) != 0x5A4D) return none;  // "MZ"
    uptr headers = base + read_at<u32>(base + 0x3C);
    if (read_at<u32>(headers) != 0x00004550) return none;  // "PE\0\0"
    uptr optional_header = headers + 24;
    if (read_at<u16>(optional_header) != 0x20B) return none;
    if (read_at<u32>(optional_header + 108) == 0) return none;  // NumberOfRvaAndSizes
    ExportDirectory dir{};
    dir.rva = read_at<u32>(optional_header + 112);
    dir.size = read_at<u32>(optional_header + 116);
    if (dir.rva == 0 || dir.size == 0) return none;
    uptr table = base + dir.rva;
    dir.function_count = read_at<u32>(table + 20);
    dir.name_count = read_at<u32>(table + 24);
    dir.functions = read_at<u32>(table + 28);
    dir.names = read_at<u32>(table + 32);
    dir.ordinals = read_at<u32>(table + 36);
    if (dir.function_count == 0 || dir.name_count == 0 || dir.functions == 0 || dir.names == 0 || dir.ordinals == 0)
        return none;
    return dir;
}

bool name_equals(uptr text, StringView wanted) {
    for (usize i = 0; i < wanted.size(); ++i)
        if (read_at<u8>(text + i) != wanted.byte(i)) return false;
    return read_at<u8>(text + wanted.size()) == 0;
}

Optional<uptr> find_export_at_depth(uptr base, StringView function, usize depth);

Optional<uptr> follow_forwarder(uptr text, usize depth) {
    if (depth >= kMaxForwarderLevels) return none;
    usize length = 0;
    while (length < kMaxForwarderText && read_at<u8>(text + length) != 0) ++length;
    if (length == kMaxForwarderText) return none;
    StringView forward(reinterpret_cast<char const*>(text), length);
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
    Optional<ExportDirectory> found = export_directory(base);
    if (!found) return none;
    ExportDirectory const& dir = *found;
    for (u32 i = 0; i < dir.name_count; ++i) {
        u32 name_rva = read_at<u32>(base + dir.names + 4 * uptr(i));
        if (name_rva == 0 || !name_equals(base + name_rva, function)) continue;
        u16 ordinal = read_at<u16>(base + dir.ordinals + 2 * uptr(i));
        if (ordinal >= dir.function_count) return none;
        u32 address = read_at<u32>(base + dir.functions + 4 * uptr(ordinal));
        if (address == 0) return none;
        if (address >= dir.rva && address < u64(dir.rva) + dir.size) return follow_forwarder(base + address, depth);
        return base + address;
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

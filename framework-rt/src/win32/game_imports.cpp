#include "win32/game_imports.h"

#include "link/link.h"

namespace zarvo {

namespace {

struct BuiltInImport {
    StringView function;
    u32 offset;
    StringView imported_from;  // recorded for reference, not used in the lookup
};

// Index order is shared with GameTable::import_offsets.
constexpr BuiltInImport kBuiltIn[kGameImportCount] = {
    {"GetFileAttributesW", 0x6793950, "api-ms-win-core-file-l1-1-0.dll"},
    {"CreateDirectoryW", 0x67938F8, "api-ms-win-core-file-l1-1-0.dll"},
    {"DeleteFileW", 0x6793908, "api-ms-win-core-file-l1-1-0.dll"},
    {"MoveFileExW", 0x6793D88, "api-ms-win-core-file-l2-1-0.dll"},
    {"FindFirstFileW", 0x6793920, "api-ms-win-core-file-l1-1-0.dll"},
    {"FindNextFileW", 0x6793928, "api-ms-win-core-file-l1-1-0.dll"},
    {"FindClose", 0x6793918, "api-ms-win-core-file-l1-1-0.dll"},
    {"VirtualAlloc", 0x6793A68, "api-ms-win-core-memory-l1-1-0.dll"},
    {"VirtualQueryEx", 0x6793A78, "api-ms-win-core-memory-l1-1-0.dll"},
    {"GetCurrentProcess", 0x67934A8, "api-ms-win-core-processthreads-l1-1-0.dll"},
    {"LoadLibraryExW", 0x6793540, "api-ms-win-core-libraryloader-l1-2-0.dll"},
    {"LoadLibraryExA", 0x6793538, "api-ms-win-core-libraryloader-l1-2-0.dll"},
};

Optional<usize> import_index(StringView function) {
    for (usize i = 0; i < kGameImportCount; ++i)
        if (kBuiltIn[i].function == function) return i;
    return none;
}

}  // namespace

Optional<uptr> game_import(StringView function) {
    if (!link_ready()) return none;
    Optional<usize> index = import_index(function);
    if (!index) return none;
    u32 offset;
    // The host's table wins even on the known build. The built-in offsets need a matching
    // timestamp, because on another build they would point at unrelated memory.
    if (GameTable const* table = game_table())
        offset = table->import_offsets[*index];
    else if (ZARVO_LINK.game_timestamp == kKnownGameBuild)
        offset = kBuiltIn[*index].offset;
    else
        return none;
    // A host that gave no game base has no cells to read.
    if (offset == 0 || ZARVO_LINK.game_base == 0) return none;
    // Volatile makes each call read the cell from memory again; only LazyGameImport caches the
    // result.
    uptr cell_value = *reinterpret_cast<uptr const volatile*>(ZARVO_LINK.game_base + offset);
    if (cell_value == 0) return none;
    return cell_value;
}

uptr LazyGameImport::get() {
    if (cached_ == 0) {
        Optional<uptr> found = game_import(function_);
        // 1 can mark a miss because no function lies at that address; the return below turns it
        // back into 0.
        cached_ = found ? *found : 1;
    }
    return cached_ == 1 ? 0 : cached_;
}

namespace game_imports {

#define ZARVO_LAZY_IMPORT(accessor, name)          \
    LazyGameImport& accessor() {                   \
        static constinit LazyGameImport cell(name); \
        return cell;                               \
    }
ZARVO_LAZY_IMPORT(get_file_attributes, "GetFileAttributesW")
ZARVO_LAZY_IMPORT(create_directory, "CreateDirectoryW")
ZARVO_LAZY_IMPORT(delete_file, "DeleteFileW")
ZARVO_LAZY_IMPORT(move_file_ex, "MoveFileExW")
ZARVO_LAZY_IMPORT(virtual_alloc, "VirtualAlloc")
ZARVO_LAZY_IMPORT(virtual_query_ex, "VirtualQueryEx")
ZARVO_LAZY_IMPORT(get_current_process, "GetCurrentProcess")
#undef ZARVO_LAZY_IMPORT

}  // namespace game_imports

void resolve_file_imports() {
    (void)game_imports::get_file_attributes().get();
    (void)game_imports::create_directory().get();
    (void)game_imports::delete_file().get();
    (void)game_imports::move_file_ex().get();
}

}  // namespace zarvo

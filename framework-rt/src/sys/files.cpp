/*
 * Reads and writes whole files through Win32 calls, some from the link table and some from the
 * game's imports, which may be absent and are then treated as a failure. Mod paths are built from
 * the game folder, which ends in its own separator. A save first makes the folders, then writes a
 * temporary file beside the target and moves it over. If that fails it may write in place, holding
 * the old bytes to restore.
 */
#include "sys/files.h"

#include "link/host_link.h"
#include "support/format.h"
#include "support/utf.h"
#include "sys/game_folder.h"
#include "win32/game_imports.h"

namespace zarvo {

namespace {

constexpr u32 kGenericRead = 0x80000000;
constexpr u32 kGenericWrite = 0x40000000;
// Read, write and delete sharing: other handles to the file may stay open and it can be renamed
// meanwhile.
constexpr u32 kShareAll = 0x1 | 0x2 | 0x4;
// Empties an existing file on opening, which is why writing in place needs a copy of the old
// bytes.
constexpr u32 kCreateAlways = 2;
constexpr u32 kOpenExisting = 3;
constexpr u32 kNormalAttributes = 0x80;
constexpr u32 kInvalidAttributes = 0xFFFFFFFF;
constexpr u32 kDirectoryAttribute = 0x10;
// Without the first flag the move fails when the target exists; the second makes the call wait
// until the move is on disk.
constexpr u32 kReplaceExistingWriteThrough = 0x1 | 0x8;
constexpr u32 kChunk = 1024;

using GetFileAttributesFn = u32(ZARVO_WINAPI*)(Char16 const* path);
using CreateDirectoryFn = Bool32(ZARVO_WINAPI*)(Char16 const* path, void* security);
using DeleteFileFn = Bool32(ZARVO_WINAPI*)(Char16 const* path);
using MoveFileExFn = Bool32(ZARVO_WINAPI*)(Char16 const* from, Char16 const* to, u32 flags);

// CreateFileW reports failure as a handle of all ones, not as null.
bool is_valid_handle(Handle h) { return h != nullptr && h != reinterpret_cast<Handle>(~uptr(0)); }

// None stands both for a path that can't be queried and for a missing import, so file_exists and
// is_folder answer false to either.
Optional<u32> attributes_of(char16_t const* path) {
    auto get_attributes = game_imports::get_file_attributes().as<GetFileAttributesFn>();
    if (get_attributes == nullptr) return none;
    u32 attributes = get_attributes(path);
    if (attributes == kInvalidAttributes) return none;
    return attributes;
}

// Creates `path`, writes all of `bytes` in one call and closes it.
bool write_whole_file(char16_t const* path, StringView bytes) {
    Handle file = ZARVO_LINK.create_file.get()(path, kGenericWrite, kShareAll, nullptr, kCreateAlways,
                                               kNormalAttributes, nullptr);
    if (!is_valid_handle(file)) return false;
    u32 written = 0;
    Bool32 ok = ZARVO_LINK.write_file.get()(file, bytes.data(), static_cast<u32>(bytes.size()), &written, nullptr);
    ZARVO_LINK.close_handle.get()(file);
    // Compared with the full size, so a short write or a length cut by the 32-bit cast counts as
    // failure.
    return ok != 0 && written == bytes.size();
}

WideString mod_path(StringView package, StringView relative) {
    return path_under(game_folder(), format("mods\\{}\\{}", package, relative));
}

}  // namespace

WideString path_under(WideString const& base, StringView relative) {
    // Cloned because append changes its object, and write_mod_file uses one base for several
    // paths.
    WideString path = base.clone();
    path.append(relative);
    return path;
}

bool file_exists(char16_t const* path) { return attributes_of(path).has_value(); }

bool is_folder(char16_t const* path) {
    Optional<u32> attributes = attributes_of(path);
    return attributes && (*attributes & kDirectoryAttribute) != 0;
}

bool ensure_folder(char16_t const* path) {
    if (is_folder(path)) return true;
    auto create_directory = game_imports::create_directory().as<CreateDirectoryFn>();
    if (create_directory == nullptr) return false;
    (void)create_directory(path, nullptr);
    // Decides by the state after the call: a folder made by someone else in between counts as
    // success, a plain file of that name doesn't.
    return is_folder(path);
}

Optional<Vector<u8>> read_file(char16_t const* path, usize limit) {
    Handle file = ZARVO_LINK.create_file.get()(path, kGenericRead, kShareAll, nullptr, kOpenExisting,
                                               kNormalAttributes, nullptr);
    if (!is_valid_handle(file)) return none;
    Vector<u8> bytes;
    u8 chunk[kChunk];
    while (bytes.size() < limit) {
        u32 got = 0;
        // A successful read of zero bytes is the end of the file.
        if (ZARVO_LINK.read_file.get()(file, chunk, kChunk, &got, nullptr) == 0 || got == 0) break;
        if (got > kChunk) got = kChunk;
        // The limit can fall inside a chunk: with 1500, the second chunk gives only 476 bytes.
        for (u32 i = 0; i < got && bytes.size() < limit; ++i) bytes.push(chunk[i]);
    }
    ZARVO_LINK.close_handle.get()(file);
    return bytes;
}

Optional<Vector<u8>> read_mod_file(StringView package, StringView relative) {
    // The temporary path lives until the full expression ends, so its pointer holds for the whole
    // read.
    return read_file(mod_path(package, relative).c_str(), kModFileLimit);
}

ErrorOr<void> write_mod_file(StringView package, StringView relative, StringView bytes) {
    WideString game = game_folder();
    String folder = format("mods\\{}", package);
    // The "mods" folder must exist already, as ensure_folder makes only the last component.
    if (!ensure_folder(path_under(game, folder).c_str())) return Error::file_error("can't create the mod's folder");

    // Intermediate folders of a backslashed name, outermost first.
    for (usize cut = relative.find('\\'); cut != StringView::npos; cut = relative.find('\\', cut + 1)) {
        // For a\b\c.txt this makes a, then a\b; the part after the last backslash is the file and
        // gets no folder.
        String sub = format("{}\\{}", folder.view(), relative.prefix(cut));
        if (!ensure_folder(path_under(game, sub).c_str()))
            return Error::file_error("can't create a folder in the mod's folder");
    }

    WideString target = mod_path(package, relative);
    WideString temporary = target.clone();
    // In the target's own folder, so the move is a rename and not a copy across volumes.
    temporary.append(StringView(".tmp"));
    // Remembered past a failed move, since it decides below whether writing in place may be tried.
    bool text_fits = write_whole_file(temporary.c_str(), bytes);
    if (text_fits) {
        auto move_file = game_imports::move_file_ex().as<MoveFileExFn>();
        if (move_file != nullptr && move_file(temporary.c_str(), target.c_str(), kReplaceExistingWriteThrough) != 0)
            return {};
    }
    auto delete_file = game_imports::delete_file().as<DeleteFileFn>();
    // Done before the write in place, so the temporary file's space is free again.
    if (delete_file != nullptr) delete_file(temporary.c_str());

    // Writing in place cuts the old file before the new text is down. Only
    // done when the new text was shown to fit (the temporary file took it
    // whole) or there is no old file, and with the old bytes at hand to put
    // back: a failed save leaves the old file as it was.
    Optional<Vector<u8>> old = read_file(target.c_str(), kModFileLimit + 1);
    // Also true for a file that exists but can't be read; the next line then refuses, as there
    // would be nothing to restore.
    bool had_old = old.has_value() || file_exists(target.c_str());
    // The read asked for one byte over the limit, so a larger size here means the copy is
    // incomplete and can't serve as a backup.
    if (had_old && (!text_fits || !old || old->size() > kModFileLimit)) return Error::file_error("can't write the file");
    if (write_whole_file(target.c_str(), bytes)) return {};
    if (old) {
        (void)write_whole_file(target.c_str(), StringView(reinterpret_cast<char const*>(old->data()), old->size()));
    } else if (delete_file != nullptr) {
        delete_file(target.c_str());  // no half-written file where there was none
    }
    return Error::file_error("can't write the file");
}

}  // namespace zarvo

#include "sys/files.h"

#include "link/host_link.h"
#include "support/format.h"
#include "support/text_index.h"
#include "support/utf.h"
#include "sys/game_folder.h"
#include "win32/game_imports.h"

namespace zarvo {

namespace {

constexpr u32 kGenericRead = 0x80000000;
constexpr u32 kGenericWrite = 0x40000000;
constexpr u32 kShareAll = 0x1 | 0x2 | 0x4;
constexpr u32 kCreateAlways = 2;
constexpr u32 kOpenExisting = 3;
constexpr u32 kNormalAttributes = 0x80;
constexpr u32 kInvalidAttributes = 0xFFFFFFFF;
constexpr u32 kReadOnlyAttribute = 0x1;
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

Handle create_for_writing(char16_t const* path) {
    return ZARVO_LINK.create_file.get()(path, kGenericWrite, kShareAll, nullptr, kCreateAlways, kNormalAttributes,
                                        nullptr);
}

Handle open_for_reading(char16_t const* path) {
    return ZARVO_LINK.create_file.get()(path, kGenericRead, kShareAll, nullptr, kOpenExisting, kNormalAttributes,
                                        nullptr);
}

enum class Written { NotCreated, Short, Whole };

// Creates `path`, writes all of `bytes` in one call and closes it.
Written write_whole_file(char16_t const* path, StringView bytes) {
    Handle file = create_for_writing(path);
    if (!is_valid_handle(file)) return Written::NotCreated;
    u32 written = 0;
    Bool32 ok = ZARVO_LINK.write_file.get()(file, bytes.data(), static_cast<u32>(bytes.size()), &written, nullptr);
    ZARVO_LINK.close_handle.get()(file);
    return ok != 0 && written == bytes.size() ? Written::Whole : Written::Short;
}

StringView bytes_view(Vector<u8> const& bytes) {
    if (bytes.is_empty()) return StringView("");  // never a null pointer, even for no bytes
    return StringView(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

WideString with_suffix(WideString const& path, StringView suffix) {
    WideString out = path.clone();
    out.append(suffix);
    return out;
}

WideString mod_path(StringView package, StringView relative) {
    return path_under(game_folder(), format("mods\\{}\\{}", package, relative));
}

// The copy that an in-place write keeps while the file itself is being cut
// and rewritten: the text, then a line that only a whole copy ends with (its
// length and hash), so a copy cut short by a crash is never taken for one.
constexpr StringView kCopyMark = "\n# zarvo whole copy ";
constexpr usize kCopyTrailer = kCopyMark.size() + 16 + 1 + 16 + 1;

void append_hex(StringBuilder& out, u64 value) {
    for (int shift = 60; shift >= 0; shift -= 4) out.append("0123456789abcdef"[(value >> shift) & 0xF]);
}

String whole_copy(StringView bytes) {
    StringBuilder out;
    out.reserve(bytes.size() + kCopyTrailer);
    out.append(bytes);
    out.append(kCopyMark);
    append_hex(out, bytes.size());
    out.append(' ');
    append_hex(out, text_hash(bytes));
    out.append('\n');
    return std::move(out).to_string();
}

// The text of a whole copy; none for anything else.
Optional<StringView> text_of_whole_copy(StringView copy) {
    if (copy.size() < kCopyTrailer) return none;
    StringView text = copy.prefix(copy.size() - kCopyTrailer);
    StringBuilder expected;
    expected.append(kCopyMark);
    append_hex(expected, text.size());
    expected.append(' ');
    append_hex(expected, text_hash(text));
    expected.append('\n');
    if (!(copy.substr(text.size()) == expected.view())) return none;
    return text;
}

bool ensure_mod_folder(WideString const& game, StringView folder) {
    // A game folder without "mods" gets it: the player's first save makes it.
    return ensure_folder(path_under(game, "mods").c_str()) && ensure_folder(path_under(game, folder).c_str());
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

bool is_read_only(char16_t const* path) {
    Optional<u32> attributes = attributes_of(path);
    return attributes && (*attributes & kReadOnlyAttribute) != 0;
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
    Handle file = open_for_reading(path);
    if (!is_valid_handle(file)) return none;
    Vector<u8> bytes;
    u8 chunk[kChunk];
    while (bytes.size() < limit) {
        u32 got = 0;
        if (ZARVO_LINK.read_file.get()(file, chunk, kChunk, &got, nullptr) == 0 || got == 0) break;
        usize take = got > kChunk ? kChunk : got;
        if (take > limit - bytes.size()) take = limit - bytes.size();
        bytes.append_copies(chunk, take);
    }
    ZARVO_LINK.close_handle.get()(file);
    return bytes;
}

ModFileRead read_mod_file_with_recovery(StringView package, StringView relative) {
    WideString target = mod_path(package, relative);
    ModFileRead read;
    read.bytes = read_file(target.c_str(), kModFileLimit + 1);
    if (read.bytes && read.bytes->size() > kModFileLimit) {
        read.bytes->truncate(kModFileLimit);
        read.cut = true;
    }
    WideString copy_path = with_suffix(target, ".new");
    if (!file_exists(copy_path.c_str())) return read;
    Optional<Vector<u8>> copy = read_file(copy_path.c_str(), kModFileLimit + kCopyTrailer);
    if (!copy) return read;
    Optional<StringView> text = text_of_whole_copy(bytes_view(*copy));
    if (!text) return read;
    // The in-place write cuts the file and writes the text from its start:
    // what a crash leaves of it is missing, or the copy's text cut short.
    // Anything else is the file as it was before, or as someone edited it.
    bool left_short = !read.bytes || (read.bytes->size() < text->size() && text->starts_with(bytes_view(*read.bytes)));
    if (!left_short) return read;
    copy->truncate(text->size());
    read.bytes = std::move(copy);
    read.cut = false;
    read.recovered = true;
    return read;
}

Optional<Vector<u8>> read_mod_file(StringView package, StringView relative) {
    return read_mod_file_with_recovery(package, relative).bytes;
}

ErrorOr<void> write_mod_file(StringView package, StringView relative, StringView bytes) {
    WideString game = game_folder();
    String folder = format("mods\\{}", package);
    if (!ensure_mod_folder(game, folder.view())) return Error::file_error("can't create the mod's folder");

    // Intermediate folders of a backslashed name, outermost first.
    for (usize cut = relative.find('\\'); cut != StringView::npos; cut = relative.find('\\', cut + 1)) {
        String sub = format("{}\\{}", folder.view(), relative.prefix(cut));
        if (!ensure_folder(path_under(game, sub).c_str()))
            return Error::file_error("can't create a folder in the mod's folder");
    }

    WideString target = mod_path(package, relative);
    // A player who marks the file read-only wants it kept: Windows refuses
    // the replace and the in-place write, and so does every host here.
    if (is_read_only(target.c_str())) return Error::file_error("the file is read-only");
    WideString temporary = with_suffix(target, ".tmp");
    WideString copy_path = with_suffix(target, ".new");
    auto delete_file = game_imports::delete_file().as<DeleteFileFn>();
    auto remove = [delete_file](WideString const& path) {
        if (delete_file != nullptr) delete_file(path.c_str());
    };

    Written to_temporary = write_whole_file(temporary.c_str(), bytes);
    if (to_temporary == Written::Whole) {
        auto move_file = game_imports::move_file_ex().as<MoveFileExFn>();
        if (move_file != nullptr && move_file(temporary.c_str(), target.c_str(), kReplaceExistingWriteThrough) != 0) {
            remove(copy_path);  // a copy left by an earlier interrupted write is older than this
            return {};
        }
    }
    remove(temporary);

    // Writing in place cuts the old file before the new text is down. Never
    // done when a temporary file could not take the text whole (the disk
    // will not take it either) over an old file, and only with the old
    // bytes at hand to put back: a failed save leaves the old file as it was.
    Optional<Vector<u8>> old = read_file(target.c_str(), kModFileLimit + 1);
    bool had_old = old.has_value() || file_exists(target.c_str());
    if (had_old && (to_temporary == Written::Short || !old || old->size() > kModFileLimit)) {
        // Said when it is the temporary file that could not be made (a
        // folder of its name, say): that is what the player can mend.
        if (to_temporary == Written::NotCreated && is_folder(temporary.c_str()))
            return Error::file_error(format("a folder named {}.tmp is in the way", relative).view());
        return Error::file_error("can't write the file");
    }
    // While the file is cut, the whole text is on disk beside it.
    (void)write_whole_file(copy_path.c_str(), whole_copy(bytes).view());
    if (write_whole_file(target.c_str(), bytes) == Written::Whole) {
        remove(copy_path);
        return {};
    }
    if (old) {
        (void)write_whole_file(target.c_str(), bytes_view(*old));
    } else {
        remove(target);  // no half-written file where there was none
    }
    remove(copy_path);
    return Error::file_error("can't write the file");
}

ErrorOr<void> keep_mod_file_backup(StringView package, StringView relative) {
    WideString source_path = mod_path(package, relative);
    WideString backup_path = with_suffix(source_path, ".bak");
    // A copy the player marked read-only is theirs to keep, as the file is.
    if (is_read_only(backup_path.c_str())) return Error::file_error("the .bak file is read-only");
    Handle source = open_for_reading(source_path.c_str());
    if (!is_valid_handle(source)) return Error::file_error("can't write the file");
    Handle backup = create_for_writing(backup_path.c_str());
    bool copied = is_valid_handle(backup);
    constexpr u32 kCopyChunk = 64 * 1024;
    Vector<u8> chunk;
    chunk.reserve(kCopyChunk);
    while (copied) {
        u32 got = 0;
        if (ZARVO_LINK.read_file.get()(source, chunk.data(), kCopyChunk, &got, nullptr) == 0) copied = false;
        if (!copied || got == 0) break;
        if (got > kCopyChunk) got = kCopyChunk;
        u32 written = 0;
        copied = ZARVO_LINK.write_file.get()(backup, chunk.data(), got, &written, nullptr) != 0 && written == got;
    }
    ZARVO_LINK.close_handle.get()(source);
    if (is_valid_handle(backup)) ZARVO_LINK.close_handle.get()(backup);
    if (!copied) return Error::file_error("can't write the file");
    return {};
}

}  // namespace zarvo

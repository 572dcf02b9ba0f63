/*
 * Finds out whether files and folders can be written by opening them and reporting the Windows
 * error, where 0 means success. file_write_check settles what the attributes alone can tell, then
 * tries the opens a save would need through open_error and sorts their errors with
 * held_by_another. folder_write_error stands apart and makes a short-lived probe file.
 */
#include "file_access.h"

namespace zarvo::doctor {

namespace {

// Sharing everything keeps these opens from failing over access that another program already has;
// what that program itself refuses to share still fails them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

DWORD open_error(std::wstring const& path, DWORD access) {
    HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return 0;
}

bool held_by_another(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

DWORD folder_write_error(std::wstring const& folder) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. If this open fails, the
    // probe still runs and only the restoring of times is skipped.
    HANDLE dir = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME created{}, accessed{}, written{};
    bool times = dir != INVALID_HANDLE_VALUE && GetFileTime(dir, &created, &accessed, &written);
    std::wstring probe = folder + L"\\velmora-doctor-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    // CREATE_NEW fails rather than touch an existing file, and closing the handle deletes the
    // probe.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // Comes after the probe is closed, since its deletion changes the folder's times too.
    if (times) SetFileTime(dir, &created, &accessed, &written);
    if (dir != INVALID_HANDLE_VALUE) CloseHandle(dir);
    return error;
}

FileWriteCheck file_write_check(std::wstring const& path, Writing writing) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {FileWriteCheck::Missing};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileWriteCheck::Folder};
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return {FileWriteCheck::ReadOnly};
    // The save's write in place needs the file opened for reading the old
    // bytes and writing; its move over the file, opened for deleting.
    DWORD in_place = open_error(path, writing == Writing::InPlace ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE);
    if (in_place == 0) return {FileWriteCheck::Replaceable};
    DWORD replace = in_place;
    if (writing == Writing::MovedOverOrInPlace) {
        replace = open_error(path, DELETE | FILE_READ_ATTRIBUTES);
        if (replace == 0) return {FileWriteCheck::Replaceable};
    }
    // Either open can show a holder: with in_place 5 (access denied) and replace 32 (sharing
    // violation), the result is InUse with 32.
    if (held_by_another(in_place) || held_by_another(replace))
        return {FileWriteCheck::InUse, held_by_another(in_place) ? in_place : replace};
    return {FileWriteCheck::Refused, in_place};
}

}  // namespace zarvo::doctor

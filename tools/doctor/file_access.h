// What the mod may do with the paths it reads and writes, found without
// changing anything the player keeps: a probe file in a folder, made and
// dropped at once; for a file, its attributes and what other programs
// holding it allow.
#pragma once

#include <windows.h>

#include <string>

namespace zarvo::doctor {

// 0 when the file opens with `access` beside whoever holds it, else the
// Windows error; the handle is closed at once, nothing is read or written.
DWORD open_error(std::wstring const& path, DWORD access);

// The error says another program holds the file.
bool held_by_another(DWORD error);

// 0 when a file can be made in `folder`; else the Windows error. The
// folder's times are put back, so the folder is as it was.
DWORD folder_write_error(std::wstring const& folder);

struct FileWriteCheck {
    enum Kind { Replaceable, Missing, Folder, ReadOnly, InUse, Refused } kind;
    DWORD error = 0;  // for InUse and Refused
};

// How the file is written: a save writes "<name>.tmp" and moves it over the
// file, or else writes the file in place; the log and the backup copy are
// only ever written in place.
enum class Writing { MovedOverOrInPlace, InPlace };

// Whether the file at `path` can be written over. The read-only attribute is
// read, not tried: Windows refuses such a file, but an open may pass where
// the attribute is not enforced.
FileWriteCheck file_write_check(std::wstring const& path, Writing writing);

}  // namespace zarvo::doctor

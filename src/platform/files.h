// File and folder operations on engine paths, with Windows semantics.
//
// Every function resolves the engine path through the drive table; a path it cannot
// resolve behaves as a missing path (ERROR_PATH_NOT_FOUND). Results are Windows codes
// (0 for success) and the calling thread's last error is set to the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// Host path of an engine path, or an empty string when the drive table cannot resolve it.
std::string HostPath(std::u16string_view path);

// Attribute bits of a path: 0x10 for a directory, 0x1 when the owner may not write, the
// hidden/system/archive/temporary/not-indexed bits from the file's extended attribute;
// FILE_ATTRIBUTE_NORMAL when a file has none. INVALID_FILE_ATTRIBUTES when the path cannot
// be read (the last error says why). Symbolic links are followed.
uint32_t GetFileAttributes(std::u16string_view path);
// Whether anything is at `path` (links followed) and, in `is_folder` when given, whether it
// is a folder: one look that reads none of the stored attribute bits GetFileAttributes
// reads. A path that cannot be looked at is not there, except on Windows a file that
// another program holds open without sharing (it is there, and no folder).
bool PathExists(std::u16string_view path, bool* is_folder = nullptr);
// Sets the attribute bits of a path (0x80 clears them all). The directory bit is ignored.
WinError SetFileAttributes(std::u16string_view path, uint32_t attributes);
// Same for a host path (used by the index library's callers and tests).
uint32_t GetHostAttributes(const std::string& host);
WinError SetHostAttributes(const std::string& host, uint32_t attributes);


// Creates the folder and every missing parent. An existing folder is success; an existing
// non-folder is ERROR_ALREADY_EXISTS.
WinError CreateDirectoryTree(std::u16string_view path);
WinError CreateHostDirectoryTree(const std::string& host);
// Deletes a file (or a symbolic link, never its target). A folder is ERROR_ACCESS_DENIED.
WinError DeleteFile(std::u16string_view path);
// Copies `from` over `to` (replacing it unless `fail_if_exists`), contents and mode, through
// a temporary file flushed and renamed into place so that `to` is never left half written.
// Without `flush` the copy is renamed into place unflushed: for a caller that flushes the
// file system afterwards (until then a crash may leave `to` empty or cut short).
WinError CopyFile(std::u16string_view from, std::u16string_view to, bool fail_if_exists,
                  bool flush = true);
// Renames within one drive, replacing an existing file.
WinError MoveFile(std::u16string_view from, std::u16string_view to);

struct DirEntry {
  std::u16string name;
  uint32_t attributes = 0;  // 0x10 for folders (links to folders included)
};
// Lists a folder's entries except "." and "..", in the file system's order.
WinError ListDirectory(std::u16string_view path, std::vector<DirEntry>& entries);
WinError ListHostDirectory(const std::string& host, std::vector<DirEntry>& entries);

// True when the folder lists at least one entry besides "." and "..".
bool DirectoryHasEntries(std::u16string_view path);

// Flushes what was written on the file system that holds `path` to stable storage: on
// Linux everything (syncfs); on Windows, where flushing a volume takes an administrator, the
// folder `path` and its entries, not the data of the files in it.
WinError SyncFileSystem(std::u16string_view path);
// Whether SyncFileSystem reaches the cached data of every file. Where it does not, a file's
// data reaches the disk only through a flush of its own handle (FileHandle::FlushData).
#ifdef _WIN32
inline constexpr bool kSyncFileSystemReachesFiles = false;
#else
inline constexpr bool kSyncFileSystemReachesFiles = true;
#endif

}  // namespace platform

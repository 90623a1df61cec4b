// What lies at a path of a game folder, looked at without following links, and the
// operations that replace it. Only regular files and real folders are game entries: a
// link, a FIFO, a socket, a device node, or a regular file with other names elsewhere is
// never read or written through by the sync, only removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "zarquin/name_rule.h"

namespace platform {

enum class EntryType { kNone, kFile, kFolder, kLink, kOther };

struct EntryInfo {
  EntryType type = EntryType::kNone;
  uint64_t size = 0;      // bytes (regular files)
  uint64_t occupied = 0;  // bytes the entry takes on the disk (allocated blocks)
  // Names of the file (hard links); 0 when the look did not tell them (a look from a
  // folder's listing on Windows, which holds no link count: see EntryLooks).
  uint64_t links = 0;
  int64_t write_seconds = 0;  // modification time, seconds since 1970
  // The file system the entry lies on (Linux: st_dev); 0 where it is not told (Windows).
  uint64_t device = 0;
};

// Looks at `path` itself (lstat). A missing path (or a missing folder above it) is success
// with type kNone; other failures return their code.
WinError GetEntryInfo(std::u16string_view path, EntryInfo& info);
// The same for a host path (the programs' own tools that take host folders).
WinError GetHostEntryInfo(const std::string& host, EntryInfo& info);

// Looks at many paths one after another, each as GetEntryInfo would: where paths share a
// folder (a game's files, folder by folder), the folder is found once and each entry is
// looked at from there, not along its whole path again.
//
// Linux looks at each entry from the folder's open descriptor (fstatat), as it is now.
// Windows takes every entry of a folder from one listing of it, made at the first look in
// that folder: each call by path there costs a round trip through the system (under Wine
// a message to its server), a listing a few for the whole folder. Such a look says what
// the folder held when it was listed, and holds no link count: a file's `links` is 0
// (unknown), and whoever writes into a file looks at it on its own first. Entries the
// listing cannot settle alone are looked at by path: a reparse point (whether it is a link
// takes its tag), and a name the listing holds only under another spelling (whether the
// file system takes it for that entry is its own rule).
class EntryLooks {
 public:
  EntryLooks();
  ~EntryLooks();
  EntryLooks(const EntryLooks&) = delete;
  EntryLooks& operator=(const EntryLooks&) = delete;

  WinError Look(std::u16string_view path, EntryInfo& info);

 private:
  std::string folder_;  // the host path of the folder of the last look
  bool folder_missing_ = false;  // it is not there (or not a folder): nothing below it is
#ifdef _WIN32
  struct Listing;  // the folder's entries by name, as its listing gave them
  std::unique_ptr<Listing> listing_;  // null when the folder could not be listed
#else
  intptr_t handle_ = -1;  // that folder, opened for looks; -1 when it could not be
#endif
};

// Removes whatever lies at `path`: a file, a link (never what it points to), a FIFO or a
// device node, or a folder with everything in it. Nothing is reached through a link; a
// missing path is success. The first failure is returned.
WinError RemoveEntry(std::u16string_view path);

// Removes the folder at `path` only when it is empty (and a real folder).
WinError RemoveEmptyFolder(std::u16string_view path);

// Gives the entry at `from` (a file or a folder) the spelling `to`: two spellings of one
// name in one folder, on a file system that ignores case. Where the system refuses the
// direct rename (Wine on an exFAT disk takes the new spelling of a folder for another
// entry already there and says access denied), or reports it done while the folder still
// lists the old spelling (Wine on a disk that keeps case), the entry goes to a free
// temporary name beside it ("<to>.plexor-case-N"), then to `to` (once the new spelling no
// longer shows, for up to 3 seconds: a cache of names may show it a moment longer). When
// that second step fails, the entry is put back under `from`; only if that fails as well
// does it stay under the temporary name, which `stranded` then holds (an unlisted name:
// the next sync deletes it and writes the entry anew). 0, or the code of the direct rename
// (access denied for one reported done but not made) when the temporary route could not
// begin, or of the failed second step.
WinError RenameCase(std::u16string_view from, std::u16string_view to,
                    std::u16string* stranded = nullptr);

// Makes `path` a real folder (and its missing parents): whatever else lies there (a link,
// never what it points to, a file, a FIFO) is removed first.
WinError MakeRealFolder(std::u16string_view path);

// The name rule of the file system that holds `folder` (or, when it does not exist yet,
// its nearest existing parent): names that differ only in case are looked up on disk
// under a case-flipped spelling; when no name with letters is at hand, a probe file is
// made and removed. kExact when nothing can be found out.
zarquin::NameCase ProbeNameCase(std::u16string_view folder);
// The same for a host path (the programs' own tools that take host folders).
zarquin::NameCase ProbeHostNameCase(const std::string& host_folder);

// An exclusive lock on a folder, held while the object lives and released by the kernel if
// the process dies: flock on Linux; on Windows a named mutex for the folder's file id (so
// every path to the folder meets the same lock), taken and released on one thread. A lock
// held elsewhere is not waited for.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { Unlock(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks the folder at `path` (which must be a real folder, not a link). 0, or
  // ERROR_LOCK_VIOLATION when another holder has it, ERROR_NOT_SUPPORTED when its file
  // system takes no such lock (a network share may refuse it on a folder), or the code of
  // the failure.
  WinError TryLock(std::u16string_view path);
  void Unlock();
  bool Locked() const { return handle_ != -1; }
  // True while `path` still leads to the locked folder itself (the same device and file
  // number). Work on the folder goes by path: a folder renamed away, and another made in
  // its place, would otherwise get what belongs to the locked one.
  bool IsAt(std::u16string_view path) const;

 private:
  intptr_t handle_ = -1;  // the locked descriptor, or on Windows the held mutex
  std::wstring name_;     // Windows: the mutex's name
};

}  // namespace platform

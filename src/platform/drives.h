// The drive table: which host folder each drive letter stands for.
//
// Filled once at start-up from `--drive X=DIR` options, else from PLEXOR_DRIVES
// ("X=DIR;Y=DIR"), else from the system's drives (SystemDrives). Every engine path
// "X:\a\b" resolves through it to a host path (DIR/a/b on Linux, DIR\a\b on Windows); a
// letter it does not know resolves to nothing, which callers treat as a missing path.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

class DriveTable {
 public:
  // The process's table. Thread-safe: Set may run while others resolve.
  static DriveTable& Instance();

  void Set(std::map<char16_t, std::string> drives);
  std::map<char16_t, std::string> Get() const;
  std::optional<std::string> RootOf(char16_t letter) const;

  // Host path of an engine path ("X:\a\b" -> "/dir/a/b", on Windows "DIR\a\b"). "." elements vanish and ".."
  // never climbs above the drive root, as Windows normalises. Nothing for paths without
  // a known drive letter.
  std::optional<std::string> Resolve(std::u16string_view path) const;
};

// Parses "X=DIR" (letter case-insensitive, DIR an absolute host path). On failure returns false
// with a message naming the value.
bool ParseDriveSpec(const std::string& spec, char16_t& letter, std::string& dir,
                    std::string& error);

// Builds the table from command-line specs, else the PLEXOR_DRIVES value (may be null),
// else the system's drives. False with a message when a spec or the variable is malformed.
bool ConfigureDrives(const std::vector<std::string>& specs, const char* env_value,
                     std::string& error);

// Tests only: answers FreeBytes queries instead of the file system (empty = off).
void SetFreeBytesOverride(std::function<uint64_t(const std::u16string&)> probe);
// Tests only: answers SectorSize queries instead of the device (empty = off), so that a
// disk with large sectors can be played by any file system.
void SetSectorSizeOverride(std::function<uint32_t(const std::u16string&)> probe);

// The table used without --drive and PLEXOR_DRIVES: on Linux the mount table ("/" is C,
// further real file systems D, E, ... in order of mount point); on Windows the system's
// own drive letters, each mapped to its root ("D:\\").
std::map<char16_t, std::string> SystemDrives();

}  // namespace platform

// Letters of the drives present now (mapped to an existing directory), upper case.
std::set<char16_t> DriveLetters();
// Free bytes on the drive of `path`: the smaller of what the caller may use and the total
// free space; 0 when the query fails.
uint64_t FreeBytes(const std::u16string& path);
// Logical sector size of the device under the drive of `path`; 512 when unknown.
uint32_t SectorSize(const std::u16string& path);
// The largest sector unbuffered I/O is used with. A transfer is rounded up to whole
// sectors; above one 32 KiB block, that would reach into the next block, which the sync
// may not be writing: such drives are read and written through the cache.
inline constexpr uint32_t kMaxUnbufferedSector = 32768;

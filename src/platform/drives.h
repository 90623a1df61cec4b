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

  // Host path of an engine path ("X:\a\b" -> "/dir/a/b", on Windows "DIR\a\b"). "."
  // elements vanish and ".." never climbs above the drive root, as Windows normalises.
  // Nothing for paths without a known drive letter.
  std::optional<std::string> Resolve(std::u16string_view path) const;
};

// The drive letter of a command-line value: "D", "d", "D:" or "D:\\" (or "D:/"), upper
// case; 0 for anything else.
char16_t ParseDriveLetter(const std::string& value);

// Why a drive mapping was refused. The parsing lives here once; each program words the
// problem in its own language (DriveProblemText gives the English of plexor-cli).
struct DriveProblem {
  enum class Kind {
    kNone,
    kMalformed,       // `value` is not "X=DIR"
    kRelativeFolder,  // `value` is "X=DIR" with a DIR that is not absolute
    kMappedTwice,     // `value` maps `letter` again after `earlier`
    kNoMapping,       // the variable (`value`) holds no mapping at all
  };
  Kind kind = Kind::kNone;
  std::string origin;   // "--drive" or "PLEXOR_DRIVES"
  std::string value;    // the refused mapping, or the whole variable for kNoMapping
  std::string earlier;  // kMappedTwice: the first mapping of the letter
  char letter = 0;      // kMappedTwice: the letter, upper case
};

// The table of command-line specs "X=DIR" (origin "--drive"; the letter in either case,
// DIR an absolute host path, trailing separators dropped), else of the PLEXOR_DRIVES value
// "X=DIR;Y=DIR" (may be null; origin "PLEXOR_DRIVES"), else of the system's drives.
DriveProblem ParseDriveMappings(const std::vector<std::string>& specs, const char* env_value,
                                std::map<char16_t, std::string>& table);

// The English text of a problem, naming the value and where it came from.
std::string DriveProblemText(const DriveProblem& problem);

// Builds the table with ParseDriveMappings and sets it; on a problem the table stays as it
// was and the problem is returned.
DriveProblem ConfigureDrives(const std::vector<std::string>& specs, const char* env_value);
// The same with the problem's English text. False with `error` set on a problem.
bool ConfigureDrives(const std::vector<std::string>& specs, const char* env_value,
                     std::string& error);

// An engine path for a host folder, for the programs' tools that take host folders: the
// root of a drive letter that the table does not use, mapped from now on to the folder (a
// relative folder is taken from the working folder). Empty when every letter is in use.
std::u16string MapHostFolder(const std::string& host_folder);

// Tests only: answers FreeBytes queries instead of the file system (empty = off).
void SetFreeBytesOverride(std::function<uint64_t(const std::u16string&)> probe);

// True when the drive of `letter` is there: mapped, its folder a real folder, and that
// folder on the device it lay on when the table was set or the drive was last remembered
// (or, for a folder that was not there then, when a look first found it). A drive whose
// folder went away, or now lies on another device (a disk unmounted from below it, another
// disk in its place), is missing: nothing is written to it, and its folder is never made
// anew.
bool DrivePresent(char16_t letter);
// Takes the device the drive's folder lies on now as the drive's own (a scan does, so that
// a disk mounted after the program started counts from the scan that saw it on); forgets it
// when the folder is not there.
void RememberDrive(char16_t letter);

// The device (on Windows the volume's serial number) that the host folder `host` lies on;
// false when it is not there or no folder.
bool HostFolderDevice(const std::string& host, uint64_t& device);

// The table used without --drive and PLEXOR_DRIVES: on Linux the mount table ("/" is C,
// further real file systems D, E, ... in order of mount point); on Windows the system's
// own drive letters, each mapped to its root ("D:\\").
std::map<char16_t, std::string> SystemDrives();

}  // namespace platform

// Letters of the drives present now (DrivePresent), upper case.
std::set<char16_t> DriveLetters();
// Free bytes on the drive of `path`: the smaller of what the caller may use and the total
// free space; 0 when the query fails.
uint64_t FreeBytes(const std::u16string& path);

// What is built of the system's own entry calls (in posix/ or win32/) the same way on
// every system.
#include "platform/entries.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

WinError MakeRealFolder(std::u16string_view path) {
  EntryInfo info;
  WinError code = GetEntryInfo(path, info);
  if (code == 0 && info.type == EntryType::kFolder) return 0;
  if (code == 0 && info.type != EntryType::kNone) code = RemoveEntry(path);
  if (code == 0) code = CreateDirectoryTree(path);
  return code;
}

namespace {

// False when the folder of `path` holds its entry under another spelling only (true when
// that cannot be read: the rename said it was done).
bool SpelledAs(std::u16string_view path) {
  std::vector<DirEntry> entries;
  if (ListDirectory(ParentPath(path), entries) != 0) return true;
  const std::u16string name = LastElement(path);
  for (const DirEntry& entry : entries)
    if (entry.name == name) return true;
  return false;
}

}  // namespace

WinError RenameCase(std::u16string_view from, std::u16string_view to,
                    std::u16string* stranded) {
  if (stranded) stranded->clear();
  // Wine on a disk that keeps case (its own lookup ignores it) takes the new spelling for
  // the entry itself and reports the rename done without making it.
  WinError direct = MoveFile(from, to);
  if (direct == 0 && SpelledAs(to)) return 0;
  if (direct == 0) direct = ERROR_ACCESS_DENIED;
  // A name nothing holds, in the same folder (a rename never leaves its folder).
  std::u16string temporary;
  for (int n = 1; n <= 100 && temporary.empty(); ++n) {
    const std::string suffix = ".plexor-case-" + std::to_string(n);
    std::u16string candidate(to);
    candidate.append(suffix.begin(), suffix.end());
    EntryInfo info;
    if (GetEntryInfo(candidate, info) == 0 && info.type == EntryType::kNone)
      temporary = std::move(candidate);
  }
  if (temporary.empty() || MoveFile(from, temporary) != 0) return direct;
  // The new spelling may still show for a moment, from a cache of names that has not yet
  // seen the entry go (FUSE keeps a looked-up name for a second, and Wine refuses to
  // rename onto a name it finds): it is waited for to go, for up to 3 seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (EntryInfo info; GetEntryInfo(to, info) == 0 && info.type != EntryType::kNone &&
                       std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const WinError second = MoveFile(temporary, to);
  if (second == 0) return 0;
  if (MoveFile(temporary, from) != 0 && stranded) *stranded = temporary;
  return second;
}

zarquin::NameCase ProbeNameCase(std::u16string_view folder) {
  return ProbeHostNameCase(HostPath(folder));
}

}  // namespace platform

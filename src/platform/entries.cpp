// What is built of the system's own entry calls (in posix/ or win32/) the same way on
// every system.
#include "platform/entries.h"

#include "platform/files.h"

namespace platform {

WinError MakeRealFolder(std::u16string_view path) {
  EntryInfo info;
  WinError code = GetEntryInfo(path, info);
  if (code == 0 && info.type == EntryType::kFolder) return 0;
  if (code == 0 && info.type != EntryType::kNone) code = RemoveEntry(path);
  if (code == 0) code = CreateDirectoryTree(path);
  return code;
}

zarquin::NameCase ProbeNameCase(std::u16string_view folder) {
  return ProbeHostNameCase(HostPath(folder));
}

}  // namespace platform

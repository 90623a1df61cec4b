// The system's drives on Windows: the real drive letters and free space.
#include <algorithm>

#include "platform/drives.h"
#include "platform/paths.h"
// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/sys.h"

namespace platform {

// Builds the drive-letter table from the system's logical drives, tells which volume a host folder
// lies on, and reports the free space for a path. FreeBytes asks the override first, then turns
// the path's drive letter into a root through DriveTable and queries the disk there. A letter with
// no root, or a failed query, gives 0.
uint64_t FreeBytesOverride(const std::u16string& path, bool& used);

std::map<char16_t, std::string> SystemDrives() {
  std::map<char16_t, std::string> table;
  DWORD mask = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    UINT type = ::GetDriveTypeW(win::Wide(root).c_str());
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
    table[static_cast<char16_t>(u'A' + i)] = root;
  }
  return table;
}

bool HostFolderDevice(const std::string& host, uint64_t& device) {
  // CreateFile-style opens refuse a folder unless FILE_FLAG_BACKUP_SEMANTICS is given.
  HANDLE folder = sys::OpenForInformation(win::Wide(host), FILE_FLAG_BACKUP_SEMANTICS);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = sys::GetFileInformationByHandle(folder, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  sys::CloseHandle(folder);
  if (ok) device = info.dwVolumeSerialNumber;
  return ok;
}

}  // namespace platform

uint64_t FreeBytes(const std::u16string& path) {
  bool overridden = false;
  uint64_t forced = platform::FreeBytesOverride(path, overridden);
  if (overridden) return forced;
  auto root = platform::DriveTable::Instance().RootOf(platform::DriveLetterOf(path));
  if (!root) return 0;
  std::wstring folder = platform::win::Wide(*root);
  if (folder.back() != L'\\') folder += L'\\';
  ULARGE_INTEGER available, total, free;
  if (!platform::sys::GetDiskFreeSpaceExW(folder, &available, &total, &free)) return 0;
  // Under a disk quota the caller may use less than the volume has free, so the smaller figure
  // counts.
  return std::min<uint64_t>(available.QuadPart, free.QuadPart);
}

// The system's drives on Linux: the mount table and free space.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

// Mount-table fields escape spaces and the like as octal ("\040").
std::string UnescapeMountField(const std::string& s) {
  // Turns "\040" into 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits after
  // it is copied as it stands.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        else v = v * 8 + (c - '0');
      }
      if (ok) {
        out.push_back(static_cast<char>(v));
        // Together with the loop's own ++i this passes the whole four-character escape.
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

// Letters follow the sorted mount points, not the order of the mount table, so a new mount point
// that sorts earlier moves the later ones on by a letter. If the table cannot be read, only C:
// remains.
std::map<char16_t, std::string> SystemDrives() {
  static const char* kPseudo[] = {"proc", "sysfs", "devpts", "tmpfs", "devtmpfs", "cgroup",
                                  "cgroup2", "mqueue", "debugfs", "tracefs", "securityfs",
                                  "pstore", "bpf", "autofs", "hugetlbfs", "configfs",
                                  "fusectl", "binfmt_misc", "rpc_pipefs", "nsfs", "efivarfs",
                                  "ramfs", "squashfs", "overlay", "nfsd", "fuse.portal"};
  // Made, not assigned: GCC 12 warns falsely (-Wrestrict) on assigning "/" to the entry.
  std::map<char16_t, std::string> table{{u'C', "/"}};
  std::vector<std::string> mounts;
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, point, type;
    if (!(fields >> source >> point >> type)) continue;
    point = UnescapeMountField(point);
    // The root is already C:, and a source outside /dev/ (a network share, say) gets no letter.
    if (point == "/" || source.rfind("/dev/", 0) != 0) continue;
    if (std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo)) continue;
    if (std::find(mounts.begin(), mounts.end(), point) == mounts.end()) mounts.push_back(point);
  }
  std::sort(mounts.begin(), mounts.end());
  char16_t next = u'D';
  for (const auto& point : mounts) {
    // D to Z is room for 23 mount points; those sorting after them are left out.
    if (next > u'Z') break;
    table[next++] = point;
  }
  return table;
}

bool HostFolderDevice(const std::string& host, uint64_t& device) {
  struct stat st{};
  // stat follows links, so a link to a folder answers with the device of its target. `device` is
  // left unchanged when the answer is false.
  if (sys::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  device = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace platform

namespace platform {
uint64_t FreeBytesOverride(const std::u16string& path, bool& used);
}

// The override is asked before the drive table. A result of 0 can mean a full drive, a letter
// without a root or a failed statvfs.
uint64_t FreeBytes(const std::u16string& path) {
  bool overridden = false;
  uint64_t forced = platform::FreeBytesOverride(path, overridden);
  if (overridden) return forced;
  auto root = platform::DriveTable::Instance().RootOf(platform::DriveLetterOf(path));
  if (!root) return 0;
  struct statvfs st{};
  if (platform::sys::statvfs(root->c_str(), &st) != 0) return 0;
  // f_bavail leaves out the blocks reserved for root. Both counts are in units of f_frsize: 1000
  // blocks of 4096 bytes are 4096000 bytes.
  uint64_t available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  uint64_t free_total = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  return std::min(available, free_total);
}

#include "platform/host_path.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/win32/win.h"
#include "zarquin/host_text.h"
#include "zarquin/long_path.h"

namespace platform {

// '/' as on Linux: the system takes either, and host paths then read alike on both.
const char kHostSeparator = '/';
const char* const kAbsoluteFolderExample = "D:\\folder";

bool IsHostSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsoluteHostPath(const std::string& path) {
  bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
               path[1] == ':' && IsHostSeparator(path[2]);
  // "\\server\share", and "/srv/x" or "\x" on the current drive (Wine maps "/" of the
  // Linux side to a drive of its own, so scripts may share their folders with Linux).
  return drive || (!path.empty() && IsHostSeparator(path[0]));
}

std::string TrimHostSeparators(std::string path) {
  size_t keep = path.size() >= 3 && path[1] == ':' ? 3 : 1;  // "D:\" and "\" stay
  while (path.size() > keep && IsHostSeparator(path.back())) path.pop_back();
  return path;
}

namespace win {

std::wstring Wide(std::string_view host) {
  std::u16string text = zarquin::HostToUtf16(host);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return zarquin::LongWindowsPath(std::wstring(text.begin(), text.end()));
}

std::string Narrow(std::wstring_view text) {
  return zarquin::Utf16ToHost(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace win
}  // namespace platform

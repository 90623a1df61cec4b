// The long form of a Windows path: past the classic limit of 260 units the system takes a
// path whole only as "\\?\D:\..." (on a drive) or "\\?\UNC\server\share\..." (on a share).
// Shared by the index library and the engine's platform layer, which must reach the same
// deep paths; header-only so that neither links the other.
#pragma once

#include <string>

namespace zarquin {

// Paths from this length on get the long form: a name or a search pattern ("\*") appended
// later still fits below the limit in the short form.
inline constexpr size_t kLongPathFrom = 240;

// `path` (with '\' separators) in its long form when it is long and absolute; shorter
// paths, relative ones and those already in a "\\?\" or "\\.\" form as they are.
template <typename Char>
std::basic_string<Char> LongWindowsPath(std::basic_string<Char> path) {
  if (path.size() < kLongPathFrom) return path;
  const Char backslash = static_cast<Char>('\\');
  const bool drive_absolute = path[1] == static_cast<Char>(':') && path[2] == backslash;
  const bool device = path[0] == backslash && path[1] == backslash &&
                      (path[2] == static_cast<Char>('?') || path[2] == static_cast<Char>('.')) &&
                      path[3] == backslash;
  const bool unc = path[0] == backslash && path[1] == backslash && !device;
  const std::basic_string<Char> prefix{backslash, backslash, static_cast<Char>('?'), backslash};
  if (drive_absolute) return prefix + path;
  if (unc) {
    const std::basic_string<Char> share{static_cast<Char>('U'), static_cast<Char>('N'),
                                        static_cast<Char>('C')};
    return prefix + share + path.substr(1);
  }
  return path;
}

}  // namespace zarquin

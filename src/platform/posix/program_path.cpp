#include "platform/program_path.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

bool FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK) == 0; }

std::string UserStateFolder() {
  // As the XDG base directory rules place it.
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/state";
  return {};
}

}  // namespace platform

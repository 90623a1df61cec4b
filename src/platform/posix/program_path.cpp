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

namespace {

// As the XDG base directory rules place a folder: the variable's absolute path, else the
// default below the home folder.
std::string XdgFolder(const char* variable, const char* below_home) {
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + below_home;
  return {};
}

}  // namespace

std::string UserStateFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

}  // namespace platform

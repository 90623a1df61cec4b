#include "app/program_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/program_path.h"

namespace app {

std::string ExecutablePath() { return platform::ExecutablePath(); }

std::string FolderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string DataFolder(std::string_view executable_path) {
  const std::string beside = FolderOf(executable_path);
  if (!beside.empty() && access(beside.c_str(), W_OK) == 0) return beside;
  // An installed copy (a folder only the administrator may change): the user's state
  // folder, as the XDG base directory rules place it.
  std::string state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    state = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  const std::string folder = state + "/plexor/";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (access(folder.c_str(), W_OK) != 0) return {};
  return folder;
}

namespace {
// Position of the extension's dot inside the file name, or npos. A leading dot (".hidden")
// starts the name, not an extension.
size_t ExtensionDot(std::string_view path) {
  size_t name_start = path.rfind('/');
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= name_start) return std::string_view::npos;
  return dot;
}
}  // namespace

std::string ProgramNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "Crash";
  size_t dot = ExtensionDot(path);
  std::string_view name = path.substr(slash + 1, dot == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : dot - slash - 1);
  return name.empty() ? "Crash" : std::string(name);
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  size_t dot = ExtensionDot(path);
  std::string result(path.substr(0, dot));
  result += extension;
  return result;
}

}  // namespace app

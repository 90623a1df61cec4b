#include "app/program_path.h"

#include "platform/files.h"
#include "platform/host_path.h"
#include "platform/program_path.h"

namespace app {

namespace {

// Position of the last separator of the host's paths, or npos.
size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (platform::IsHostSeparator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

}  // namespace

std::string ExecutablePath() { return platform::ExecutablePath(); }

std::string FolderOf(std::string_view path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string DataFolder(std::string_view executable_path) {
  const std::string beside = FolderOf(executable_path);
  if (!beside.empty() && platform::FolderWritable(beside)) return beside;
  // An installed copy (a folder only the administrator may change): the user's state
  // folder.
  const std::string state = platform::UserStateFolder();
  if (state.empty()) return {};
  const std::string folder = state + platform::kHostSeparator + "plexor" + platform::kHostSeparator;
  platform::CreateHostDirectoryTree(folder);
  if (!platform::FolderWritable(folder)) return {};
  return folder;
}

namespace {
// Position of the extension's dot inside the file name, or npos. A leading dot (".hidden")
// starts the name, not an extension.
size_t ExtensionDot(std::string_view path) {
  size_t name_start = LastSeparator(path);
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= name_start) return std::string_view::npos;
  return dot;
}
}  // namespace

std::string ProgramNameOf(std::string_view path) {
  size_t slash = LastSeparator(path);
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

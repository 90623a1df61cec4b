/*
 * Path rules of a host whose separator is the slash, worked out on the text alone.
 */
#include "platform/host_path.h"

namespace platform {

const char kHostSeparator = '/';
const char* const kAbsoluteFolderExample = "/absolute/folder";

bool IsHostSeparator(char c) { return c == '/'; }

bool IsAbsoluteHostPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The root survives: "/a//" becomes "/a", but "//" becomes "/".
std::string TrimHostSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace platform

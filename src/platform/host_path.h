// Rules of the host's own paths (those the drive table maps letters to), one set per
// system: posix/host_path.cpp and win32/host_path.cpp.
#pragma once

#include <string>

namespace platform {

// The separator the drive table joins host paths with.
extern const char kHostSeparator;
// How an absolute folder looks, for messages.
extern const char* const kAbsoluteFolderExample;

bool IsHostSeparator(char c);
// True for a path that does not depend on the current folder ("/srv/games"; on Windows
// "D:\Games", "\\server\share" and, for scripts shared with Linux, "/srv/games").
bool IsAbsoluteHostPath(const std::string& path);
// The path without trailing separators; a root ("/", "D:\") keeps its own.
std::string TrimHostSeparators(std::string path);

}  // namespace platform

// Comparing a target game with its source by independent means: std::filesystem and plain
// reads, never the engine's comparison code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// One entry below a game folder, looked at without following links.
struct TreeEntry {
  enum class Kind { kFile, kFolder, kLink, kOther };
  Kind kind = Kind::kOther;
  uint64_t size = 0;           // files
  int64_t write_seconds = 0;   // files: the write time in whole seconds since 1970
};

// The entry at `path`, its last element not followed.
TreeEntry LookAt(const std::filesystem::path& path);

// Relative path ('/' separators) -> entry, for every entry below the game folder `folder`,
// the top-level index folder left out; links are listed, not followed.
std::map<std::string, TreeEntry> ListGame(const std::string& folder);

// Attribute bits as the comparison counts them (a lone "normal" bit is none).
uint32_t ComparedAttributes(uint32_t attributes);

// The target game folder holds exactly the source's folders and files (index folder left
// out), with the same contents, sizes, write times (seconds) and attribute bits, and no
// symbolic link anywhere.
::testing::AssertionResult SameGame(const std::string& source, const std::string& target);

}  // namespace testing_support

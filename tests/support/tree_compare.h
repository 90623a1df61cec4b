// Comparing a target game with its source by independent means: plain POSIX calls, never
// the engine's comparison code.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>

namespace testing_support {

// Relative path -> lstat of every entry below the game folder `folder`, the top-level
// index folder left out; links are listed, not followed.
std::map<std::string, struct stat> ListGame(const std::string& folder);

// Attribute bits as the comparison counts them (a lone "normal" bit is none).
uint32_t ComparedAttributes(uint32_t attributes);

// The target game folder holds exactly the source's folders and files (index folder left
// out), with the same contents, sizes, write times (seconds) and attribute bits, and no
// symbolic link anywhere.
::testing::AssertionResult SameGame(const std::string& source, const std::string& target);

}  // namespace testing_support

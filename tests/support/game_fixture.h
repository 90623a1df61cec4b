// Test fixtures: real game folders with indexes made by the index library.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "index/library_reference.h"

namespace testing_support {

// Holds a reference on the index library while it lives; throws when the library does not
// load.
class LibraryRef {
 public:
  LibraryRef();

 private:
  IndexLibraryReference reference_;
};

// Writes the index (.tor and .fpt) of the game folder at host path `folder`.
// Returns the library's result (0 on success).
uint32_t CreateIndex(const std::string& folder, uint64_t game_id);

// Creates the files (relative path -> content) below `folder`, then its index.
void MakeGame(const std::string& folder, const std::map<std::string, std::string>& files,
              uint64_t game_id);

// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t size, uint32_t seed);
// The same from a text seed (a file's name, say), so that every named file differs.
std::string RandomBytes(size_t size, const std::string& seed);

// Copies the game folder `from` (files and index, with their times) to `to`, creating its
// parents.
void CopyGame(const std::string& from, const std::string& to);

// Sets a host file's modification time (seconds since 1970).
void SetMtime(const std::string& path, int64_t seconds);

// Relative path -> content of every regular file below `folder`, the index folder left out.
std::map<std::string, std::string> ReadTree(const std::string& folder);

// A whole number from the environment (rounds, seeds), or `fallback` when unset.
uint64_t EnvNumber(const char* name, uint64_t fallback);

inline constexpr const char* kIndexFolder = "7a3f09c1e5d84b26a0f3c7e9128d5b64";

}  // namespace testing_support
